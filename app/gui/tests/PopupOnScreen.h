#pragma once
// Whether a popup is really on the screen, as a user sees it: the pixels the
// X server shows where a widget is are compared with the picture its frame
// paints of itself. The driver's word alone (the widget exists and is
// visible) says nothing about a window the desktop never drew. And a load
// on every core, for the races that only show when the program is starved.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"

namespace popupscreen {

// Keeps this process, and all it starts from now on (X server, program,
// busy processes), to two of the cores it may use: a starved two-core
// machine, the smallest CI runs on. On a larger machine the rest of the
// cores stay free for other tests instead of being kept busy too.
inline void KeepToTwoCores() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) <= 2) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &usable)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  ::sched_setaffinity(0, sizeof two, &two);
}

// One busy process per usable core (at least two), each ending by itself after
// `limitSeconds` or with the test process, and killed when this goes.
class BusyCores {
 public:
  explicit BusyCores(unsigned limitSeconds) {
    // The cores this process may run on: under `taskset` they are fewer
    // than the machine has. One per core is a machine busy on every core;
    // more would hand the program a smaller share than any busy machine
    // does and only stretch the test.
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long cores = std::max(2L, ::sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : online);
    for (long i = 0; i < cores; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(limitSeconds);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) m_children.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : m_children) ::kill(pid, SIGKILL);
    for (pid_t pid : m_children) ::waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t Count() const { return m_children.size(); }

 private:
  std::vector<pid_t> m_children;
};

struct WindowRect {
  std::string root;
  int x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
};

// The program's windows as its driver lists them.
inline std::vector<WindowRect> Windows(guitest::ProgramSession& session) {
  std::vector<WindowRect> out;
  const std::string reply = session.Request("windows");
  std::stringstream fields(reply);
  std::string field;
  std::getline(fields, field, '\t');  // "ok"
  while (std::getline(fields, field, '\t')) {
    std::stringstream words(field);
    WindowRect w;
    int visible = 0;
    if (words >> w.root >> w.x >> w.y >> w.width >> w.height >> visible) {
      w.visible = visible != 0;
      out.push_back(w);
    }
  }
  return out;
}

// How the screen shows the widget at `path`: the share of its pixels that
// equal (within a small tolerance) the picture its frame paints of itself,
// 0 when it cannot be compared. `why` says what was found.
inline double ScreenMatch(guitest::ProgramSession& session, const std::string& path, std::string* why) {
  const guitest::WidgetState widget = session.Find(path);
  if (!widget.found || !widget.visible) {
    *why = "the driver shows no " + path;
    return 0;
  }
  // The frame holding the widget: the smallest visible window around it.
  const WindowRect* frame = nullptr;
  const std::vector<WindowRect> windows = Windows(session);
  for (const WindowRect& w : windows) {
    if (!w.visible || widget.rect.left < w.x || widget.rect.top < w.y || widget.rect.right > w.x + w.width ||
        widget.rect.bottom > w.y + w.height) {
      continue;
    }
    if (frame == nullptr || w.width * w.height < frame->width * frame->height) frame = &w;
  }
  if (frame == nullptr) {
    *why = "no window holds " + path;
    return 0;
  }
  olvotest::TempFolder folder;
  const std::string file = folder.Path() + "/frame.png";
  if (session.Request("png\t" + path + "\t" + file) != "ok") {
    *why = "the frame paints no picture";
    return 0;
  }
  GdkPixbuf* own = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  const int left = static_cast<int>(widget.rect.left);
  const int top = static_cast<int>(widget.rect.top);
  const int width = static_cast<int>(widget.rect.Width());
  const int height = static_cast<int>(widget.rect.Height());
  GdkPixbuf* screen = guitest::GrabScreen(left, top, width, height);
  double share = 0;
  if (own == nullptr || screen == nullptr) {
    *why = "no picture to compare";
  } else if (gdk_pixbuf_get_width(own) != frame->width || gdk_pixbuf_get_height(own) != frame->height) {
    *why = "the frame's picture is " + std::to_string(gdk_pixbuf_get_width(own)) + "x" +
           std::to_string(gdk_pixbuf_get_height(own)) + ", its window " + std::to_string(frame->width) + "x" +
           std::to_string(frame->height);
  } else {
    const int ownChannels = gdk_pixbuf_get_n_channels(own);
    const int screenChannels = gdk_pixbuf_get_n_channels(screen);
    const guchar* ownPixels = gdk_pixbuf_read_pixels(own);
    const guchar* screenPixels = gdk_pixbuf_read_pixels(screen);
    long same = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* a = ownPixels + static_cast<size_t>(top - frame->y + y) * gdk_pixbuf_get_rowstride(own) +
                          static_cast<size_t>(left - frame->x + x) * ownChannels;
        const guchar* b = screenPixels + static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(screen) +
                          static_cast<size_t>(x) * screenChannels;
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(a[c]) - int(b[c])) <= 8;
        same += close ? 1 : 0;
      }
    }
    share = width * height > 0 ? static_cast<double>(same) / (width * height) : 0;
    *why = std::to_string(static_cast<int>(share * 100)) + " % of " + path + "'s pixels on the screen";
  }
  if (own != nullptr) g_object_unref(own);
  if (screen != nullptr) g_object_unref(screen);
  return share;
}

// Waits until the screen shows the widget at `path` as its frame paints it
// (opening transitions and hover fades pass meanwhile): at least `share`
// of its pixels. False after `timeoutMs`, with the last finding in `why`.
inline bool WaitOnScreen(guitest::ProgramSession& session, const std::string& path, int timeoutMs,
                         std::string* why, double share = 0.97) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ScreenMatch(session, path, why) >= share) return true;
    if (std::chrono::steady_clock::now() >= end || !session.IsRunning()) return false;
    // Each look has the program paint a picture of its frame: not so often
    // that the looks take the starved program's time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace popupscreen
