// The default desktop services: GIO for the programs registered for files
// and for the file manager, posix_spawn for starting programs.
#include "tarnic/Desktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "olvo/mutex.h"
#include "tarnic/Log.h"

extern char** environ;

namespace tarnic {
namespace {

struct Registry {
  olvo::Mutex lock;
  std::shared_ptr<DesktopServices> services OLVO_GUARDED_BY(lock);
  OpenWithChooser chooser OLVO_GUARDED_BY(lock);
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  int Code() const { return error != nullptr ? (error->code != 0 ? error->code : EIO) : EIO; }
};

// Children started here are reaped the next time a program is started, so
// none stays a zombie for long; no thread waits on them.
class ChildReaper {
 public:
  void Add(pid_t pid) {
    olvo::MutexLock guard(m_lock);
    m_children.push_back(pid);
  }
  void ReapFinished() {
    olvo::MutexLock guard(m_lock);
    std::erase_if(m_children, [](pid_t pid) {
      const pid_t r = waitpid(pid, nullptr, WNOHANG);
      return r == pid || (r < 0 && errno == ECHILD);
    });
  }

 private:
  olvo::Mutex m_lock;
  std::vector<pid_t> m_children OLVO_GUARDED_BY(m_lock);
};

ChildReaper& Reaper() {
  static ChildReaper reaper;
  return reaper;
}

// The program GIO would open the file with, by the file's type.
GObjectPtr<GAppInfo> DefaultAppFor(const std::string& path, int& code) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GErrorHolder err;
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, &err.error));
  if (!info) {
    code = err.error != nullptr && g_error_matches(err.error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ? ENOENT : err.Code();
    return nullptr;
  }
  const char* type = g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_FAST_CONTENT_TYPE);
  code = 0;
  if (type == nullptr) return nullptr;
  return GObjectPtr<GAppInfo>(g_app_info_get_default_for_type(type, FALSE));
}

bool LaunchUri(const std::string& uri, int& code) {
  GErrorHolder err;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err.error)) return true;
  code = err.Code();
  return false;
}

std::string UriOf(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  gchar* uri = g_file_get_uri(file.get());
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

class GioDesktop final : public DesktopServices {
 public:
  Association FindDefaultProgram(const std::string& path, int& code) override {
    auto app = DefaultAppFor(path, code);
    if (app) return Association::Found;
    return code == 0 ? Association::None : Association::Failed;
  }

  bool OpenWithDefaultProgram(const std::string& path, int& code) override {
    auto app = DefaultAppFor(path, code);
    if (!app) {
      if (code == 0) code = ENOENT;
      return false;
    }
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GErrorHolder err;
    if (g_app_info_launch(app.get(), &files, nullptr, &err.error)) return true;
    code = err.Code();
    return false;
  }

  bool OpenUri(const std::string& uri, int& code) override { return LaunchUri(uri, code); }

  bool ShowOpenWithChooser(const std::string& path) override {
    OpenWithChooser chooser;
    {
      olvo::MutexLock guard(TheRegistry().lock);
      chooser = TheRegistry().chooser;
    }
    if (!chooser) {
      TLOG(1, L"no program chooser is installed");
      return false;
    }
    return chooser(path);
  }

  bool ShowInFileManager(const std::string& path) override {
    const std::string uri = UriOf(path);
    GErrorHolder err;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error));
    if (bus) {
      const gchar* items[] = {uri.c_str(), nullptr};
      GErrorHolder callErr;
      GVariant* reply = g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          &callErr.error);
      if (reply != nullptr) {
        g_variant_unref(reply);
        return true;
      }
    }
    // No file manager that can select an item: open its folder.
    int code = 0;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return LaunchUri(UriOf(folder.empty() ? std::string("/") : folder), code);
  }

  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    Reaper().ReapFinished();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      TLOG(3, L"starting %S failed: %d", program.c_str(), rc);
      return false;
    }
    Reaper().Add(pid);
    return true;
  }
};

}  // namespace

std::shared_ptr<DesktopServices> GetDesktopServices() {
  olvo::MutexLock guard(TheRegistry().lock);
  if (!TheRegistry().services) TheRegistry().services = std::make_shared<GioDesktop>();
  return TheRegistry().services;
}

void SetDesktopServices(std::shared_ptr<DesktopServices> services) {
  // The replaced services go after the lock is let go: they may own anything.
  {
    olvo::MutexLock guard(TheRegistry().lock);
    std::swap(TheRegistry().services, services);
  }
}

void SetOpenWithChooser(OpenWithChooser chooser) {
  {
    olvo::MutexLock guard(TheRegistry().lock);
    std::swap(TheRegistry().chooser, chooser);
  }
}

}  // namespace tarnic
