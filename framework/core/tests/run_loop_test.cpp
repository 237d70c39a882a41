/*
 * Exercises the dispatcher's message loop, its nested modal loops, idle processing and frame
 * repainting on a fake host. A test queues messages for a TestWindow, whose action table can start
 * a nested loop, quit, or clear a modal frame's continue flag from inside a dispatch. The window,
 * the app and the fake agents record what reached them, and the recorded order is what gets
 * compared. Repaint tests mark agents dirty and run render passes, either through the pump or by
 * calling RenderFrames directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "framework/SGUIApp.h"
#include "framework/SWindowRegistry.h"
#include "framework/testing/FakeHost.h"

namespace {

// A window that records what reaches it and runs the action a test gives
// for a message.
struct TestWindow : IWindowProc {
  TestWindow() : hwnd(SWindowRegistry::Instance().Register(this)) {}
  ~TestWindow() override { SWindowRegistry::Instance().Unregister(hwnd); }
  // FALSE lets the message go on to WindowProc, so a normal message lands in both lists.
  BOOL PreTranslateMessage(SMSG* msg) override {
    pretranslated.push_back(msg->message);
    return FALSE;
  }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    // Logged before the action runs: an action may enter a nested loop, and the messages handled
    // there must come later in the log.
    log.push_back(message);
    auto it = actions.find(message);
    if (it != actions.end()) it->second();
    return 0;
  }
  HWND hwnd;
  std::vector<UINT> log;
  std::vector<UINT> pretranslated;
  std::map<UINT, std::function<void()>> actions;
};

struct TestApp : SGUIApp {
  int exitCalls = 0;
  std::vector<LONG> idleCounts;
  LONG idleUntil = 0;
  int ExitInstance() override {
    ++exitCalls;
    return SGUIApp::ExitInstance();
  }
  BOOL OnIdle(LONG count) override {
    idleCounts.push_back(count);
    // With idleUntil 2, counts 0 and 1 ask for more and count 2 ends it, which makes three calls.
    return count < idleUntil ? TRUE : FALSE;
  }
};

class RunLoopTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the host outlives the app, and
  // the window unregisters before either goes.
  fwtest::FakeHost host;
  TestApp app;
  SDispatcher& d = app.GetDispatcher();
  TestWindow window;
};

TEST_F(RunLoopTest, KickIdleIsNeitherPretranslatedNorDispatched) {
  d.PostMessage(window.hwnd, WM_KICKIDLE, 0, 0);
  // An ordinary message behind the kick shows that the loop went past it and still delivers.
  d.PostMessage(window.hwnd, WM_USER + 1, 0, 0);
  host.PumpUntilIdle(d);
  EXPECT_EQ(window.log, std::vector<UINT>{WM_USER + 1});
  EXPECT_EQ(window.pretranslated, std::vector<UINT>{WM_USER + 1});
}

TEST_F(RunLoopTest, QuitWithTwoModalLevelsUnwindsAllInnermostFirst) {
  SDispatcherFrame first, second;
  std::vector<std::pair<int, int>> returns;  // (level, result)
  // The result is stored only once the nested loop returns, so the order of the entries is the
  // order of unwinding: level 2, then level 1.
  window.actions[WM_USER + 1] = [&] { returns.emplace_back(1, d.RunMessageLoop(&first)); };
  window.actions[WM_USER + 2] = [&] { returns.emplace_back(2, d.RunMessageLoop(&second)); };
  window.actions[WM_USER + 3] = [&] { d.PostQuitMessage(3); };
  d.PostMessage(window.hwnd, WM_USER + 1, 0, 0);
  d.PostMessage(window.hwnd, WM_USER + 2, 0, 0);
  d.PostMessage(window.hwnd, WM_USER + 3, 0, 0);

  EXPECT_EQ(app.Run(), 3);
  // A level ended by quit returns 0; one ended by its continue flag returns 1, as the next test
  // expects.
  EXPECT_EQ((returns), (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}}));
  EXPECT_EQ(app.exitCalls, 1);
  EXPECT_EQ(window.log, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_FALSE(d.PostMessage(window.hwnd, WM_USER + 5, 0, 0));
}

TEST_F(RunLoopTest, ClearingTheContinueFlagReturnsAfterThatMessageAndTheOuterLevelResumes) {
  SDispatcherFrame modal;
  int modalResult = -1;
  window.actions[WM_USER + 1] = [&] { modalResult = d.RunMessageLoop(&modal); };
  window.actions[WM_CLOSE] = [&] { modal.m_continue = FALSE; };
  d.PostMessage(window.hwnd, WM_USER + 1, 0, 0);
  d.PostMessage(window.hwnd, WM_CLOSE, 0, 0);
  // Queued before the modal loop starts, yet left for the outer loop, because WM_CLOSE ends the
  // modal level first.
  d.PostMessage(window.hwnd, WM_USER + 2, 0, 0);
  host.PumpUntilIdle(d);
  EXPECT_EQ(modalResult, 1);
  EXPECT_EQ(window.log, (std::vector<UINT>{WM_USER + 1, WM_CLOSE, WM_USER + 2}));
}

TEST_F(RunLoopTest, AModalLevelEndedByAnInvocationReturnsWithoutAMessage) {
  SDispatcherFrame modal;
  int modalResult = -1;
  struct Closer : IDispatcherInvokeDelegate {
    SDispatcherFrame* frame;
    void Dispatcher_Invoked(SInvokeArgument*) override { frame->m_continue = FALSE; }
  } closer;
  closer.frame = &modal;
  // The test posts no second message, so the inner loop has to notice the cleared flag after an
  // invocation alone.
  window.actions[WM_USER + 1] = [&] {
    d.Invoke(new SInvokeArgument(1, 0), &closer);
    modalResult = d.RunMessageLoop(&modal);
  };
  d.PostMessage(window.hwnd, WM_USER + 1, 0, 0);
  host.PumpUntilIdle(d);
  EXPECT_EQ(modalResult, 1);
}

TEST_F(RunLoopTest, MessagesToAWindowThatHasGoneAreDropped) {
  auto gone = std::make_unique<TestWindow>();
  const HWND handle = gone->hwnd;
  d.PostMessage(handle, WM_USER, 0, 0);
  // The message is still queued when its window unregisters.
  gone.reset();
  auto next = std::make_unique<TestWindow>();  // a new window never gets the old handle
  EXPECT_NE(next->hwnd, handle);
  host.PumpUntilIdle(d);
  EXPECT_TRUE(next->log.empty());
}

TEST_F(RunLoopTest, IdleProcessingRunsWhileItAsksForMore) {
  app.idleUntil = 2;
  d.PostMessage(window.hwnd, WM_USER, 0, 0);
  host.PumpUntilIdle(d);
  EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1, 2}));
}

TEST_F(RunLoopTest, IdleLoopBlocksInsteadOfPolling) {
  host.PumpUntilIdle(d);
  // One wait ends the pumping: the loop did not spin through turns.
  EXPECT_EQ(host.WaitCount(), 1);
}

// ---------------------------------------------------------------- repainting

struct FakeAgent : IFrameRedraw {
  HWND handle = nullptr;
  int flushes = 0;
  std::function<void()> duringFlush;
  HWND GetFrameHandle() const override { return handle; }
  void FlushRedraw() override {
    ++flushes;
    if (duringFlush) duringFlush();
  }
};

TEST_F(RunLoopTest, NoRenderPassBeforeAFrameExists) {
  FakeAgent agent;
  agent.handle = window.hwnd;
  d.MarkFrameDirty(&agent);
  host.PumpUntilIdle(d);
  EXPECT_EQ(agent.flushes, 0);
  d.SetCurrentFrame(&window);
  // No new mark is made here: the one set before the frame existed must have been kept.
  host.PumpUntilIdle(d);
  EXPECT_EQ(agent.flushes, 1);
}

TEST_F(RunLoopTest, MarksAreCoalescedAndMarksMadeDuringThePassArePaintedNext) {
  d.SetCurrentFrame(&window);
  FakeAgent a, b;
  a.handle = b.handle = window.hwnd;
  int pass = 0;
  a.duringFlush = [&] {
    // Marks are made in the first pass only; otherwise the second would leave both agents dirty
    // again.
    if (++pass == 1) {
      d.MarkFrameDirty(&a);  // itself again
      d.MarkFrameDirty(&b);  // another frame
    }
  };
  d.MarkFrameDirty(&a);
  d.MarkFrameDirty(&a);
  d.RenderFrames();
  EXPECT_EQ(a.flushes, 1);
  EXPECT_EQ(b.flushes, 0);  // whatever its place in the order: next pass
  d.RenderFrames();
  EXPECT_EQ(a.flushes, 2);
  EXPECT_EQ(b.flushes, 1);
}

TEST_F(RunLoopTest, AgentsThatGoAwayOrWhoseWindowHasGoneAreNotTouched) {
  d.SetCurrentFrame(&window);
  auto destroyed = std::make_unique<FakeAgent>();
  destroyed->handle = window.hwnd;
  FakeAgent orphan;  // its window was destroyed
  orphan.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFFFF));
  FakeAgent killer;
  killer.handle = window.hwnd;
  auto victim = std::make_unique<FakeAgent>();
  victim->handle = window.hwnd;
  // The victim's flushes are not checked, since it may be gone by then; what matters is that its
  // mark dies with it.
  killer.duringFlush = [&] { victim.reset(); };  // destroyed by another frame's repaint

  d.MarkFrameDirty(destroyed.get());
  destroyed.reset();
  d.MarkFrameDirty(&orphan);
  d.MarkFrameDirty(&killer);
  d.MarkFrameDirty(victim.get());
  d.RenderFrames();  // ASan: no call reaches a freed agent
  EXPECT_EQ(orphan.flushes, 0);
  EXPECT_EQ(killer.flushes, 1);
  EXPECT_FALSE(d.HasDirtyFrames());
}

}  // namespace
