#include "framework/gtk/SGtkOpenWith.h"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "framework/ThreadCheck.h"
#include "tarnic/Desktop.h"
#include "tarnic/Log.h"

namespace {

SGtkOpenWithChooser* g_installed = nullptr;  // user-interface thread only
std::atomic<std::thread::id> g_uiThread;

// The window the user works in, for the chooser to stand over.
GtkWindow* ActiveWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* w = windows; w != nullptr && active == nullptr; w = w->next) {
    if (gtk_window_is_active(GTK_WINDOW(w->data))) active = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return active;
}

// GTK's choosers shown (a chooser of ours or not): shown at once, on the
// screen as soon as the X server maps them.
int ChoosersOnScreen() {
  GList* windows = gtk_window_list_toplevels();
  int n = 0;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_APP_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) ++n;
  }
  g_list_free(windows);
  return n;
}

void FindTreeView(GtkWidget* widget, gpointer found) {
  auto** view = static_cast<GtkTreeView**>(found);
  if (*view != nullptr) return;
  if (GTK_IS_TREE_VIEW(widget)) {
    *view = GTK_TREE_VIEW(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &FindTreeView, found);
  }
}

// The programs' list of the chooser, and the model column of its programs.
GtkTreeView* ProgramList(GtkDialog* dialog, int* appColumn) {
  GtkTreeView* view = nullptr;
  FindTreeView(gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog)), &view);
  GtkTreeModel* model = view != nullptr ? gtk_tree_view_get_model(view) : nullptr;
  if (model == nullptr) return nullptr;
  for (int c = 0; c < gtk_tree_model_get_n_columns(model); ++c) {
    if (g_type_is_a(gtk_tree_model_get_column_type(model, c), G_TYPE_APP_INFO)) {
      *appColumn = c;
      return view;
    }
  }
  return nullptr;
}

// Calls `visit` with each listed program's id and row until it returns true.
template <class Visit>
void ForEachProgram(GtkDialog* dialog, Visit visit) {
  int column = -1;
  GtkTreeView* view = ProgramList(dialog, &column);
  if (view == nullptr) return;
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    GAppInfo* app = nullptr;
    gtk_tree_model_get(model, &iter, column, &app, -1);
    if (app == nullptr) continue;  // a heading row
    const char* id = g_app_info_get_id(app);
    const bool stop = visit(std::string(id != nullptr ? id : ""), view, &iter);
    g_object_unref(app);
    if (stop) return;
  }
}

// What a chosen program is called in the log.
std::string NameOf(GAppInfo* app) {
  const char* id = g_app_info_get_id(app);
  if (id == nullptr) id = g_app_info_get_name(app);
  return id != nullptr ? id : "?";
}

// A started program is watched until it ends, so that one that could not
// start (its command gone, say) is told in the log: GIO starts desktop
// programs through a small launcher whose own start is all it reports.
void OnProgramEnded(GPid pid, gint status, gpointer name) {
  g_spawn_close_pid(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  TLOG(3, L"the chosen program %S could not start or failed: %d", static_cast<const char*>(name), code);
}

void WatchProgram(GDesktopAppInfo* app, GPid pid, gpointer) {
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, &OnProgramEnded, g_strdup(NameOf(G_APP_INFO(app)).c_str()), g_free);
}

void Launch(GAppInfo* app, const std::string& path) {
  const std::string name = NameOf(app);
  GFile* file = g_file_new_for_path(path.c_str());
  if (!g_file_query_exists(file, nullptr)) {
    TLOG(2, L"%S is gone: %S is not started", path.c_str(), name.c_str());
    g_object_unref(file);
    return;
  }
  GAppLaunchContext* context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default()));
  GError* error = nullptr;
  bool started = false;
  if (G_IS_DESKTOP_APP_INFO(app)) {
    gchar* uri = g_file_get_uri(file);
    GList uris{uri, nullptr, nullptr};
    started = g_desktop_app_info_launch_uris_as_manager(
                  G_DESKTOP_APP_INFO(app), &uris, context,
                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                  &WatchProgram, nullptr, &error) != FALSE;
    g_free(uri);
  } else {
    GList files{file, nullptr, nullptr};
    started = g_app_info_launch(app, &files, context, &error) != FALSE;
  }
  if (started) {
    TLOG(1, L"%S started for %S", name.c_str(), path.c_str());
  } else {
    TLOG(3, L"%S could not be started for %S: %S", name.c_str(), path.c_str(),
         error != nullptr ? error->message : "no reason given");
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(context);
  g_object_unref(file);
}

}  // namespace

SGtkOpenWithChooser::SGtkOpenWithChooser() {
  g_uiThread.store(std::this_thread::get_id());
  g_installed = this;
  tarnic::SetOpenWithChooser(&SGtkOpenWithChooser::Request);
}

SGtkOpenWithChooser::~SGtkOpenWithChooser() {
  tarnic::SetOpenWithChooser(nullptr);
  Close();
  if (g_installed == this) g_installed = nullptr;
}

bool SGtkOpenWithChooser::Request(const std::string& path) {
  if (std::this_thread::get_id() == g_uiThread.load()) {
    return g_installed != nullptr && g_installed->Show(path);
  }
  // GTK belongs to the user-interface thread: the request waits for its
  // loop, and the caller does not wait for the chooser anyway.
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, &SGtkOpenWithChooser::ShowPending, new std::string(path),
                        [](gpointer p) { delete static_cast<std::string*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  return true;
}

int SGtkOpenWithChooser::ShowPending(void* path) {
  if (g_installed != nullptr) {
    g_installed->Show(*static_cast<std::string*>(path));
  } else {
    TLOG(1, L"the program chooser is gone: %S is not offered", static_cast<std::string*>(path)->c_str());
  }
  return G_SOURCE_REMOVE;
}

bool SGtkOpenWithChooser::Show(const std::string& path) {
  OLVO_ASSERT_UI_THREAD();
  ++m_requests;
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    TLOG(2, L"a file name that is not UTF-8 is not offered to a program");
    return false;
  }
  if (m_dialog != nullptr) {
    TLOG(1, L"a program chooser is open already: %S waits for it", path.c_str());
    gtk_window_present(GTK_WINDOW(m_dialog));
    return true;
  }
  // The type by the file's name, as the search for its own program had it.
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, &error);
  g_object_unref(file);
  if (info == nullptr) {
    TLOG(2, L"no program chooser for %S: %S", path.c_str(), error != nullptr ? error->message : "unreadable");
    if (error != nullptr) g_error_free(error);
    return false;
  }
  const char* type = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
  // Over the window the user works in, but not bound to it: the host
  // closes the chooser when the program ends.
  GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(ActiveWindow(), static_cast<GtkDialogFlags>(0),
                                                                  type != nullptr ? type : "application/octet-stream");
  g_object_unref(info);
  gtk_app_chooser_widget_set_show_other(
      GTK_APP_CHOOSER_WIDGET(gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog))), TRUE);
  // GTK's chooser records a pick as the type's last used program, which
  // makes it the program of every such file from then on: its own handler
  // of the answer (the one without data) goes, ours launches the pick.
  g_signal_handlers_disconnect_matched(dialog, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                       g_signal_lookup("response", GTK_TYPE_DIALOG), 0, nullptr, nullptr, nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(&SGtkOpenWithChooser::OnResponse), this);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&SGtkOpenWithChooser::OnDestroy), this);
  m_dialog = dialog;
  m_path = path;
  gtk_window_present(GTK_WINDOW(dialog));
  return true;
}

void SGtkOpenWithChooser::OnResponse(GtkDialog* dialog, int response, void* data) {
  auto* self = static_cast<SGtkOpenWithChooser*>(data);
  GAppInfo* app = response == GTK_RESPONSE_OK ? gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)) : nullptr;
  const std::string path = self->m_path;
  self->Close();
  if (app == nullptr) {
    TLOG(1, L"no program chosen for %S", path.c_str());
    return;
  }
  Launch(app, path);
  g_object_unref(app);
}

// The chooser was destroyed by someone else (GTK, at the display's end).
void SGtkOpenWithChooser::OnDestroy(GtkWidget* dialog, void* data) {
  auto* self = static_cast<SGtkOpenWithChooser*>(data);
  if (self->m_dialog != dialog) return;
  self->m_dialog = nullptr;
  self->m_path.clear();
}

void SGtkOpenWithChooser::Close() {
  if (m_dialog == nullptr) return;
  GtkWidget* dialog = m_dialog;
  g_signal_handlers_disconnect_by_data(dialog, this);
  m_dialog = nullptr;
  m_path.clear();
  gtk_widget_destroy(dialog);
}

std::string SGtkOpenWithChooser::Drive(const std::vector<std::string>& fields) {
  SGtkOpenWithChooser* self = g_installed;
  GtkDialog* dialog = self != nullptr && self->m_dialog != nullptr ? GTK_DIALOG(self->m_dialog) : nullptr;
  if (fields.empty()) {
    // What is reported is what the screen shows: the X server has done all
    // this program asked of it so far (a chooser answered and destroyed
    // just before is gone from the screen too, not only from GTK's list),
    // so a click the test makes after this reply cannot land on it.
    gdk_display_sync(gdk_display_get_default());
    std::string reply = std::string("ok\t") + (self != nullptr ? "1" : "0") + "\t" +
                        std::to_string(self != nullptr ? self->m_requests : 0) + "\t" +
                        std::to_string(ChoosersOnScreen());
    int x = 0, y = 0, width = 0, height = 0;
    if (GdkWindow* window = dialog != nullptr ? gtk_widget_get_window(GTK_WIDGET(dialog)) : nullptr) {
      gdk_window_get_origin(window, &x, &y);
      width = gdk_window_get_width(window);
      height = gdk_window_get_height(window);
    }
    for (int v : {x, y, width, height}) reply += "\t" + std::to_string(v);
    if (dialog != nullptr) {
      ForEachProgram(dialog, [&reply](const std::string& id, GtkTreeView*, GtkTreeIter*) {
        reply += "\t" + id;
        return false;
      });
    }
    return reply;
  }
  if (dialog == nullptr) return "err no chooser is open";
  const std::string& op = fields[0];
  if (op == "pick" && fields.size() == 2) {
    bool found = false;
    ForEachProgram(dialog, [&](const std::string& id, GtkTreeView* view, GtkTreeIter* iter) {
      if (id != fields[1]) return false;
      GtkTreePath* row = gtk_tree_model_get_path(gtk_tree_view_get_model(view), iter);
      gtk_tree_view_set_cursor(view, row, nullptr, FALSE);
      gtk_tree_view_row_activated(view, row, gtk_tree_view_get_column(view, 0));
      gtk_tree_path_free(row);
      found = true;
      return true;
    });
    return found ? "ok" : "err not offered";
  }
  if (op == "cancel") {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL);
    if (button == nullptr) return "err no cancel button";
    gtk_button_clicked(GTK_BUTTON(button));
    return "ok";
  }
  if (op == "close") {
    gtk_window_close(GTK_WINDOW(dialog));
    return "ok";
  }
  return "err unknown open-with request";
}
