// The device settings popup's panel in a frame of its design size, with the
// program's pictures: what the radio buttons store and show.
#include "HomeTestSupport.h"
#include "app/SDeviceSettingPopupPanel.h"
#include "core/SDeviceHost.h"
#include "framework/SImage.h"

namespace {

using Side = SDeviceSettingPopupPanel::Side;

class DeviceSettingPanelTest : public hometest::HomeTest {
 protected:
  DeviceSettingPanelTest() {
    frame = MakeFrame(root, SDeviceSettingPopupPanel::kDesignWidth, SDeviceSettingPopupPanel::kDesignHeight);
    const SMargin m(0, 0, 0, 0);
    const SSize s(0, 0);
    EXPECT_TRUE(panel.Create(&root, L"Device Setting Panel", &m, &s, TRUE));
    host = SDeviceHost::GetInstance();
  }
  ~DeviceSettingPanelTest() override { SDeviceHost::DestroyInstance(); }
  // A click on a radio button as the button reports it: the group selects
  // it, then the owner hears of it.
  void Choose(SCheckButton& radio) {
    radio.SetSelected(TRUE, TRUE);
    panel.Button_Clicked(&radio);
  }

  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  SDeviceSettingPopupPanel panel;
  SDeviceHost* host = nullptr;
};

TEST_F(DeviceSettingPanelTest, WithoutAnEarbudNothingIsPreselected) {
  EXPECT_FALSE(panel.GetLeftButton().selected);
  EXPECT_FALSE(panel.GetRightButton().selected);
  EXPECT_EQ(panel.GetPicture().image, nullptr);
  // The pictures are the program's own and the picture widget has their size.
  SImage* right = panel.GetSidePicture(Side::Right);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(panel.GetSidePicture(Side::Left), nullptr);
  EXPECT_EQ(panel.GetPicture().GetSize().width, right->GetLogicalWidth());
}

TEST_F(DeviceSettingPanelTest, RightThenLeftThenConfirmStoresLeft) {
  Choose(panel.GetRightButton());
  EXPECT_EQ(panel.GetPicture().image, panel.GetSidePicture(Side::Right));
  Choose(panel.GetLeftButton());
  EXPECT_TRUE(panel.GetLeftButton().selected);
  EXPECT_FALSE(panel.GetRightButton().selected) << "the radio group deselects the other side";
  EXPECT_EQ(panel.GetPicture().image, panel.GetSidePicture(Side::Left));
  EXPECT_EQ(panel.GetPicture().image->useCachedBitmap, 0);
  host->m_masterLeft = FALSE;
  host->m_settingsFlag = TRUE;
  panel.StoreChoice(SDeviceSettingPopupPanel::kConfirm, host);
  EXPECT_TRUE(host->m_masterLeft.load());
  EXPECT_FALSE(host->m_settingsFlag.load());
}

TEST_F(DeviceSettingPanelTest, ClosingKeepsTheFlags) {
  host->m_masterLeft = TRUE;
  host->m_settingsFlag = FALSE;
  Choose(panel.GetRightButton());
  panel.StoreChoice(8, host);
  EXPECT_TRUE(host->m_masterLeft.load());
  EXPECT_FALSE(host->m_settingsFlag.load());
}

}  // namespace
