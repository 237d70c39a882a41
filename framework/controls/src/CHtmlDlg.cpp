/*
 * Shows a web page, given as a URI or a local path, in an engine view placed over the dialog's
 * content area and above an OK footer. Creation builds only the widgets; the first WM_SHOWWINDOW
 * makes the view and starts a delay timer. The view is revealed once both the page has finished
 * loading and the delay has run out, with a loading animation until the load ends. If no view can
 * be made, the page goes to the system browser. Each closing path drops the view before the window
 * it sits in.
 */
#include "framework/controls/CHtmlDlg.h"

#include <cwctype>
#include <string>

#include "framework/SHost.h"
#include "tarnic/Desktop.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kOkStyle = 12;

// Letters, then letters, digits, '+', '-' or '.', then ':'; one letter
// alone would be a drive, not a scheme.
bool HasScheme(const CString& address) {
  const int colon = address.Find(L':');
  // Also takes in an address without a colon, where Find gives a negative index.
  if (colon < 2) return false;
  for (int i = 0; i < colon; ++i) {
    const wchar_t c = address.GetString()[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    // For "a/b:c" the '/' before the colon fails here, so the address is treated as a path.
    if (i == 0 ? !letter : !(letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.')) return false;
  }
  return true;
}

}  // namespace

void SHtmlContentPanel::OnTimer(UINT id) { m_dialog->OnRevealTimer(id); }

CHtmlDlg::CHtmlDlg(SWindowFrame* owner) : SDialogFrame(owner) {}

CHtmlDlg::~CHtmlDlg() {
  DestroyView();
  // The window goes before the widgets it shows.
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

CString CHtmlDlg::ToUri(const CString& address) {
  if (HasScheme(address)) return address;
  // A local path: every byte outside the unreserved set and '/' escaped.
  const std::string path = address.ToUtf8();
  std::string uri = "file://";
  static const char kHex[] = "0123456789ABCDEF";
  // The byte must be unsigned: a negative char would make c >> 4 a negative index into kHex.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return CString::FromUtf8(uri.c_str());
}

int CHtmlDlg::OnCreate() {
  if (SDialogFrame::OnCreate() == -1) return -1;
  const SSize none(0, 0);
  const SMargin fill(0, 0, 0, 0);
  m_panel.SetBackgroundColor(0xFFFFFF);
  m_panel.Create(&GetContentArea(), L"_pnPanel", &fill, &none, TRUE);
  // kFooterHeight is used three times, as this bottom margin, as the footer's height and in
  // PageRect; they must agree or the page would cover the button.
  const SMargin aboveFooter(0, 0, 0, kFooterHeight);
  m_loading.SetKind(1);
  m_loading.Create(&m_panel, L"_loadingAnimation", &aboveFooter, &none, TRUE);
  const SMargin bottom(0, -1, 0, 0);
  const SSize band(0, kFooterHeight);
  m_footer.Create(&m_panel, L"_footerView", &bottom, &band, TRUE);
  const SMargin centred(-1, -1, -1, -1);
  const SSize button(114, 31);
  m_ok.style = kOkStyle;
  m_ok.SetStyle(AfxGetStrRes(L"MNU_Tovanta_OK"));
  m_ok.Create(L"_btnOK", &m_footer, &centred, &button);
  m_ok.owner = &m_okOwner;
  return 0;
}

SRect CHtmlDlg::PageRect() {
  SRect r;
  m_panel.GetRect(r, kSpaceWindow, TRUE);
  // The footer height is in design units and has to be scaled before it is taken off: at a scale
  // of 1.5 the page gives up one and a half times kFooterHeight.
  const double footer = kFooterHeight * GetScaleFactor();
  return SRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.Width()),
               static_cast<int>(r.Height() - footer));
}

void CHtmlDlg::OnFirstShow() {
  // Set before the view is made and kept on failure, so a later or nested show does not try again.
  m_created = TRUE;
  IWebViewHost* web = SHost::Get().web;
  IWebView* view = web != nullptr ? web->CreateWebView(GetSafeHwnd(), PageRect(), this) : nullptr;
  if (view == nullptr) {
    _Log(1, L"CHtmlDlg::CreateWnd", 130, L"Warning: couldn't create wnd.");
    // The page in the user's browser instead; the dialog still closes.
    int code = 0;
    if (!tarnic::GetDesktopServices()->OpenUri(ToUri(m_address).ToUtf8(), code)) {
      TLOG(2, L"the system browser did not open the page (%d)", code);
    }
  } else {
    m_view.reset(view);
    m_view->SetRightToLeft(m_panel.IsRightToLeft());
    m_view->Navigate(ToUri(m_address));
  }
  // Runs in the browser fallback too; RevealIfReady then finds no view and does nothing.
  m_revealTimer = m_panel.StartTimer(kRevealDelayMs);
}

void CHtmlDlg::OnRevealTimer(UINT id) {
  // Zero means no timer is running, so it must not match an id of zero.
  if (id != m_revealTimer || m_revealTimer == 0) return;
  m_panel.KillTimer(id);
  m_revealTimer = 0;
  m_delayElapsed = TRUE;
  RevealIfReady();
}

void CHtmlDlg::WebView_LoadFinished(BOOL failed) {
  (void)failed;  // the engine's error page is shown as the page
  m_loading.SetVisible(FALSE);
  m_loaded = TRUE;
  RevealIfReady();
}

// Called from both events because they come in either order: a fast load waits for the timer, a
// slow one reveals the page on arrival.
void CHtmlDlg::RevealIfReady() {
  if (m_loaded && m_delayElapsed && m_view) m_view->Show(TRUE);
}

void CHtmlDlg::WebView_NewWindow(const CString& uri) {
  int code = 0;
  if (!tarnic::GetDesktopServices()->OpenUri(uri.ToUtf8(), code)) {
    TLOG(2, L"the system browser did not open a link (%d)", code);
  }
}

void CHtmlDlg::WebView_CloseRequested() {
  // As Alt+F4 on the dialog itself; posted, as the view is mid-signal.
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
}

// May be called repeatedly: the button, OnClose, OnDestroy and the destructor can all reach it in
// one closing, and the later calls find m_view empty.
void CHtmlDlg::DestroyView() {
  if (!m_view) return;
  m_view->Show(FALSE);
  m_view.reset();
}

void CHtmlDlg::Button_Clicked(SButton* button) {
  if (button == &m_ok || (button != nullptr && button->GetName().CompareNoCase(L"CloseButton") == 0)) {
    DestroyView();
    CloseDialog(TRUE);
    return;
  }
  SDialogFrame::Button_Clicked(button);
}

void CHtmlDlg::OnClose() {
  DestroyView();
  SDialogFrame::OnClose();
}

void CHtmlDlg::OnDestroy() {
  // The view is a child of the window that is going.
  DestroyView();
  if (m_revealTimer != 0) m_panel.KillTimer(m_revealTimer);
  // A timer message still on its way is then ignored by OnRevealTimer.
  m_revealTimer = 0;
  SDialogFrame::OnDestroy();
}

LRESULT CHtmlDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && wParam != 0 && !m_created) {
    // The base handles the show first, and its result is kept, since OnFirstShow has none to
    // return.
    const LRESULT r = SDialogFrame::WindowProc(message, wParam, lParam);
    OnFirstShow();
    return r;
  }
  return SDialogFrame::WindowProc(message, wParam, lParam);
}
