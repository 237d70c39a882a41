#pragma once
// Headless frames for the widget tests: a fake host, a dispatcher, a frame
// whose window the fake host makes, and widgets that record what reaches
// them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/IRendering.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"

namespace widgettest {

// A widget that counts and logs its hooks. `log` may be shared by several
// probes to see the order across a tree.
class Probe : public SWindowBase {
 public:
  explicit Probe(std::vector<std::string>* sharedLog = nullptr, std::string tag = "w")
      : m_log(sharedLog), m_tag(std::move(tag)) {}

  int firstShows = 0;
  int draws = 0;
  int redraws = 0;
  int renders = 0;
  int presents = 0;
  int focusCalls = 0;
  int timers = 0;
  std::vector<BOOL> visibleChanges;
  std::vector<BOOL> enabledChanges;
  std::vector<std::pair<int, int>> sizes;
  std::vector<double> animateValues;
  std::vector<std::string> animationEvents;
  std::function<void(int id, double value)> onAnimate;
  std::function<void(SDC*)> onDraw;

  void Redraw() override {
    ++redraws;
    SWindowBase::Redraw();
  }
  SDC* Render() override {
    ++renders;
    return SWindowBase::Render();
  }
  void Present(SDC* dc) override {
    ++presents;
    SWindowBase::Present(dc);
  }
  void SetFocused(BOOL focused) override {
    ++focusCalls;
    SWindowBase::SetFocused(focused);
  }
  void MakeFocusable() { SetFocusable(TRUE); }

 protected:
  void OnFirstShow() override {
    ++firstShows;
    Log("first");
  }
  void OnVisibleChanged(BOOL v) override {
    visibleChanges.push_back(v);
    Log("visible");
    SWindowBase::OnVisibleChanged(v);
  }
  void OnEnabledChanged(BOOL v) override {
    enabledChanges.push_back(v);
    Log("enabled");
  }
  void OnSize(int w, int h) override { sizes.emplace_back(w, h); }
  void OnDraw(SDC* dc) override {
    ++draws;
    if (onDraw) onDraw(dc);
  }
  void OnTimer(UINT) override { ++timers; }
  void OnAnimate(int id, double value) override {
    animateValues.push_back(value);
    if (onAnimate) onAnimate(id, value);
  }
  void OnAnimationStart(int id) override { animationEvents.push_back("start " + std::to_string(id)); }
  void OnAnimationStop(int id) override { animationEvents.push_back("stop " + std::to_string(id)); }

 private:
  void Log(const char* what) {
    if (m_log != nullptr) m_log->push_back(m_tag + " " + what);
  }
  std::vector<std::string>* m_log;
  std::string m_tag;
};

using fwtest::TestFrame;

// A fake host, an application with its dispatcher, the display scale and
// the reading direction put back after each test.
class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    SetUIScale(1.0);
    SetRightToLeftForLocale(L"en-US");
  }
  ~WidgetTest() override {
    SetUIScale(1.0);
    SetRightToLeftForLocale(L"en-US");
    SAnimationScheduler::SetLoopRunning(false);
  }

  // A frame of that design size with `root` attached and shown.
  std::unique_ptr<TestFrame> MakeFrame(SWindowBase& root, double width = 400, double height = 300,
                                       int scaleMode = 1, BOOL plain = FALSE) {
    return fwtest::MakeFrame(root, width, height, scaleMode, plain);
  }
  fwtest::FakeHostWindow* WindowOf(SWindowFrame& frame) { return host.WindowOf(frame.GetSafeHwnd()); }
  // Runs the loop until nothing is left to do.
  void Pump() { host.PumpUntilIdle(dispatcher()); }
  SDispatcher& dispatcher() { return app.GetDispatcher(); }

  fwtest::FakeHost host;
  SGUIApp app;
};

// Creates `child` inside `parent` with a margin and size.
inline void Place(SWindowBase& child, SWindowBase& parent, SMargin margin, SSize size, BOOL visible = TRUE,
                  const CString& name = L"", BOOL pinned = FALSE) {
  ASSERT_TRUE(child.Create(&parent, name, &margin, &size, visible, pinned));
}

}  // namespace widgettest
