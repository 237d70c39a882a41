/*
 * Checks how SItemsView keeps a selection over an SItemList: one flag per distinct row key, an
 * anchor key from which ranges and steps start, and the notices sent on a change. Tests act on the
 * view, or behind its back on the list, and read the result from the flags, the counts told to the
 * delegate and the hook counters. The table-driven tests build a new list and view for each case
 * so that no anchor or flag carries over. The last tests add a second thread to check walks and
 * copies while rows are being added.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/SItemsView.h"

namespace {

const CString kKey = L"FilePath";

class RecordingOwner : public ITListViewDelegate {
 public:
  void ListView_Selected(SItemsView* view, int count) override {
    (void)view;
    told.push_back(count);
  }
  void ListView_Reserved(SItemsView* view) override { (void)view; }
  std::vector<int> told;
};

// The overrides only count and do not call the base versions, so a test can tell a changed
// selection from a removal.
class HookedView : public SItemsView {
 public:
  int selectionHooks = 0;
  int removalHooks = 0;

 protected:
  void OnSelectionChanged() override { ++selectionHooks; }
  void OnItemsRemoved() override { ++removalHooks; }
};

void AddRow(SItemList& list, const CString& key, const CString& title = L"") {
  SItem row;
  row.SetValue(kKey, SItemData(key));
  row.SetValue(L"Title", SItemData(title));
  list.AddItem(row);
}

CString KeyOf(int i) { return CString(std::to_wstring(i).c_str()); }

class ItemsViewTest : public ::testing::Test {
 protected:
  // Rows "0" .. "n-1".
  void Bind(int rows) {
    for (int i = 0; i < rows; ++i) AddRow(list, KeyOf(i));
    view.SetItemList(&list, kKey);
    view.delegate = &owner;
  }
  // The indexes of the rows whose keys are selected, in row order.
  std::vector<int> Selected() {
    std::vector<int> out;
    for (int i = 0; i < list.GetCount(); ++i) {
      // Asks by key and not by row, so rows that share a key are reported together.
      if (view.IsSelected(view.GetItemKey(list.GetAt(i))) == 1) out.push_back(i);
    }
    return out;
  }

  SItemList list;
  HookedView view;
  RecordingOwner owner;
};

TEST_F(ItemsViewTest, BindingGivesOneUnselectedKeyPerRow) {
  Bind(3);
  EXPECT_EQ(view.GetItemCount(), 3);
  EXPECT_EQ(view.GetSelection().flags.size(), 3u);
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(owner.told.empty());
  EXPECT_EQ(view.GetClassName(), CString(L"SItemsView"));
  EXPECT_TRUE(view.IsFocusable());
}

TEST_F(ItemsViewTest, SelectAllAndDeselectAllTellOnlyRealChanges) {
  Bind(3);
  view.DeselectAll();  // nothing selected: nothing happens
  EXPECT_TRUE(owner.told.empty());
  view.SelectAll();
  EXPECT_EQ(owner.told, std::vector<int>{3});
  EXPECT_EQ(view.GetSelectedCount(), 3);
  view.SelectAll();  // all selected already
  EXPECT_EQ(owner.told, std::vector<int>{3});
  view.DeselectAll();
  EXPECT_EQ(owner.told, (std::vector<int>{3, 0}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(view.selectionHooks, 2);
}

TEST_F(ItemsViewTest, SelectAllWithoutRowsDoesNothing) {
  view.SetItemList(&list, kKey);
  view.delegate = &owner;
  view.SelectAll();
  view.SelectItem(nullptr, 1);
  EXPECT_TRUE(owner.told.empty());
}

// The last argument of SelectItem is 0 to add the row and 1 to replace the selection. The counts
// told are 1 for row 1, 2 once row 3 joins, nothing for row 3 again, and 1 when row 2 replaces
// both.
TEST_F(ItemsViewTest, SelectItemAddsOrReplacesWithoutMovingTheAnchor) {
  Bind(4);
  view.SelectItem(list.GetAt(1), 0);
  view.SelectItem(list.GetAt(3), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
  view.SelectItem(list.GetAt(3), 0);  // no change: nobody told
  view.SelectItem(list.GetAt(2), 1);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(owner.told, (std::vector<int>{1, 2, 1}));
  EXPECT_TRUE(view.GetAnchorKey().IsEmpty());
}

// SelectItemByKey takes the wanted state, then whether to clear the other rows, and returns
// whether that counted as a change. The owner hears 1, 1, 2, 1: "1" selected, "1" again with
// clearing, "2" added, "1" taken out. The two refused calls at the end neither tell the owner nor
// move the anchor.
TEST_F(ItemsViewTest, SelectItemByKeyMovesTheAnchorOnChange) {
  Bind(3);
  EXPECT_TRUE(view.SelectItemByKey(L"1", 1, 1));
  EXPECT_EQ(owner.told, std::vector<int>{1});
  EXPECT_EQ(view.GetAnchorKey(), CString(L"1"));
  // The only selected row again, clearing the others: still a change.
  EXPECT_TRUE(view.SelectItemByKey(L"1", 1, 1));
  EXPECT_EQ(owner.told, (std::vector<int>{1, 1}));
  EXPECT_TRUE(view.SelectItemByKey(L"2", 1, 0));
  EXPECT_EQ(view.GetAnchorKey(), CString(L"2"));
  EXPECT_TRUE(view.SelectItemByKey(L"1", 0, 0));  // unselecting moves it too
  EXPECT_EQ(view.GetAnchorKey(), CString(L"1"));
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_FALSE(view.SelectItemByKey(L"1", 0, 0));  // no change
  EXPECT_FALSE(view.SelectItemByKey(L"nine", 1, 0));
  EXPECT_EQ(view.GetAnchorKey(), CString(L"1"));
  EXPECT_EQ(owner.told, (std::vector<int>{1, 1, 2, 1}));
}

struct RangeCase {
  const char* what;
  int anchor;  // -1: none
  const wchar_t* key;
  std::vector<int> selected;
};

TEST_F(ItemsViewTest, SelectRangeRunsFromTheAnchorToTheKey) {
  const RangeCase cases[] = {
      {"anchor before the key", 2, L"4", {2, 3, 4}},
      {"key before the anchor", 2, L"0", {0, 1, 2}},
      {"anchor and key the same row", 2, L"2", {2}},
      {"no anchor: from the first row", -1, L"3", {0, 1, 2, 3}},
      {"no anchor, the key is the first row", -1, L"0", {0}},
      {"a key no row has runs to the last row", 2, L"x", {2, 3, 4}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    SItemList rows;
    for (int i = 0; i < 5; ++i) AddRow(rows, KeyOf(i));
    HookedView v;
    RecordingOwner o;
    v.SetItemList(&rows, kKey);
    v.delegate = &o;
    if (c.anchor >= 0) {
      // For anchor 2 these two calls leave rows 0 and 2 selected with the anchor on "2", since
      // SelectItem does not move it. A range to "4" must then drop row 0 and give 2, 3, 4.
      v.SelectItemByKey(KeyOf(c.anchor), 1, 1);
      v.SelectItem(rows.GetAt(0), 0);  // something else selected, cleared by the range
    }
    // Empty in the cases without an anchor: the range then starts at the first row but must not
    // set an anchor.
    const CString anchorBefore = v.GetAnchorKey();
    EXPECT_TRUE(v.SelectRange(c.key));
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) {
      if (v.IsSelected(KeyOf(i)) == 1) got.push_back(i);
    }
    EXPECT_EQ(got, c.selected);
    EXPECT_EQ(v.GetSelectedCount(), static_cast<int>(c.selected.size()));
    // Calling back() on an empty vector is undefined, so the test stops here first. Only the last
    // count is compared because the set-up selections above have told the owner too.
    ASSERT_FALSE(o.told.empty());
    EXPECT_EQ(o.told.back(), static_cast<int>(c.selected.size()));
    EXPECT_EQ(v.GetAnchorKey(), anchorBefore);
  }
}

TEST_F(ItemsViewTest, SelectRangeFollowsTheActiveSequence) {
  for (int i = 0; i < 6; ++i) AddRow(list, KeyOf(i), i % 2 == 0 ? L"even" : L"odd");
  list.SetFilter({L"Title"}, L"even");
  list.SortAscending(kKey, kKey);
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetItemCount(), 3);
  view.SelectItemByKey(L"0", 1, 1);
  view.SelectRange(L"4");
  EXPECT_EQ(view.GetSelectedCount(), 3);
  EXPECT_EQ(view.IsSelected(L"1"), 0);  // filtered out: not even a key
  // IsSelected gives 0 for an unselected key and for an unknown one alike; only this count shows
  // that "1" was not entered at all.
  EXPECT_EQ(view.GetSelection().flags.count(L"1"), 0u);
}

struct StepCase {
  const char* what;
  int anchor;  // -1: none
  bool next;
  int selected;
};

TEST_F(ItemsViewTest, NextAndPreviousSelectOneRowBesideTheAnchor) {
  const StepCase cases[] = {
      {"next without an anchor: the first row", -1, true, 0},
      {"previous without an anchor: the last row", -1, false, 4},
      {"next", 2, true, 3},
      {"previous", 2, false, 1},
      {"next on the last row keeps it", 4, true, 4},
      {"previous on the first row keeps it", 0, false, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    SItemList rows;
    for (int i = 0; i < 5; ++i) AddRow(rows, KeyOf(i));
    SItemsView v;
    v.SetItemList(&rows, kKey);
    if (c.anchor >= 0) {
      v.SelectItemByKey(KeyOf(c.anchor), 1, 1);
      v.SelectItemByKey(L"1", 1, 0);
      v.SelectItemByKey(L"1", 0, 0);  // the anchor moved to "1"...
      // Passing 1 to clear the others makes this a change even though the row is selected already,
      // and it is the change that brings the anchor back.
      v.SelectItemByKey(KeyOf(c.anchor), 1, 1);  // ...and back
    }
    EXPECT_TRUE(c.next ? v.SelectNextItem() : v.SelectPreviousItem());
    EXPECT_EQ(v.GetSelectedCount(), 1);
    EXPECT_EQ(v.IsSelected(KeyOf(c.selected)), 1);
    EXPECT_EQ(v.GetAnchorKey(), KeyOf(c.selected));
  }
}

TEST_F(ItemsViewTest, NextAndPreviousWithoutRowsDoNothing) {
  EXPECT_FALSE(view.SelectNextItem());
  view.SetItemList(&list, kKey);
  EXPECT_FALSE(view.SelectPreviousItem());
}

// After the removal the rows are "0", "1" and "3" while the anchor still reads "2". As no row has
// that key, the step acts as if there were no anchor and takes the first row.
TEST_F(ItemsViewTest, AnAnchorThatLeftTheListStartsAgainAtTheEnds) {
  Bind(4);
  view.SelectItemByKey(L"2", 1, 1);
  list.RemoveItem(list.GetAt(2));  // by other means: the key stays
  EXPECT_TRUE(view.SelectNextItem());
  EXPECT_EQ(view.GetAnchorKey(), CString(L"0"));
}

TEST_F(ItemsViewTest, RemoveSelectedItemsRemovesTheRowsAndTellsZero) {
  Bind(5);
  view.SelectItemByKey(L"1", 1, 1);
  view.SelectItemByKey(L"3", 1, 0);
  const int hooks = view.selectionHooks;
  owner.told.clear();
  view.RemoveSelectedItems();
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.IndexOf(kKey, L"1"), -1);
  EXPECT_EQ(list.IndexOf(kKey, L"3"), -1);
  EXPECT_EQ(view.GetSelectedCount(), 0);
  EXPECT_EQ(view.GetSelection().flags.size(), 3u);
  // The anchor stays on the key selected last although its row is gone. The flags of both removed
  // rows are dropped, which leaves three of five.
  EXPECT_EQ(view.GetAnchorKey(), CString(L"3"));
  EXPECT_EQ(owner.told, std::vector<int>{0});
  EXPECT_EQ(view.removalHooks, 1);
  EXPECT_EQ(view.selectionHooks, hooks);
}

TEST_F(ItemsViewTest, RemoveSelectedItemsWithoutRowsDoesNothing) {
  view.RemoveSelectedItems();
  view.SetItemList(&list, kKey);
  view.delegate = &owner;
  view.RemoveSelectedItems();
  EXPECT_TRUE(owner.told.empty());
  EXPECT_EQ(view.removalHooks, 0);
}

// Selecting the row titled "second" sets the flag of "a", so the first row reads as selected as
// well. Removal takes out one row per selected key, the first that has it, so "b" and "second"
// remain.
TEST_F(ItemsViewTest, RowsWithTheSameKeyShareOneFlag) {
  AddRow(list, L"a", L"first");
  AddRow(list, L"b");
  AddRow(list, L"a", L"second");
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetSelection().flags.size(), 2u);
  view.SelectItem(list.GetAt(2), 1);
  EXPECT_EQ(view.IsSelected(view.GetItemKey(list.GetAt(0))), 1);
  view.RemoveSelectedItems();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetAt(1)->GetText(L"Title"), CString(L"second"));
}

TEST_F(ItemsViewTest, AddedRowsJoinUnselectedAndKeepExistingFlags) {
  SItem row;
  row.SetValue(kKey, SItemData(L"9"));
  view.AddItem(row);  // no list: nothing
  EXPECT_TRUE(view.GetSelection().flags.empty());
  Bind(2);
  view.SelectItemByKey(L"1", 1, 1);
  view.AddItem(row);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(view.IsSelected(L"9"), 0);
  SItemList more;
  AddRow(more, L"1");
  AddRow(more, L"7");
  // Of the keys "1" and "7" only "7" is new. The list grows from 3 to 5 rows but the flags only
  // from 3 to 4, and "1" keeps its selected flag.
  view.AddItems(&more);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(view.IsSelected(L"1"), 1);
  EXPECT_EQ(view.GetSelection().flags.size(), 4u);
  EXPECT_EQ(more.GetCount(), 2);
}

TEST_F(ItemsViewTest, AddingTheBoundListToItselfCopiesEachRowOnce) {
  Bind(3);
  // Each append makes the list longer, so a walk up to its current end would not finish. Exactly 6
  // rows show that only the three present at the call were copied.
  view.AddItems(&list);
  EXPECT_EQ(list.GetCount(), 6);
}

TEST_F(ItemsViewTest, RowsWithoutTheKeyFieldShareTheEmptyKeyAndStayUnchanged) {
  SItem bare;
  bare.SetValue(L"Title", SItemData(L"x"));
  list.AddItem(bare);
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetSelection().flags.count(L""), 1u);
  EXPECT_EQ(list.GetAt(0)->Find(kKey), nullptr);
}

TEST_F(ItemsViewTest, RebindingResetsTheSelectionAndNullUnbinds) {
  Bind(3);
  view.SelectItemByKey(L"1", 1, 1);
  SItemList other;
  AddRow(other, L"z");
  view.SetItemList(&other, kKey);
  EXPECT_EQ(view.GetSelectedCount(), 0);
  EXPECT_TRUE(view.GetAnchorKey().IsEmpty());
  EXPECT_EQ(view.GetSelection().flags.size(), 1u);
  view.SetItemList(nullptr, L"");
  EXPECT_EQ(view.GetItemCount(), 0);
  EXPECT_TRUE(view.GetSelection().flags.empty());
  // The view was last bound to `other`, so an unchanged count there shows that unbinding let go of
  // it.
  view.AddItem(*other.GetAt(0));
  EXPECT_EQ(other.GetCount(), 1);
}

// The same list bound again, as a table refreshed while its list fills:
// the keys of rows added since join; after a removal, or with a selection,
// the binding starts over as for another list.
TEST_F(ItemsViewTest, RebindingTheSameListTakesTheNewRowsKeys) {
  Bind(3);
  AddRow(list, L"3");
  AddRow(list, L"4");
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetSelection().flags.size(), 5u);
  view.SelectAll();
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 4}));
  view.DeselectAll();

  // Only adding new keys would leave the flag of "0" behind; the 4 flags show that the set was
  // built again.
  list.RemoveItem(list.FindItem(kKey, L"0"));
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetSelection().flags.size(), 4u);
  EXPECT_EQ(view.GetSelection().flags.count(L"0"), 0u);

  view.SelectItemByKey(L"2", 1, 1);
  AddRow(list, L"5");
  view.SetItemList(&list, kKey);
  EXPECT_EQ(view.GetSelectedCount(), 0);
  EXPECT_TRUE(view.GetAnchorKey().IsEmpty());
  EXPECT_EQ(view.GetSelection().flags.size(), 5u);
}

// A worker fills the bound list while the view walks it.
TEST_F(ItemsViewTest, WalksHoldTheListLockAgainstAFillingWorker) {
  Bind(50);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; i < 2000 && !stop; ++i) AddRow(list, CString(std::to_wstring(1000 + i).c_str()));
  });
  for (int i = 0; i < 200; ++i) {
    view.SelectItemByKey(L"3", 1, 1);
    view.SelectRange(L"40");
    view.SelectNextItem();
    // Rebinds in rounds 0, 50, 100 and 150. A bind made with a selection clears it, but the last
    // round, 199, does not rebind, so the final check still finds the row its SelectNextItem
    // chose.
    if (i % 50 == 0) view.SetItemList(&list, kKey);
  }
  stop = true;
  worker.join();
  EXPECT_GE(view.GetSelectedCount(), 1);
}

// The keys of the list's rows, in row order.
std::vector<CString> Keys(SItemList& list) {
  std::vector<CString> keys;
  // The row pointers are used only inside the callback, while the list is locked. GetAt gives null
  // past the last row, and that ends the loop.
  list.WithLocked([&](SItemList::Locked& rows) {
    for (int i = 0; SItem* row = rows.GetAt(i); ++i) keys.push_back(row->GetText(kKey));
  });
  return keys;
}

// A worker keeps adding rows to a list while the view copies it into its
// own: the copy is the other list as it stood at one moment, every row
// once and in order, whatever the worker had added by then.
TEST_F(ItemsViewTest, CopyingAListWhileAWorkerAddsToItTakesItAsItStoodAtOneMoment) {
  Bind(0);
  SItemList other;
  for (int i = 0; i < 100; ++i) AddRow(other, KeyOf(i));
  std::latch adding(1);
  std::thread worker([&] {
    for (int i = 100; i < 3000; ++i) {
      AddRow(other, KeyOf(i));
      // Row 100 is the 101st, so the copy starts with at least 101 rows there and up to 2899 still
      // to come.
      if (i == 100) adding.count_down();
    }
  });
  adding.wait();
  view.AddItems(&other);
  worker.join();
  const std::vector<CString> copied = Keys(list);
  ASSERT_GE(copied.size(), 101u);
  for (size_t i = 0; i < copied.size(); ++i) ASSERT_EQ(copied[i], KeyOf(static_cast<int>(i))) << i;
  EXPECT_EQ(view.GetSelection().flags.size(), copied.size());
  EXPECT_EQ(other.GetCount(), 3000);
}

// Two views copy each other's lists at once: neither waits for the other
// (each list is locked alone), and each copy is the other list either
// before or after the other copy went in, never both ways round.
TEST(ItemsViewThreadTest, TwoViewsCopyingEachOthersListsAtOnceBothFinish) {
  constexpr size_t kA = 300, kB = 200;
  for (int round = 0; round < 20; ++round) {
    SItemList a, b;
    for (size_t i = 0; i < kA; ++i) AddRow(a, CString(L"a") + KeyOf(static_cast<int>(i)));
    for (size_t i = 0; i < kB; ++i) AddRow(b, CString(L"b") + KeyOf(static_cast<int>(i)));
    SItemsView onA, onB;
    onA.SetItemList(&a, kKey);
    onB.SetItemList(&b, kKey);
    std::latch start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      onB.AddItems(&a);
    });
    start.arrive_and_wait();
    onA.AddItems(&b);
    other.join();
    const size_t sizeA = static_cast<size_t>(a.GetCount()), sizeB = static_cast<size_t>(b.GetCount());
    // The copy taken first sees the other list at its starting size, which makes 500 rows for
    // either list. A copy taken after the other went in also brings back its own rows: 300 + 500 =
    // 800 for `a`, or 200 + 500 = 700 for `b`.
    const bool aSawTheCopy = sizeA == kA + kB + kA, bSawTheCopy = sizeB == kB + kA + kB;
    EXPECT_TRUE(aSawTheCopy || sizeA == kA + kB) << sizeA;
    EXPECT_TRUE(bSawTheCopy || sizeB == kB + kA) << sizeB;
    EXPECT_FALSE(aSawTheCopy && bSawTheCopy);
  }
}

}  // namespace
