// The GTK host on a real X server (its own Xvfb): how long a repaint
// request takes to reach the screen, and what an idle loop costs.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "framework/SDC.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "framework/gtk/testing/GuiHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

class Frame : public SWindowFrame {
 public:
  BOOL Open() {
    const SRect r(40, 40, 480, 320);
    return CreateEx(0, L"", L"bench", 0, &r, nullptr, 0, nullptr, 0);
  }
};

// Repaints its whole area in a colour that changes with every paint.
class Painter : public SWindowBase {
 public:
  std::function<void()> onPresented;
  void Present(SDC* dc) override {
    SWindowBase::Present(dc);
    if (onPresented) onPresented();
  }

 protected:
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    ++m_n;
    dc->FillRoundRect(&r, RGB(m_n * 7, m_n * 13, m_n * 29), 0);
    const SRect inner(20, 20, r.Width() - 40, r.Height() - 40);
    dc->FillGradient(&inner, RGB(0, 0, 0), RGB(255, m_n * 3, 0), 1, 8);
  }

 private:
  BYTE m_n = 0;
};

struct Session {
  std::unique_ptr<SGtkHost> host;
  std::unique_ptr<SGUIApp> app;
  std::unique_ptr<Frame> frame;
  std::unique_ptr<Painter> root;
  SGtkHostWindow* window = nullptr;

  bool Open(benchmark::State& state) {
    std::string error;
    if (!guitest::StartDisplay(&error)) {
      state.SkipWithError(error.c_str());
      return false;
    }
    host = std::make_unique<SGtkHost>();
    app = std::make_unique<SGUIApp>();
    frame = std::make_unique<Frame>();
    root = std::make_unique<Painter>();
    if (!frame->Open()) {
      state.SkipWithError("no window");
      return false;
    }
    root->AttachToFrame(frame->GetAgent(), L"root");
    frame->ShowWindow(SW_SHOW);
    window = host->WindowOf(frame->GetSafeHwnd());
    guitest::RunUntil(app->GetDispatcher(), [this] { return window->IsMapped() && window->PictureDrawCount() > 0; });
    guitest::RunFor(app->GetDispatcher(), 100);
    return true;
  }
  ~Session() {
    root.reset();
    frame.reset();
    app.reset();
    host.reset();
  }
};

// From a widget's invalidation until the new picture is in the window and
// the X server has handled the drawing.
void BM_RepaintRequestToDrawnFrame(benchmark::State& state) {
  Session s;
  if (!s.Open(state)) return;
  SDispatcherFrame* level = nullptr;
  long drawsBefore = 0;
  Clock::time_point drawn;
  s.root->onPresented = [&] {
    if (level == nullptr || s.window->PictureDrawCount() == drawsBefore) return;
    gdk_display_sync(gdk_display_get_default());
    drawn = Clock::now();
    level->m_continue = FALSE;
  };
  for (auto _ : state) {
    SDispatcherFrame run;
    level = &run;
    drawsBefore = s.window->PictureDrawCount();
    const guint watchdog = g_timeout_add(
        2000, [](gpointer data) -> gboolean {
          static_cast<SDispatcherFrame*>(data)->m_continue = FALSE;
          return G_SOURCE_REMOVE;
        },
        &run);
    const auto start = Clock::now();
    s.root->Invalidate();
    s.app->GetDispatcher().RunMessageLoop(&run);
    level = nullptr;
    if (s.window->PictureDrawCount() == drawsBefore) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    g_source_remove(watchdog);
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
  }
  s.root->onPresented = nullptr;
}
BENCHMARK(BM_RepaintRequestToDrawnFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

// Ends the loop it is given when a worker's Invoke reaches it.
class WakeReceiver : public IDispatcherInvokeDelegate {
 public:
  void Dispatcher_Invoked(SInvokeArgument*) override {
    reached = Clock::now();
    if (level != nullptr) level->m_continue = FALSE;
  }
  SDispatcherFrame* level = nullptr;
  Clock::time_point reached;
};

// From a worker's Invoke until the call runs on the UI thread, while the
// loop sleeps with nothing else to do.
void BM_WorkersInvokeWakesTheIdleLoop(benchmark::State& state) {
  Session s;
  if (!s.Open(state)) return;
  WakeReceiver receiver;
  for (auto _ : state) {
    SDispatcherFrame run;
    receiver.level = &run;
    receiver.reached = {};
    struct Watchdog {
      SDispatcherFrame* level;
      bool fired;
    } watchdog{&run, false};
    const guint watchdogId = g_timeout_add(
        2000, [](gpointer data) -> gboolean {
          auto* w = static_cast<Watchdog*>(data);
          w->fired = true;
          w->level->m_continue = FALSE;
          return G_SOURCE_REMOVE;
        },
        &watchdog);
    Clock::time_point sent;
    std::thread worker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loop falls asleep
      sent = Clock::now();
      s.app->GetDispatcher().Invoke(new SInvokeArgument(1, 0), &receiver);
    });
    s.app->GetDispatcher().RunMessageLoop(&run);
    worker.join();
    receiver.level = nullptr;
    if (!watchdog.fired) g_source_remove(watchdogId);
    if (watchdog.fired || receiver.reached == Clock::time_point{}) {
      state.SkipWithError("the Invoke did not wake the loop");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(receiver.reached - sent).count());
  }
}
BENCHMARK(BM_WorkersInvokeWakesTheIdleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Five seconds of an idle loop with a frame on the screen: the share of one
// core it takes, in percent, and how often the loop woke up per second.
// Both are taken over the idle seconds only, not the window's opening.
void BM_IdleLoopCpu(benchmark::State& state) {
  Session s;
  if (!s.Open(state)) return;
  for (auto _ : state) {
    SDispatcherFrame level;
    const guint stop = g_timeout_add(
        5000, [](gpointer data) -> gboolean {
          static_cast<SDispatcherFrame*>(data)->m_continue = FALSE;
          return G_SOURCE_REMOVE;
        },
        &level);
    (void)stop;
    const double cpu0 = CpuSeconds();
    const long waits0 = s.host->WaitCount();
    const auto t0 = Clock::now();
    s.app->GetDispatcher().RunMessageLoop(&level);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
    // The wait that the stop timer ended is one of them.
    state.counters["wakeups_per_s"] = static_cast<double>(s.host->WaitCount() - waits0) / wall;
  }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
