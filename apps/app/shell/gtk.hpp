#pragma once
// GTK-level access to the shell's window, for the window set-up and for tests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell.hpp"

namespace app::shell {

// The window with this label, or nullptr (before construir, or after it closed).
GtkWindow* janela(Shell& shell, std::string_view rotulo);
WebKitWebView* visao(Shell& shell);

// The window built afterwards belongs to this application: the application
// lives while the window does, and the desktop ties the two.
void usar_aplicativo(Shell& shell, GtkApplication* aplicativo);

}  // namespace app::shell
