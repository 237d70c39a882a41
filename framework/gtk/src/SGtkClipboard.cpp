#include "framework/gtk/SGtkClipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>

#include "framework/ThreadCheck.h"
#include "olvo/mutex.h"
#include "tarnic/Log.h"

namespace {

// Our own programs read the exact block back, marker entry included.
constexpr const char* kPlainTarget = "application/x-olvo-file-list";
constexpr const char* kMarkedTarget = "application/x-olvo-file-list-marked";
constexpr const char* kUriTarget = "text/uri-list";
constexpr const char* kCopiedFilesTarget = "x-special/gnome-copied-files";
constexpr auto kCrossThreadLimit = std::chrono::seconds(5);

enum TargetInfo : guint { kBlock = 1, kUris = 2, kCopiedFiles = 3 };

// What we put on the clipboard, owned by GTK until another owner comes.
struct Offer {
  std::vector<BYTE> block;
  std::string uriList;  // "file:///..." lines, CR LF separated
};

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void Provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  const GdkAtom target = gtk_selection_data_get_target(selection);
  if (info == kBlock) {
    gtk_selection_data_set(selection, target, 8, offer->block.data(), static_cast<gint>(offer->block.size()));
  } else if (info == kUris) {
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(offer->uriList.data()),
                           static_cast<gint>(offer->uriList.size()));
  } else if (info == kCopiedFiles) {
    std::string text = "copy";
    size_t from = 0;
    while (from < offer->uriList.size()) {
      const size_t end = offer->uriList.find("\r\n", from);
      text += "\n" + offer->uriList.substr(from, end - from);
      from = end == std::string::npos ? offer->uriList.size() : end + 2;
    }
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(text.data()),
                           static_cast<gint>(text.size()));
  }
}

void Release(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

bool Offers(const char* target) {
  return gtk_clipboard_wait_is_target_available(Clipboard(), gdk_atom_intern_static_string(target)) != FALSE;
}

bool Fetch(const char* target, std::vector<BYTE>& out) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(Clipboard(), gdk_atom_intern_static_string(target));
  if (data == nullptr) return false;
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  const bool ok = length >= 0 && bytes != nullptr;
  if (ok) out.assign(bytes, bytes + length);
  gtk_selection_data_free(data);
  return ok;
}

// The local files of another program's text/uri-list as a plain block.
bool FetchUriList(std::vector<BYTE>& out) {
  gchar** uris = gtk_clipboard_wait_for_uris(Clipboard());
  if (uris == nullptr) return false;
  std::vector<CString> paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // null for web addresses
    if (path != nullptr) paths.push_back(CString::FromUtf8(path));
    g_free(path);
  }
  g_strfreev(uris);
  ClipboardManager builder(0);
  builder.SetFileList(paths, CString());
  out = *builder.GetHGlobal();
  return true;
}

}  // namespace

// Runs `work` on the user-interface thread and waits for it; false when it
// did not run within the limit.
static bool OnUiThread(std::thread::id uiThread, const std::function<void()>& work) {
  if (std::this_thread::get_id() == uiThread) {
    work();
    return true;
  }
  struct Call {
    std::function<void()> work;
    olvo::Mutex lock;
    std::condition_variable done;
    bool finished OLVO_GUARDED_BY(lock) = false;
    bool abandoned OLVO_GUARDED_BY(lock) = false;
  };
  auto call = std::make_shared<Call>();
  call->work = work;
  auto* keep = new std::shared_ptr<Call>(call);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& c = **static_cast<std::shared_ptr<Call>*>(data);
        {
          // Held while the work runs: a caller giving up waits for work
          // that has started, whose references are its own.
          olvo::MutexLock guard(c.lock);
          if (c.abandoned) return G_SOURCE_REMOVE;
          c.work();
          c.finished = true;
        }
        c.done.notify_all();
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  // The thread that made the clipboard took the direct call above; a wait
  // on the user-interface thread could only time out.
  OLVO_ASSERT_NOT_UI_THREAD();
  olvo::MutexLock lock(call->lock);
  if (lock.WaitFor(call->done, kCrossThreadLimit, [&]() OLVO_REQUIRES(call->lock) { return call->finished; }))
    return true;
  // The work has not started; the caller's references die with this
  // frame, so it must not start later.
  call->abandoned = true;
  TLOG(3, L"the clipboard did not answer: the user-interface thread is busy");
  return false;
}

SGtkClipboard::SGtkClipboard() : m_uiThread(std::this_thread::get_id()) {}

bool SGtkClipboard::IsDataAvailable(UINT format) const {
  bool available = false;
  OnUiThread(m_uiThread, [&] {
    if (format == CF_HDROP_WITH_MARKER) available = Offers(kMarkedTarget);
    if (format == CF_HDROP) available = Offers(kPlainTarget) || Offers(kUriTarget);
  });
  return available;
}

bool SGtkClipboard::GetData(UINT format, std::vector<BYTE>& block) const {
  bool ok = false;
  std::vector<BYTE> data;
  OnUiThread(m_uiThread, [&] {
    if (format == CF_HDROP_WITH_MARKER) {
      ok = Fetch(kMarkedTarget, data);
    } else if (format == CF_HDROP) {
      ok = Offers(kPlainTarget) ? Fetch(kPlainTarget, data) : FetchUriList(data);
    }
  });
  if (ok) block = std::move(data);
  return ok;
}

bool SGtkClipboard::SetData(UINT format, const ClipboardBlock& block) {
  if (block == nullptr || (format != CF_HDROP && format != CF_HDROP_WITH_MARKER)) return false;
  auto offer = std::make_unique<Offer>();
  offer->block = *block;
  std::vector<GtkTargetEntry> targets;
  if (format == CF_HDROP_WITH_MARKER) {
    targets.push_back({const_cast<gchar*>(kMarkedTarget), 0, kBlock});
  } else {
    targets.push_back({const_cast<gchar*>(kPlainTarget), 0, kBlock});
    // Other programs get the local files of the list.
    MemoryClipboard parsed;
    parsed.Offer(CF_HDROP, *block);
    std::vector<CString> files;
    CString marker;
    ClipboardManager reader(0);
    reader.GetFileList(parsed, files, marker, MEDIA_TYPE_NONE);
    for (const CString& f : files) {
      gchar* uri = g_filename_to_uri(f.ToUtf8().c_str(), nullptr, nullptr);  // null for device paths
      if (uri == nullptr) continue;
      offer->uriList += std::string(uri) + "\r\n";
      g_free(uri);
    }
    if (!offer->uriList.empty()) {
      targets.push_back({const_cast<gchar*>(kUriTarget), 0, kUris});
      targets.push_back({const_cast<gchar*>(kCopiedFilesTarget), 0, kCopiedFiles});
    }
  }
  bool ok = false;
  OnUiThread(m_uiThread, [&] {
    Offer* data = offer.get();
    ok = gtk_clipboard_set_with_data(Clipboard(), targets.data(), static_cast<guint>(targets.size()), &Provide,
                                     &Release, data) != FALSE;
    if (ok) offer.release();  // GTK's now; freed by Release
  });
  return ok;
}
