#pragma once
// The offer of new earbud firmware: one dialog frame showing two panels in
// turn. The notice (versions, download size, description, a "do not show
// again" box, Update and Later) and, after Update, the warning (the
// precautions, Confirm and Cancel). While the notice fades out the window's
// height moves from the notice's to the warning's, its top-left corner
// fixed.
//
// The caller constructs the popup on its stack with the design height H
// (NoticeHeight), sizes the frame 450 x H, runs it modally and reads
// GetAnswer afterwards: "UpdateNow" (Confirm), "UpdateLater" (Later) or
// empty (Cancel, the close button, Alt+F4, the popups closed when the
// earbuds go). Update or Later with the box ticked turns the switch
// DontUpgradeFirmwareAgain on, and a later Cancel does not undo it.
//
// User-interface thread only.
#include <functional>
#include <memory>

#include "framework/SSlideView.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/STextButton.h"
#include "framework/controls/TarnicButton.h"
#include "olvo/cstring.h"

class SDeviceInfoView;
class SFirmwareUpgradeNoticePopup;
class SImage;

namespace firmwarenotice {

// The height `text` needs in font `fontId` wrapped at words within `width`
// (logical pixels). The popup measures with the real fonts; tests give a
// measurer of their own.
using TextHeight = std::function<double(int fontId, const CString& text, double width)>;
double MeasureWrapped(int fontId, const CString& text, double width);

// The notice's first text (the product name filled in).
CString NoticeText();
// The design height H of the notice for a description: the notice text at
// 410 wide and the description at 375 wide, plus 232.
int NoticeHeight(const CString& description, const TextHeight& measure = MeasureWrapped);

}  // namespace firmwarenotice

class SFirmwareUpgradeNoticePanel : public SSlideView, public IButtonDelegate {
 public:
  SFirmwareUpgradeNoticePanel(SFirmwareUpgradeNoticePopup* popup, SDeviceInfoView* owner, int height,
                              const CString& currentVersion, const CString& latestVersion, const CString& size,
                              const CString& description, firmwarenotice::TextHeight measure);
  ~SFirmwareUpgradeNoticePanel() override;

  CString GetClassName() const override { return L"SFirmwareUpgradeNoticePanel"; }
  void Button_Clicked(SButton* button) override;

  SCheckButton& GetCheckbox() { return m_checkbox; }
  TarnicButton& GetUpdateButton() { return m_updateButton; }
  TarnicButton& GetLaterButton() { return m_laterButton; }
  SLabel& GetDescriptionLabel() { return m_descriptionLabel; }
  SWindowBase& GetCheckboxRow() { return m_checkboxRow; }
  SWindowBase& GetFooter() { return m_footer; }
  int GetBoxTop() const { return m_boxTop; }
  int GetBoxBottom() const { return m_boxBottom; }

 protected:
  void OnAnimate(int id, double value) override;
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  SFirmwareUpgradeNoticePopup* m_popup;
  [[maybe_unused]] SDeviceInfoView* m_owner;
  SWindowBase m_content;
  SLabel m_noticeLabel;
  SLabel m_updateInfoLabel;
  SLabel m_currentLabel;
  SLabel m_latestLabel;
  SLabel m_sizeLabel;
  SLabel m_descriptionLabel;
  SWindowBase m_checkboxRow;
  SCheckButton m_checkbox;
  SWindowBase m_footer;
  TarnicButton m_updateButton;
  TarnicButton m_laterButton;
  std::unique_ptr<SImage> m_checkUnselectImage;
  std::unique_ptr<SImage> m_checkSelectImage;
  int m_height;
  int m_boxBottom = 0;
  int m_boxTop = 0;
  CString m_currentVersion;
  CString m_latestVersion;
  CString m_size;
  CString m_description;
  firmwarenotice::TextHeight m_measure;
};

class SFirmwareUpgradeWarningPanel : public SSlideView, public IButtonDelegate {
 public:
  SFirmwareUpgradeWarningPanel(SFirmwareUpgradeNoticePopup* popup, SDeviceInfoView* owner,
                               firmwarenotice::TextHeight measure);
  ~SFirmwareUpgradeWarningPanel() override = default;

  CString GetClassName() const override { return L"SFirmwareUpgradeWarningPanel"; }
  void Button_Clicked(SButton* button) override;

  int GetHeight() const { return m_height; }
  TarnicButton& GetConfirmButton() { return m_okButton; }
  TarnicButton& GetCancelButton() { return m_cancelButton; }
  int GetBoxTop() const { return m_boxTop; }
  int GetBoxBottom() const { return m_boxBottom; }
  // The tops of the five bullets.
  const int* GetBullets() const { return m_bullets; }

 protected:
  void OnAnimate(int id, double value) override { SSlideView::OnAnimate(id, value); }
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  // The measured heights of the start text and the five wrapped texts.
  struct Heights {
    double start = 0, recommend = 0, charger = 0, progress1 = 0, progress2 = 0, progress3 = 0;
  };
  Heights Measure() const;

  SFirmwareUpgradeNoticePopup* m_popup;
  [[maybe_unused]] SDeviceInfoView* m_owner;
  SWindowBase m_content;
  SLabel m_labels[9];
  SWindowBase m_footer;
  TarnicButton m_okButton;
  TarnicButton m_cancelButton;
  firmwarenotice::TextHeight m_measure;
  int m_height = 0;
  int m_boxBottom = 0;
  int m_boxTop = 0;
  int m_bullets[5] = {};
};

class SFirmwareUpgradeNoticePopup : public SDialogFrame {
 public:
  static constexpr double kWidth = 450;
  // The window's width while its height moves, and what the height adds.
  static constexpr int kTransitionWidth = 470;
  static constexpr int kTransitionExtra = 20;

  // `parent`: the main window's frame; `height`: H of NoticeHeight (with
  // the same measurer).
  SFirmwareUpgradeNoticePopup(SWindowFrame* parent, SDeviceInfoView* owner, const CString& currentVersion,
                              const CString& latestVersion, const CString& size, const CString& description,
                              int height, firmwarenotice::TextHeight measure = firmwarenotice::MeasureWrapped);
  ~SFirmwareUpgradeNoticePopup() override;

  // The window's size for a point of the switch between the panels (0 the
  // notice, 1 the warning): 470 wide, the height between the two panels'
  // plus 20; its top-left corner stays.
  void SetTransitionHeight(double value);
  // The notice fades out and the warning fades in after it.
  void ShowWarning();
  // The answer for the owner; empty until Later or Confirm.
  const CString& GetAnswer() const { return m_answer; }
  // Written by the panels; ignored once the popup is closing.
  void Answer(const CString& answer);
  // Enter: the notice's Update, then the warning's Confirm. Escape closes
  // the popup with no answer, as its close button does.
  SButton* GetDefaultButton() override;
  SButton* GetCancelButton() override { return nullptr; }

  SDeviceInfoView* GetOwnerView() const { return m_owner; }
  SColorWindowBase& GetPanel() { return m_panel; }
  SFirmwareUpgradeNoticePanel& GetNoticePanel() { return m_noticePanel; }
  SFirmwareUpgradeWarningPanel& GetWarningPanel() { return m_warningPanel; }
  int GetNoticeHeight() const { return m_noticeHeight; }
  int GetWarningHeight() const { return m_warningHeight; }
  void SetWarningHeight(int height) { m_warningHeight = height; }

 protected:
  int OnCreate() override;

 private:
  SColorWindowBase m_panel;
  SFirmwareUpgradeNoticePanel m_noticePanel;
  SFirmwareUpgradeWarningPanel m_warningPanel;
  SDeviceInfoView* m_owner;
  int m_warningHeight = 0;
  int m_noticeHeight;
  CString m_answer;
};
