/*
 * Shows a dialog with a message that names a side, and an OK button that closes it. While being
 * created, the popup hands itself, its engine and its kind to the panel; the panel takes the side
 * from the engine and, on OK, calls back into the popup. The popup's engine must therefore be set
 * before its window is created.
 */
#include "app/SyncNotifyPopup.h"

#include "core/SyncEngine.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/STextFormat.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace {

SWindowFrame* MainWindow() {
  SGUIApp* app = SGUIApp::GetInstance();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

}  // namespace

// ---- panel

void SyncNotifyPanel::Take(SyncNotifyPopup* popup, SyncEngine* engine, int kind) {
  m_popup = popup;
  m_syncEngine = engine;
  m_kind = kind;
}

const wchar_t* SyncNotifyPanel::SideWordKey(int roomOnRight) { return roomOnRight == 0 ? L"MNU_Right" : L"MNU_Left"; }

const wchar_t* SyncNotifyPanel::SideWordKey(const SyncEngine* engine) {
  // No engine counts as 1, so the text then gets the MNU_Left word.
  return SideWordKey(engine != nullptr ? engine->GetRoomOnRight() : 1);
}

void SyncNotifyPanel::OnCreate() {
  const SMargin boxMargin(13, 3, 13, 3);
  const SSize fill(-1, -1);
  m_box.Create(this, L"Notify Panel", &boxMargin, &fill, TRUE);

  m_textLabel.SetOwnFont(GetFont(114));
  m_textLabel.formatFlags = DT_WORDBREAK;
  m_textLabel.textColor = 0x000000;
  // Worded once, here: an engine given to Take later would leave the text as it is.
  m_textLabel.SetText(AfxGetStrResFormat(L"MSG_SyncMasterLagerSlave", 1, AfxGetStrRes(SideWordKey(m_syncEngine))));
  const SMargin labelMargin(0, 3, 0, -1);
  const SSize labelSize(-1, 72);
  m_textLabel.Create(&m_box, L"str notify", &labelMargin, &labelSize, TRUE);

  m_okButton.style = 12;
  m_okButton.autoWidth = TRUE;
  m_okButton.SetText(AfxGetStrRes(L"MNU_Tovanta_OK"), 115, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xC5C5C5, 0);
  const SMargin buttonMargin(-1, -1, 13, 3);
  const SSize buttonSize(77, 24);
  m_okButton.Create(L"OK Button", &m_box, &buttonMargin, &buttonSize);
  m_okButton.owner = this;
}

void SyncNotifyPanel::Button_Clicked(SButton* button) {
  // Until Take has run m_popup may be null, and a click then does nothing.
  if (button == &m_okButton && m_popup != nullptr) m_popup->CloseSyncNotifyPopup();
}

// ---- popup

SyncNotifyPopup::SyncNotifyPopup(SMusicManagerView* owner) : SDialogFrame(MainWindow()), m_owner(owner) {
  m_panel.SetBackgroundColor(0xEBEBEB);
}

SyncNotifyPopup::~SyncNotifyPopup() = default;

int SyncNotifyPopup::OnCreate() {
  // Not closable from outside: no close button, WM_CLOSE ignored.
  GetTitleBar().SetCloseButtonShown(FALSE);
  if (SDialogFrame::OnCreate() == -1) return -1;
  const SMargin fill(0, 0, 0, 0);
  const SSize none(0, 0);
  m_panel.Create(&GetContentArea(), L"SyncNotifyPopup", &fill, &none, TRUE);
  m_panel.SetBackgroundColor(0xFFFFFF);
  // Ahead of Create, because the panel's OnCreate reads the engine for its text.
  m_notifyPanel.Take(this, m_syncEngine, m_kind);
  const SMargin inset(2, 2, 2, 2);
  m_notifyPanel.Create(&GetContentArea(), L"SyncNotifyPanel", &inset, &none, TRUE);
  return 0;
}

void SyncNotifyPopup::CloseSyncNotifyPopup() {
  TLOG(1, L"Close SyncNotifyPopup");
  CloseDialog(TRUE);
}

void SyncNotifyPopup::SetDimmed(BOOL on) {
  // Dimming disables the frame panel and undimming enables it again; without a window handle the
  // call does nothing.
  if (GetSafeHwnd() != nullptr) GetFramePanel().SetEnabled(on ? FALSE : TRUE);
}
