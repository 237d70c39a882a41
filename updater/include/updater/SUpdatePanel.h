#pragma once
// The updater's panel: downloads the installer into the temporary folder,
// shows the progress, then puts the installer in place and starts it, or
// starts the main program again.
//
// The web client calls back on a worker thread. Nothing the worker does
// reaches a widget directly: the status line, the percentage and the bar
// go to the user-interface thread as command 1001, the questions to the
// frame as message 1124 (sent through the dispatcher, so the worker waits
// for the answer without holding the panel lock).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "framework/SDispatcher.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/TarnicButton.h"
#include "framework/controls/TarnicProgressBar.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"
#include "tarnic/SWebApi.h"
#include "updater/InstallerSignature.h"
#include "updater/UpdateInstall.h"

class SMainDialogFrame;

class SUpdatePanel : public SWindowBase, public IButtonDelegate, public IDispatcherInvokeDelegate {
 public:
  static constexpr int kProgressCommand = 1001;
  static constexpr int kCloseCommand = 2222;
  // Silent tries after a failure while online, and the wait before each.
  static constexpr int kOnlineRetries = 3;
  static constexpr int kRetryWaitMs = 100;

  explicit SUpdatePanel(SMainDialogFrame* frame);
  ~SUpdatePanel() override;

  CString GetClassName() const override { return L"SUpdatePanel"; }

  // Phase 1: starts (or restarts) the download. User-interface thread.
  void StartDownload();
  // Written by the frame from the answer to the network-error box.
  void SetRetry(bool retry) { m_retry.store(retry); }
  bool GetRetry() const { return m_retry.load(); }
  bool IsCancelled() const { return m_cancelled.load(); }
  int GetPhase() const { return m_phase.load(); }

  // The temporary ("<name>.temp") or final path of the installer; empty
  // when the address names no plain file.
  CString GetDownloadPath(bool temporary) const;
  // The status line with a speed ("name (1.5 KB/second)"); a negative
  // speed gives the name alone.
  static CString StatusLine(const CString& name, double bytesPerSecond);

  // What the user sees; user-interface thread.
  const CString& GetStatusLine() const { return m_statusLine; }
  int GetPercent() const { return m_percent; }
  const CString& GetVersionLine() const { return m_versionLine; }
  TarnicButton& GetCancelButton() { return m_cancelButton; }
  TarnicProgressBar& GetProgressBar() { return m_progressBar; }

  // The keys the installer's signature is checked against (the built-in
  // ones unless replaced, for tests). Before the download starts.
  void SetTrustedKeys(olvo::updater::TrustedKeys keys) { m_keys = std::move(keys); }
  // The bound of the install's wait for the old main program
  // (kOldProgramWaitMs unless replaced, for tests). Before the download
  // starts.
  void SetOldProgramWaitMs(int ms) { m_oldProgramWaitMs = ms; }
  // The same for every panel made from now on (the updater's test builds
  // take it from their environment before the application is made).
  static void SetDefaultOldProgramWaitMs(int ms);

  void Button_Clicked(SButton* button) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

  // The silent tries are counted over the whole process; a new test case
  // starts from none.
  static void ResetOnlineRetries();

  // How long closing waits for the download worker to go.
  static constexpr int kStopWaitMs = 5000;
  // How long the install waits for the main program that started the
  // updater to end. It closes itself once its work is done, and waits at
  // most a minute for a delete under way; one that still runs after this
  // is stuck, and nothing is installed under it: the user is told, and the
  // program, told to close already, is started again once it has ended.
  static constexpr int kOldProgramWaitMs = 180000;
  // Withdraws the web callback and waits (bounded) for the worker, then
  // for a start of the main program that waits for the old one to end.
  void StopDownload();

 protected:
  void OnCreate() override;
  void OnFirstShow() override;
  void OnDraw(SDC* dc) override;

 private:
  static bool WebApiCallback(WEBAPI_DATA* data);
  bool OnWebReport(WEBAPI_DATA* data) OLVO_EXCLUDES(m_lock);
  // Queues the figures for the user-interface thread (never waits).
  void UpdateProgress(int percent, double bytesPerSecond);
  // Runs the phase's work: the install, the frame's questions, the main
  // program's start; never under the panel lock.
  void ChangePhase(int phase, bool force = false) OLVO_EXCLUDES(m_lock);
  // Starts the main program unless something else was started already.
  // When the old main program still runs, the start waits for its end,
  // however long, beside the caller (the user-interface thread must go on
  // meanwhile): started before, the new copy would find the old one and
  // end at once, and the old one then end too.
  void StartMainProgramOnce(int expected) OLVO_EXCLUDES(m_lock, m_starterLock);
  // Waits for the start of StartMainProgramOnce that waits, if any.
  void JoinStarter() OLVO_EXCLUDES(m_starterLock);
  // Waits (bounded) until the main program that started the updater has
  // ended; a cancel of the updater ends the wait.
  olvo::updater::ProgramEnd::Wait WaitForOldProgram() const;
  void RequestClose() OLVO_EXCLUDES(m_lock);
  // Waits for the frame's answer on the user-interface thread.
  intptr_t SendToFrame(WPARAM wParam, LPARAM lParam) OLVO_EXCLUDES(m_lock);
  void PostToFrame(WPARAM wParam, LPARAM lParam);
  CString FileName() const;

  olvo::Mutex m_lock;  // the panel lock: one download report at a time
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_retry{false};
  // What this run has started, decided once: the install (which starts the
  // main program itself when it fails) or the main program.
  enum Outcome { kNothingStarted, kInstalling, kMainProgramStarted };
  std::atomic<int> m_outcome{kNothingStarted};
  std::atomic<bool> m_stopped{false};
  olvo::Mutex m_starterLock;
  std::thread m_starter OLVO_GUARDED_BY(m_starterLock);  // the main program's start, waiting for the old one
  std::atomic<int> m_phase{0};
  // 100 once the download completed or the online tries ran out: phase 3
  // then starts nothing (a progress report of 100 alone does not count).
  std::atomic<int> m_reachedPercent{0};
  TarnicProgressBar m_progressBar;
  TarnicButton m_cancelButton;
  CString m_statusLine;  // user-interface thread
  int m_percent = 0;     // user-interface thread
  CString m_versionLine;
  SMainDialogFrame* m_frame;
  olvo::updater::TrustedKeys m_keys;
  int m_oldProgramWaitMs;
  SWebApi m_web;
};
