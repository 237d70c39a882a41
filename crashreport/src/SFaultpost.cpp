/*
 * Takes the crash record from the hand-off, shows the question and, when asked, uploads the
 * record. The panel holds the state, which changes on the user-interface thread; the upload's
 * callback runs on a worker and finds the panel through a global pointer. After a failed upload
 * the worker blocks while the frame asks the user, then hands the panel an outcome that either
 * sends again or closes the program. The callback uses both frame and panel, so the upload has to
 * be stopped before they go.
 */
#include "crashreport/SFaultpost.h"

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/STextFormat.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SUtil.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

// Compared both in OnUploadReport, on the worker, and in AskRetry, so the outcome and the panel's
// retry flag follow the same answer.
constexpr int kIdYes = 6;
constexpr UINT kYesNo = 4;
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";
constexpr const wchar_t* kUploadPath = L"/crashLog/upload/crashdata/";
// What an upload's worker hands the user-interface thread.
constexpr int kUploadAccepted = 1;
// The one outcome that sends again; accepted and declined both close the program.
constexpr int kUploadRetry = 2;
constexpr int kUploadDeclined = 3;

// Atomic because the static callback, which gets no object of its own, loads it on the worker
// while the panel's constructor and destructor write it.
std::atomic<ErrorPanel*> g_panel{nullptr};
SFaultpostApp* g_app = nullptr;

// The close is posted, not carried out here, because callers are still inside a button handler or
// a dispatcher call of the panel that the close will take down.
void CloseMainWindow() {
  SGUIApp* app = SGUIApp::GetInstance();
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (app != nullptr && dispatcher != nullptr && app->GetMainWnd() != nullptr) {
    dispatcher->PostMessage(app->GetMainWnd()->GetSafeHwnd(), WM_CLOSE, 0, 0);
  }
}

}  // namespace

// ---- panel

ErrorPanel::ErrorPanel(SFaultpostFrame* frame) : m_frame(frame), m_web(&ErrorPanel::WebApiCallback, true) {
  g_panel.store(this);
}

ErrorPanel::~ErrorPanel() {
  StopUpload();
  // A failed exchange overwrites its expected value, hence the local copy. The pointer is cleared
  // only while it still names this panel.
  ErrorPanel* self = this;
  g_panel.compare_exchange_strong(self, nullptr);
}

// The callback is taken away before the queued calls are withdrawn; in the other order a request
// ending in between could queue a new one. Runs on cancel, from ExitInstance and from the
// destructor, so it has to bear being called repeatedly.
void ErrorPanel::StopUpload() {
  m_web.SetCallBackNull();
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) {
    dispatcher->Withdraw(m_frame);
    dispatcher->Withdraw(this);
  }
  if (!SWebApi::WaitForRequests(kStopWaitMs)) TLOG(3, L"the upload did not end in time");
}

CString ErrorPanel::UploadUrl() {
  wchar_t buffer[1024] = {};
  // The size is in bytes and one character short of the buffer, so the last element keeps its
  // initial zero and ends the string.
  RegistryManager::GetValue(kProductKey, L"CrashUploadURL", buffer, sizeof buffer - sizeof(wchar_t), 1);
  CString base(buffer);
  base.Trim();
  CString lower = base;
  lower.MakeLower();
  if (!(lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0)) {
    base = CString::FromUtf8("http://" OLVO_UPDATE_SERVICE_HOST);
  }
  base.TrimRight(L'/');
  return base + kUploadPath;
}

void ErrorPanel::OnCreate() {
  m_message = AfxGetStrRes(L"MSG_ExceptionInformation");
  SSize size(124, 31);
  SMargin sendMargin(71, -1, -1, 4);
  m_sendButton.style = 12;
  m_sendButton.Create(L"send", this, &sendMargin, &size);
  m_sendButton.SetStyle(AfxGetStrRes(L"MNU_SendMessage"));
  m_sendButton.owner = this;
  SMargin cancelMargin(205, -1, -1, 4);
  m_cancelButton.style = 2;
  m_cancelButton.Create(L"cancle", this, &cancelMargin, &size);
  m_cancelButton.SetStyle(AfxGetStrRes(L"MNU_Tovanta_Cancel"));
  m_cancelButton.owner = this;
  // The last argument is the gap between the buttons: 205 - 71 - 124 = 10. In the frame's width of
  // 400 the row takes 124 + 10 + 124 = 258 and leaves 71 on either side.
  KeepButtonRowCentred({&m_sendButton, &m_cancelButton}, sendMargin.left, size.width,
                       cancelMargin.left - sendMargin.left - size.width);
}

void ErrorPanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const double w = area.right - area.left;
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
  SRect text(15, 15, w - 30, 90);
  dc->DrawTextInRect(112, m_message.GetString(), &text, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX,
                     0x000000, 1, 0xFFFFFF, FALSE);
}

// Entering kStateSending starts an upload even if that is already the state, which is how a retry
// works. The send button stays disabled from then on, while cancel remains usable.
void ErrorPanel::SetState(int state) {
  m_state = state;
  if (state == kStateSending) {
    m_sendButton.SetEnabled(FALSE);
    SFaultpostApp* app = SFaultpostApp::Get();
    if (app != nullptr) m_web.SendFaultpost(UploadUrl(), app->GetReport());
  } else if (state == kStateClosing) {
    CloseMainWindow();
  }
  Invalidate();
}

void ErrorPanel::Button_Clicked(SButton* button) {
  // Send counts only in the start state, so a second click cannot start a second upload; cancel is
  // taken in any state.
  if (button == &m_sendButton && m_state == kStateStart) {
    SetState(kStateSending);
  } else if (button == &m_cancelButton) {
    // The upload must not outlive what it reports to.
    StopUpload();
    SetState(kStateClosing);
  }
}

bool ErrorPanel::WebApiCallback(WEBAPI_DATA* data) {
  ErrorPanel* self = g_panel.load();
  return self != nullptr && self->OnUploadReport(data);
}

bool ErrorPanel::OnUploadReport(WEBAPI_DATA* data) {
  if (data == nullptr || data->type != WEBAPI_RES_RESULT) return false;
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr) return false;
  int outcome = kUploadAccepted;
  if (data->error != WEBAPI_ERR_NONE) {
    SInvokeArgument ask(1, static_cast<intptr_t>(data->systemError));
    // Holds the worker until AskRetry has put the user's answer in the argument's result, which is
    // why this argument can live on the stack.
    const intptr_t answer = dispatcher->InvokeSync(&ask, m_frame, 0);
    outcome = answer == kIdYes ? kUploadRetry : kUploadDeclined;
  }
  // The state and a new upload are the user-interface thread's.
  dispatcher->Invoke(new SInvokeArgument(outcome, 0), this);
  return false;
}

void ErrorPanel::Dispatcher_Invoked(SInvokeArgument* arg) {
  if (m_state != kStateSending) return;  // cancelled meanwhile
  SetState(arg->message == kUploadRetry ? kStateSending : kStateClosing);
}

// ---- frame

SFaultpostFrame::SFaultpostFrame() : SDialogFrame(nullptr), m_panel(this) {}

SFaultpostFrame::~SFaultpostFrame() = default;

int SFaultpostFrame::OnCreate() {
  if (SDialogFrame::OnCreate() == -1) return -1;
  SetTitle(AfxGetStrRes(L"MNU_Error") + L" " + AfxGetStrRes(L"PCS_RES0077"));
  SMargin fill(0, 0, 0, 0);
  SSize none(0, 0);
  m_panel.Create(&GetContentArea(), L"update Panel", &fill, &none, TRUE);
  return 0;
}

void SFaultpostFrame::OnDestroy() {
  SDialogFrame::OnDestroy();
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->PostQuitMessage(0);
}

// Runs on the user-interface thread while the worker waits. A system error of 104 adds a second
// line ending in ":104)" to the text.
int SFaultpostFrame::AskRetry(intptr_t systemError) {
  const CString text = AfxGetStrResFormat(L"MSG_Network_Connect_Check", 1, AfxGetNameRes(L"MNU_PCToolName")) + L"\n(" +
                       AfxGetStrRes(L"MNU_Error") + L":" +
                       CString::FromUtf8(std::to_string(static_cast<long>(systemError))) + L")";
  CStringList labels;
  labels.push_back(AfxGetStrRes(L"PCS_RES0080"));
  labels.push_back(AfxGetStrRes(L"FUS_MNU_No"));
  const int answer =
      SPopupDialog::ShowMessage(text.GetString(), AfxGetStrRes(L"MNU_Error").GetString(), kYesNo, &labels, this);
  m_panel.SetRetry(answer == kIdYes);
  return answer;
}

void SFaultpostFrame::Dispatcher_Invoked(SInvokeArgument* arg) {
  // Any other message yields 0, which is not kIdYes and so counts as a refusal to retry.
  arg->result = arg->message == 1 ? AskRetry(arg->param) : 0;
}

// ---- application

SFaultpostApp::SFaultpostApp() { g_app = this; }

SFaultpostApp::~SFaultpostApp() {
  if (g_app == this) g_app = nullptr;
}

SFaultpostApp* SFaultpostApp::Get() { return g_app; }

// The leading :: is needed: inside the class the plain name finds this member, which hides the
// free function.
BOOL SFaultpostApp::LoadBugReport(const CString& name) { return ::LoadBugReport(name, *m_report); }

BOOL SFaultpostApp::InitInstance() {
  (void)SGUIApp::InitInstance();
  // The locale comes first because the frame and panel read their texts from the string resources
  // as they are created.
  AfxGetLocale()->SetLocale(EnvironVar::GetLanguage().GetString());
  m_localeSet = true;
  const CString name = SUtil::GetArgvValue(GetCommandLine().GetString(), L"/a");
  if (name.IsEmpty()) {
    TLOG(1, L"Parameter empty.");
    m_startMessage = L"Parameter empty.";
    return FALSE;
  }
  if (!LoadBugReport(name)) {
    TLOG(1, L"FileMapping handle load fail.");
    m_startMessage = L"FileMapping handle load fail.";
    return FALSE;
  }
  // Made only once there is a record to ask about; after an earlier return m_fontsMade is still
  // false and ExitInstance releases no fonts.
  InitFonts(EnvironVar::GetLanguage());
  m_fontsMade = true;
  SetMainWnd(&m_frame);
  if (!m_frame.Create(nullptr, SSize(SFaultpostFrame::kWidth, SFaultpostFrame::kHeight), kTitle)) {
    // Takes back the registration made before Create, so that nothing finds a main window that was
    // not made.
    SetMainWnd(nullptr);
    return FALSE;
  }
  m_frame.CenterWindow();
  // Opened as the main program's questions are (the zoom builds the tab
  // order): a key typed before its last picture is seen (the user typing
  // as the program crashed) sends nothing.
  m_frame.StartShowTransition();
  m_frame.ShowWindow(SW_SHOW);
  // The keyboard comes along, as to the main program's dialogs: without a
  // window manager nothing else gives it, and Enter and Escape would go
  // wherever the pointer rests.
  m_frame.SetFocus();
  return TRUE;
}

int SFaultpostApp::ExitInstance() {
  // Comes before the locale and fonts are released, so the upload is dealt with while all it may
  // report to is still in place. The flags below keep a second call from releasing them twice.
  m_frame.GetPanel().StopUpload();
  if (m_localeSet) AfxGetLocale()->ExitLocale();
  if (m_fontsMade) ReleaseFonts();
  m_localeSet = m_fontsMade = false;
  return SGUIApp::ExitInstance();
}
