#pragma once
// Texts for screen readers that the window presents itself. WebKitGTK does not
// pass a page's live regions on to the accessibility bus, so what the page
// announces is shown here as a notification: an invisible child of the
// window that screen readers read when it appears.
#include <gtk/gtk.h>

#include <string_view>

namespace app::shell {

// Puts the web view in an overlay that also holds the notifications; returns
// the overlay, which takes the view's place in the window.
GtkWidget* criar_anunciador(GtkWidget* visao);

// Presents one text; an empty text is ignored. Texts that come close together
// are each presented whole, in order.
void anunciar(GtkWidget* anunciador, std::string_view texto);

}  // namespace app::shell
