/*
 * Runs the message loop of the user-interface thread and brings other threads' calls to it.
 * Invocations, posted messages and dirty frames wait in separate stores, each with its own lock.
 * RunMessageLoop dispatches messages, with animation, repaints and invocations after each, and
 * sleeps in m_loop once nothing is left. Queuing an invocation or message wakes it. A synchronous
 * call blocks its thread on a SyncCell until the receiver has run or the call is cancelled.
 * Receivers and frames withdraw themselves when destroyed, so the stores keep no pointer to them.
 */
#include "framework/SDispatcher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "framework/SAnimationScheduler.h"
#include "framework/SGUIApp.h"
#include "framework/SHeldKeys.h"
#include "framework/SHost.h"
#include "framework/SWindowRegistry.h"
#include "framework/ThreadCheck.h"
#include "tarnic/Log.h"

namespace {

std::atomic<SDispatcher*> g_dispatcher{nullptr};

// The loop's wait when no host is installed (programs without windows, and
// benchmarks): a condition that WakeUp signals.
class ConditionLoop : public IHostLoop {
 public:
  bool PumpPending() override { return false; }
  void WaitForWork(DWORD timeoutMs) override OLVO_EXCLUDES(m_lock) {
    olvo::MutexLock lock(m_lock);
    // The flag outlasts the signal: a WakeUp that comes before the wait makes it return at once
    // instead of being lost.
    const auto woken = [this]() OLVO_REQUIRES(m_lock) { return m_woken; };
    if (timeoutMs == kInfinite) {
      lock.Wait(m_cv, woken);
    } else {
      lock.WaitFor(m_cv, std::chrono::milliseconds(timeoutMs), woken);
    }
    // Several WakeUps before this point count as one, so the loop must look at all its work after
    // waking.
    m_woken = false;
  }
  void WakeUp() override OLVO_EXCLUDES(m_lock) {
    {
      olvo::MutexLock lock(m_lock);
      m_woken = true;
    }
    m_cv.notify_one();
  }

 private:
  olvo::Mutex m_lock;
  std::condition_variable m_cv;
  bool m_woken OLVO_GUARDED_BY(m_lock) = false;
};

}  // namespace

// The completion of one InvokeSync: the waiting caller sleeps on it.
struct SDispatcher::SyncCell {
  // The result starts as the cancel result.
  explicit SyncCell(intptr_t cancelResult_) : cancelResult(cancelResult_), result(cancelResult_) {}

  const intptr_t cancelResult;
  olvo::Mutex lock;
  std::condition_variable done;
  bool finished OLVO_GUARDED_BY(lock) = false;
  intptr_t result OLVO_GUARDED_BY(lock);

  void Complete(intptr_t value) OLVO_EXCLUDES(lock) {
    {
      olvo::MutexLock guard(lock);
      // The first completion wins; a later Cancel cannot change a result the caller may already be
      // reading.
      if (finished) return;
      finished = true;
      result = value;
    }
    done.notify_all();
  }
  void Cancel() OLVO_EXCLUDES(lock) { Complete(cancelResult); }
  intptr_t Await() OLVO_EXCLUDES(lock) {
    olvo::MutexLock guard(lock);
    guard.Wait(done, [this]() OLVO_REQUIRES(lock) { return finished; });
    return result;
  }
};

IDispatcherInvokeDelegate::~IDispatcherInvokeDelegate() {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->Withdraw(this);
}

IFrameRedraw::~IFrameRedraw() {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->ForgetFrame(this);
}

// The constructing thread counts as the user-interface thread until Run names its own caller. Only
// the first dispatcher becomes the one GetInstance returns.
SDispatcher::SDispatcher() : m_loop(SHost::Get().loop), m_uiThread(std::this_thread::get_id()) {
  if (m_loop == nullptr) {
    m_ownLoop = std::make_unique<ConditionLoop>();
    m_loop = m_ownLoop.get();
  }
  SDispatcher* expected = nullptr;
  if (!g_dispatcher.compare_exchange_strong(expected, this)) {
    TLOG(3, L"a dispatcher exists already; this one is not the process's");
  } else {
    olvo::InstallWaitServer(this);
  }
}

SDispatcher::~SDispatcher() {
  olvo::RemoveWaitServer(this);
  SDispatcher* self = this;
  // Clears the global pointer only if it is this dispatcher, so destroying a second one leaves the
  // process's dispatcher in place.
  g_dispatcher.compare_exchange_strong(self, nullptr);
  std::deque<Entry> left;
  {
    olvo::MutexLock lock(m_invokeLock);
    m_loopEnded = true;
    // Emptied under the lock but discarded outside it, so that no argument is deleted and no
    // caller woken while the lock is held.
    left.swap(m_invokes);
    m_pending = 0;
  }
  for (Entry& e : left) Discard(e);  // undelivered
}

SDispatcher* SDispatcher::GetInstance() { return g_dispatcher.load(); }

uint64_t SDispatcher::SenderId() {
  static std::atomic<uint64_t> s_next{1};
  // Each thread draws its number once and keeps it. TakeNextForWaitingCallLocked uses it to tell
  // which records come from the same thread.
  thread_local const uint64_t t_id = s_next.fetch_add(1);
  return t_id;
}

// ---------------------------------------------------------------- invokes

void SDispatcher::Discard(Entry& entry) {
  if (entry.sync) {
    entry.sync->Cancel();
  } else {
    delete entry.arg;
  }
  entry.arg = nullptr;
}

void SDispatcher::Wake() {
  // Skips the wake-up while the loop is busy. This relies on order: callers raise their count
  // before reading m_waiting, and WaitIdle sets m_waiting before reading the counts, so one side
  // sees the other.
  if (m_waiting.load()) m_loop->WakeUp();
}

// Once queued, the argument belongs to the dispatcher, which deletes it after delivery or on
// withdrawal; the caller must not touch it again.
int SDispatcher::Invoke(SInvokeArgument* arg, IDispatcherInvokeDelegate* target) {
  if (target == nullptr || arg == nullptr) return 0;
  arg->target = target;
  {
    olvo::MutexLock lock(m_invokeLock);
    m_invokes.push_back(Entry{++m_lastSeq, target, arg, nullptr, SenderId()});
    ++m_pending;
  }
  Wake();
  return 0;
}

// The argument stays the caller's throughout. On the user-interface thread the receiver runs
// directly, ahead of any records still queued; other threads queue a record and sleep until it is
// completed or cancelled.
intptr_t SDispatcher::InvokeSync(SInvokeArgument* arg, IDispatcherInvokeDelegate* target, intptr_t cancelResult) {
  if (target == nullptr || arg == nullptr) return cancelResult;
  arg->target = target;
  if (IsUIThread()) {
    arg->result = 0;
    target->Dispatcher_Invoked(arg);
    return arg->result;
  }
  auto cell = std::make_shared<SyncCell>(cancelResult);
  {
    olvo::MutexLock lock(m_invokeLock);
    // Checked under the lock that CancelSyncInvokes holds while it sets the flag, so a call is
    // either refused here or found and cancelled there. Otherwise it could wait forever.
    if (m_loopEnded) return cancelResult;
    m_invokes.push_back(Entry{++m_lastSeq, target, arg, cell, SenderId()});
    ++m_pending;
  }
  // Always wake: the loop may be between its check and its wait.
  m_loop->WakeUp();
  {
    // Or the user-interface thread waits for a receiver's call to end.
    olvo::MutexLock lock(m_wakeLock);
    // Called with m_wakeLock held, so once SetWake returns, the hook it replaced is no longer
    // running.
    if (m_wake) m_wake();
  }
  // Only another thread may wait here: the user-interface thread took the
  // direct call above, and waiting for itself would never end.
  OLVO_ASSERT_NOT_UI_THREAD();
  return cell->Await();
}

// Moves the matching records out in queue order and keeps m_pending in step. The caller holds
// m_invokeLock and discards the records after letting it go.
std::vector<SDispatcher::Entry> SDispatcher::TakeEntriesLocked(const std::function<bool(const Entry&)>& which) {
  std::vector<Entry> taken;
  for (auto it = m_invokes.begin(); it != m_invokes.end();) {
    if (which(*it)) {
      taken.push_back(std::move(*it));
      it = m_invokes.erase(it);
      --m_pending;
    } else {
      ++it;
    }
  }
  return taken;
}

// Asynchronous records for the target are dropped with their arguments; threads waiting on it get
// their cancel result.
void SDispatcher::Withdraw(IDispatcherInvokeDelegate* target) {
  if (target == nullptr) return;
  std::vector<Entry> gone;
  {
    olvo::MutexLock lock(m_invokeLock);
    gone = TakeEntriesLocked([target](const Entry& e) { return e.target == target; });
  }
  for (Entry& e : gone) Discard(e);
}

// An exception ends here, so one failing receiver neither stops the loop nor leaves a caller
// asleep. The caller then gets whatever arg->result holds, which is 0 unless the receiver had set
// it.
void SDispatcher::Deliver(Entry& entry) {
  SInvokeArgument* arg = entry.arg;
  try {
    arg->result = 0;
    entry.target->Dispatcher_Invoked(arg);
  } catch (const std::exception& e) {
    TLOG(3, L"receiver of message %d failed: %S", arg->message, e.what());
  } catch (...) {
    TLOG(3, L"receiver of message %d failed", arg->message);
  }
  if (entry.sync) {
    // After this the waiting thread may run on and destroy its argument, so `arg` is not used
    // again on this path.
    entry.sync->Complete(arg->result);
  } else {
    delete arg;
  }
  entry.arg = nullptr;
}

// Holds nest: delivery resumes when as many releases have been made.
void SDispatcher::HoldInvokes() {
  OLVO_ASSERT_UI_THREAD();
  ++m_invokeHolds;
}

void SDispatcher::ReleaseInvokes() {
  OLVO_ASSERT_UI_THREAD();
  if (m_invokeHolds.load() <= 0) return;
  // The waiting records are looked at on the next turn.
  if (--m_invokeHolds == 0 && m_pending.load() != 0) m_loop->WakeUp();
}

void SDispatcher::ProcessInvokeQueue() {
  OLVO_ASSERT_UI_THREAD();
  if (m_pending.load() == 0 || m_invokeHolds.load() > 0) return;
  uint64_t limit;
  {
    olvo::MutexLock lock(m_invokeLock);
    // Records queued during this pass wait for the next, so receivers that keep queuing cannot
    // shut out messages and repaints. With the limit at 7, a record that a receiver adds gets
    // number 8 and ends the pass.
    limit = m_lastSeq;
  }
  // One record at a time: a receiver may destroy another receiver (whose
  // records are then withdrawn) or run a nested loop that goes on with the
  // queue in the same order.
  for (;;) {
    Entry entry;
    {
      olvo::MutexLock lock(m_invokeLock);
      if (m_invokes.empty() || m_invokes.front().seq > limit) return;
      entry = std::move(m_invokes.front());
      m_invokes.pop_front();
      --m_pending;
    }
    Deliver(entry);
  }
}

bool SDispatcher::HasRequests() {
  if (m_invokeHolds.load() > 0) return false;  // answered once released
  olvo::MutexLock lock(m_invokeLock);
  return std::any_of(m_invokes.begin(), m_invokes.end(), [](const Entry& e) { return e.sync != nullptr; });
}

// Picks the oldest record a blocked thread depends on, which keeps each sender's own order. If
// thread A queued 1 and waits on 3 while thread B queued 2 without waiting, successive calls take
// 1 and then 3, and 2 stays. The caller holds m_invokeLock.
bool SDispatcher::TakeNextForWaitingCallLocked(Entry& entry) {
  // Each waiting thread has one call queued (it blocks in it): the newest
  // record that thread needs delivered.
  std::vector<std::pair<uint64_t, uint64_t>> waiting;  // (sender, seq)
  for (const Entry& e : m_invokes) {
    if (e.sync) waiting.emplace_back(e.sender, e.seq);
  }
  if (waiting.empty()) return false;
  const auto needed = [&](const Entry& e) {
    return std::any_of(waiting.begin(), waiting.end(),
                       [&](const auto& w) { return w.first == e.sender && e.seq <= w.second; });
  };
  const auto it = std::find_if(m_invokes.begin(), m_invokes.end(), needed);
  entry = std::move(*it);  // found: a waiting call needs itself
  m_invokes.erase(it);
  --m_pending;
  return true;
}

// Delivers only what blocked threads need and leaves other asynchronous records to the loop. There
// is no limit as in ProcessInvokeQueue: calls that arrive meanwhile are answered too.
void SDispatcher::AnswerRequests() {
  OLVO_ASSERT_UI_THREAD();
  if (m_invokeHolds.load() > 0) return;
  // One record at a time, as the loop delivers them: a receiver may
  // withdraw others, or a call may come meanwhile.
  for (;;) {
    Entry entry;
    {
      olvo::MutexLock lock(m_invokeLock);
      if (!TakeNextForWaitingCallLocked(entry)) return;
    }
    Deliver(entry);
  }
}

// Returns the former hook, so that a caller can put it back afterwards.
std::function<void()> SDispatcher::SetWake(std::function<void()> wake) {
  olvo::MutexLock lock(m_wakeLock);
  return std::exchange(m_wake, std::move(wake));
}

void SDispatcher::EndLoop() { CancelSyncInvokes(); }

// Releases every thread blocked in InvokeSync and refuses later calls. Asynchronous records stay
// queued.
void SDispatcher::CancelSyncInvokes() {
  std::vector<Entry> waiting;
  {
    olvo::MutexLock lock(m_invokeLock);
    m_loopEnded = true;
    waiting = TakeEntriesLocked([](const Entry& e) { return e.sync != nullptr; });
  }
  for (Entry& e : waiting) Discard(e);
}

// ---------------------------------------------------------------- messages

BOOL SDispatcher::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Queue(SMSG{hwnd, message, wParam, lParam, SHost::GetTickCount(), false, 0});
}

BOOL SDispatcher::PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned inputState,
                                   uint32_t inputClock) {
  return Queue(SMSG{hwnd, message, wParam, lParam, SHost::GetTickCount(), true, inputState, inputClock});
}

BOOL SDispatcher::Queue(const SMSG& msg) {
  {
    olvo::MutexLock lock(m_messageLock);
    // m_quit is set when WM_QUIT is taken out, not when it is posted, so messages posted behind a
    // waiting WM_QUIT are still accepted.
    if (m_quit.load() && msg.message != WM_QUIT) return FALSE;
    m_messages.push_back(msg);
    ++m_pendingMessages;
  }
  Wake();
  return TRUE;
}

void SDispatcher::PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, exitCode, 0); }

// lParam is not compared: messages that differ only there are all removed.
void SDispatcher::RemovePostedMessages(HWND hwnd, UINT message, WPARAM wParam) {
  olvo::MutexLock lock(m_messageLock);
  const auto gone = std::remove_if(m_messages.begin(), m_messages.end(), [&](const SMSG& m) {
    return m.hwnd == hwnd && m.message == message && m.wParam == wParam;
  });
  m_pendingMessages -= static_cast<size_t>(m_messages.end() - gone);
  m_messages.erase(gone, m_messages.end());
}

bool SDispatcher::PeekPending() {
  // Pumped first because the host may post messages while doing so; the answer comes from the
  // count alone.
  m_loop->PumpPending();
  return m_pendingMessages.load() != 0;
}

bool SDispatcher::PopMessage(SMSG& msg) {
  olvo::MutexLock lock(m_messageLock);
  if (m_messages.empty()) return false;
  msg = m_messages.front();
  m_messages.pop_front();
  --m_pendingMessages;
  return true;
}

void SDispatcher::DispatchOne(SMSG& msg) {
  if (IsKeyboardMessage(msg.message)) SHeldKeys::NoteDispatched(msg);
  BOOL handled = FALSE;
  // With an application object set, only its PreTranslateMessage is asked; the window's own is
  // called just without one.
  if (m_app != nullptr) {
    handled = m_app->PreTranslateMessage(&msg);
  } else if (IWindowProc* w = SWindowRegistry::Instance().Find(msg.hwnd)) {
    handled = w->PreTranslateMessage(&msg);
  }
  if (handled) return;
  // Looked up again: pre-translation may have destroyed the window.
  if (IWindowProc* w = SWindowRegistry::Instance().Find(msg.hwnd)) w->WindowProc(msg.message, msg.wParam, msg.lParam);
}

// ---------------------------------------------------------------- frames

void SDispatcher::MarkFrameDirty(IFrameRedraw* agent) {
  OLVO_ASSERT_UI_THREAD();
  if (agent == nullptr) return;
  olvo::MutexLock lock(m_frameLock);
  m_frameMap[agent] = 1;
}

void SDispatcher::ForgetFrame(IFrameRedraw* agent) {
  olvo::MutexLock lock(m_frameLock);
  // Taken from both maps, as RenderFrames may already have moved the frame to m_rendering.
  m_frameMap.erase(agent);
  m_rendering.erase(agent);
}

bool SDispatcher::HasDirtyFrames() const {
  olvo::MutexLock lock(m_frameLock);
  return !m_frameMap.empty();
}

bool SDispatcher::HasQueuedWork() const {
  return m_pending.load() != 0 || m_pendingMessages.load() != 0 || HasDirtyFrames();
}

// Moves the dirty frames to m_rendering and repaints them one by one. A frame marked again during
// a repaint lands in m_frameMap and waits for the next round. A nested call carries on with the
// same m_rendering.
void SDispatcher::RenderFrames() {
  OLVO_ASSERT_UI_THREAD();
  {
    olvo::MutexLock lock(m_frameLock);
    for (const auto& [agent, flag] : m_frameMap) m_rendering[agent] |= flag;
    m_frameMap.clear();
  }
  for (;;) {
    IFrameRedraw* agent = nullptr;
    int flag = 0;
    {
      olvo::MutexLock lock(m_frameLock);
      if (m_rendering.empty()) return;
      auto first = m_rendering.begin();
      agent = first->first;
      flag = first->second;
      // Removed before its repaint, so a nested loop run from there does not paint the same entry
      // again.
      m_rendering.erase(first);
    }
    // Outside the lock: an agent destroyed by another frame's repaint has
    // left m_rendering by then.
    if (flag != 0 && IsWindow(agent->GetFrameHandle())) agent->FlushRedraw();
  }
}

// ---------------------------------------------------------------- the loop

void SDispatcher::RenderStep(bool idle) {
  if (HasCreatedFrame() && HasDirtyFrames()) {
    SAnimationScheduler::Tick(TRUE);
    RenderFrames();
  } else if (!SAnimationScheduler::Tick(FALSE) && idle) {
    WaitIdle();
  }
}

void SDispatcher::WaitIdle() {
  m_waiting.store(true);
  // Looked at again after announcing the wait, so that a record or message
  // queued just before is not slept through.
  // Held records are no work: the loop sleeps until something else comes.
  const bool invokes = m_pending.load() != 0 && m_invokeHolds.load() == 0;
  if (!invokes && m_pendingMessages.load() == 0 && !(HasCreatedFrame() && HasDirtyFrames())) {
    // The sleep lasts at most until the next animation frame is due, and without limit when none
    // is.
    const DWORD delay = SAnimationScheduler::GetNextFrameDelay();
    m_loop->WaitForWork(delay == SAnimationScheduler::kNoFrameDue ? IHostLoop::kInfinite : delay);
  }
  m_waiting.store(false);
}

// Quitting is tested first, so a level whose frame has ended as well still reports 0, the sign
// that the whole program is ending.
bool SDispatcher::LevelDone(SDispatcherFrame* frame, std::atomic<bool>& quit, int& result) {
  if (quit.load()) {
    result = 0;
    return true;
  }
  if (frame != nullptr && !frame->m_continue) {
    result = 1;
    return true;
  }
  return false;
}

// Can run nested, with a frame whose m_continue ends that level alone. Returns 1 when the frame
// has ended and 0 on quitting.
int SDispatcher::RunMessageLoop(SDispatcherFrame* frame) {
  OLVO_ASSERT_UI_THREAD();
  int result = 0;
  for (;;) {
    // Idle phase: invocations first, then animations and repaints; block
    // only when none of them has work.
    while (!PeekPending()) {
      ProcessInvokeQueue();
      // A receiver may have ended this level (or the program).
      if (LevelDone(frame, m_quit, result)) return result;
      RenderStep(/*idle=*/true);
      if (LevelDone(frame, m_quit, result)) return result;
    }
    // Message phase.
    do {
      SMSG msg;
      if (!PopMessage(msg)) break;
      if (msg.message == WM_QUIT) {
        m_currentMessage = msg;
        m_exitCode = static_cast<int>(msg.wParam);
        // Makes every outer level return as well, since each tests m_quit once control comes back
        // to it. EndLoop then frees the threads still waiting for an answer.
        m_quit.store(true);
        EndLoop();
        return 0;
      }
      m_currentMessage = msg;
      // Messages without input state leave the last delivered one standing.
      if (msg.hasInputState) {
        m_deliveredInput = msg.inputState;
        m_hasDeliveredInput = true;
      }
      // WM_KICKIDLE goes to no window; it merely brings the loop round to its idle work.
      if (msg.message != WM_KICKIDLE) DispatchOne(msg);
      if (frame != nullptr && !frame->m_continue) return 1;
      if (m_quit.load()) return 0;
      RenderStep(/*idle=*/false);
      // Done after each message too, so a steady stream of messages does not hold up invocations.
      ProcessInvokeQueue();
    } while (PeekPending());
    if (LevelDone(frame, m_quit, result)) return result;
    if (m_app != nullptr) {
      // OnIdle is called with a rising count for as long as it returns TRUE.
      for (LONG count = 0; m_app->OnIdle(count) == TRUE; ++count) {
      }
    }
  }
}

int SDispatcher::Run() {
  // Set before the loop starts, because its thread checks and the direct path of InvokeSync depend
  // on it.
  m_uiThread.store(std::this_thread::get_id());
  SAnimationScheduler::SetLoopRunning(true);
  SAnimationScheduler::SetLastFrameTime(SHost::GetTickCount());
  RunMessageLoop(nullptr);
  SAnimationScheduler::SetLoopRunning(false);
  // With an application object, ExitInstance decides the exit code; the one carried by WM_QUIT is
  // returned only without it.
  return m_app != nullptr ? m_app->ExitInstance() : m_exitCode;
}
