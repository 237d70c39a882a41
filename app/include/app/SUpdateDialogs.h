#pragma once
// The three panels of the program-update check: the version check panel,
// which asks the version service and, in the manual check, shows a loading
// animation until the answer comes; the latest-version panel; and the update
// offer with its check box that turns the start-up check off.
//
// The web answer arrives on the web client's thread. It reaches the current
// check panel through a process-wide pointer that the panel's destructor
// clears under the lock the callback holds while it uses the panel, so an
// answer that comes after the panel is gone is dropped.
#include <condition_variable>
#include <functional>
#include <memory>

#include "framework/SDispatcher.h"
#include "framework/SImage.h"
#include "framework/SLoadingAnimationControl.h"
#include "framework/SWindowBase.h"
#include "framework/controls/STextButton.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"
#include "tarnic/SWebApi.h"

class SPopupDialog;
class SWindowFrame;

// The query of the version service and its answer, without any window, so
// that the silent check can run on a worker. The last query made is the
// current one: the web callback reaches it through a process-wide pointer
// that the destructor clears under the lock the callback holds while it
// reads and writes the query. The answer handler runs after that lock is let
// go; the destructor and SetAnswerHandler wait for a run under way.
class SVersionQuery {
 public:
  SVersionQuery();
  ~SVersionQuery() OLVO_EXCLUDES(s_currentLock);
  SVersionQuery(const SVersionQuery&) = delete;
  SVersionQuery& operator=(const SVersionQuery&) = delete;

  // Asks the service for the PC program's version list.
  void Start();
  // Waits until the answer came or the program closes.
  void WaitSilently() OLVO_EXCLUDES(m_lock);
  // Runs the answer handler: no lock of the query may be held.
  static bool WebApiCallback(WEBAPI_DATA* data) OLVO_EXCLUDES(s_currentLock);
  void SetVersionInfo(const CString& version, const CString& address) OLVO_EXCLUDES(m_lock);
  CString GetServerVersion() const OLVO_EXCLUDES(m_lock);
  CString GetDownloadUrl() const OLVO_EXCLUDES(m_lock);
  // Wakes a silent wait to look at the program's end again.
  void WakeWaiters() OLVO_EXCLUDES(m_lock);
  // Wakes the current query's silent wait, if there is a current query.
  static void WakeCurrent() OLVO_EXCLUDES(s_currentLock);
  // Run once the answer came, on the web client's thread and without any
  // lock of the query held. Setting (or clearing) it first waits for a run
  // of the one set before to end: once this returns, that one neither runs
  // nor will. So the handler must never set it, nor wait for the thread
  // that does.
  void SetAnswerHandler(std::function<void()> handler) OLVO_EXCLUDES(s_currentLock);

 private:
  // Under the current query's lock: the answer came.
  void MarkDone() OLVO_EXCLUDES(m_lock);
  // The handler's runs under way end.
  void WaitForHandlerRuns(olvo::MutexLock& hold) OLVO_REQUIRES(s_currentLock);

  // Which query is the current one, its answer handler and the handler's
  // runs under way.
  static olvo::Mutex s_currentLock;
  static std::condition_variable s_handlerEnded;  // a handler's run ended
  static SVersionQuery* s_current OLVO_GUARDED_BY(s_currentLock);

  mutable olvo::Mutex m_lock;  // the texts and the done flag
  std::condition_variable m_doneChanged;
  bool m_done OLVO_GUARDED_BY(m_lock) = false;
  CString m_version OLVO_GUARDED_BY(m_lock);
  CString m_address OLVO_GUARDED_BY(m_lock);
  std::function<void()> m_onAnswer OLVO_GUARDED_BY(s_currentLock);
  int m_handlerRuns OLVO_GUARDED_BY(s_currentLock) = 0;
  SWebApi m_web;
};

class SCheckVersionDlg : public SWindowBase, public IDispatcherInvokeDelegate {
 public:
  static constexpr double kDesignWidth = 360;
  static constexpr double kDesignHeight = 160;

  explicit SCheckVersionDlg(SWindowFrame* parent);
  ~SCheckVersionDlg() override;

  // Automatic: asks the service and waits, without a window, until the
  // answer came or the program closes. Manual (with a parent): a modal popup
  // with the loading animation until the answer came. The result is not
  // used by the callers.
  int CheckVersion(BOOL automatic);
  // Shows the loading animation when in a popup, then asks the service.
  void OnFirstShow() override;
  static bool WebApiCallback(WEBAPI_DATA* data) { return SVersionQuery::WebApiCallback(data); }
  void SetVersionInfo(const CString& version, const CString& address) { m_query.SetVersionInfo(version, address); }

  CString GetServerVersion() const { return m_query.GetServerVersion(); }
  CString GetDownloadUrl() const { return m_query.GetDownloadUrl(); }
  SLoadingAnimationControl& GetLoadingControl() { return m_loading; }
  SPopupDialog* GetPopup() const { return m_popup; }

  // The program closes: every silent wait, running or to come, ends.
  static void CancelSilentWaits();
  // A new start (tests): silent waits wait again.
  static void ResetSilentWaits();
  static bool SilentWaitsCancelled();

  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 private:
  SVersionQuery m_query;
  SPopupDialog* m_popup = nullptr;  // the manual check's, while it runs
  SWindowFrame* m_parent;
  SLoadingAnimationControl m_loading;
};

class SLastestVersionDlg : public SWindowBase {
 public:
  static constexpr double kDesignWidth = 400;
  static constexpr double kDesignHeight = 160;

  explicit SLastestVersionDlg(SWindowFrame* parent) : m_parent(parent) {}
  ~SLastestVersionDlg() override;
  void SetInstalledVersion(const CString& version);
  const CString& GetText() const { return m_text; }
  SImage* GetIcon() const { return m_icon.get(); }
  int Show();

  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_text;
  std::unique_ptr<SImage> m_icon;
  SWindowFrame* m_parent;
};

class SNeedUpdateDlg : public SWindowBase {
 public:
  static constexpr double kDesignWidth = 386;
  static constexpr double kDesignHeight = 160;
  static constexpr int kUpdate = 1;
  static constexpr int kCancel = 2;

  explicit SNeedUpdateDlg(SWindowFrame* parent) : m_parent(parent) {}
  ~SNeedUpdateDlg() override;
  // The offer's text names the program, not the version.
  void SetVersion(const CString& version);
  const CString& GetText() const { return m_text; }
  // 1 update, 2 cancel, 8 closed.
  int Show();
  BOOL IsReCheckTicked() const { return m_check.selected; }
  SCheckButton& GetCheckBox() { return m_check; }
  // Where the check box goes for a text `textWidth` wide: centred in the
  // panel, box and gap included.
  static int CheckBoxLeft(double textWidth);

  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_text;
  SWindowFrame* m_parent;
  SCheckButton m_check;
  std::unique_ptr<SImage> m_images[4];  // normal, hover, pressed, background
};
