/*
 * Draws the window's title bar, with its logo and title text, and runs the minimise, menu and
 * close buttons on it. Create builds the window menu before the bar's own window, and OnCreate
 * then loads the pictures and places the buttons. Presses go to the delegate handed to
 * SetButtonDelegate. When the window or the application changes activation, CloseMenu takes down
 * an open menu and clears the pressed menu button. The bar owns its pictures and menus until it is
 * destroyed.
 */
#include "app/SMainTitleBar.h"

#include <cmath>

#include "app/SMenuHost.h"
#include "app/SWindowMainFrame.h"
#include "framework/SDC.h"
#include "framework/SGUIApp.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SWindowRegistry.h"
#include "virelle/StrRes.h"

namespace {

// The caller owns the picture and must delete it.
SImage* LoadPicture(const wchar_t* path) { return SImage::LoadFromFile(SImage::ResolvePath(path, 0)); }

// The vectors hold plain owning pointers, so clearing them without the deletes would leak;
// clearing afterwards leaves no dangling entries.
void ReleasePictures(std::vector<SImage*>& pictures) {
  for (SImage* p : pictures) delete p;
  pictures.clear();
}

// Edges count as inside.
bool Holds(const SRect& r, const SPoint& p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

SMainTitleBar::SMainTitleBar() = default;

SMainTitleBar::~SMainTitleBar() {
  m_menus.clear();
  delete m_logo;
  m_logo = nullptr;
  // The buttons keep pointers to the pictures until they are gone.
  m_closeButton.SetImage(0, nullptr, nullptr, nullptr, nullptr);
  m_minButton.SetImage(0, nullptr, nullptr, nullptr, nullptr);
  ReleasePictures(m_closePictures);
  ReleasePictures(m_minPictures);
  ReleasePictures(m_menuSelPictures);
}

void SMainTitleBar::BuildWindowMenu() {
  auto menu = std::make_unique<SMenu>(L"WindowMenu");
  struct Row {
    UINT id;
    const wchar_t* key;
    UINT state;
  };
  const Row rows[] = {
      {kDeviceSettingsCommand, L"MNU_DeviceSetting", MF_DISABLED},
      {kAboutCommand, L"MNU_AboutPCSoftware", 0},
      {kBalanceCommand, L"MNU_BalanceearbudData", MF_DISABLED},
  };
  // A separator follows each row, the last one included, so three rows make six items.
  for (const Row& row : rows) {
    _SMenuItemInfo item;
    SMenu::AddItem(&item, row.id, AfxGetStrRes(row.key));
    // Or-ed in, so that flags set by AddItem survive.
    item.flags |= row.state;
    menu->items.push_back(item);
    _SMenuItemInfo separator;
    SMenu::AddSeparator(&separator);
    menu->items.push_back(separator);
  }
  m_menus.push_back(std::move(menu));
}

BOOL SMainTitleBar::Create(SWindowBase* parent, const SMargin* margin) {
  // A second Create keeps the menu already built, so pointers from GetWindowMenu stay valid.
  if (m_menus.empty()) BuildWindowMenu();
  const SSize size(0, m_barHeight);
  return SWindowBase::Create(parent, L"MainTitleBar", margin, &size, TRUE);
}

void SMainTitleBar::OnCreate() {
  if (m_logo == nullptr) m_logo = LoadPicture(L"\\res\\window_logo.png");
  // This one list answers for all three sets, as they are loaded together. Each is filled in the
  // order normal, over, click, which the SetImage calls below index as 0, 1, 2.
  if (m_minPictures.empty()) {
    for (const wchar_t* p : {L"\\res\\Window\\window_minimum_nor.png", L"\\res\\Window\\window_minimum_over.png",
                             L"\\res\\Window\\window_minimum_click.png"}) {
      m_minPictures.push_back(LoadPicture(p));
    }
    for (const wchar_t* p : {L"\\res\\Window\\window_close_nor.png", L"\\res\\Window\\window_close_over.png",
                             L"\\res\\Window\\window_close_click.png"}) {
      m_closePictures.push_back(LoadPicture(p));
    }
    for (const wchar_t* p : {L"\\res\\Window\\window_menu_sel_nor.png", L"\\res\\Window\\window_menu_sel_over.png",
                             L"\\res\\Window\\window_menu_sel_click.png"}) {
      m_menuSelPictures.push_back(LoadPicture(p));
    }
  }

  const SSize buttonSize(22, 22);
  // The third margin value is the distance from the right edge: close spans 6 to 28, minimise 33
  // to 55, and the menu button begins at 64. Changing one size or margin means checking its
  // neighbours.
  const SMargin minMargin(-1, 11, 33, -1);
  m_minButton.Create(this, L"MinButton", &minMargin, &buttonSize);
  m_minButton.SetImage(0, m_minPictures[0], m_minPictures[1], m_minPictures[2], nullptr);
  m_minButton.redrawOnHover = TRUE;

  m_menuButton.style = 10;
  m_menuButton.autoWidth = TRUE;
  m_menuButton.SetText(AfxGetStrRes(L"MNU_Tovanta_More"), 113, 0x2197E0, 0x1F8FD5, 0x1F8FD5, 0x000000, 0);
  const SSize menuSize(60, 20);
  const SMargin menuMargin(-1, 12, 64, 6);
  m_menuButton.Create(L"MenuButton_", this, &menuMargin, &menuSize);
  m_menuButton.redrawOnHover = TRUE;
  m_menuButton.type = SButton::kToggle;
  m_menuButton.doubleClickActsAsPress = TRUE;
  m_menuButtons.push_back(&m_menuButton);
  m_menuButtonGroup.AddButton(&m_menuButton);

  const SMargin closeMargin(-1, 11, 6, -1);
  m_closeButton.Create(this, L"CloseButton", &closeMargin, &buttonSize);
  m_closeButton.SetImage(0, m_closePictures[0], m_closePictures[1], m_closePictures[2], nullptr);
  m_closeButton.redrawOnHover = TRUE;
}

// The menu button is set by name as well, because it joins the list only in OnCreate; a delegate
// given earlier still reaches it.
void SMainTitleBar::SetButtonDelegate(IButtonDelegate* delegate) {
  m_closeButton.owner = delegate;
  m_menuButton.owner = delegate;
  m_minButton.owner = delegate;
  for (SButton* b : m_menuButtons) b->owner = delegate;
}

// The menu stays owned by the bar; null until Create has built it.
SMenu* SMainTitleBar::GetWindowMenu() {
  for (auto& menu : m_menus) {
    if (menu->name == L"WindowMenu") return menu.get();
  }
  return nullptr;
}

// OnDraw computes the same sum, so change both together. The logo is drawn at x = 11, which leaves
// a gap of 9: a logo 100 wide ends at 111 and the title starts at 120.
double SMainTitleBar::TitleLeft() const {
  // A logo that is missing or unreadable counts as 0 wide.
  const double logoWidth = m_logo != nullptr ? m_logo->GetLogicalWidth() : 0.0;
  return logoWidth + 20;
}

void SMainTitleBar::OnDraw(SDC* dc) {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, m_fillColor, 0);
  const double rh = r.Height();
  double logoWidth = 0;
  if (m_logo != nullptr && m_logo->GetWidth() > 0) {
    logoWidth = m_logo->GetLogicalWidth();
    // The absolute value keeps the offset from going negative when the logo is taller than the
    // bar.
    const double y = std::fabs(rh - m_logo->GetLogicalHeight()) * 0.5;
    dc->DrawImage(nullptr, m_logo, SPoint(11, y), 0, 0);
  }
  const CString title = AfxGetStrRes(L"MNU_PCToolName");
  if (title.IsEmpty()) return;
  // A box far larger than the bar, so the bar's size does not limit the measured height used for
  // centring.
  const SRect box(0, 0, 1000, 1000);
  const SRect measured = SDC::MeasureText(kTitleFont, title, &box, DT_VCENTER, FALSE);
  const double left = logoWidth + 20;
  const double top = std::fabs(rh - measured.Height()) * 0.5;
  const SRect textRect(left, top, 500, 22);
  dc->DrawTextInRect(kTitleFont, title, &textRect, DT_VCENTER, kTitleColor, 1, 0, FALSE);
}

// Cursor and button rectangles are both in screen coordinates. The host is marked closed only when
// the pointer is off the menu buttons, but the selection is cleared either way.
void SMainTitleBar::ResetMenuButtons() {
  const SPoint cursor = SHost::GetCursorPos();
  bool over = false;
  for (SButton* b : m_menuButtons) {
    SRect r;
    b->GetRect(r, kSpaceScreen, TRUE);
    if (Holds(r, cursor)) over = true;
  }
  if (!over && m_menuHost != nullptr) m_menuHost->MarkClosed();
  m_menuButtonGroup.ClearSelection();
}

void SMainTitleBar::CloseMenu() {
  SGUIApp* app = SGUIApp::GetInstance();
  auto* main = app != nullptr ? dynamic_cast<SWindowMainFrame*>(app->GetMainWnd()) : nullptr;
  // A busy host keeps its menu here, and the buttons then keep their state too.
  if (main != nullptr && IsWindow(main->GetSafeHwnd()) && main->GetMenuHost().busy == 0) {
    main->GetMenuHost().CloseMenuFrame();
    ResetMenuButtons();
  }
  if (m_menuHost != nullptr && m_menuHost->GetMenuFrame() != nullptr) m_menuHost->CloseMenuFrame();
}

void SMainTitleBar::OnDeactivateApp() { CloseMenu(); }

void SMainTitleBar::OnActivate(HWND other) {
  (void)other;
  // The window keeps its focus as it is: asking for it again here would
  // answer every activation with another one.
  CloseMenu();
}
