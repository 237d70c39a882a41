/*
 * Shows the desktop's open dialog over the owner's window and reports the outcome through a
 * callback. ShowOpenFiles builds the dialog, shows it and returns without waiting; the answer
 * comes later, from the response signal or from Cancel. Both go through Answer, where m_answered
 * lets only the first one reach the callback. Destroying a chooser that has not answered hides the
 * dialog and calls nothing.
 */
#include "framework/gtk/SGtkFileChooser.h"

#include <gtk/gtk.h>

#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "tarnic/Log.h"

namespace {

class GtkChooser : public IFileChooser {
 public:
  GtkChooser(GtkFileChooserNative* native, IFileChooserHost::Done done) : m_native(native), m_done(std::move(done)) {
    m_handler = g_signal_connect(m_native, "response", G_CALLBACK(&GtkChooser::OnResponse), this);
  }
  ~GtkChooser() override {
    // Disconnected before the dialog is hidden, so no response can reach an object that is being
    // destroyed. The reference from gtk_file_chooser_native_new is given up last.
    g_signal_handler_disconnect(m_native, m_handler);
    if (!m_answered) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(m_native));
    g_object_unref(m_native);
  }
  GtkChooser(const GtkChooser&) = delete;
  GtkChooser& operator=(const GtkChooser&) = delete;

  void Show() { gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_native)); }

  // Hiding aborts the chooser without a response: the cancel is reported here.
  void Cancel() override {
    if (m_answered) return;
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(m_native));
    Answer(FALSE, {});
  }

 private:
  // Any response but accept counts as a cancel with no paths. An accepted answer can hold fewer
  // files than were chosen, even none, because names that do not convert to UTF-8 are left out.
  static void OnResponse(GtkNativeDialog* dialog, int response, void* self) {
    auto* chooser = static_cast<GtkChooser*>(self);
    std::vector<CString> paths;
    const bool accepted = response == GTK_RESPONSE_ACCEPT;
    if (accepted) {
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* n = names; n != nullptr; n = n->next) {
        auto* name = static_cast<char*>(n->data);
        if (char* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
          paths.push_back(CString::FromUtf8(utf8));
          g_free(utf8);
        } else {
          TLOG(2, L"a chosen file name is not valid in the file system's encoding: left out");
        }
      }
      g_slist_free_full(names, g_free);
    }
    chooser->Answer(accepted ? TRUE : FALSE, std::move(paths));
  }

  void Answer(BOOL accepted, std::vector<CString> paths) {
    if (m_answered) return;
    m_answered = true;
    // Moved to a local, and no member is read after the call, so the callback does not run from
    // storage inside a chooser it may delete.
    IFileChooserHost::Done done = std::move(m_done);
    if (done) done(accepted, std::move(paths));
  }

  GtkFileChooserNative* m_native;
  IFileChooserHost::Done m_done;
  gulong m_handler = 0;
  bool m_answered = false;
};

}  // namespace

IFileChooser* SGtkFileChooserHost::ShowOpenFiles(const SFileChooserRequest& request, Done done) {
  GtkWindow* parent = nullptr;
  // Without a host or a window for the owner, the dialog is shown with no parent.
  if (SGtkHostWindow* owner = m_host != nullptr ? m_host->WindowOf(request.owner) : nullptr) {
    parent = GTK_WINDOW(owner->Widget());
  }
  GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.ToUtf8().c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  // On this path `done` is never called; the null result is the only sign of failure.
  if (native == nullptr) return nullptr;
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (parent != nullptr) gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(native), parent);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(fc, request.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (!request.initialFolder.IsEmpty()) {
    // A folder name that cannot be converted is skipped, and the dialog opens where GTK chooses.
    if (char* folder = g_filename_from_utf8(request.initialFolder.ToUtf8().c_str(), -1, nullptr, nullptr, nullptr)) {
      gtk_file_chooser_set_current_folder(fc, folder);
      g_free(folder);
    }
  }
  bool first = true;
  for (const SFileChooserFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.ToUtf8().c_str());
    for (const CString& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.ToUtf8().c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    // The first filter starts selected: with filters A and B the dialog opens on A and offers B.
    if (first) gtk_file_chooser_set_filter(fc, filter);
    first = false;
  }
  // Nothing here deletes the chooser; whoever receives the pointer ends its life, and with it the
  // dialog.
  auto* chooser = new GtkChooser(native, std::move(done));
  chooser->Show();
  return chooser;
}
