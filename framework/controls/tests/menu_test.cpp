/*
 * Builds menus from SMenu records and checks the resulting handles with the same calls that a menu
 * window uses to read them. Small helpers fill records, a test puts them into items and subItems,
 * and Build turns both lists into a tree: a bar whose position 0 holds the pop-up with the
 * entries. A rebuild or the end of the SMenu kills the handles of the earlier tree, so a test
 * fetches them again after each Build. The last test leaves SMenu aside and appends raw handles to
 * check who owns a pop-up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/controls/SMenu.h"

namespace {

constexpr UINT kHelp = 101;
constexpr UINT kAbout = 102;
constexpr UINT kExport = 103;
constexpr UINT kSort = 200;  // a pop-up entry
constexpr UINT kByName = 201;
constexpr UINT kByDate = 202;

// The record may start uninitialised because AddItem sets the parent, flags, id, text and hidden
// mark itself.
_SMenuItemInfo Item(UINT id, const wchar_t* text) {
  _SMenuItemInfo r;
  SMenu::AddItem(&r, id, text);
  return r;
}
_SMenuItemInfo Separator() {
  _SMenuItemInfo r;
  SMenu::AddSeparator(&r);
  return r;
}
// The flags become exactly MF_POPUP, with no state bits. The id is the key by which sub-items find
// this entry, not a command.
_SMenuItemInfo Popup(UINT id, const wchar_t* text) {
  _SMenuItemInfo r = Item(id, text);
  r.flags = MF_POPUP;
  return r;
}
// The parent goes in after Item, since AddItem resets parentId to 0.
_SMenuItemInfo SubItem(UINT parent, UINT id, const wchar_t* text) {
  _SMenuItemInfo r = Item(id, text);
  r.parentId = parent;
  return r;
}

// One row as the popup menu window reads it by position.
struct Row {
  UINT id;
  std::wstring text;
  UINT state;
  bool operator==(const Row&) const = default;
};
// GoogleTest finds this by argument lookup and prints it when rows differ. The text passes through
// UTF-8 because a narrow stream can't take a wide string.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << ", \"" << CString(r.text).ToUtf8() << "\", " << r.state << "}";
}

// A dead or null handle counts -1 entries, so the loop doesn't run and the result is empty.
std::vector<Row> Rows(HMENU menu) {
  std::vector<Row> rows;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    CString text;
    GetMenuStringW(menu, static_cast<UINT>(i), text, MF_BYPOSITION);
    rows.push_back({GetMenuItemID(menu, i), text.str(), GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
  }
  return rows;
}

// The pop-up that the menu window shows: position 0 of the built bar.
HMENU Shown(const SMenu& menu) { return GetSubMenu(menu.GetSafeHmenu(), 0); }

TEST(MenuTest, RecordsAreFilledAsCommandsAndSeparators) {
  _SMenuItemInfo r;
  // Stale values go in first, so the checks below show that AddItem overwrites them.
  r.parentId = 9;
  r.hidden = TRUE;
  EXPECT_EQ(SMenu::AddItem(&r, kHelp, L"Help"), &r);
  EXPECT_EQ(r.parentId, 0u);
  EXPECT_EQ(r.flags, MF_STRING);
  EXPECT_EQ(r.id, kHelp);
  EXPECT_EQ(r.text, CString(L"Help"));
  EXPECT_FALSE(r.hidden);
  // The same record is used again: the separator has to replace the id and text left by Help.
  SMenu::AddSeparator(&r);
  EXPECT_EQ(r.flags, MF_SEPARATOR);
  // This id stays in the record; the built menu reports 0 for a separator.
  EXPECT_EQ(r.id, 1000u);
  EXPECT_TRUE(r.text.IsEmpty());
}

TEST(MenuTest, BuildWithoutItemsLeavesAnEmptyMenu) {
  SMenu menu(L"WindowMenu");
  // With no items Build reports FALSE, yet it still leaves a live handle, and the bar lacks even
  // its one pop-up.
  EXPECT_FALSE(menu.Build());
  EXPECT_TRUE(IsMenu(menu.GetSafeHmenu()));
  EXPECT_EQ(menu.GetMenuItemCount(), 0);
  EXPECT_EQ(menu.name, CString(L"WindowMenu"));
}

TEST(MenuTest, BuildsABarWithOnePopupHoldingTheEntries) {
  SMenu menu(L"WindowMenu");
  menu.items = {Item(kHelp, L"Help"), Item(kAbout, L"About"), Separator(), Item(kExport, L"Export\tCtrl+E")};
  // The state is written to the record before Build, which carries it into the built entry.
  ASSERT_TRUE(menu.SetItemState(kExport, MF_DISABLED));
  ASSERT_TRUE(menu.Build());
  ASSERT_EQ(menu.GetMenuItemCount(), 1);
  CString title;
  // The result is the length of the copied text, 5 for "SMenu".
  EXPECT_EQ(menu.GetMenuString(0, title, MF_BYPOSITION), 5);
  EXPECT_EQ(title, CString(L"SMenu"));
  EXPECT_EQ(menu.GetMenuItemID(0), kMenuNoId);  // a pop-up
  // For a pop-up the high byte holds its number of entries: four entries give 0x400, plus the
  // pop-up flag.
  EXPECT_EQ(menu.GetMenuState(0, MF_BYPOSITION), (4u << 8) | MF_POPUP);
  const std::vector<Row> expected = {
      {kHelp, L"Help", MF_STRING},
      {kAbout, L"About", MF_STRING},
      {0, L"", MF_SEPARATOR},
      {kExport, L"Export\tCtrl+E", MF_DISABLED},
  };
  EXPECT_EQ(Rows(Shown(menu)), expected);
  // The export entry isn't in the bar itself, so a search by command has to descend into the
  // pop-up.
  EXPECT_EQ(GetMenuState(menu.GetSafeHmenu(), kExport, MF_BYCOMMAND), MF_DISABLED);
}

TEST(MenuTest, SetItemStateFindsTheFirstRecordOrNothing) {
  SMenu menu(L"m");
  menu.items = {Item(kHelp, L"first"), Item(kHelp, L"second")};
  // An unknown id gives FALSE and leaves the records as they were.
  EXPECT_FALSE(menu.SetItemState(999, MF_DISABLED));
  EXPECT_EQ(menu.items[0].flags, MF_STRING);
  EXPECT_TRUE(menu.SetItemState(kHelp, MF_DISABLED));
  EXPECT_EQ(menu.items[0].flags, MF_DISABLED);
  EXPECT_EQ(menu.items[1].flags, MF_STRING);
}

TEST(MenuTest, HiddenEntriesAreLeftOutUntilTheirStateIsSet) {
  SMenu menu(L"m");
  menu.items = {Item(kHelp, L"Help"), Item(kAbout, L"About"), Separator()};
  menu.items[1].hidden = TRUE;
  menu.items[2].hidden = TRUE;  // separators are kept hidden or not
  ASSERT_TRUE(menu.Build());
  EXPECT_EQ(Rows(Shown(menu)), (std::vector<Row>{{kHelp, L"Help", 0}, {0, L"", MF_SEPARATOR}}));
  // Setting a state, even 0, also clears the hidden mark; the next Build then gives Help, About
  // and the separator.
  ASSERT_TRUE(menu.SetItemState(kAbout, 0));
  EXPECT_FALSE(menu.items[1].hidden);
  ASSERT_TRUE(menu.Build());
  EXPECT_EQ(GetMenuItemCount(Shown(menu)), 3);
}

TEST(MenuTest, PopupWithSubItemsBecomesASubMenu) {
  SMenu menu(L"m");
  menu.items = {Item(kHelp, L"Help"), Popup(kSort, L"Sort by")};
  // One sub-item names parent 99, which no pop-up has, and Date is hidden below, so just Name
  // reaches the sub-menu.
  menu.subItems = {SubItem(kSort, kByName, L"Name"), SubItem(99, 300, L"elsewhere"), SubItem(kSort, kByDate, L"Date")};
  menu.subItems[2].hidden = TRUE;
  ASSERT_TRUE(menu.Build());
  HMENU shown = Shown(menu);
  ASSERT_EQ(GetMenuItemCount(shown), 2);
  EXPECT_EQ(GetMenuItemID(shown, 1), kMenuNoId);
  CString text;
  GetMenuStringW(shown, 1, text, MF_BYPOSITION);
  EXPECT_EQ(text, CString(L"Sort by"));
  HMENU sub = GetSubMenu(shown, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(Rows(sub), (std::vector<Row>{{kByName, L"Name", 0}}));
  // A hidden sub-entry comes back once its state is set.
  ASSERT_TRUE(menu.SetItemState(kByDate, MF_DISABLED));
  // The sub-menu is looked up again from the top because this call replaced the handles held in
  // shown and sub.
  ASSERT_TRUE(menu.Build());
  EXPECT_EQ(Rows(GetSubMenu(Shown(menu), 1)),
            (std::vector<Row>{{kByName, L"Name", 0}, {kByDate, L"Date", MF_DISABLED}}));
}

TEST(MenuTest, PopupsThatCannotBeBuiltAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<_SMenuItemInfo> subItems;
    UINT popupFlags;
    BOOL hidden;
  };
  // In each case the pop-up drops out while Build still succeeds and Help remains.
  const Case cases[] = {
      {"no sub-items at all", {}, MF_POPUP, FALSE},
      {"no matching sub-items", {SubItem(99, 300, L"x")}, MF_POPUP, FALSE},
      {"only hidden sub-items", {[] { auto r = SubItem(kSort, kByName, L"Name"); r.hidden = TRUE; return r; }()},
       MF_POPUP, FALSE},
      {"a hidden pop-up", {SubItem(kSort, kByName, L"Name")}, MF_POPUP, TRUE},
      // With state bits the record names no sub-menu: its id is no handle.
      {"a pop-up with state bits", {SubItem(kSort, kByName, L"Name")}, MF_POPUP | MF_DISABLED, FALSE},
  };
  for (const Case& c : cases) {
    SMenu menu(L"m");
    _SMenuItemInfo popup = Popup(kSort, L"Sort by");
    popup.flags = c.popupFlags;
    popup.hidden = c.hidden;
    menu.items = {Item(kHelp, L"Help"), popup};
    menu.subItems = c.subItems;
    ASSERT_TRUE(menu.Build()) << c.what;
    EXPECT_EQ(Rows(Shown(menu)), (std::vector<Row>{{kHelp, L"Help", 0}})) << c.what;
  }
}

TEST(MenuTest, RebuildReleasesTheFirstTreeAndItsHandlesReadAsInvalid) {
  SMenu menu(L"m");
  menu.items = {Item(kHelp, L"Help"), Popup(kSort, L"Sort by")};
  menu.subItems = {SubItem(kSort, kByName, L"Name")};
  ASSERT_TRUE(menu.Build());
  HMENU firstBar = menu.GetSafeHmenu();
  HMENU firstShown = Shown(menu);
  HMENU firstSub = GetSubMenu(firstShown, 1);
  ASSERT_NE(firstSub, nullptr);
  ASSERT_TRUE(menu.Build());
  // The new bar needs a different handle value, or an old copy would silently name the new menu.
  EXPECT_NE(menu.GetSafeHmenu(), firstBar);
  EXPECT_EQ(GetMenuItemCount(Shown(menu)), 2);
  for (HMENU old : {firstBar, firstShown, firstSub}) {
    EXPECT_FALSE(IsMenu(old));
    EXPECT_EQ(GetMenuItemCount(old), -1);
    EXPECT_EQ(GetMenuItemID(old, 0), kMenuNoId);
    EXPECT_EQ(GetSubMenu(old, 0), nullptr);
    EXPECT_EQ(GetMenuState(old, 0, MF_BYPOSITION), kMenuNoId);
    // Filled beforehand to show that a failed read empties the text rather than leaving the old
    // one.
    CString text = L"stale";
    EXPECT_EQ(GetMenuStringW(old, 0, text, MF_BYPOSITION), 0);
    EXPECT_TRUE(text.IsEmpty());
  }
}

TEST(MenuTest, DestroyedMenuLeavesNoLiveHandle) {
  HMENU bar = nullptr;
  HMENU shown = nullptr;
  {
    // The inner block ends the menu's life while copies of its handles remain outside.
    SMenu menu(L"m");
    menu.items = {Item(kHelp, L"Help")};
    ASSERT_TRUE(menu.Build());
    bar = menu.GetSafeHmenu();
    shown = Shown(menu);
  }
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_EQ(GetMenuItemCount(shown), -1);
  // The tree went with its SMenu, so a second destroy finds nothing and fails.
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST(MenuTest, ReadsOutsideTheEntries) {
  SMenu menu(L"m");
  menu.items = {Item(kHelp, L"Help")};
  ASSERT_TRUE(menu.Build());
  HMENU shown = Shown(menu);
  EXPECT_EQ(GetMenuItemID(shown, 1), kMenuNoId);
  EXPECT_EQ(GetMenuItemID(shown, -1), kMenuNoId);
  EXPECT_EQ(GetSubMenu(shown, 0), nullptr);  // a command has no sub-menu
  EXPECT_EQ(GetMenuState(shown, 5, MF_BYPOSITION), kMenuNoId);
  EXPECT_EQ(GetMenuState(shown, 999, MF_BYCOMMAND), kMenuNoId);
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
}

TEST(MenuTest, APopupBelongsToOneMenu) {
  HMENU a = CreatePopupMenu();
  HMENU b = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  // With MF_POPUP the id argument carries the sub-menu's handle, and from here on menu a owns sub.
  EXPECT_TRUE(AppendMenuW(a, MF_POPUP, reinterpret_cast<uintptr_t>(sub), L"sub"));
  EXPECT_FALSE(AppendMenuW(b, MF_POPUP, reinterpret_cast<uintptr_t>(sub), L"again"));
  // A menu inside itself would make the tree endless, so the append is refused.
  EXPECT_FALSE(AppendMenuW(b, MF_POPUP, reinterpret_cast<uintptr_t>(b), L"itself"));
  EXPECT_EQ(GetMenuItemCount(b), 0);
  // Destroying the owner takes sub along, which is why sub has no destroy call of its own.
  EXPECT_TRUE(DestroyMenu(a));
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_TRUE(DestroyMenu(b));
}

}  // namespace
