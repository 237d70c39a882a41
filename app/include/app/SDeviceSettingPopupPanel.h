#pragma once
// The device settings popup's content: a picture of the earbud pair with the
// main side marked, a title, a description and two radio buttons, Left and
// Right, preselected with the side of the current main earbud. Its confirm
// button stores the choice in the device host's two flags; the main window
// then sends the change to the earbuds.
//
// User-interface thread only.
#include <memory>

#include "app/SPictureWidgets.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/STextButton.h"

class SDeviceHost;
class SImage;

class SDeviceSettingPopupPanel : public SWindowBase, public IButtonDelegate {
 public:
  static constexpr int kConfirm = 1;
  static constexpr double kDesignWidth = 820;
  static constexpr double kDesignHeight = 306;

  enum class Side { None, Left, Right };

  SDeviceSettingPopupPanel();
  ~SDeviceSettingPopupPanel() override;

  // The side of the main earbud, from the record of one earbud: its own side
  // when it is the main one, the other side when it is not.
  static Side MainSideOf(int mainFlag, int rightFlag);
  // The side to preselect: that of the host's first earbud; None when the
  // host has no earbud or the device link no longer knows it.
  static Side CurrentMainSide(SDeviceHost* host);

  // Runs the popup over the main window; the id of the button that ended it
  // (1 confirm, 8 closed). On confirm the choice is stored in the host.
  int Show();
  // What Show does with the result: 1 stores the radio buttons' state in the
  // host's left-chosen and right-chosen flags; anything else keeps them.
  void StoreChoice(int result, SDeviceHost* host) const;

  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void Button_Clicked(SButton* button) override;

  SCheckButton& GetLeftButton() { return m_left; }
  SCheckButton& GetRightButton() { return m_right; }
  SStaticImage& GetPicture() { return m_picture; }
  SImage* GetSidePicture(Side side) const;

 private:
  void LoadPictures();
  void ShowSide(Side side);
  void CreateRadio(SCheckButton& button, const wchar_t* name, const wchar_t* key, double top);

  SWindowBase m_mainPanel;
  SWindowBase m_infoPanel;
  SLabel m_title;
  SLabel m_description;
  SButtonGroup m_radioGroup;
  SCheckButton m_left;
  SCheckButton m_right;
  SStaticImage m_picture;
  // Right side, left side, then the six radio pictures.
  std::unique_ptr<SImage> m_pictures[8];
};
