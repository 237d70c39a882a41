#include "app/SAboutDialog.h"

#include "app/SUpdater.h"
#include "framework/SFont.h"
#include "framework/controls/CHtmlDlg.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

// ---------------------------------------------------------------- panel

AboutDapraPanel::AboutDapraPanel(SAboutDialog* dialog) : m_dialog(dialog) {
  // The tables hold no text for the label's key: the line reads as a space
  // and the version.
  m_versionText.Format(L"%s %s", AfxGetStrRes(L"MNU_ExifVersion").GetString(),
                       EnvironVar::GetLocalVer().GetString());
  m_copyrightText = AfxGetStrRes(L"MSG_CopyRight");
  m_rightsText = L"All rights reserved.";
}

void AboutDapraPanel::OnCreate() {
  m_titleLabel.SetOwnFont(GetFont(115));
  m_titleLabel.textColor = 0x424242;
  m_titleLabel.SetText(AfxGetStrRes(L"MNU_AboutPCSoftware"));
  const SMargin titleMargin(19, 16, -1, -1);
  const SSize titleSize(-1, 18);
  m_titleLabel.Create(this, L"Pellarin Olvo Nuvik", &titleMargin, &titleSize, TRUE);

  const SMargin rowMargin(19, 43, 19, -1);
  const SSize rowSize(-1, 27);
  m_versionPanel.Create(this, L"Version Panel", &rowMargin, &rowSize, TRUE);

  m_versionLabel.SetOwnFont(GetFont(114));
  m_versionLabel.textColor = 0x000000;
  // The text was put together in the constructor, so it is ready before the label is created and
  // measured.
  m_versionLabel.SetText(m_versionText);
  const SMargin versionMargin(0, -1, -1, -1);
  const SSize versionSize(-1, 16);
  m_versionLabel.Create(&m_versionPanel, L"Pellarin Olvo Nuvik Version", &versionMargin, &versionSize, TRUE);

  // The button follows the version text, placed once.
  m_updateButton.style = 12;
  m_updateButton.SetText(AfxGetStrRes(L"MNU_Tovanta_Update"), 115, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xC5C5C5, 0);
  m_updateButton.autoWidth = TRUE;
  m_updateButton.owner = this;
  // Reads the label's width, so the label must already have its font and text and be created; a
  // wider version text moves the button to the right.
  const SMargin buttonMargin(m_versionLabel.GetSize().width + kButtonGap, 0, -1, -1);
  const SSize buttonSize(77, 24);
  m_updateButton.Create(L"Check Update Button", &m_versionPanel, &buttonMargin, &buttonSize);

  m_copyrightLabel.SetOwnFont(GetFont(110));
  m_copyrightLabel.textColor = 0x707070;
  m_copyrightLabel.formatFlags = 0;
  m_copyrightLabel.SetText(m_copyrightText + L" " + m_rightsText);
  const SMargin copyrightMargin(19, 105, 19, -1);
  const SSize copyrightSize(0, 15);
  m_copyrightLabel.Create(this, L"Pellarin Olvo Nuvik Version", &copyrightMargin, &copyrightSize, TRUE);

  m_licenceLink.SetLinkStyle();
  m_licenceLink.text = AfxGetStrRes(L"MNU_LicenceInformation");
  m_licenceLink.autoSize = TRUE;
  m_licenceLink.maxWidth = 250;
  m_licenceLink.owner = this;
  const SMargin linkMargin(19, 129, -1, -1);
  const SSize linkSize(0, 31);
  m_licenceLink.Create(this, L"License Button", &linkMargin, &linkSize);
}

// Tells the buttons apart by address, as both report to this panel.
void AboutDapraPanel::Button_Clicked(SButton* button) {
  if (button == &m_updateButton) {
    CheckForUpdate();
  } else if (button == &m_licenceLink) {
    ShowLicence();
  }
}

void AboutDapraPanel::CheckForUpdate() {
  // Without a network the user gets a message and the dialog's running state is never touched.
  if (!SUtil::IsNetWorkConnectionCheck()) {
    SPopupDialog::ShowMessage(AfxGetStrRes(L"MSG_NetworkNotConnect").GetString(),
                              AfxGetStrRes(L"MNU_Notify").GetString(), 0, nullptr);
    return;
  }
  if (m_dialog == nullptr) return;
  SAboutDialog* dialog = m_dialog;
  // Set before the check starts, so that the callback or the line after the call can clear it.
  // Clearing it twice does no harm, as it is a plain assignment.
  dialog->SetCheckRunning(TRUE);
  SUpdater::RunManual(dialog, [dialog] { dialog->SetCheckRunning(FALSE); });
  // Every road of the check leaves the dialog usable again.
  dialog->SetCheckRunning(FALSE);
}

CString AboutDapraPanel::LicencePath() {
  CString path;
  // GetString is needed because a CString object cannot stand for %s in a variable argument list.
  path.Format(L"%s/%s", EnvironVar::GetInstallPath().GetString(), kLicenceFile);
  return path;
}

void AboutDapraPanel::ShowLicence() {
  // The window can live on the stack because RunModal returns only when it is closed.
  CHtmlDlg licence(m_dialog);
  licence.SetFrameSize(SSize(680, 410));
  licence.SetURL(LicencePath());
  licence.SetTitle(AfxGetStrRes(L"MNU_LicenceInformation"));
  licence.RunModal();
}

// ---------------------------------------------------------------- dialog

SAboutDialog::SAboutDialog(SWindowFrame* parent) : SDialogFrame(parent), m_aboutPanel(this) {
  m_backgroundPanel.SetBackgroundColor(0xEBEBEB);
}

int SAboutDialog::OnCreate() {
  // A failure of the base class is passed on before any child is created.
  if (SDialogFrame::OnCreate() == -1) return -1;
  const SMargin fill(0, 0, 0, 0);
  const SSize none(0, 0);
  m_backgroundPanel.Create(&GetContentArea(), L"AboutDapra", &fill, &none, TRUE);
  // Replaces the grey set in the constructor with white.
  m_backgroundPanel.SetBackgroundColor(0xFFFFFF);
  const SMargin centred(-1, -1, -1, -1);
  const SSize size(399, 170);
  m_aboutPanel.Create(&GetContentArea(), L"AboutDapra", &centred, &size, TRUE);
  SetTitle(AfxGetStrRes(L"MNU_AboutPCSoftware"));
  return 0;
}

// Counts the popups lying over the dialog instead of keeping a flag. With two open, closing one
// leaves the count at 1; an extra call to switch off at 0 is ignored, so the count cannot go
// negative.
void SAboutDialog::SetDimmed(BOOL on) {
  if (on) {
    ++m_popupsOver;
  } else if (m_popupsOver > 0) {
    --m_popupsOver;
  }
}

void SAboutDialog::SetCheckRunning(BOOL running) { m_checkRunning = running; }

LRESULT SAboutDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A disabled window takes no pointer or key input.
  const bool input = (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_KEYDOWN ||
                     message == WM_KEYUP || message == WM_CHAR;
  // Returning 0 marks the message as handled, so the base class does not see it. Other messages,
  // such as painting, still pass.
  if (input && !IsInputEnabled()) return 0;
  return SDialogFrame::WindowProc(message, wParam, lParam);
}
