/*
 * Builds the widget finder's GTK tool window and the coloured rectangle laid over a found widget.
 * The program drives the window through IWidgetFinderWindow, and the check box and mouse reports
 * are passed on to m_page. The page holds this same object as its IWidgetFinderView, through which
 * label texts and the highlight are set. Create has to come before the window is shown, because it
 * makes the labels that SetValue looks up by field number.
 */
#include "GtkWidgetFinder.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <memory>

#include "app/SWidgetFinder.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowFrame.h"

namespace olvoapp {
namespace {

// The highlight: a popup window of one colour at 100/255 opacity whose
// input shape is empty, so clicks and moves reach the window under it.
class GtkFinderHighlight {
 public:
  GtkFinderHighlight() {
    m_window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_title(GTK_WINDOW(m_window), "WindowBase Finder Window");
    gtk_widget_set_app_paintable(m_window, TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
    g_signal_connect(m_window, "draw", G_CALLBACK(&GtkFinderHighlight::Draw), nullptr);
    g_signal_connect(m_window, "realize", G_CALLBACK(&GtkFinderHighlight::Realized), nullptr);
    // 100/255 is about 0.39, applied to the whole window, so Draw can paint a solid colour.
    gtk_widget_set_opacity(m_window, 100.0 / 255.0);
  }
  ~GtkFinderHighlight() { gtk_widget_destroy(m_window); }
  GtkFinderHighlight(const GtkFinderHighlight&) = delete;
  GtkFinderHighlight& operator=(const GtkFinderHighlight&) = delete;

  // Fractions are cut off by the casts, and the size is raised to at least 1 because GTK rejects a
  // zero size: a rectangle 0 wide and 20 high is shown as 1 x 20.
  void Show(const SRect& screen) {
    const int w = std::max(1, static_cast<int>(screen.Width()));
    const int h = std::max(1, static_cast<int>(screen.Height()));
    gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(screen.left), static_cast<int>(screen.top));
    gtk_window_resize(GTK_WINDOW(m_window), w, h);
    gtk_widget_show(m_window);
  }
  void Hide() { gtk_widget_hide(m_window); }
  GtkWidget* Window() const { return m_window; }

 private:
  static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 1.0, 0.0, 254.0 / 255.0);
    cairo_paint(cr);
    // TRUE ends the signal here, so GTK's own drawing does not follow.
    return TRUE;
  }
  static void Realized(GtkWidget* widget, gpointer) {
    // An empty region takes no input at all, whereas a null one would remove the shape and let the
    // popup catch the mouse again. GTK keeps its own copy, so this one can be destroyed at once.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, none);
    cairo_region_destroy(none);
  }

  GtkWidget* m_window;
};

class GtkWidgetFinderWindow : public IWidgetFinderWindow, public IWidgetFinderView {
 public:
  // m_page is the first member, so it receives this before m_values and m_highlight are
  // constructed.
  GtkWidgetFinderWindow() : m_page(this) {}
  ~GtkWidgetFinderWindow() override {
    // The highlight is a top-level window of its own, not a child of m_window, so it has to be
    // destroyed separately.
    m_highlight.reset();
    if (m_window != nullptr) gtk_widget_destroy(m_window);
  }

  bool Create(SWindowFrame* mainWindow, const CString& title) override {
    // Kept for Toggled, which hands it to the page with each change of the check box.
    m_main = mainWindow;
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (m_window == nullptr) return false;
    gtk_window_set_title(GTK_WINDOW(m_window), title.ToUtf8().c_str());
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_UTILITY);
    // Closing only hides it; it goes with the main window.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(page), 9);
    gtk_container_add(GTK_CONTAINER(m_window), page);
    m_check = gtk_check_button_new_with_label("Find WindowBase");
    gtk_widget_set_name(m_check, "Find WindowBase");
    g_signal_connect(m_check, "toggled", G_CALLBACK(&GtkWidgetFinderWindow::Toggled), this);
    gtk_box_pack_start(GTK_BOX(page), m_check, FALSE, FALSE, 0);

    GtkWidget* info = gtk_frame_new("Information of the WindowBase object selected");
    gtk_box_pack_start(GTK_BOX(page), info, TRUE, TRUE, 0);
    GtkWidget* groups = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(groups), 6);
    gtk_container_add(GTK_CONTAINER(info), groups);
    AddGroup(groups, "Basic Information",
             {{"WindowName :", kFinderWindowName}, {"Address :", kFinderAddress},
              {"BaseControlName:", kFinderBaseName}, {"ClassName:", kFinderClassName}});
    AddGroup(groups, "Position",
             {{"Margin :", kFinderMargin}, {"Size :", kFinderSize}, {"Area (Local) :", kFinderAreaLocal},
              {"Area (OwnerSDC) :", kFinderAreaOwner}, {"Area (MainWindow) :", kFinderAreaMain}});
    AddGroup(groups, "Properties",
             {{"Enabled :", kFinderEnabled}, {"Client :", kFinderClient}, {"HasChild :", kFinderHasChild},
              {"Focusable (Focus) :", kFinderFocusable}});
    // Shows the contents only; the window itself stays hidden until Show.
    gtk_widget_show_all(page);
    return true;
  }

  void CenterOnScreen() override { gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER); }
  // Turns false after the user closes the window, while m_window stays valid and a later Show
  // brings it back.
  bool IsVisible() const override { return m_window != nullptr && gtk_widget_get_visible(m_window); }
  void Show() override {
    if (m_window == nullptr) return;
    gtk_widget_show(m_window);
    // Above the main window, which is shown after the finder at start-up.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkWidgetFinderWindow::Raise, g_object_ref(m_window), g_object_unref);
  }
  void WidgetUnderMouse(SWindowFrame* window, SWindowBase* widget) override {
    m_page.ShowWindowBase(window, widget);
  }

  // IWidgetFinderView
  void SetValue(int field, const CString& text) override {
    auto it = m_values.find(field);
    // A field without a row is ignored.
    if (it != m_values.end()) gtk_label_set_text(GTK_LABEL(it->second), text.ToUtf8().c_str());
  }
  void ShowHighlight(const SRect& screen) override {
    // Made on first use, so HideHighlight may come earlier and then does nothing.
    if (!m_highlight) m_highlight = std::make_unique<GtkFinderHighlight>();
    m_highlight->Show(screen);
  }
  void HideHighlight() override {
    if (m_highlight) m_highlight->Hide();
  }

 private:
  struct Row {
    const char* label;
    int field;
  };
  // Adds a titled frame with one grid line per row, label on the left and an empty value on the
  // right. Field numbers must be unique across all groups: a repeated one would replace the
  // earlier entry in m_values, and the earlier label would no longer change.
  void AddGroup(GtkWidget* box, const char* title, std::initializer_list<Row> rows) {
    GtkWidget* frame = gtk_frame_new(title);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 3);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    int y = 0;
    for (const Row& row : rows) {
      GtkWidget* label = gtk_label_new(row.label);
      gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      gtk_widget_set_size_request(label, 110, -1);
      GtkWidget* value = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(value), 0.0f);
      gtk_label_set_selectable(GTK_LABEL(value), TRUE);
      gtk_widget_set_size_request(value, 300, -1);
      // The field number in decimal becomes the widget name, so a value label can be found by it.
      gtk_widget_set_name(value, std::to_string(row.field).c_str());
      gtk_grid_attach(GTK_GRID(grid), label, 0, y, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), value, 1, y, 1, 1);
      m_values[row.field] = value;
      ++y;
    }
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
  }
  static gboolean Raise(gpointer window) {
    // A window that is not realized, or was destroyed meanwhile, has no GdkWindow and is skipped.
    if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_raise(w);
    return G_SOURCE_REMOVE;
  }
  static void Toggled(GtkToggleButton* button, gpointer self) {
    auto* finder = static_cast<GtkWidgetFinderWindow*>(self);
    finder->m_page.SetFindChecked(gtk_toggle_button_get_active(button) != FALSE, finder->m_main);
  }

  SWidgetFinderPage m_page;
  SWindowFrame* m_main = nullptr;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_check = nullptr;
  // Field number to value label. The labels belong to m_window and go with it.
  std::map<int, GtkWidget*> m_values;
  std::unique_ptr<GtkFinderHighlight> m_highlight;
};

}  // namespace

// Only registers the factory; no GTK call is made until a finder it returned is created with
// Create.
void InstallGtkWidgetFinder() {
  SetWidgetFinderFactory([] { return std::make_unique<GtkWidgetFinderWindow>(); });
}

}  // namespace olvoapp
