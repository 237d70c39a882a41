#include "app/SUpdateDialogs.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

#include "app/ProgramWorkers.h"
#include "framework/SDC.h"
#include "framework/SImage.h"
#include "framework/ThreadCheck.h"
#include "framework/controls/SPopupDialog.h"
#include "virelle/StrRes.h"

namespace {

// Whether silent waits are over (the program closes).
std::atomic<bool> g_cancelled{false};
// Wakes the answer's pause when the program closes.
olvo::Mutex g_pauseLock;
std::condition_variable g_pauseEnded;

constexpr int kCloseMessage = 1;
// The answer's pause before it is shown, as the service's answer is.
constexpr unsigned kAnswerPauseMs = 1000;

}  // namespace

// ---------------------------------------------------------------- query

olvo::Mutex SVersionQuery::s_currentLock;
std::condition_variable SVersionQuery::s_handlerEnded;
SVersionQuery* SVersionQuery::s_current = nullptr;

SVersionQuery::SVersionQuery() : m_web(&SVersionQuery::WebApiCallback, true) {
  olvo::MutexLock hold(s_currentLock);
  s_current = this;
}

SVersionQuery::~SVersionQuery() {
  // No answer reaches this query from now on: the callback is withdrawn,
  // one already using the query finishes before the pointer is cleared,
  // and a run of the handler under way ends first.
  m_web.SetCallBackNull();
  olvo::MutexLock hold(s_currentLock);
  WaitForHandlerRuns(hold);
  if (s_current == this) s_current = nullptr;
}

void SVersionQuery::WaitForHandlerRuns(olvo::MutexLock& hold) {
  hold.Wait(s_handlerEnded, [this]() OLVO_REQUIRES(s_currentLock) { return m_handlerRuns == 0; });
}

void SVersionQuery::Start() { m_web.GetDapraVersion(CString(), true); }

void SVersionQuery::WaitSilently() {
  olvo::MutexLock hold(m_lock);
  hold.Wait(m_doneChanged, [this]() OLVO_REQUIRES(m_lock) { return m_done || g_cancelled.load(); });
}

bool SVersionQuery::WebApiCallback(WEBAPI_DATA* data) {
  if (data == nullptr) return false;
  if (data->type != WEBAPI_RES_VERSIONINFO && data->type != WEBAPI_RES_RESULT) return false;
  {
    // The pause ends early when the program closes.
    olvo::MutexLock pause(g_pauseLock);
    pause.WaitFor(g_pauseEnded, std::chrono::milliseconds(olvoapp::ProgramTimings::FixedWaitMs(kAnswerPauseMs)),
                  [] { return g_cancelled.load(); });
  }
  SVersionQuery* query = nullptr;
  std::function<void()> onAnswer;
  {
    olvo::MutexLock hold(s_currentLock);
    query = s_current;
    if (query == nullptr) return true;  // the query is gone: the answer is dropped
    if (data->type == WEBAPI_RES_VERSIONINFO && data->result != nullptr) {
      query->SetVersionInfo(CString::FromUtf8(data->result->version), CString::FromUtf8(data->result->downloadUrl));
    }
    query->MarkDone();
    if (!query->m_onAnswer) return true;
    // Counted, the run keeps the query (and what the handler uses) alive:
    // its destructor and SetAnswerHandler wait for the count to drop.
    onAnswer = query->m_onAnswer;
    ++query->m_handlerRuns;
  }
  struct RunEnded {
    SVersionQuery* query;
    ~RunEnded() {
      olvo::MutexLock hold(s_currentLock);
      if (--query->m_handlerRuns == 0) s_handlerEnded.notify_all();
    }
  } ended{query};
  onAnswer();
  return true;
}

void SVersionQuery::SetVersionInfo(const CString& version, const CString& address) {
  olvo::MutexLock hold(m_lock);
  m_version = version;
  m_address = address;
}

CString SVersionQuery::GetServerVersion() const {
  olvo::MutexLock hold(m_lock);
  return m_version;
}

CString SVersionQuery::GetDownloadUrl() const {
  olvo::MutexLock hold(m_lock);
  return m_address;
}

void SVersionQuery::MarkDone() {
  {
    olvo::MutexLock hold(m_lock);
    m_done = true;
  }
  m_doneChanged.notify_all();
}

void SVersionQuery::WakeWaiters() {
  olvo::MutexLock hold(m_lock);
  m_doneChanged.notify_all();
}

void SVersionQuery::WakeCurrent() {
  // Lock order everywhere: the current query's lock, then a query's own.
  olvo::MutexLock hold(s_currentLock);
  if (s_current != nullptr) s_current->WakeWaiters();
}

void SVersionQuery::SetAnswerHandler(std::function<void()> handler) {
  std::function<void()> previous;
  {
    olvo::MutexLock hold(s_currentLock);
    WaitForHandlerRuns(hold);
    previous = std::exchange(m_onAnswer, std::move(handler));
  }
  // `previous` goes here, without the lock: it may own anything.
}

// ---------------------------------------------------------------- check panel

SCheckVersionDlg::SCheckVersionDlg(SWindowFrame* parent) : m_parent(parent) {
  // The popup belongs to the user-interface thread; the panel withdraws
  // this record when it goes.
  m_query.SetAnswerHandler([this] {
    if (SDispatcher* d = SDispatcher::GetInstance()) d->Invoke(new SInvokeArgument(kCloseMessage, 0), this);
  });
}

SCheckVersionDlg::~SCheckVersionDlg() {
  // The query detaches first, so no close is queued after the withdrawal.
  m_query.SetAnswerHandler(nullptr);
  if (SDispatcher* d = SDispatcher::GetInstance()) d->Withdraw(this);
}

void SCheckVersionDlg::CancelSilentWaits() {
  {
    olvo::MutexLock pause(g_pauseLock);
    g_cancelled = true;
  }
  g_pauseEnded.notify_all();
  SVersionQuery::WakeCurrent();
}

void SCheckVersionDlg::ResetSilentWaits() { g_cancelled = false; }

bool SCheckVersionDlg::SilentWaitsCancelled() { return g_cancelled.load(); }

int SCheckVersionDlg::CheckVersion(BOOL automatic) {
  if (automatic) {
    m_query.Start();
    m_query.WaitSilently();
    return 0;
  }
  if (m_parent == nullptr) return 0;
  OLVO_ASSERT_UI_THREAD();
  SPopupDialog popup(this, AfxGetStrRes(L"MNU_OlvoNuvik"), m_parent);
  m_popup = &popup;
  popup.SetFrameSize(SSize(kDesignWidth, kDesignHeight));
  popup.GetTitleBar().SetCloseButtonShown(FALSE);
  popup.RunModal();
  const int result = popup.GetResult();
  m_popup = nullptr;
  return result;
}

void SCheckVersionDlg::OnCreate() {
  m_loading.SetKind(1);  // a loading control of kind 0 draws nothing
  m_loading.SetText(AfxGetStrRes(L"MNU_CheckUpdate"));
  const SMargin margin(0, 0, 0, 0);
  const SSize size(618, 246);
  // Shown at once in the manual check's popup (the first show may come
  // before the children exist).
  m_loading.Create(this, L"Loading Control", &margin, &size, m_popup != nullptr ? TRUE : FALSE);
}

void SCheckVersionDlg::OnFirstShow() {
  if (m_popup != nullptr && m_loading.GetParent() != nullptr) m_loading.SetVisible(TRUE);
  m_query.Start();
}

void SCheckVersionDlg::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
}

void SCheckVersionDlg::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (arg == nullptr || arg->message != kCloseMessage) return;
  if (m_popup != nullptr && m_popup->GetSafeHwnd() != nullptr) m_popup->CloseDialog(TRUE);
}

// ---------------------------------------------------------------- latest version

SLastestVersionDlg::~SLastestVersionDlg() = default;

void SLastestVersionDlg::SetInstalledVersion(const CString& version) {
  m_text.Format(L"%s\n%s : Ver.%s", AfxGetStrRes(L"MSG_InstalledLatestVersion").GetString(),
                AfxGetStrRes(L"MSG_InstalledVersion").GetString(), version.GetString());
}

int SLastestVersionDlg::Show() {
  return SPopupDialog::ShowPanel(this, AfxGetStrRes(L"MNU_Notify").GetString(), 0, m_parent, 1,
                                 SSize(kDesignWidth, kDesignHeight));
}

void SLastestVersionDlg::OnCreate() {
  if (!m_icon) m_icon.reset(SImage::LoadFromFile(SImage::ResolvePath(L"\\res\\TrayMin.ico", 0)));
}

void SLastestVersionDlg::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
  const SRect inset(area.left + 60, area.top + 25, area.Width() - 120, area.Height() - 50);
  if (m_icon) {
    dc->DrawImageExtended(m_icon.get(), SPoint(inset.left, inset.top), SSize(40, 40));
  }
  const double left = inset.left + 50;
  const double top = inset.top + 5;
  const SRect textRect(left, top, area.right - 30 - left, inset.bottom + 5 - top);
  dc->DrawTextInRect(112, m_text.GetString(), &textRect, 0x800, 0x000000, 1, 0xFFFFFF, FALSE);
}

// ---------------------------------------------------------------- update offer

SNeedUpdateDlg::~SNeedUpdateDlg() = default;

void SNeedUpdateDlg::SetVersion(const CString& version) {
  (void)version;  // the offer names the program, not the version
  m_text = AfxGetStrResFormat(L"MSG_NewSoftwareAvailable", 1, AfxGetNameRes(L"MNU_PCToolName"));
}

int SNeedUpdateDlg::CheckBoxLeft(double textWidth) {
  return static_cast<int>(std::floor(kDesignWidth / 2 - (textWidth + 30) / 2));
}

int SNeedUpdateDlg::Show() {
  CStringList labels;
  labels.push_back(AfxGetStrRes(L"MNU_Tovanta_Update"));
  labels.push_back(AfxGetStrRes(L"MNU_Tovanta_Cancel"));
  const CString title = AfxGetStrRes(L"MNU_PCToolName") + L" " + AfxGetStrRes(L"MNU_Tovanta_Update");
  return SPopupDialog::ShowPanelEx(this, title.GetString(), 1, &labels, m_parent, 1,
                                   SSize(kDesignWidth, kDesignHeight));
}

void SNeedUpdateDlg::OnCreate() {
  static constexpr const wchar_t* kFiles[4] = {
      L"\\res\\Device\\Images\\check_mark_normal.png", L"\\res\\Device\\Images\\check_mark_over.png",
      L"\\res\\Device\\Images\\check_mark_press.png", L"\\res\\Device\\Images\\check_bg.png"};
  for (int i = 0; i < 4; ++i) {
    if (!m_images[i]) m_images[i].reset(SImage::LoadFromFile(SImage::ResolvePath(kFiles[i], 0)));
  }
  const CString label = AfxGetStrRes(L"MNU_CheckboxText");
  const SRect box(0, 0, kDesignWidth, kDesignHeight);
  const double w = SDC::MeasureText(112, label.GetString(), &box, 0x100, FALSE).Width();
  m_check.type = SButton::kToggle;
  m_check.SetImages(m_images[0].get(), m_images[1].get(), m_images[2].get(), m_images[3].get());
  m_check.SetText(label, 112, 0x000000);
  const SMargin margin(CheckBoxLeft(w), 65, 10, 0);
  const SSize size(w + 30, 20);
  m_check.Create(this, L"ReCheck", &margin, &size, TRUE, 0, FALSE);
}

void SNeedUpdateDlg::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
  const SRect textRect(area.left + 10, area.top, area.Width() - 20, area.Height() - 20);
  dc->DrawTextInRect(112, m_text.GetString(), &textRect, 0x114, 0x000000, 1, 0xFFFFFF, FALSE);
}
