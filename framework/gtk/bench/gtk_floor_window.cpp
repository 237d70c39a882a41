// The floor that the program's start and memory are set against: a minimal
// GTK 3 window of the main window's size (918 x 718) drawing one line of
// text. It writes "painted" on its standard output once its first picture
// is drawn, then idles until it is ended. Built with the benchmarks only.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  static bool first = true;
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, "Olvo Nuvik");
  cairo_move_to(cr, 40, 40);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  if (first) {
    first = false;
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 918, 718);
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(OnDraw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
