#pragma once
// Headless frames whose timers run on the fake clock, for the scrolling
// widgets: a timer armed at tick t with interval i fires at t + i, t + 2i
// ... as the test moves the clock on, re-arming restarts its period.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "framework/SDisplayScale.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace scrolltest {

class TimedHost;

class TimedWindow : public fwtest::FakeHostWindow {
 public:
  TimedWindow(TimedHost* host, const SHostWindowParams& params);
  void SetTimer(UINT id, UINT elapseMs) override;
  void KillTimer(UINT id) override {
    m_due.erase(id);
    FakeHostWindow::KillTimer(id);
  }
  // The earliest due tick of an armed timer, or FALSE when none is armed.
  BOOL NextDue(DWORD& tick, UINT& id) const {
    BOOL found = FALSE;
    for (const auto& [timer, due] : m_due) {
      if (!found || static_cast<int>(due - tick) < 0) {
        tick = due;
        id = timer;
        found = TRUE;
      }
    }
    return found;
  }
  // Fires the timer and schedules its next period.
  void Fire(UINT id) {
    auto it = Timers().find(id);
    if (it == Timers().end()) return;
    m_due[id] += it->second;
    (void)FireTimer(id);
  }

 private:
  TimedHost* m_timedHost;
  std::map<UINT, DWORD> m_due;
};

class TimedHost : public fwtest::FakeHost {
 public:
  IHostWindow* CreateHostWindow(const SHostWindowParams& params) override {
    if (TakeWindowFailure()) return nullptr;
    return new TimedWindow(this, params);
  }
};

inline TimedWindow::TimedWindow(TimedHost* host, const SHostWindowParams& params)
    : FakeHostWindow(host, params), m_timedHost(host) {}

inline void TimedWindow::SetTimer(UINT id, UINT elapseMs) {
  m_due[id] = m_timedHost->GetTickCount() + elapseMs;
  FakeHostWindow::SetTimer(id, elapseMs);
}

using fwtest::TestFrame;

class ScrollTest : public ::testing::Test {
 protected:
  ScrollTest() { SetUIScale(1.0); }
  ~ScrollTest() override { SetUIScale(1.0); }

  std::unique_ptr<TestFrame> MakeFrame(SWindowBase& root, double width = 400, double height = 300) {
    return fwtest::MakeFrame(root, width, height);
  }
  void Pump() { host.PumpUntilIdle(app.GetDispatcher()); }
  DWORD Now() { return host.GetTickCount(); }
  // Moves the fake clock on by `ms`, firing every timer that falls due on
  // the way, in time order.
  void RunFor(DWORD ms) {
    const DWORD end = Now() + ms;
    for (;;) {
      TimedWindow* window = nullptr;
      DWORD due = end;
      UINT id = 0;
      for (fwtest::FakeHostWindow* w : host.Windows()) {
        auto* timed = static_cast<TimedWindow*>(w);
        DWORD d = due;
        UINT i = 0;
        if (timed->NextDue(d, i) && static_cast<int>(d - due) <= 0) {
          due = d;
          id = i;
          window = timed;
        }
      }
      if (window == nullptr) break;
      host.SetTick(due);
      window->Fire(id);
      Pump();
    }
    host.SetTick(end);
    Pump();
  }

  TimedHost host;
  SGUIApp app;
};

}  // namespace scrolltest
