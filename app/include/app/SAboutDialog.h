#pragma once
// The About PC software dialog: the installed version with a button that
// checks for a newer program, the maker's copyright line, and a link that
// opens the open-source licence notice from the install folder.
//
// While a popup of its own (the check's dialogs, the licence page) is up,
// and while the check runs, the dialog ignores the mouse and the keyboard.
// User-interface thread only.
#include <functional>

#include "framework/SPanel.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SImageButton.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/TarnicButton.h"

class SAboutDialog;

class AboutDapraPanel : public SWindowBase, public IButtonDelegate {
 public:
  static constexpr const wchar_t* kLicenceFile = L"OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html";
  static constexpr double kButtonGap = 10;

  explicit AboutDapraPanel(SAboutDialog* dialog);
  ~AboutDapraPanel() override = default;

  CString GetClassName() const override { return L"AboutDapraPanel"; }
  void OnCreate() override;
  void OnDraw(SDC* dc) override { (void)dc; }
  void Button_Clicked(SButton* button) override;

  // The update button: the network message, or the manual update check.
  void CheckForUpdate();
  // The licence link: the notice page in an HTML dialog.
  void ShowLicence();
  // The notice's path in the install folder.
  static CString LicencePath();

  const CString& GetVersionText() const { return m_versionText; }
  const CString& GetCopyrightText() const { return m_copyrightText; }
  SLabel& GetVersionLabel() { return m_versionLabel; }
  SLabel& GetCopyrightLabel() { return m_copyrightLabel; }
  TarnicButton& GetUpdateButton() { return m_updateButton; }
  SLinkButton& GetLicenceLink() { return m_licenceLink; }

 private:
  SWindowBase m_versionPanel;
  CString m_versionText;
  CString m_copyrightText;
  CString m_rightsText;
  SLabel m_titleLabel;
  SLabel m_versionLabel;
  SLabel m_copyrightLabel;
  TarnicButton m_updateButton;
  SLinkButton m_licenceLink;
  SAboutDialog* m_dialog;
};

class SAboutDialog : public SDialogFrame {
 public:
  static constexpr double kDesignWidth = 399;
  static constexpr double kDesignHeight = 198;

  explicit SAboutDialog(SWindowFrame* parent);
  ~SAboutDialog() override = default;

  // A popup opens over the dialog (TRUE) or closes (FALSE).
  void SetDimmed(BOOL on) override;
  // The update check disables the dialog until its own dialogs closed.
  void SetCheckRunning(BOOL running);
  // Whether the dialog takes input now.
  BOOL IsInputEnabled() const { return m_popupsOver == 0 && !m_checkRunning; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  AboutDapraPanel& GetAboutPanel() { return m_aboutPanel; }

 protected:
  int OnCreate() override;

 private:
  SPanel m_backgroundPanel;
  AboutDapraPanel m_aboutPanel;
  int m_popupsOver = 0;
  BOOL m_checkRunning = FALSE;
};
