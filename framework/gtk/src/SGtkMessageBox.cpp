/*
 * Shows a message box and blocks in a nested GTK loop until it is answered.
 */
#include "framework/gtk/SGtkMessageBox.h"

#include <gtk/gtk.h>

void ShowGtkMessageBox(const CString& title, const CString& text) {
  const std::string message = text.ToUtf8();
  // The text goes in through "%s", so a percent sign in it stays literal.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.ToUtf8().c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}
