// The debug-only thread checks: a call on the wrong thread aborts, naming
// the function and the thread; correct calls pass. Release builds compile
// the checks out (a separate ctest looks for their symbols), so there is
// nothing to run here then.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "WidgetTestSupport.h"
#include "framework/SFont.h"
#include "framework/SImageSDCBuffer.h"
#include "framework/ThreadCheck.h"
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

#if defined(OLVO_THREAD_CHECKS)

namespace {

using widgettest::Probe;

// Runs `work` on a new thread named "worker" and waits for it.
void OnWorker(const std::function<void()>& work) {
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), "worker");
    work();
  });
  worker.join();
}

void WaitForTheUIThread() { OLVO_ASSERT_NOT_UI_THREAD(); }
void TouchTheUI() { OLVO_ASSERT_UI_THREAD(); }

// The fixture starts no thread, so a death test may fork at once; only
// ThreadSanitizer keeps a thread of its own, and its child then starts
// afresh instead.
class ThreadCheckDeathTest : public widgettest::WidgetTest {
 protected:
  ThreadCheckDeathTest() {
#if defined(OLVO_SANITIZE_THREAD)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  }
};

TEST_F(ThreadCheckDeathTest, PaintingAWidgetFromAWorkerAborts) {
  Probe root;
  auto frame = MakeFrame(root);
  SDC* backBuffer = frame->GetAgent()->GetBackBuffer();
  ASSERT_NE(backBuffer, nullptr);
  root.Paint(backBuffer);  // on the user-interface thread: fine
  EXPECT_DEATH(OnWorker([&] { root.Paint(backBuffer); }),
               "thread check failed: SWindowBase::Paint must run on the user-interface thread; "
               "called on thread [0-9]+ \"worker\"");
}

// Each area whose rule is "user-interface thread only", entered from a
// worker.
TEST_F(ThreadCheckDeathTest, EveryUIOnlyAreaAbortsOnAWorker) {
#if defined(OLVO_SANITIZE_THREAD)
  GTEST_SKIP() << "each case would start the binary afresh; the other builds run them";
#endif
  Probe root;
  auto frame = MakeFrame(root);
  Probe child;
  SImageSDCBuffer buffer;
  std::unique_ptr<SFontRecord> font(CreateFontRecord(-12, 400, FALSE));
  struct Case {
    const char* function;  // as the message names it
    std::function<void()> call;
  };
  const Case cases[] = {
      {"SWindowBase::Create",
       [&] {
         const SMargin margin;
         const SSize size(10, 10);
         child.Create(&root, L"child", &margin, &size, TRUE);
       }},
      {"SWindowBase::Invalidate", [&] { root.Invalidate(); }},
      {"SWindowAgent::OnMouseMove", [&] { frame->GetAgent()->OnMouseMove(0, SPoint(5, 5)); }},
      {"SWindowFrame::WindowProc", [&] { frame->WindowProc(WM_PAINT, 0, 0); }},
      {"SDispatcher::ProcessInvokeQueue", [&] { dispatcher().ProcessInvokeQueue(); }},
      {"SDispatcher::RenderFrames", [&] { dispatcher().RenderFrames(); }},
      {"GetFont", [] { (void)GetFont(101); }},
      {"CreateScaledFont", [&] { (void)CreateScaledFont(font.get(), 1.0); }},
      {"SImageSDCBuffer::Clear", [&] { buffer.Clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_DEATH(OnWorker(c.call), std::string("thread check failed: ") + c.function +
                                       " must run on the user-interface thread; called on thread [0-9]+ \"worker\"");
  }
}

TEST_F(ThreadCheckDeathTest, WaitingForTheUIThreadOnItAborts) {
  EXPECT_DEATH(WaitForTheUIThread(), "thread check failed: .*WaitForTheUIThread must not run on the user-interface thread");
}

// State that one thread at a time works on, handed from thread to thread
// as a worker's state is.
class Sequenced {
 public:
  void Use() { OLVO_CHECK_SEQUENCE(m_sequence); }
  void HandOver() { OLVO_DETACH_SEQUENCE(m_sequence); }

 private:
  OLVO_SEQUENCE_CHECKER(m_sequence);
};

TEST_F(ThreadCheckDeathTest, UsingSequencedStateOnASecondThreadAborts) {
  Sequenced state;
  state.Use();  // this thread owns it now
  EXPECT_DEATH(OnWorker([&] { state.Use(); }),
               "sequence check failed: .*Sequenced::Use called on thread [0-9]+ \"worker\" "
               "while thread [0-9]+ owns the object");
}

// Each row: who uses the state in turn; a detached state is bound by its
// next user.
TEST(SequenceCheckTest, HandedOverStatePassesFromThreadToThread) {
  struct Case {
    const char* name;
    std::function<void(Sequenced&)> run;
  };
  const Case cases[] = {
      {"one thread, many calls",
       [](Sequenced& s) {
         s.Use();
         s.Use();
       }},
      {"first used on a worker, then handed back",
       [](Sequenced& s) {
         OnWorker([&] {
           s.Use();
           s.HandOver();
         });
         s.Use();
       }},
      {"handed to a worker, which hands it on",
       [](Sequenced& s) {
         s.Use();
         s.HandOver();
         OnWorker([&] {
           s.Use();
           s.HandOver();
         });
         OnWorker([&] { s.Use(); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sequenced state;
    c.run(state);
  }
}

// AssertHeld: the calling thread holds the lock, or the program aborts
// naming the caller. Each row leaves the lock held (or not) in one way.
TEST_F(ThreadCheckDeathTest, AssertHeldChecksThatThisThreadHoldsTheLock) {
#if defined(OLVO_SANITIZE_THREAD)
  GTEST_SKIP() << "each case would start the binary afresh; the other builds run them";
#endif
  struct Case {
    const char* name;
    bool held;
    // Brings the lock into the row's state and asserts it is held.
    std::function<void(olvo::Mutex&, olvo::RecursiveMutex&)> run;
  };
  const Case cases[] = {
      {"held by this thread", true, [](olvo::Mutex& m, olvo::RecursiveMutex&) {
         olvo::MutexLock hold(m);
         m.AssertHeld();
       }},
      {"through the standard names", true, [](olvo::Mutex& m, olvo::RecursiveMutex&) {
         std::unique_lock<olvo::Mutex> hold(m);
         m.AssertHeld();
       }},
      {"inside a wait's predicate and after the wait", true, [](olvo::Mutex& m, olvo::RecursiveMutex&) {
         std::condition_variable wake;
         olvo::MutexLock hold(m);
         hold.Wait(wake, [&]() OLVO_REQUIRES(m) {
           m.AssertHeld();
           return true;
         });
         (void)hold.WaitFor(wake, std::chrono::milliseconds(1));
         m.AssertHeld();
       }},
      // The analysis refuses a second hold of a lock, recursive or not.
      {"taken twice, let go once", true, [](olvo::Mutex&, olvo::RecursiveMutex& r) OLVO_NO_THREAD_SAFETY_ANALYSIS {
         olvo::RecursiveMutexLock outer(r);
         { olvo::RecursiveMutexLock inner(r); }
         r.AssertHeld();
       }},
      {"never taken", false, [](olvo::Mutex& m, olvo::RecursiveMutex&) OLVO_NO_THREAD_SAFETY_ANALYSIS {
         m.AssertHeld();
       }},
      {"let go", false, [](olvo::Mutex& m, olvo::RecursiveMutex&) OLVO_NO_THREAD_SAFETY_ANALYSIS {
         olvo::MutexLock hold(m);
         hold.Unlock();
         m.AssertHeld();
       }},
      {"taken twice, let go twice", false, [](olvo::Mutex&, olvo::RecursiveMutex& r) OLVO_NO_THREAD_SAFETY_ANALYSIS {
         { olvo::RecursiveMutexLock outer(r); olvo::RecursiveMutexLock inner(r); }
         r.AssertHeld();
       }},
      {"held by another thread", false, [](olvo::Mutex& m, olvo::RecursiveMutex&) OLVO_NO_THREAD_SAFETY_ANALYSIS {
         OnWorker([&]() OLVO_NO_THREAD_SAFETY_ANALYSIS { m.Lock(); });  // and never let go
         m.AssertHeld();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    olvo::Mutex mutex;
    olvo::RecursiveMutex recursive;
    if (c.held) {
      c.run(mutex, recursive);
    } else {
      EXPECT_DEATH(c.run(mutex, recursive), "lock check failed: .*thread_check_test.cpp:[0-9]+.* expects a lock "
                                            "this thread does not hold");
    }
  }
}

class ThreadCheckTest : public widgettest::WidgetTest {};

TEST_F(ThreadCheckTest, CallsOnTheRightThreadPass) {
  TouchTheUI();
  OnWorker(WaitForTheUIThread);
}

// Without a dispatcher no thread is the user-interface thread yet: nothing
// is checked.
TEST(ThreadCheckWithoutLoopTest, NothingIsCheckedBeforeADispatcherExists) {
  ASSERT_EQ(SDispatcher::GetInstance(), nullptr);
  OnWorker(TouchTheUI);
  WaitForTheUIThread();
}

}  // namespace

#endif
