/*
 * Builds and runs the dialog panel where the user picks the left or right earbud as the main one.
 * Show hands the panel to SPopupDialog and, once that returns, StoreChoice copies the two radio
 * buttons' state to the device host. OnCreate loads the pictures before building the widgets that
 * borrow them, then preselects the side reported by the first listed device. Clicks change only
 * the picture; the host is written on confirmation alone.
 */
#include "app/SDeviceSettingPopupPanel.h"

#include "core/SDeviceHost.h"
#include "devicecontroller/Device.h"
#include "devicecontroller/DeviceController.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/controls/SPopupDialog.h"
#include "virelle/StrRes.h"

namespace {

// The values index both kPictureFiles and m_pictures, so the order here must match the file list
// below, and a new picture also needs the array size and the loop bound in LoadPictures raised.
enum Picture { kRightChosen, kLeftChosen, kRadioNormal, kRadioHover, kRadioPressed, kSelected, kSelectedHover,
               kSelectedPressed };

constexpr const wchar_t* kPictureFiles[8] = {
    L"\\res\\Setting\\settings_main_connection_device_right.png",
    L"\\res\\Setting\\settings_main_connection_device_left.png",
    L"\\res\\Device\\Images\\radio_normal_new.png",
    L"\\res\\Device\\Images\\radio_normal_hover.png",
    L"\\res\\Device\\Images\\radio_normal_pressed.png",
    L"\\res\\Device\\Images\\radio_selected.png",
    L"\\res\\Device\\Images\\radio_selected_hover.png",
    L"\\res\\Device\\Images\\radio_selected_pressed.png",
};

}  // namespace

SDeviceSettingPopupPanel::SDeviceSettingPopupPanel() = default;

SDeviceSettingPopupPanel::~SDeviceSettingPopupPanel() {
  // The widgets that show the pictures go first.
  m_picture.image = nullptr;
}

// The flags describe one earbud, and the answer is the side of the main one. A main right earbud
// (1, 1) gives Right; a right earbud that is not main (0, 1) means the other one is, so Left.
// Likewise (1, 0) gives Left and (0, 0) gives Right.
SDeviceSettingPopupPanel::Side SDeviceSettingPopupPanel::MainSideOf(int mainFlag, int rightFlag) {
  const bool main = mainFlag != 0;
  const bool right = rightFlag != 0;
  return main != right ? Side::Left : Side::Right;
}

SDeviceSettingPopupPanel::Side SDeviceSettingPopupPanel::CurrentMainSide(SDeviceHost* host) {
  if (host == nullptr) return Side::None;
  const std::vector<CString> ids = host->GetDeviceIDList();
  DeviceController* controller = host->GetDeviceController();
  if (ids.empty() || controller == nullptr) return Side::None;
  // Holding the shared pointer keeps the device alive while its info is read through a raw
  // pointer.
  const std::shared_ptr<Device> device = controller->FindDevice(ids.front());
  if (!device || device->GetInfo() == nullptr) return Side::None;
  const DeviceInfo* info = device->GetInfo();
  return MainSideOf(info->mainFlag, info->rightFlag);
}

int SDeviceSettingPopupPanel::Show() {
  const CString title = AfxGetStrRes(L"MNU_DeviceSetting");
  const int result =
      SPopupDialog::ShowPanel(this, title.GetString(), 0, nullptr, 1, SSize(kDesignWidth, kDesignHeight));
  StoreChoice(result, SDeviceHost::GetInstance());
  return result;
}

void SDeviceSettingPopupPanel::StoreChoice(int result, SDeviceHost* host) const {
  // Any result other than kConfirm leaves the host's earlier values untouched.
  if (result != kConfirm || host == nullptr) return;
  host->m_masterLeft = m_left.selected ? TRUE : FALSE;
  host->m_settingsFlag = m_right.selected ? TRUE : FALSE;
}

// The pointer stays owned by m_pictures; Side::None gives null.
SImage* SDeviceSettingPopupPanel::GetSidePicture(Side side) const {
  if (side == Side::Left) return m_pictures[kLeftChosen].get();
  if (side == Side::Right) return m_pictures[kRightChosen].get();
  return nullptr;
}

void SDeviceSettingPopupPanel::LoadPictures() {
  for (int i = 0; i < 8; ++i) {
    // Filled slots are kept, so pointers already handed to widgets stay valid if this runs again,
    // while empty slots are tried once more.
    if (!m_pictures[i]) m_pictures[i].reset(SImage::LoadFromFile(SImage::ResolvePath(kPictureFiles[i], 0)));
  }
}

void SDeviceSettingPopupPanel::CreateRadio(SCheckButton& button, const wchar_t* name, const wchar_t* key,
                                           double top) {
  button.type = SButton::kToggleStrip;
  button.SetText(AfxGetStrRes(key), 115, 0x000000);
  // The buttons receive raw pointers, so LoadPictures has to run first.
  button.SetImagesEx(m_pictures[kRadioNormal].get(), m_pictures[kRadioHover].get(), m_pictures[kRadioPressed].get(),
                     m_pictures[kSelected].get(), m_pictures[kSelected].get(), m_pictures[kSelected].get(),
                     m_pictures[kSelectedHover].get(), m_pictures[kSelectedPressed].get());
  button.owner = this;
  const SMargin margin(0, top, 16, -1);
  const SSize size(0, 18);
  button.Create(&m_infoPanel, name, &margin, &size, TRUE, 0, FALSE);
}

void SDeviceSettingPopupPanel::OnCreate() {
  LoadPictures();
  SImage* right = m_pictures[kRightChosen].get();
  // The right picture's size sets the box for both sides; without that picture the box is 0 by 0.
  const double pw = right != nullptr ? right->GetLogicalWidth() : 0;
  const double ph = right != nullptr ? right->GetHeight() / right->scale : 0;
  const SSize none(0, 0);

  const SMargin fill(0, 0, 0, 0);
  m_mainPanel.Create(this, L"MainView Panel", &fill, &none, TRUE);
  // The left margin is the picture's own 16, its width and a further 16: a picture 100 wide puts
  // the text at 132.
  const SMargin infoMargin(pw + 32, 28, 16, 34);
  m_infoPanel.Create(&m_mainPanel, L"InfoView Panel", &infoMargin, &none, TRUE);
  const SMargin pictureMargin(16, 28, -1, -1);
  const SSize pictureSize(pw, ph);
  m_picture.Create(&m_mainPanel, L"Device Setting", &pictureMargin, &pictureSize, TRUE);

  m_title.SetOwnFont(GetFont(119));
  m_title.textColor = 0x0F0F0F;
  m_title.formatFlags = 0x10;  // DT_WORDBREAK
  m_title.SetText(AfxGetStrRes(L"MSG_DeviceSettingTitle"));
  const SMargin titleMargin(0, 0, 0, -1);
  const SSize titleSize(0, 20);
  m_title.Create(&m_infoPanel, L"Title", &titleMargin, &titleSize, TRUE);

  m_description.SetOwnFont(GetFont(114));
  m_description.textColor = 0x4A4C4C;
  m_description.formatFlags = 0x10;
  m_description.SetText(AfxGetStrResFormat(L"MSG_DeviceSettingDescription1", 2, AfxGetNameRes(L"MNU_OlvoNuvik"),
                                           CString()));
  const SMargin descriptionMargin(0, 28, 0, -1);
  const SSize descriptionSize(0, 72);
  m_description.Create(&m_infoPanel, L"Description", &descriptionMargin, &descriptionSize, TRUE);

  // The description ends at 28 + 72 = 100, leaving 20 above the first radio button; the 18-high
  // rows are 30 apart.
  CreateRadio(m_left, L"Left", L"MNU_Left", 120);
  CreateRadio(m_right, L"Right", L"MNU_Right", 150);
  m_radioGroup.AddButton(&m_left);
  m_radioGroup.AddButton(&m_right);

  // With no earbud to ask, nothing is preselected (the confirm button then
  // stores "neither side", which the master setting never acts on).
  const Side side = CurrentMainSide(SDeviceHost::GetInstance());
  // ShowSide is skipped too, so no picture is assigned until a button is clicked.
  if (side == Side::None) return;
  m_radioGroup.SelectButton(side == Side::Left ? &m_left : &m_right);
  ShowSide(side);
}

void SDeviceSettingPopupPanel::ShowSide(Side side) {
  SImage* picture = GetSidePicture(side);
  if (picture != nullptr) picture->useCachedBitmap = 0;
  m_picture.image = picture;
  m_picture.Invalidate();
}

void SDeviceSettingPopupPanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
}

// The buttons are told apart by address, and clicks from other buttons are ignored.
void SDeviceSettingPopupPanel::Button_Clicked(SButton* button) {
  if (button == &m_left) {
    ShowSide(Side::Left);
  } else if (button == &m_right) {
    ShowSide(Side::Right);
  }
}
