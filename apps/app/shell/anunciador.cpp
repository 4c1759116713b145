#include "anunciador.hpp"

#include <string>

namespace app::shell {

namespace {

// How long a presented notification stays in the window: long enough for a
// screen reader to read it after it appeared.
constexpr guint DURACAO_MS = 15000;

}  // namespace

GtkWidget* criar_anunciador(GtkWidget* visao) {
  GtkWidget* sobreposicao = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(sobreposicao), visao);
  return sobreposicao;
}

void anunciar(GtkWidget* anunciador, std::string_view texto) {
  if (anunciador == nullptr || texto.empty()) return;
  // One notification per text: a screen reader reads the text of the object
  // that appeared, so a later text must not replace an earlier one still unread.
  GtkWidget* caixa = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* rotulo = gtk_label_new(std::string(texto).c_str());
  gtk_container_add(GTK_CONTAINER(caixa), rotulo);
  atk_object_set_role(gtk_widget_get_accessible(caixa), ATK_ROLE_NOTIFICATION);
  // Present for assistive technology, not for the eye or the pointer.
  gtk_widget_set_opacity(caixa, 0.0);
  gtk_widget_set_halign(caixa, GTK_ALIGN_START);
  gtk_widget_set_valign(caixa, GTK_ALIGN_START);
  gtk_widget_show(rotulo);
  gtk_overlay_add_overlay(GTK_OVERLAY(anunciador), caixa);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(anunciador), caixa, TRUE);
  gtk_widget_show(caixa);
  g_object_ref(caixa);
  g_timeout_add(
      DURACAO_MS,
      +[](gpointer dados) -> gboolean {
        auto* caixa = static_cast<GtkWidget*>(dados);
        gtk_widget_destroy(caixa);
        g_object_unref(caixa);
        return G_SOURCE_REMOVE;
      },
      caixa);
}

}  // namespace app::shell
