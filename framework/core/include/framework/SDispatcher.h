#pragma once
// The user-interface thread's dispatcher: the cross-thread invoke queue, the
// window-message queue and the run loop that serves both, advances
// animations and repaints the frames that widgets marked dirty.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/SWindowMessages.h"
#include "olvo/mutex.h"
#include "olvo/serving_wait.h"
#include "olvo/types.h"

class IDispatcherInvokeDelegate;
class IHostLoop;
class SGUIApp;

// A record handed to SDispatcher::Invoke. Senders may derive records that
// carry more; the dispatcher deletes them through this virtual destructor.
class SInvokeArgument {
 public:
  SInvokeArgument() = default;
  SInvokeArgument(int message_, intptr_t param_) : message(message_), param(param_) {}
  virtual ~SInvokeArgument() = default;
  SInvokeArgument(const SInvokeArgument&) = delete;
  SInvokeArgument& operator=(const SInvokeArgument&) = delete;

  int message = 0;                               // what the record means
  intptr_t param = 0;                            // an integer or a pointer, as `message` says
  IDispatcherInvokeDelegate* target = nullptr;   // set by Invoke
  intptr_t result = 0;                           // the answer of an InvokeSync receiver
};

// A receiver of invoked records, called on the user-interface thread. When
// it is destroyed, every record still queued for it is withdrawn unseen.
class IDispatcherInvokeDelegate {
 public:
  IDispatcherInvokeDelegate() = default;
  virtual ~IDispatcherInvokeDelegate();
  IDispatcherInvokeDelegate(const IDispatcherInvokeDelegate&) = delete;
  IDispatcherInvokeDelegate& operator=(const IDispatcherInvokeDelegate&) = delete;

  virtual void Dispatcher_Invoked(SInvokeArgument* arg) = 0;
};

// One nested (modal) run of the loop; the loop level ends when the owner
// clears the continue flag.
class SDispatcherFrame {
 public:
  virtual ~SDispatcherFrame() = default;
  BOOL m_continue = TRUE;
};

// A frame window's agent as the repaint pass sees it. An agent leaves the
// frame map when it is destroyed.
class IFrameRedraw {
 public:
  virtual ~IFrameRedraw();
  virtual HWND GetFrameHandle() const = 0;
  // Repaints the pending widget tree into the back buffer and presents it.
  virtual void FlushRedraw() = 0;
};

// The process's dispatcher is also its wait server (olvo/serving_wait.h):
// where the user-interface thread waits for a receiver's call under way to
// end, it answers the InvokeSync calls waiting for it meanwhile, and only
// them: each after the records its own thread queued before it, so that
// every sender's records keep their order. The other records (those of
// threads that do not wait, and the user-interface thread's own) wait for
// the loop, so that no handler they reach runs inside the wait.
class SDispatcher : private olvo::WaitServer {
 public:
  SDispatcher();
  virtual ~SDispatcher();
  SDispatcher(const SDispatcher&) = delete;
  SDispatcher& operator=(const SDispatcher&) = delete;

  // The process's dispatcher, null while there is none.
  static SDispatcher* GetInstance();

  // ---- Cross-thread work (any thread) ----
  // Queues `arg` for `target`, whose Dispatcher_Invoked runs on a later turn
  // of the loop; the dispatcher then owns and deletes the record. A null
  // target ignores the call and leaves the record with the caller. Always 0.
  // Records are accepted after the loop has ended (WM_QUIT) too, but
  // nothing promises their delivery any more: a loop level run after that
  // (RunMessageLoop, ProcessInvokeQueue) may still deliver them; the others
  // are deleted undelivered when the dispatcher is destroyed, or earlier
  // when their receiver is destroyed. A record must therefore release what
  // it carries in its destructor, never only in its receiver.
  int Invoke(SInvokeArgument* arg, IDispatcherInvokeDelegate* target) OLVO_EXCLUDES(m_invokeLock);
  // Runs target->Dispatcher_Invoked(arg) on the user-interface thread and
  // returns arg->result as the receiver left it; the record stays the
  // caller's. Called on the user-interface thread it calls at once; any
  // other thread blocks until the answer or the cancel.
  // Returns `cancelResult` without a call when the loop has ended (or ends
  // while waiting) or the target is destroyed first. Never call it holding a
  // lock that the user-interface thread may take.
  intptr_t InvokeSync(SInvokeArgument* arg, IDispatcherInvokeDelegate* target, intptr_t cancelResult = 0)
      OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  // Deletes every queued record of `target` undelivered (and cancels its
  // waiting InvokeSync calls).
  void Withdraw(IDispatcherInvokeDelegate* target) OLVO_EXCLUDES(m_invokeLock);
  // For a program that is closing, before its user-interface thread waits
  // for worker threads to end: the waiting InvokeSync calls are cancelled
  // and later ones return their cancel result at once, as once the loop has
  // ended (a worker waiting for the user-interface thread would keep it
  // waiting for ever). Queued Invoke records stay queued.
  void CancelSyncInvokes() OLVO_EXCLUDES(m_invokeLock);
  // Delivers the records queued before the call, oldest first. Records
  // queued meanwhile wait for the next call. User-interface thread only.
  void ProcessInvokeQueue() OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  // A counted hold on invoke delivery (user-interface thread): while one is
  // held, queued Invoke records and InvokeSync calls of other threads wait
  // undelivered; timers, posted messages and repaints go on. A native
  // dialog's own loop holds it, as the desktop's dialog loops never deliver
  // them. Releasing the last hold wakes the loop.
  void HoldInvokes();
  void ReleaseInvokes();
  BOOL AreInvokesHeld() const { return m_invokeHolds.load() > 0 ? TRUE : FALSE; }

  // ---- Window messages ----
  // Queues a message for a window (any thread). FALSE after WM_QUIT.
  BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) OLVO_EXCLUDES(m_messageLock);
  // Queues an input message (a key, a button, a move, the wheel) with the
  // host's record of the modifier keys and mouse buttons at its event. The
  // host answers which keys are down as of the input message being handled
  // (GetDeliveredInputState), not as of the latest event it has read: on a
  // busy machine the host reads Control's press and release before the
  // loop takes the letter pressed between them.
  BOOL PostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, unsigned inputState,
                        uint32_t inputClock = 0)
      OLVO_EXCLUDES(m_messageLock);
  void PostQuitMessage(int exitCode) OLVO_EXCLUDES(m_messageLock);
  // Withdraws, undelivered, the queued messages of `hwnd` with this message
  // and wParam (any thread): a killed timer's expiry posted before the kill
  // never reaches its window.
  void RemovePostedMessages(HWND hwnd, UINT message, WPARAM wParam) OLVO_EXCLUDES(m_messageLock);
  // The message being handled by the loop.
  const SMSG& GetCurrentMessage() const { return m_currentMessage; }
  // The input state that came with the last input message the loop took
  // (user-interface thread); false before any.
  bool GetDeliveredInputState(unsigned* state) const {
    if (m_hasDeliveredInput) *state = m_deliveredInput;
    return m_hasDeliveredInput;
  }

  // ---- The loop (user-interface thread) ----
  int Run() OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  // One level of the loop: 0 once WM_QUIT was received (at any level), 1
  // when `frame`'s continue flag was found cleared.
  int RunMessageLoop(SDispatcherFrame* frame) OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  BOOL IsQuitting() const { return m_quit.load() ? TRUE : FALSE; }
  bool IsUIThread() const { return std::this_thread::get_id() == m_uiThread.load(); }

  // ---- Frames and repainting (user-interface thread) ----
  void MarkFrameDirty(IFrameRedraw* agent) OLVO_EXCLUDES(m_frameLock);
  void ForgetFrame(IFrameRedraw* agent) OLVO_EXCLUDES(m_frameLock);
  // Called by a frame while it handles its creation message; the loop only
  // renders once some frame exists.
  void SetCurrentFrame(const void* frame) { m_currentFrame = frame; }
  bool HasCreatedFrame() const { return m_currentFrame != nullptr; }
  bool HasDirtyFrames() const OLVO_EXCLUDES(m_frameLock);
  // True while records (held ones too) or messages wait for the loop, or a
  // frame waits for its repaint.
  bool HasQueuedWork() const OLVO_EXCLUDES(m_frameLock);
  // Repaints every frame marked dirty once. Marks made while it runs are
  // kept for the next pass.
  void RenderFrames() OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);

  // The application whose OnIdle, PreTranslateMessage and ExitInstance the
  // loop calls (null: none).
  void SetApplication(SGUIApp* app) { m_app = app; }

 private:
  struct SyncCell;
  struct Entry {
    uint64_t seq = 0;
    IDispatcherInvokeDelegate* target = nullptr;
    SInvokeArgument* arg = nullptr;
    std::shared_ptr<SyncCell> sync;  // set for InvokeSync; the record is the caller's
    uint64_t sender = 0;             // the thread that queued it (SenderId)
  };

  // Removes and returns the queued entries `which` selects.
  std::vector<Entry> TakeEntriesLocked(const std::function<bool(const Entry&)>& which) OLVO_REQUIRES(m_invokeLock);
  // Removes into `entry` the oldest record that a waiting InvokeSync call
  // needs delivered: the call itself, or a record its thread queued before
  // it. False when no call waits.
  bool TakeNextForWaitingCallLocked(Entry& entry) OLVO_REQUIRES(m_invokeLock);
  void Deliver(Entry& entry) OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  static void Discard(Entry& entry);
  // The calling thread's number, never given to another thread (a thread
  // id may be reused once its thread has ended).
  static uint64_t SenderId();
  // WM_QUIT seen: cancels the waiting InvokeSync calls
  void EndLoop() OLVO_EXCLUDES(m_invokeLock);
  bool PeekPending();
  BOOL Queue(const SMSG& msg) OLVO_EXCLUDES(m_messageLock);
  bool PopMessage(SMSG& msg) OLVO_EXCLUDES(m_messageLock);
  void DispatchOne(SMSG& msg) OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  void RenderStep(bool idle) OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  void WaitIdle() OLVO_EXCLUDES(m_frameLock);
  void Wake();
  static bool LevelDone(SDispatcherFrame* frame, std::atomic<bool>& quit, int& result);

  // olvo::WaitServer: the requests are the waiting InvokeSync calls;
  // answering delivers them, each after the records its thread queued
  // before it, and nothing else.
  bool IsServingThread() const override { return IsUIThread(); }
  bool HasRequests() override OLVO_EXCLUDES(m_invokeLock);
  void AnswerRequests() override OLVO_EXCLUDES(m_invokeLock, m_wakeLock, m_messageLock, m_frameLock);
  std::function<void()> SetWake(std::function<void()> wake) override OLVO_EXCLUDES(m_wakeLock);

  IHostLoop* m_loop;
  SGUIApp* m_app = nullptr;
  std::atomic<std::thread::id> m_uiThread;
  std::atomic<bool> m_quit{false};
  int m_exitCode = 0;
  SMSG m_currentMessage;
  bool m_hasDeliveredInput = false;  // user-interface thread only
  unsigned m_deliveredInput = 0;
  const void* m_currentFrame = nullptr;

  // Invoke queue; guarded by m_invokeLock.
  olvo::Mutex m_invokeLock;
  std::deque<Entry> m_invokes OLVO_GUARDED_BY(m_invokeLock);
  uint64_t m_lastSeq OLVO_GUARDED_BY(m_invokeLock) = 0;
  bool m_loopEnded OLVO_GUARDED_BY(m_invokeLock) = false;
  std::atomic<size_t> m_pending{0};  // lets an empty drain skip the lock
  std::atomic<int> m_invokeHolds{0};  // HoldInvokes minus ReleaseInvokes
  // Told of each InvokeSync call while the user-interface thread waits
  // serving; guarded by m_wakeLock, and called under it: the wait that
  // set it replaces it before its own state goes away, and the lock makes
  // that replacement wait for a call under way. The wake (serving_wait)
  // only takes the waiter's lock, which nobody holds while taking this one.
  olvo::Mutex m_wakeLock;
  std::function<void()> m_wake OLVO_GUARDED_BY(m_wakeLock);

  // Message queue; guarded by m_messageLock.
  mutable olvo::Mutex m_messageLock;
  std::deque<SMSG> m_messages OLVO_GUARDED_BY(m_messageLock);
  std::atomic<size_t> m_pendingMessages{0};

  // Frame map; guarded by m_frameLock. m_rendering holds the marks taken by
  // the pass in progress.
  mutable olvo::Mutex m_frameLock;
  std::map<IFrameRedraw*, int> m_frameMap OLVO_GUARDED_BY(m_frameLock);
  std::map<IFrameRedraw*, int> m_rendering OLVO_GUARDED_BY(m_frameLock);

  std::atomic<bool> m_waiting{false};
  std::unique_ptr<IHostLoop> m_ownLoop;  // used when no host loop is installed
};
