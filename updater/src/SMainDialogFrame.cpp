/*
 * The updater's window around the update panel, and the place where the panel's download worker
 * has its questions put to the user. Commands arrive either posted, through WindowProc, or sent by
 * a worker that waits for the answer, through Dispatcher_Invoked; both end in OnPanelMessage.
 * While one of its boxes is open, the content is disabled and a flag is set that makes the panel
 * ignore its Cancel button. The window's end also ends the message loop.
 */
#include "updater/SMainDialogFrame.h"

#include "framework/SDC.h"
#include "framework/STextFormat.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Desktop.h"
#include "tarnic/Log.h"
#include "tarnic/RegistryManager.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kIdYes = 6;
constexpr UINT kYesNo = 4;
constexpr UINT kOk = 0;  // one confirm button
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";

CString ToolTitle() { return AfxGetStrRes(L"MNU_PCToolName") + L" " + AfxGetStrRes(L"MNU_Tovanta_Update"); }

}  // namespace

// The panel gets a pointer to a frame still being built; its constructor only stores it.
SMainDialogFrame::SMainDialogFrame() : SDialogFrame(nullptr), m_panel(this) {}

// Destroying the panel stops the download and joins a pending start of the main program, so this
// can block until the old program has ended.
SMainDialogFrame::~SMainDialogFrame() = default;

// The address opened when the user accepts the download offer. A stored value that is empty or has
// another scheme than http or https is replaced by the update service's host.
CString SMainDialogFrame::ProductPageUrl() {
  wchar_t buffer[1024] = {};
  // One character less than the buffer holds is offered, so the zeroed last one always ends the
  // string. If nothing is written, the base is empty and the fallback below applies.
  RegistryManager::GetValue(kProductKey, L"ProductPageURL", buffer, sizeof buffer - sizeof(wchar_t), 1);
  CString base(buffer);
  base.Trim();
  // Only the comparison ignores case; the address itself keeps its own, as a path may depend on
  // it.
  CString lower = base;
  lower.MakeLower();
  if (!(lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0)) {
    base = CString::FromUtf8("https://" OLVO_UPDATE_SERVICE_HOST);
  }
  // Avoids a double slash before the part added below.
  base.TrimRight(L'/');
  return base + L"/hopline";
}

int SMainDialogFrame::OnCreate() {
  // Not closable: with the close button hidden, a close request from the
  // desktop (Alt+F4, the window menu) does nothing.
  GetTitleBar().SetCloseButtonShown(FALSE);
  if (SDialogFrame::OnCreate() == -1) return -1;
  const CString title = ToolTitle();
  SetTitle(title);
  SMargin fill(0, 0, 0, 0);
  SSize none(0, 0);
  m_panel.Create(&GetContentArea(), L"update Panel", &fill, &none, TRUE);
  // Shown without the opening zoom, which builds it for modal dialogs. Its
  // one button, Cancel, is what both Enter and Escape press.
  BuildTabOrder();
  return 0;
}

void SMainDialogFrame::OnDestroy() {
  SDialogFrame::OnDestroy();
  if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->PostQuitMessage(0);
}

void SMainDialogFrame::Button_Clicked(SButton* button) {
  // The title bar's close button is hidden; should it be pressed anyway,
  // the frame stays.
  (void)button;
}

// Commands posted with the panel's PostToFrame, for which no worker waits; the command itself is
// in wParam.
LRESULT SMainDialogFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPanelMessage) return OnPanelMessage(wParam, lParam);
  return SDialogFrame::WindowProc(message, wParam, lParam);
}

// Commands sent with the panel's SendToFrame. The result has to be stored before this returns, as
// it is the answer the worker is held for.
void SMainDialogFrame::Dispatcher_Invoked(SInvokeArgument* arg) {
  arg->result = OnPanelMessage(static_cast<WPARAM>(arg->message), static_cast<LPARAM>(arg->param));
}

LRESULT SMainDialogFrame::OnPanelMessage(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case kNetworkError: {
      const CString text = AfxGetStrResFormat(L"MSG_Network_Connect_Check", 1, AfxGetNameRes(L"MNU_PCToolName")) +
                           L"\n(" + AfxGetStrRes(L"MNU_Error") + L":" +
                           CString::FromUtf8(std::to_string(static_cast<long>(lParam))) + L")";
      CStringList labels;
      labels.push_back(AfxGetStrRes(L"PCS_RES0080"));
      labels.push_back(AfxGetStrRes(L"FUS_MNU_No"));
      // The worker waits for this answer: the frame takes no input meanwhile.
      m_workerBoxOpen = TRUE;
      GetContentArea().SetEnabled(FALSE);
      const int answer = SPopupDialog::ShowMessage(text.GetString(), ToolTitle().GetString(), kYesNo, &labels, this);
      GetContentArea().SetEnabled(TRUE);
      m_workerBoxOpen = FALSE;
      // Set before the answer goes back: the worker reads it as soon as its call returns. It
      // cleared the flag before asking, so a question that never gets here counts as no retry.
      m_panel.SetRetry(answer == kIdYes);
      return answer;
    }
    // StartDownload clears the cancelled flag, so the flag has to be looked at before the call.
    case kRestart:
      // A cancel confirmed after the restart was posted wins.
      if (!m_panel.IsCancelled()) m_panel.StartDownload();
      return 0;
    // Sent once the silent retries are used up. Whatever the answer, the worker then closes the
    // updater; Yes only opens the product page.
    case kDownloadOffer: {
      m_workerBoxOpen = TRUE;
      GetContentArea().SetEnabled(FALSE);
      SDapraDownloadDlg offer(this);
      const int answer = offer.ShowPopup();
      GetContentArea().SetEnabled(TRUE);
      m_workerBoxOpen = FALSE;
      if (answer == kIdYes) {
        int code = 0;
        // A failure here is only logged, and the answer returned stays Yes.
        if (!tarnic::GetDesktopServices()->OpenUri(ProductPageUrl().ToUtf8(), code)) {
          TLOG(3, L"the product page could not be opened (%d)", code);
        }
      }
      return answer;
    }
    case kUpdateFailed:
      return ShowUpdateFailed(AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1"));
    case kProgramNotClosed:
      return ShowUpdateFailed(
          AfxGetStrResFormat(L"MSG_FUS_UpdateProgramNotClosed", 1, AfxGetNameRes(L"MNU_PCToolName")));
    default:
      return 0;
  }
}

// Returns only after the user has closed the box, which keeps the panel from starting the main
// program before then. With a single button, the answer carries no choice.
int SMainDialogFrame::ShowUpdateFailed(const CString& text) {
  m_workerBoxOpen = TRUE;
  GetContentArea().SetEnabled(FALSE);
  const int answer = SPopupDialog::ShowMessage(text.GetString(), AfxGetStrRes(L"MNU_FUS_UpdateFailTitle").GetString(),
                                               kOk, this);
  GetContentArea().SetEnabled(TRUE);
  m_workerBoxOpen = FALSE;
  return answer;
}

int SDapraDownloadDlg::ShowPopup() {
  return SPopupDialog::ShowPanel(this, ToolTitle().GetString(), kYesNo, m_frame, 1, SSize(360, 180));
}

// The text is put together once here, so that drawing only has to lay it out. The second message
// has two places for the product's name, hence the name twice.
void SDapraDownloadDlg::OnCreate() {
  const CString name = AfxGetNameRes(L"MNU_PCToolName");
  m_text = AfxGetStrResFormat(L"MSG_DeviceConnectDescription15", 1, name) + L"\n" +
           AfxGetStrResFormat(L"MSG_DeviceConnectDescription19", 2, name, name) + L"\n" +
           AfxGetStrResFormat(L"MSG_DeviceConnectDescription17", 1, name);
}

void SDapraDownloadDlg::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xF9F9F9, 0);
  // SRect is built from a position and a size, though its fields are edges. The margin is 10 on
  // each side, so an area 300 wide leaves 280 for the text.
  SRect text(area.left + 10, area.top + 10, (area.right - area.left) - 20, (area.bottom - area.top) - 20);
  dc->DrawTextInRect(112, m_text.GetString(), &text, DT_WORDBREAK | DT_VCENTER | DT_NOPREFIX, 0x000000, 1, 0xF9F9F9,
                     FALSE);
}
