#pragma once
// The start-up program-update check: step 0 of the check runs on a thread
// this object owns, which then posts the record (WM_USER+125, wParam 0) and
// the end of the work (wParam 3) to the main window. The window takes the
// record it was posted; a record no window took is freed here, so it is
// freed also when the main window is gone before it handled the message.
#include <atomic>
#include <memory>
#include <thread>

#include "framework/SWindowMessages.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

class IUpdateRecord;
class SUpdater;
class SWindowFrame;

class SStartUp {
 public:
  static constexpr int WT_CHECKUPDATE = 0;

  SStartUp();
  // Stops the check and joins the thread.
  ~SStartUp() OLVO_EXCLUDES(m_lock);
  SStartUp(const SStartUp&) = delete;
  SStartUp& operator=(const SStartUp&) = delete;

  // Starts the check for `window` (its messages go there); nothing when a
  // check still runs.
  void StartCheckUpdate(SWindowFrame* window);
  // Ends the check's silent wait (the program closes) and joins the thread.
  void Stop() OLVO_EXCLUDES(m_lock);
  // The record posted to the window, handed over; null when `record` is not
  // the one this object posted.
  std::unique_ptr<IUpdateRecord> Claim(IUpdateRecord* record) OLVO_EXCLUDES(m_lock);
  // Whether a record is waiting for the window to take it.
  bool HasPendingRecord() const OLVO_EXCLUDES(m_lock);
  // Whether the check posted its record and its end to the window.
  bool HasReported() const { return m_reported.load(); }

 private:
  void WorkThread(SWindowFrame* window, HWND hwnd) OLVO_EXCLUDES(m_lock);

  mutable olvo::Mutex m_lock;
  std::unique_ptr<SUpdater> m_record OLVO_GUARDED_BY(m_lock);
  std::thread m_thread;
  std::atomic<bool> m_reported{false};
};
