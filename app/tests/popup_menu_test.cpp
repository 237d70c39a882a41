// The title bar's window menu and the popup menu frames on the fake host,
// over a work area the tests choose.
#include <functional>
#include <string>
#include <tuple>

#include "LanguageScaleParams.h"
#include "AppTestSupport.h"
#include "framework/SDC.h"
#include "framework/STextFormat.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/SDialogFrame.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/EnvironVar.h"

namespace apptest {
namespace {

struct Row {
  const wchar_t* text;  // null: a separator
  UINT id;              // 0 with a text: a sub-menu entry of `sub`
  UINT flags = 0;
  std::vector<Row> sub = {};
};

HMENU BuildPopup(const std::vector<Row>& rows) {
  HMENU popup = CreatePopupMenu();
  for (const Row& r : rows) {
    if (r.text == nullptr) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    } else if (r.id == 0) {
      AppendMenuW(popup, MF_POPUP | r.flags, reinterpret_cast<uintptr_t>(BuildPopup(r.sub)), r.text);
    } else {
      AppendMenuW(popup, MF_STRING | r.flags, r.id, r.text);
    }
  }
  return popup;
}

// A model whose menu holds one pop-up with the rows, as SMenu::Build makes.
std::unique_ptr<SMenu> Model(const std::vector<Row>& rows) {
  auto menu = std::make_unique<SMenu>(L"Test");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<uintptr_t>(BuildPopup(rows)), L"SMenu");
  menu->Attach(bar);
  return menu;
}

class PopupMenuTest : public AppTest {
 protected:
  SMenuHost& Host() { return Main().GetMenuHost(); }
  SMenuFrame* Frame() { return Host().GetMenuFrame(); }
  SRect FrameRect(SMenuFrame* frame) { return WindowOf(*frame)->GetWindowRect(); }

  // A context menu of the model at the cursor.
  SMenuFrame* OpenContext(SMenu& model, const SPoint& cursor) {
    host.SetCursorPos(cursor);
    Host().model = &model;
    Host().subMenuPosition = 0;
    EXPECT_TRUE(Host().TrackMenu(SMenuHost::kContextMenu, nullptr, &Main()));
    SettleZoom();
    return Frame();
  }
  // The pointer moves onto row i of the frame.
  void Hover(SMenuFrame* frame, int i) {
    SRect r;
    frame->GetRow(i).GetRect(r, kSpaceWindow, TRUE);
    host.PostMouse(frame->GetSafeHwnd(), WM_MOUSEMOVE, static_cast<int>(r.left + r.Width() / 2),
                   static_cast<int>(r.top + r.Height() / 2));
    Pump();
  }
  // A press and release in the menu frame's client pixels (possibly outside
  // it, where the pointer grab sends them).
  void ClickFrameAt(SMenuFrame* frame, int x, int y, int releaseX, int releaseY) {
    const HWND hwnd = frame->GetSafeHwnd();
    host.PostMouse(hwnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    host.PostMouse(hwnd, WM_LBUTTONUP, releaseX, releaseY);
    Pump();
  }
  void ClickRow(SMenuFrame* frame, int i) {
    SRect r;
    frame->GetRow(i).GetRect(r, kSpaceWindow, TRUE);
    const int x = static_cast<int>(r.left + r.Width() / 2);
    const int y = static_cast<int>(r.top + r.Height() / 2);
    ClickFrameAt(frame, x, y, x, y);
  }
  // A click where the screen point is, arriving at the open menu frame.
  void ClickOutsideMenuAt(const SPoint& screen) {
    SMenuFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    const SPoint origin = WindowOf(*frame)->ClientToScreen(SPoint(0, 0));
    const int x = static_cast<int>(screen.x - origin.x);
    const int y = static_cast<int>(screen.y - origin.y);
    ClickFrameAt(frame, x, y, x, y);
  }
  SPoint CentreOnScreen(SWindowBase& widget) {
    SRect r;
    widget.GetRect(r, kSpaceScreen, TRUE);
    return SPoint(static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
  }
  void ClickMore() {
    ClickWidget(Main().GetTitleBar().GetMenuButton());
    SettleZoom();
  }
  // The dialog a row opens runs modally: closed as soon as its loop turns.
  // `shown` says whether one showed.
  void CloseTheDialogOnceShown(bool& shown) {
    shown = false;
    m_closeDialog = [this, &shown] {
      shown = !SPopupRegistry::GetInstance()->GetEntries().empty();
      if (shown) {
        SPopupRegistry::GetInstance()->CloseAll(FALSE);
      } else {
        host.Script(m_closeDialog);
      }
    };
    host.Script(m_closeDialog);
  }
  std::function<void()> m_closeDialog;
  // The desktop gives the keyboard to the program's window once it shows.
  void GiveTheKeyboardToTheMainWindow() {
    WindowOf(Main())->SetFocus();
    ASSERT_EQ(host.FocusedWindow(), Main().GetSafeHwnd());
  }
  // The main window's dimming under a dialog fades out on its timer (the
  // fake host fires timers only when told); input waits for its end.
  void EndDimming() {
    for (int step = 0; step < 100 && WindowOf(Main())->FireTimer(SWindowMainFrame::kFadeOutTimer); ++step) Pump();
  }
  // The menu's zoom keeps input out while it runs: let it end.
  void SettleZoom() {
    Pump();
    host.AdvanceClock(SMenuFrame::kZoomMs + 40);
    Pump();
  }
};

TEST_F(PopupMenuTest, WindowMenuShowsThreeRowsWithSeparatorsAndTwoGreyed) {
  StartApp();
  ClickMore();
  SMenuFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(WindowOf(*frame)->IsVisible());
  EXPECT_TRUE(WindowOf(*frame)->Params().toolWindow) << "a menu frame is never activated";
  EXPECT_TRUE(WindowOf(*frame)->HasCapture()) << "the open menu holds the pointer grab";
  struct Expected {
    int kind;
    const wchar_t* label;
    bool enabled;
  };
  const Expected rows[] = {{SMenuItem::kCommand, L"Device settings", false}, {SMenuItem::kSeparator, L"", false},
                           {SMenuItem::kCommand, L"About PC software", true},  {SMenuItem::kSeparator, L"", false},
                           {SMenuItem::kCommand, L"Balance earbud data", false}, {SMenuItem::kSeparator, L"", false}};
  ASSERT_EQ(frame->GetRowCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(frame->GetRow(i).GetKind(), rows[i].kind) << i;
    EXPECT_EQ(frame->GetRow(i).GetLabel(), rows[i].label) << i;
    if (rows[i].kind == SMenuItem::kCommand) {
      EXPECT_EQ(frame->GetRow(i).IsEnabled() != FALSE, rows[i].enabled) << i;
    }
  }
  EXPECT_EQ(frame->GetContentHeight(), 3 * 30 + 3 * 1);
  // The drop-down's outer edge lines up with the button's, 2 pixels below it.
  SRect button;
  Main().GetTitleBar().GetMenuButton().GetRect(button, kSpaceScreen, TRUE);
  const SRect placed = FrameRect(frame);
  EXPECT_EQ(placed.right, static_cast<int>(button.right));
  EXPECT_EQ(placed.top, static_cast<int>(button.bottom) + 2);
  EXPECT_EQ(Host().openMarker, 0);
  EXPECT_FALSE(Main().GetTitleBar().GetMenuButton().selected) << "the button is unselected once the menu is up";
}

// The window menu in the languages with the tallest scripts, at both
// display scales: the window is the rows' size in pixels, every row lies
// inside it and holds its text.
class WindowMenuScaleTest : public PopupMenuTest,
                            public ::testing::WithParamInterface<screentest::LanguageAndScale> {};

TEST_P(WindowMenuScaleTest, WindowIsSizedForTheScaleAndHoldsEveryRow) {
  const auto [language, s] = GetParam();
  EnvironVar::SetLanguage(language);
  SetUIScale(s);
  host.SetWorkArea(SRect(0, 0, 2560, 1600));  // the window fits at scale 2
  StartApp();
  ClickMore();
  SMenuFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  const SRect placed = FrameRect(frame);
  EXPECT_EQ(static_cast<int>(placed.Height()), static_cast<int>((frame->GetContentHeight() + 5) * s));
  EXPECT_EQ(static_cast<int>(placed.Width()), static_cast<int>((frame->GetContentWidth() + 4) * s));
  SRect button;
  Main().GetTitleBar().GetMenuButton().GetRect(button, kSpaceScreen, TRUE);
  EXPECT_EQ(static_cast<int>(placed.top), static_cast<int>(button.bottom + 2 * s));
  for (int i = 0; i < frame->GetRowCount(); ++i) {
    SMenuItem& row = frame->GetRow(i);
    SRect r;
    row.GetRect(r, kSpaceWindow, TRUE);
    EXPECT_LE(r.bottom, placed.Height()) << "row " << i;
    EXPECT_LE(r.right, placed.Width()) << "row " << i;
    if (row.GetKind() != SMenuItem::kCommand) continue;
    const SRect wide(0, 0, 4000, 100);
    const SRect text = SDC::MeasureText(SMenuItem::kFont, row.GetLabel(), &wide, DT_SINGLELINE, FALSE);
    EXPECT_LE(text.Height(), row.GetRowHeight()) << "row " << i;
    EXPECT_LE(text.Width(), r.Width() / s - 19) << "row " << i << " is cut";
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, WindowMenuScaleTest, screentest::LanguagesAndScales(), screentest::NameOf);

TEST_F(PopupMenuTest, MoreOpensClosesAndOpensAgain) {
  StartApp();
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  const HWND first = Frame()->GetSafeHwnd();
  // Clicking "More" while the menu is open: the grab brings the press to the
  // menu, which closes, and the click on the button then opens nothing.
  ClickOutsideMenuAt(CentreOnScreen(Main().GetTitleBar().GetMenuButton()));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_EQ(Host().openMarker, -1);
  EXPECT_FALSE(Main().GetTitleBar().GetMenuButton().selected);
  ClickMore();
  EXPECT_NE(Frame(), nullptr) << "the third click opens it again";
}

TEST_F(PopupMenuTest, AClickElsewhereOrLeavingTheApplicationClosesTheMenu) {
  enum class Away { ContentArea, Desktop, OtherApplication };
  struct Case {
    const char* name;
    Away away;
  };
  const Case cases[] = {
      {"a click on the content area", Away::ContentArea},
      {"a click on the desktop", Away::Desktop},
      {"another application becomes active", Away::OtherApplication},
  };
  StartApp();
  for (const Case& c : cases) {
    ClickMore();
    ASSERT_NE(Frame(), nullptr) << c.name;
    switch (c.away) {
      case Away::ContentArea:
        ClickOutsideMenuAt(CentreOnScreen(Main().GetContentArea()));
        break;
      case Away::Desktop:
        ClickOutsideMenuAt(SPoint(20, 1000));
        break;
      case Away::OtherApplication:
        host.SetCursorPos(SPoint(20, 1000));  // the pointer went to the other program
        SendMessage(Main().GetSafeHwnd(), WM_ACTIVATEAPP, FALSE, 0);
        Pump();
        break;
    }
    EXPECT_EQ(Frame(), nullptr) << c.name;
    EXPECT_EQ(Host().openMarker, -1) << c.name;
    EXPECT_EQ(Host().reopen, 1) << c.name << ": the next click on the button opens it";
  }
}

TEST_F(PopupMenuTest, RowsChooseOnlyWhenEnabledAndReleasedInside) {
  StartApp();
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  // Greyed rows and separators get no hover colour.
  struct HoverCase {
    int row;
    COLORREF colour;
  };
  for (const HoverCase h : {HoverCase{0, 0xFFFFFF}, HoverCase{1, 0xFFFFFF}, HoverCase{2, SMenuItem::kHoverColor},
                            HoverCase{4, 0xFFFFFF}}) {
    Hover(Frame(), h.row);
    EXPECT_EQ(Frame()->GetRow(h.row).BackgroundColor(), h.colour) << "row " << h.row;
  }
  ClickRow(Frame(), 0);  // Device settings, greyed
  ClickRow(Frame(), 4);  // Balance earbud data, greyed
  EXPECT_TRUE(Main().GetExecutedCommands().empty());
  ASSERT_NE(Frame(), nullptr) << "a greyed row leaves the menu open";
  EXPECT_TRUE(WindowOf(*Frame())->HasCapture()) << "the grab is taken again after a row's press";
  // Pressed on About and released on the next row: nothing.
  SRect about;
  Frame()->GetRow(2).GetRect(about, kSpaceWindow, TRUE);
  const int x = static_cast<int>(about.left + 20);
  ClickFrameAt(Frame(), x, static_cast<int>(about.top + 10), x, static_cast<int>(about.bottom + 8));
  EXPECT_TRUE(Main().GetExecutedCommands().empty());
  bool aboutShown = false;
  CloseTheDialogOnceShown(aboutShown);
  ClickRow(Frame(), 2);
  EXPECT_TRUE(aboutShown);
  EXPECT_EQ(Main().GetExecutedCommands(), (std::vector<UINT>{SMainTitleBar::kAboutCommand}));
  EXPECT_EQ(Frame(), nullptr) << "the command closes the menu first";
}

// The dialogs the menu opens close on Escape typed by the user: the key
// goes to the window that has the keyboard, which the menu's command had
// just given to the main window.
struct MenuDialog {
  const char* name;
  int row;
  UINT command;
};

class MenuDialogEscapeTest : public PopupMenuTest, public ::testing::WithParamInterface<MenuDialog> {};

TEST_P(MenuDialogEscapeTest, EscapeTypedInTheDialogClosesIt) {
  const MenuDialog& c = GetParam();
  StartApp();
  Main().GetTitleBar().GetWindowMenu()->SetItemState(SMainTitleBar::kDeviceSettingsCommand, 0);
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  // Each turn of the dialog's loop moves the clock on; once the dialog is
  // fully open, Escape is typed once. Far past the zoom-out, a dialog still
  // open is closed so that the test ends.
  bool typed = false;
  bool forced = false;
  bool opened = false;
  HWND keyboard = nullptr;
  int turns = 0;
  std::function<void()> turn = [&] {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    auto* dialog = entries.empty() ? nullptr : dynamic_cast<SDialogFrame*>(entries.back().dialog);
    if (dialog == nullptr && opened) return;  // closed: the loop has ended
    opened = opened || dialog != nullptr;
    if (++turns > 300) {
      forced = true;
      SPopupRegistry::GetInstance()->CloseAll(FALSE);
      return;
    }
    if (!typed && dialog != nullptr && dialog->GetFramePanel().GetState() == SFramePanel::kOpenOrClosing) {
      keyboard = host.FocusedWindow();
      typed = host.Type(VK_ESCAPE) != FALSE;
    }
    host.AdvanceClock(10);
    host.Script(turn);
  };
  host.Script(turn);
  ClickRow(Frame(), c.row);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(typed) << "a window had the keyboard";
  EXPECT_NE(keyboard, Main().GetSafeHwnd()) << "the keyboard stayed with the dimmed main window";
  EXPECT_FALSE(forced) << "Escape did not close the dialog";
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
  EXPECT_EQ(Main().GetExecutedCommands(), std::vector<UINT>{c.command});
  EXPECT_EQ(host.FocusedWindow(), Main().GetSafeHwnd()) << "the main window has the keyboard back";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, MenuDialogEscapeTest,
                         ::testing::Values(MenuDialog{"DeviceSettings", 0, SMainTitleBar::kDeviceSettingsCommand},
                                           MenuDialog{"About", 2, SMainTitleBar::kAboutCommand}),
                         [](const ::testing::TestParamInfo<MenuDialog>& info) { return std::string(info.param.name); });

// Every way a user ends the window menu, in one sitting, each followed by
// a click on "More": that click opens the menu again at once. The pointer
// stays on "More" while Escape is typed.
TEST_F(PopupMenuTest, AfterEveryWayTheMenuEndsTheNextClickOnMoreOpensIt) {
  enum class End { ChooseByClick, Escape, ClickOnContent, ClickOnDesktop, ClickOnMore };
  struct Case {
    const char* name;
    End end;
  };
  const Case cases[] = {
      {"a row chosen by a click (its dialog then closed)", End::ChooseByClick},
      {"a click on the content area", End::ClickOnContent},
      {"Escape", End::Escape},
      {"a row chosen by a click again", End::ChooseByClick},
      {"a click on the desktop", End::ClickOnDesktop},
      {"Escape again", End::Escape},
      {"a click on \"More\" itself, then one more", End::ClickOnMore},
      {"a row chosen by a click once more", End::ChooseByClick},
  };
  StartApp();
  GiveTheKeyboardToTheMainWindow();
  for (const Case& c : cases) {
    ClickMore();
    ASSERT_NE(Frame(), nullptr) << "before " << c.name;
    switch (c.end) {
      case End::ChooseByClick: {
        bool shown = false;
        CloseTheDialogOnceShown(shown);
        ClickRow(Frame(), 2);  // About
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(Main().GetExecutedCommands().back(), SMainTitleBar::kAboutCommand) << c.name;
        EndDimming();
        break;
      }
      case End::Escape:
        ASSERT_TRUE(host.Type(VK_ESCAPE)) << "the main window has the keyboard";
        Pump();
        break;
      case End::ClickOnContent:
        ClickOutsideMenuAt(CentreOnScreen(Main().GetContentArea()));
        break;
      case End::ClickOnDesktop:
        ClickOutsideMenuAt(SPoint(20, 1000));
        break;
      case End::ClickOnMore:
        // The click closes the menu; the next one is the click after it.
        ClickOutsideMenuAt(CentreOnScreen(Main().GetTitleBar().GetMenuButton()));
        SettleZoom();
        break;
    }
    EXPECT_EQ(Frame(), nullptr) << c.name;
    ClickMore();
    EXPECT_NE(Frame(), nullptr) << "after " << c.name << ", the next click on \"More\" opens the menu";
    if (Frame() != nullptr) ClickOutsideMenuAt(SPoint(20, 1000));
  }
}

// Only Escape belongs to the open menu: other keys typed meanwhile stay
// the main window's, and no row is chosen by them.
TEST_F(PopupMenuTest, OnlyEscapeTypedWhileTheMenuIsOpenClosesIt) {
  StartApp();
  GiveTheKeyboardToTheMainWindow();
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  for (UINT key : {VK_DOWN, VK_UP, VK_RETURN, VK_SPACE}) {
    host.Type(key);
    Pump();
    ASSERT_NE(Frame(), nullptr) << "after key " << key;
  }
  EXPECT_TRUE(Main().GetExecutedCommands().empty()) << "no row is chosen by keys";
  host.Type(VK_ESCAPE);
  Pump();
  EXPECT_EQ(Frame(), nullptr);
  EXPECT_FALSE(Main().GetTitleBar().GetMenuButton().selected);
}

TEST_F(PopupMenuTest, AStateChangeShowsAtTheNextShowing) {
  StartApp();
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  Main().GetTitleBar().GetWindowMenu()->SetItemState(SMainTitleBar::kDeviceSettingsCommand, 0);
  EXPECT_FALSE(Frame()->GetRow(0).IsEnabled()) << "the open menu keeps what it showed";
  ClickOutsideMenuAt(SPoint(20, 1000));
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(Frame()->GetRow(0).IsEnabled());
}

TEST_F(PopupMenuTest, FrameSizeFollowsTheRows) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    int rowCount;
    int width;   // of the window; -1: not checked
    int height;  // of the window
  };
  std::vector<Row> many;
  for (UINT i = 0; i < 35; ++i) many.push_back({L"Item", 700 + i});
  const Case cases[] = {
      {"over 30 items", many, 30, -1, 30 * 30 + 5},
      {"an empty menu", {}, 0, 54, 5},
      {"a separator between rows", {{L"A", 701}, {nullptr, 0}, {L"B", 702}}, 3, -1, 61 + 5},
  };
  StartApp();
  host.SetWorkArea(SRect(0, 0, 1920, 1080));
  for (const Case& c : cases) {
    auto model = Model(c.rows);
    SMenuFrame* frame = OpenContext(*model, SPoint(100, 50));
    ASSERT_NE(frame, nullptr) << c.name;
    EXPECT_EQ(frame->GetRowCount(), c.rowCount) << c.name;
    const SRect r = FrameRect(frame);
    if (c.width >= 0) {
      EXPECT_EQ(static_cast<int>(r.Width()), c.width) << c.name;
    }
    EXPECT_EQ(static_cast<int>(r.Height()), c.height) << c.name;
    EXPECT_EQ(static_cast<int>(r.Width()), frame->GetContentWidth() + 4) << c.name;
    Host().CloseMenuFrame();
    Pump();
  }
}

TEST_F(PopupMenuTest, AnEmptySubMenuIs54By5) {
  StartApp();
  auto model = Model({{L"More", 0, 0, {}}});
  SMenuFrame* frame = OpenContext(*model, SPoint(100, 50));
  ASSERT_NE(frame, nullptr);
  Hover(frame, 0);
  SMenuFrame* sub = frame->GetOpenSubMenu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetRowCount(), 0);
  EXPECT_EQ(static_cast<int>(FrameRect(sub).Width()), 54);
  EXPECT_EQ(static_cast<int>(FrameRect(sub).Height()), 5);
  EXPECT_TRUE(frame->GetRow(0).IsSubMenuOpen());
  EXPECT_EQ(frame->GetRow(0).BackgroundColor(), SMenuItem::kHoverColor) << "its row stays marked";
}

TEST_F(PopupMenuTest, ContextMenusStayInsideTheWorkArea) {
  struct Case {
    const char* name;
    SPoint cursor;
    bool flipsLeft;
    bool opensUp;
  };
  const Case cases[] = {
      {"room everywhere", SPoint(300, 200), false, false},
      {"near the right edge", SPoint(1090, 200), true, false},
      {"near the bottom", SPoint(300, 690), false, true},
      {"in the bottom-right corner", SPoint(1095, 695), true, true},
  };
  StartApp();
  const SRect work(100, 50, 1000, 650);  // left 100, top 50, right 1100, bottom 700
  host.SetWorkArea(work);
  auto model = Model({{L"First", 701}, {L"Second", 702}, {L"Third", 703}});
  for (const Case& c : cases) {
    SMenuFrame* frame = OpenContext(*model, c.cursor);
    ASSERT_NE(frame, nullptr) << c.name;
    const SRect r = FrameRect(frame);
    const int W = frame->GetContentWidth();
    const int H = frame->GetContentHeight();
    EXPECT_EQ(static_cast<int>(r.left), c.flipsLeft ? static_cast<int>(work.right) - W : static_cast<int>(c.cursor.x))
        << c.name;
    EXPECT_EQ(static_cast<int>(r.top), c.opensUp ? static_cast<int>(c.cursor.y) - H : static_cast<int>(c.cursor.y))
        << c.name;
    Host().CloseMenuFrame();
    Pump();
  }
}

TEST_F(PopupMenuTest, ADropDownWithoutRoomBelowOpensAboveItsButton) {
  StartApp();
  SRect button;
  Main().GetTitleBar().GetMenuButton().GetRect(button, kSpaceScreen, TRUE);
  host.SetWorkArea(SRect(0, 0, 1920, button.bottom + 40));
  ClickMore();
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(static_cast<int>(FrameRect(Frame()).top), static_cast<int>(button.top) - Frame()->GetContentHeight());
}

TEST_F(PopupMenuTest, SubMenusOpenBesideTheirRowAndFlipAtTheEdge) {
  struct Case {
    const char* name;
    SPoint cursor;
    bool flips;
  };
  const Case cases[] = {{"room on the right", SPoint(200, 100), false}, {"at the right edge", SPoint(1600, 100), true}};
  StartApp();
  host.SetWorkArea(SRect(0, 0, 1700, 1000));
  auto model = Model({{L"Plain", 701}, {L"Nested", 0, 0, {{L"Inner one", 801}, {L"Inner two", 802}}}});
  for (const Case& c : cases) {
    SMenuFrame* frame = OpenContext(*model, c.cursor);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetRow(1).GetRightText(), L" \u25B6");
    Hover(frame, 1);
    SettleZoom();
    SMenuFrame* sub = frame->GetOpenSubMenu();
    ASSERT_NE(sub, nullptr) << c.name;
    SRect row;
    frame->GetRow(1).GetRect(row, kSpaceScreen, TRUE);
    const SRect r = FrameRect(sub);
    EXPECT_EQ(static_cast<int>(r.left), c.flips ? static_cast<int>(row.left) - sub->GetContentWidth()
                                                 : static_cast<int>(row.right))
        << c.name;
    EXPECT_EQ(static_cast<int>(r.top), static_cast<int>(row.top) - 1) << c.name;
    // Moving back onto a plain row closes it.
    Hover(frame, 0);
    EXPECT_EQ(frame->GetOpenSubMenu(), nullptr) << c.name;
    Host().CloseMenuFrame();
    Pump();
  }
}

TEST_F(PopupMenuTest, ATabSplitsARowIntoLabelAndRightText) {
  StartApp();
  auto model = Model({{L"  Open\tCtrl+O  ", 701}, {L"Close\t\tAlt\t+F4", 702}});
  SMenuFrame* frame = OpenContext(*model, SPoint(100, 100));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetRow(0).GetLabel(), L"Open");
  EXPECT_EQ(frame->GetRow(0).GetRightText(), L"Ctrl+O");
  EXPECT_EQ(frame->GetRow(1).GetLabel(), L"Close");
  EXPECT_EQ(frame->GetRow(1).GetRightText(), L"Alt+F4");
  EXPECT_GT(frame->GetContentWidth(),
            SMenuItem::kTextLeft + frame->GetRow(0).GetLabelWidth() + frame->GetRow(1).GetRightTextWidth() - 1);
}

TEST_F(PopupMenuTest, TrackMenuWithoutAModelOrWithABadPositionShowsNothing) {
  struct Case {
    const char* name;
    bool model;
    int position;
  };
  const Case cases[] = {{"no model", false, 0}, {"negative position", true, -1}, {"position past the end", true, 1}};
  StartApp();
  auto model = Model({{L"A", 701}});
  for (const Case& c : cases) {
    Host().model = c.model ? model.get() : nullptr;
    Host().subMenuPosition = c.position;
    Host().openMarker = 0;
    Host().reopen = 1;
    EXPECT_FALSE(Host().TrackMenu(SMenuHost::kDropDown, nullptr, &Main())) << c.name;
    EXPECT_EQ(Frame(), nullptr) << c.name;
    EXPECT_EQ(Host().openMarker, -1) << c.name;
    EXPECT_EQ(Host().reopen, 0) << c.name;
    EXPECT_FALSE(Host().TrackMenu(SMenuHost::kContextMenu, nullptr, &Main())) << c.name;
    EXPECT_EQ(Frame(), nullptr) << c.name;
  }
}

TEST_F(PopupMenuTest, AMissingLogoLeavesTheTitleWhereA0WideLogoWouldPutIt) {
  olvotest::TempFolder empty;
  SImage::SetProgramFolder(CString::FromUtf8(empty.Path()));
  StartApp();
  EXPECT_EQ(Main().GetTitleBar().GetLogo(), nullptr);
  EXPECT_EQ(Main().GetTitleBar().TitleLeft(), 20);
  Main().GetMainPanelWidget().Redraw();  // draws without the pictures
  SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
}

TEST_F(PopupMenuTest, RightToLeftMirrorsTheButtonsAndOpensSubMenusToTheLeft) {
  sandbox.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language", olvo::RegValue::Text(L"ar-AE"));
  StartApp();
  SRect bar;
  SRect close;
  Main().GetTitleBar().GetRect(bar, kSpaceScreen, TRUE);
  Main().GetTitleBar().GetCloseButton().GetRect(close, kSpaceScreen, TRUE);
  EXPECT_LT(close.right, bar.left + bar.Width() / 2) << "the buttons sit at the left end";
  auto model = Model({{L"Nested", 0, 0, {{L"Inner", 801}}}});
  SMenuFrame* frame = OpenContext(*model, SPoint(800, 300));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetRow(0).GetRightText(), L" \u25C0");
  Hover(frame, 0);
  SMenuFrame* sub = frame->GetOpenSubMenu();
  ASSERT_NE(sub, nullptr);
  SRect row;
  frame->GetRow(0).GetRect(row, kSpaceScreen, TRUE);
  EXPECT_LT(FrameRect(sub).left, row.left) << "the sub-menu opens on the left of its row";
}

}  // namespace
}  // namespace apptest
