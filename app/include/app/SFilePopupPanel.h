#pragma once
// The content of the transfer popup: a description, the file being copied,
// a progress bar (with a number in the firmware mode) and one button that
// reads Cancel while the work runs and OK at the end of a firmware update.
// The button asks the mode's cancel question and stops the work, or ends
// the firmware update.
//
// User-interface thread only: the popup hands every value over through its
// dispatcher commands.

#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/TarnicButton.h"
#include "framework/controls/TarnicProgressBar.h"
#include "olvo/cstring.h"

class SFilePopup;

// The file, the bar and the number: the part of the panel that changes
// while the work runs, repainted on its own on the panel's white.
class SFilePopupProgressView : public SWindowBase {
 protected:
  void OnDraw(SDC* dc) override;
};

class SFilePopupPanel : public SWindowBase, public IButtonDelegate {
 public:
  static constexpr int kAddTracks = 0;
  static constexpr int kBalanceSync = 1;
  static constexpr int kFirmware = 2;
  // The firmware bar's floor once the copy to the earbuds runs.
  static constexpr int kInstallFloor = 90;

  SFilePopupPanel();
  ~SFilePopupPanel() override;

  CString GetClassName() const override { return L"SFilePopupPanel"; }

  // The mode's description (0 add tracks, else the sync text).
  void SetMode(int mode);
  int GetMode() const { return m_mode; }
  // The bar and number at `value`, and the last folder and name of `path`
  // ("/Music/a.mp3"); in the firmware mode no file and at least 90.
  void UpdateProgress(int value, const CString& path);
  // The firmware download (below 90) or install (from 90) at `value`.
  void SetFirmwareProgress(int value);
  // The firmware copy ended: 100 and OK; the completion unless cancelled.
  void ShowTaskEnd(int cancelled);
  void ShowFirmwareComplete();
  // The firmware mode's number and "%" sign, and the button at (-1, 90).
  void ShowFirmwareLayout();

  void Button_Clicked(SButton* button) override;

  // The shown file text for `path`: its last folder with the leading "/",
  // then "/" and the name; empty for an empty path.
  static CString ProgressText(const CString& path);

  void SetPopup(SFilePopup* popup) { m_popup = popup; }
  void SetClosing() { m_closing = 1; }
  int IsClosing() const { return m_closing; }

  SLabel& GetDescLabel() { return m_descLabel; }
  SLabel& GetDescLabel2() { return m_descLabel2; }
  SLabel& GetFileLabel() { return m_fileLabel; }
  SLabel& GetPercentLabel() { return m_percentLabel; }
  SLabel& GetPercentSignLabel() { return m_lbCharPercent; }
  TarnicButton& GetCancelButton() { return m_cancelButton; }
  TarnicProgressBar& GetProgressBar() { return m_progressBar; }
  SWindowBase& GetProgressView() { return m_progressView; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  void CreateLabel(SLabel& label, SWindowBase& parent, const CString& name, const SMargin& margin, double height,
                   int fontId, UINT format, const CString& text, BOOL visible);
  // `height` for `label`, its width kept.
  static void SetLabelHeight(SLabel& label, double height);
  // Asks the mode's cancel question and stops the work on OK.
  void AskCancel();

  SWindowBase m_mainView;
  SLabel m_descLabel, m_descLabel2;
  TarnicButton m_cancelButton;
  SFilePopupProgressView m_progressView;
  SLabel m_percentLabel, m_lbCharPercent;
  SLabel m_fileLabel;
  TarnicProgressBar m_progressBar;
  SFilePopup* m_popup = nullptr;
  int m_closing = 0;
  int m_mode = 0;
};
