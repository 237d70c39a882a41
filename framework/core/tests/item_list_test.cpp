// Rows, item lists, selection maps, row snapshots and column maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <deque>
#include <latch>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/SBindingImage.h"
#include "framework/SItemList.h"
#include "framework/SItemSelectionMap.h"
#include "framework/STableColumnInfoMap.h"
#include "framework/STemporaryItemVector.h"

namespace {

using Fields = std::initializer_list<std::pair<const wchar_t*, SItemData>>;

SItem* Add(SItemList& list, Fields fields) {
  SItem row;
  for (const auto& f : fields) row.SetValue(f.first, f.second);
  return list.AddItem(row);
}

SItemData Int(int v) {
  SItemData d;
  d.SetInt(v);
  return d;
}

// The texts of `field` over the active sequence, "-" for a missing field.
std::vector<std::wstring> Column(SItemList& list, const wchar_t* field) {
  std::vector<std::wstring> out;
  for (int i = 0; i < list.GetCount(); ++i) {
    const SItemData* v = list.GetAt(i)->Find(field);
    out.push_back(v ? v->text.str() : L"-");
  }
  return out;
}

std::vector<UINT64> Column64(SItemList& list, const wchar_t* field) {
  std::vector<UINT64> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i)->Find(field)->value64);
  return out;
}

// A picture binding that counts its references; never loads.
class CountedImage : public SBindingImage {
 public:
  explicit CountedImage(const CString& key) : SBindingImage(key) {}
  SBindingImage* Clone() override { return new CountedImage(GetKey()); }
  BOOL LoadImage() override { return FALSE; }
  SImage* GetDefaultImage() override { return nullptr; }
};

TEST(ItemTest, SetValueKeepsAnExistingFieldAndCopyFromReplacesAll) {
  SItem row;
  row.SetValue(L"Title", SItemData(L"first"));
  row.SetValue(L"Title", SItemData(L"second"));
  row.SetValue(L"title", SItemData(L"lower"));
  EXPECT_EQ(row.GetText(L"Title"), CString(L"first"));
  EXPECT_EQ(row.size(), 2u) << "field names are case-sensitive";

  SItem other;
  other.SetValue(L"Artist", SItemData(L"someone"));
  row.AddRef();
  row.CopyFrom(other);
  EXPECT_EQ(row.size(), 1u);
  EXPECT_EQ(row.GetText(L"Artist"), CString(L"someone"));
  EXPECT_EQ(row.GetRefCount(), 1) << "the count is not copied";

  SItemData n = Int(7);
  EXPECT_EQ(n.kind, SItemData::kInt);
  EXPECT_TRUE(n.GetString().IsEmpty());
  SItemData big(UINT64{1} << 40);
  EXPECT_EQ(big.kind, SItemData::kInt64);
  EXPECT_EQ(big.value, 0);
}

TEST(ItemListTest, GetAtOutOfRangeIsNull) {
  SItemList list;
  EXPECT_EQ(list.GetAt(0), nullptr);
  Add(list, {{L"Title", L"a"}});
  EXPECT_EQ(list.GetAt(-1), nullptr);
  EXPECT_EQ(list.GetAt(1), nullptr);
  EXPECT_NE(list.GetAt(0), nullptr);
}

TEST(ItemListTest, AscendingTextPutsMissingThenEmptyThenIgnoresCase) {
  SItemList list;
  Add(list, {{L"Id", L"1"}, {L"Title", L"b"}});
  Add(list, {{L"Id", L"2"}, {L"Title", L""}});
  Add(list, {{L"Id", L"3"}, {L"Title", L"A"}});
  Add(list, {{L"Id", L"4"}});
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"4", L"2", L"3", L"1"}));
  list.SortDescending(L"Title", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"1", L"3", L"2", L"4"}));
}

TEST(ItemListTest, NumbersRunFromTheLargestInAscendingOrder) {
  SItemList list;
  for (UINT64 v : {UINT64{5}, UINT64{10}, UINT64{7}}) {
    SItem row;
    row.SetValue(L"FileSize", SItemData(v));
    list.AddItem(row);
  }
  list.SortAscending(L"FileSize", L"");
  EXPECT_EQ(Column64(list, L"FileSize"), (std::vector<UINT64>{10, 7, 5}));
  list.SortDescending(L"FileSize", L"");
  EXPECT_EQ(Column64(list, L"FileSize"), (std::vector<UINT64>{5, 7, 10}));

  // 64-bit values are compared whole and unsigned.
  SItemList wide;
  for (UINT64 v : {UINT64{1} << 40, UINT64{0xFFFFFFFF}, ~UINT64{0}, UINT64{(UINT64{1} << 40) + 1}}) {
    SItem row;
    row.SetValue(L"Size", SItemData(v));
    wide.AddItem(row);
  }
  wide.SortDescending(L"Size", nullptr);
  EXPECT_EQ(Column64(wide, L"Size"),
            (std::vector<UINT64>{0xFFFFFFFF, UINT64{1} << 40, (UINT64{1} << 40) + 1, ~UINT64{0}}));

  SItemList ints;
  for (int v : {-3, 12, 0}) Add(ints, {{L"Track", Int(v)}});
  ints.SortAscending(L"Track", nullptr);
  EXPECT_EQ(ints.GetAt(0)->Find(L"Track")->value, 12);
  EXPECT_EQ(ints.GetAt(2)->Find(L"Track")->value, -3);
}

TEST(ItemListTest, SortIsStableAndUsesTheSecondFieldForTies) {
  SItemList list;
  const wchar_t* artists[] = {L"b", L"a", L"B", L"a", L"A", L"b"};
  for (int i = 0; i < 6; ++i)
    Add(list, {{L"Artist", artists[i]}, {L"Id", CString(std::to_wstring(i))}, {L"Title", L"same"}});
  list.SortAscending(L"Artist", nullptr);
  const std::vector<std::wstring> once = Column(list, L"Id");
  EXPECT_EQ(once, (std::vector<std::wstring>{L"1", L"3", L"4", L"0", L"2", L"5"})) << "ties keep insertion order";
  for (int i = 0; i < 3; ++i) {
    list.SortAscending(L"Artist", L"Title");
    EXPECT_EQ(Column(list, L"Id"), once) << "equal in both fields: order kept through repeated sorts";
  }
  list.SortDescending(L"Title", L"Id");
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"5", L"4", L"3", L"2", L"1", L"0"}));
}

TEST(ItemListTest, FilterNarrowsTheActiveSequenceFromTheNextSort) {
  SItemList list;
  Add(list, {{L"Title", L"Rock Song"}, {L"Artist", L"x"}});
  Add(list, {{L"Title", L"Pop"}, {L"Artist", L"ROCKERS"}});
  Add(list, {{L"Title", L"Jazz"}, {L"Artist", L""}});
  Add(list, {{L"Artist", L"rock"}});
  list.SetFilter({L"Title", L"Artist"}, L"rock");
  EXPECT_EQ(list.GetCount(), 0) << "not before the next sort";
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Column(list, L"Title"), (std::vector<std::wstring>{L"-", L"Pop", L"Rock Song"}));

  // A filter text with capitals never matches: only the field is lowered.
  list.SetFilter({L"Title", L"Artist"}, L"Rock");
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(list.GetCount(), 0);

  list.SetFilter({L"Title"}, L"");
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(list.GetCount(), 4);
}

TEST(ItemListTest, FindSearchesAllRowsAndIndexOfOnlyTheView) {
  SItemList list;
  Add(list, {{L"FilePath", L"/a.mp3"}, {L"Title", L"alpha"}});
  Add(list, {{L"FilePath", L"/b.mp3"}, {L"Title", L"beta"}});
  list.SetFilter({L"Title"}, L"a");
  list.SortAscending(L"Title", nullptr);
  ASSERT_EQ(list.GetCount(), 2);
  SItem* late = Add(list, {{L"FilePath", L"/c.mp3"}, {L"Title", L"gamma"}});
  EXPECT_EQ(list.GetCount(), 2) << "added after the sort: not in the view yet";
  EXPECT_EQ(list.IndexOf(L"FilePath", L"/c.mp3"), -1);
  EXPECT_EQ(list.FindItem(L"FilePath", L"/c.mp3"), late);
  EXPECT_EQ(list.FindItem(L"FilePath", L"/C.MP3"), nullptr) << "case-sensitive";
  EXPECT_EQ(list.IndexOf(L"FilePath", L"/b.mp3"), 1);
  EXPECT_FALSE(list.RemoveItem(late)) << "outside the view it is not found";
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(list.IndexOf(L"FilePath", L"/c.mp3"), 2);
  EXPECT_TRUE(list.RemoveItem(late));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.FindItem(L"FilePath", L"/c.mp3"), nullptr);
}

// RemoveItems in one pass does what FindItem and RemoveItem do for each
// text: the first row of each text goes, when the active sequence holds it;
// a walk in progress goes on with the row after the last one removed.
TEST(ItemListTest, RemoveItemsActsAsFindAndRemoveForEachText) {
  for (const bool filtered : {false, true}) {
    SItemList one, batch;
    for (SItemList* list : {&one, &batch}) {
      for (const wchar_t* path : {L"/a", L"/b", L"/rock", L"/b", L"/c", L"/rocky", L"/d"}) Add(*list, {{L"Path", path}});
      if (filtered) list->SetFilter({L"Path"}, L"o");
      list->SortAscending(nullptr, nullptr);  // keeps the order; applies the filter
      list->WithLocked([](SItemList::Locked& rows) {
        rows.Begin();
        for (int i = 0; i < 3; ++i) rows.Next();  // the cursor on the fourth row
      });
    }
    const std::vector<CString> texts = {L"/b", L"/rock", L"/d", L"/none", L""};
    int removed = 0;
    for (const CString& text : texts) {
      if (SItem* row = one.FindItem(L"Path", text)) removed += one.RemoveItem(row) ? 1 : 0;
    }
    EXPECT_EQ(batch.RemoveItems(L"Path", std::unordered_set<CString>(texts.begin(), texts.end())), removed);
    EXPECT_EQ(Column(batch, L"Path"), Column(one, L"Path")) << filtered;
    SItem* nextOne = one.WithLocked([](SItemList::Locked& rows) { return rows.Next(); });
    SItem* nextBatch = batch.WithLocked([](SItemList::Locked& rows) { return rows.Next(); });
    EXPECT_EQ(nextOne ? nextOne->GetText(L"Path") : CString(), nextBatch ? nextBatch->GetText(L"Path") : CString());
    one.SetFilter({}, L"");
    batch.SetFilter({}, L"");
    one.SortAscending(nullptr, nullptr);
    batch.SortAscending(nullptr, nullptr);
    EXPECT_EQ(Column(batch, L"Path"), Column(one, L"Path")) << "the rows outside the filter";
  }
}

// Rows taken out with a holder are out of the list at once and freed only
// when the holder goes; a snapshot's reference outlives both.
TEST(ItemListTest, RemovedRowsLiveUntilTheirHolderGoes) {
  SItemList list;
  for (const wchar_t* path : {L"/a", L"/b", L"/c"}) Add(list, {{L"Path", path}});
  SItem* b = list.FindItem(L"Path", L"/b");
  b->AddRef();  // a snapshot's
  {
    SItemList::Removed removed;
    EXPECT_EQ(list.RemoveItems(L"Path", {L"/a", L"/b"}, &removed), 2);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(Column(list, L"Path"), (std::vector<std::wstring>{L"/c"}));
    EXPECT_EQ(b->GetRefCount(), 2) << "the list's reference is the holder's now";
    EXPECT_EQ(list.RemoveItems(L"Path", {L"/c"}, &removed), 1) << "a holder takes more";
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_EQ(list.GetCount(), 0);
  }
  EXPECT_EQ(b->GetRefCount(), 1);
  EXPECT_EQ(b->GetText(L"Path"), CString(L"/b"));
  b->Release();
}

// A reader that keeps a mark sees the rows added since, until a row leaves
// the list or a filter is set: then it must walk every row.
TEST(ItemListTest, RowsAddedSinceAMarkAreVisitedUntilARowLeaves) {
  SItemList list;
  Add(list, {{L"Path", L"/a"}});
  SItemList::AppendMark mark = list.GetAppendMark();
  Add(list, {{L"Path", L"/b"}});
  Add(list, {{L"Path", L"/c"}});
  list.SortDescending(L"Path", nullptr);  // a sort moves no row out
  std::vector<CString> seen;
  const auto visit = [&seen](SItem* row) { seen.push_back(row->GetText(L"Path")); };
  ASSERT_TRUE(list.VisitAddedSince(mark, visit));
  EXPECT_EQ(seen, (std::vector<CString>{L"/b", L"/c"}));
  ASSERT_TRUE(list.VisitAddedSince(mark, visit));
  EXPECT_EQ(seen.size(), 2u) << "nothing new";

  list.RemoveItem(list.FindItem(L"Path", L"/a"));
  Add(list, {{L"Path", L"/d"}});
  EXPECT_FALSE(list.VisitAddedSince(mark, visit));
  mark = list.GetAppendMark();
  Add(list, {{L"Path", L"/e"}});
  list.SetFilter({L"Path"}, L"e");
  EXPECT_FALSE(list.VisitAddedSince(mark, visit));
  list.SetFilter({}, L"");
  mark = list.GetAppendMark();
  list.RemoveItems(L"Path", {L"/e"});
  EXPECT_FALSE(list.VisitAddedSince(mark, visit));
  mark = list.GetAppendMark();
  list.RemoveAll();
  EXPECT_FALSE(list.VisitAddedSince(mark, visit));
  EXPECT_EQ(seen.size(), 2u);
}

// Sorting again rows already in order keeps them (ties included); a row
// out of place is sorted in; values of mixed kinds still go through the sort.
TEST(ItemListTest, SortingAgainKeepsRowsInOrderAndPlacesNewOnes) {
  SItemList list;
  Add(list, {{L"Name", L"b"}, {L"Id", L"1"}});
  Add(list, {{L"Name", L"B"}, {L"Id", L"2"}});
  Add(list, {{L"Name", L"a"}, {L"Id", L"3"}});
  list.SortAscending(L"Name", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"3", L"1", L"2"}));
  list.SortAscending(L"Name", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"3", L"1", L"2"}));
  Add(list, {{L"Name", L"A"}, {L"Id", L"4"}});
  list.SortAscending(L"Name", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"3", L"4", L"1", L"2"}));
  list.SortDescending(L"Name", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));

  SItemList mixed;
  Add(mixed, {{L"Name", Int(1)}, {L"Id", L"1"}});
  Add(mixed, {{L"Name", L"z"}, {L"Id", L"2"}});
  Add(mixed, {{L"Name", Int(5)}, {L"Id", L"3"}});
  mixed.SortAscending(L"Name", nullptr);
  EXPECT_EQ(Column(mixed, L"Id"), (std::vector<std::wstring>{L"3", L"1", L"2"}));
}

// Rows added ten at a time to a sorted list, sorted after each ten (as a
// transfer's files reach the shown list), end in the order one sort of all
// of them gives: under each field kind and direction, with ties (kept in
// the order added), missing and empty values, and names in several
// scripts and cases.
TEST(ItemListTest, RowsAddedInBatchesSortAsTheWholeListWould) {
  const wchar_t* names[] = {L"Zürich", L"zurich", L"Ärger",   L"apple", L"Äpple", L"ёлка", L"Ёж", L"東京",
                            L"とうきょう", L"Ω",    L"ω",       L"",      L"b",     L"B",    L"İz", L"ıb"};
  struct Case {
    const wchar_t* primary;
    const wchar_t* secondary;
    bool ascending;
  };
  const Case cases[] = {
      {L"Name", nullptr, true},  {L"Name", nullptr, false},     {L"Track", nullptr, true},
      {L"Track", nullptr, false}, {L"Size", nullptr, true},     {L"Size", nullptr, false},
      {L"Name", L"Track", true}, {L"Track", L"Name", false},
  };
  for (const Case& c : cases) {
    SItemList batched, whole;
    unsigned seed = 7;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 400; ++i) {
      SItem row;
      row.SetValue(L"Id", SItemData(CString(std::to_wstring(i))));
      if (const unsigned pick = next() % 18; pick < 16) row.SetValue(L"Name", SItemData(CString(names[pick])));
      row.SetValue(L"Track", Int(static_cast<int>(next() % 7) - 3));
      row.SetValue(L"Size", SItemData(static_cast<UINT64>(next() % 5) << 33));
      batched.AddItem(row);
      whole.AddItem(row);
      if (i % 10 == 9) {
        c.ascending ? batched.SortAscending(c.primary, c.secondary) : batched.SortDescending(c.primary, c.secondary);
      }
    }
    c.ascending ? whole.SortAscending(c.primary, c.secondary) : whole.SortDescending(c.primary, c.secondary);
    EXPECT_EQ(Column(batched, L"Id"), Column(whole, L"Id"))
        << CString(c.primary).ToUtf8() << (c.ascending ? " ascending" : " descending");
  }
}

// A list refreshed again and again (rows added, some removed, a filter set,
// a sort by another column, a field written in place) shows after each
// sort what a stable sort of all its rows, in the order they stood, gives:
// the sorts that only place new rows included.
namespace refreshed {

// A row of the model: what the list's row holds.
struct Row {
  int id = 0;
  const wchar_t* name = nullptr;  // null: no "Name" field
  int track = 0;
};

// Ascending by the documented rules: a missing name first, then an empty
// one, then names ignoring case; tracks from the largest down.
int CompareName(const Row& l, const Row& r) {
  if (!l.name || !r.name) return (l.name ? 1 : 0) - (r.name ? 1 : 0);
  const bool le = *l.name == 0, re = *r.name == 0;
  if (le || re) return (le ? 0 : 1) - (re ? 0 : 1);
  const int c = CString(l.name).CompareNoCase(r.name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
int CompareTrack(const Row& l, const Row& r) { return l.track > r.track ? -1 : (l.track < r.track ? 1 : 0); }

enum class Op { kAdd, kSort, kRemove, kFilter, kWrite };
enum class Fill { kInOrder, kReversed, kScrambled, kTied };

struct Step {
  Op op;
  int count = 0;                // rows added, or every count-th row removed / rewritten
  Fill fill = Fill::kScrambled;
  const wchar_t* primary = L"Name";
  const wchar_t* secondary = nullptr;
  bool ascending = true;
  const wchar_t* filter = L"";  // kFilter: the text over "Name"
};

Step Adds(int n, Fill fill) { return {Op::kAdd, n, fill}; }
Step Sorts(const wchar_t* primary = L"Name", bool ascending = true, const wchar_t* secondary = nullptr) {
  return {Op::kSort, 0, Fill::kScrambled, primary, secondary, ascending};
}
Step Removes(int every) { return {Op::kRemove, every}; }
Step Filters(const wchar_t* text) { return {Op::kFilter, 0, Fill::kScrambled, nullptr, nullptr, true, text}; }
Step Writes(int every) { return {Op::kWrite, every}; }

struct Case {
  const char* what;
  std::vector<Step> steps;
};

}  // namespace refreshed

TEST(ItemListTest, RefreshedListKeepsTheOrderOfAStableSortOfAllItsRows) {
  using namespace refreshed;
  const wchar_t* names[] = {L"Zürich", L"zurich", L"Ärger", L"apple", L"ёлка", L"Ёж", L"東京", L"b", L"B", L""};
  const Case cases[] = {
      {"appends in order", {Sorts(), Adds(25, Fill::kInOrder), Sorts(), Adds(25, Fill::kInOrder), Sorts()}},
      {"appends in reverse", {Adds(5, Fill::kReversed), Sorts(), Adds(30, Fill::kReversed), Sorts(), Sorts()}},
      {"appends out of order",
       {Adds(40, Fill::kScrambled), Sorts(), Adds(10, Fill::kScrambled), Sorts(), Adds(3, Fill::kScrambled), Sorts()}},
      {"ties keep the order added",
       {Adds(20, Fill::kTied), Sorts(), Adds(20, Fill::kTied), Sorts(), Adds(1, Fill::kTied), Sorts()}},
      {"descending",
       {Adds(30, Fill::kScrambled), Sorts(L"Name", false), Adds(30, Fill::kTied), Sorts(L"Name", false),
        Adds(10, Fill::kInOrder), Sorts(L"Name", false)}},
      {"numbers, with a second field",
       {Adds(30, Fill::kScrambled), Sorts(L"Track", true, L"Name"), Adds(30, Fill::kTied),
        Sorts(L"Track", true, L"Name"), Adds(5, Fill::kScrambled), Sorts(L"Track", false, L"Name")}},
      {"a filter set",
       {Adds(30, Fill::kScrambled), Filters(L"r"), Sorts(), Adds(30, Fill::kScrambled), Sorts(),
        Adds(10, Fill::kTied), Sorts(L"Name", false), Filters(L"b"), Adds(4, Fill::kScrambled), Sorts(),
        Filters(L""), Sorts()}},
      {"rows removed between refreshes",
       {Adds(40, Fill::kScrambled), Sorts(), Removes(3), Adds(20, Fill::kScrambled), Removes(7), Sorts(),
        Filters(L"z"), Sorts(), Adds(20, Fill::kTied), Removes(2), Sorts()}},
      {"a sort by another column and back",
       {Adds(30, Fill::kScrambled), Sorts(), Adds(10, Fill::kTied), Sorts(L"Track"), Adds(10, Fill::kScrambled),
        Sorts(), Sorts(L"Track", false), Sorts()}},
      {"fields written in place",
       {Adds(30, Fill::kScrambled), Sorts(L"Track"), Writes(4), Adds(5, Fill::kScrambled), Sorts(L"Track"),
        Filters(L"r"), Sorts(), Writes(3), Sorts()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SItemList list;
    std::vector<Row> model;  // the list's rows in the order they stand
    std::vector<SItem*> items;  // by id
    CString filter;
    std::deque<std::wstring> made;  // names that sort in the order they were made
    const auto shown = [&filter](const Row& row) {
      return filter.IsEmpty() || (row.name && CString(row.name).MakeLower().Find(filter) >= 0);
    };
    unsigned seed = 11;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    int added = 0;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Op::kAdd:
          for (int i = 0; i < step.count; ++i, ++added) {
            Row row{added};
            if (step.fill == Fill::kInOrder || step.fill == Fill::kReversed) {
              wchar_t text[16];
              std::swprintf(text, 16, L"n%05d", step.fill == Fill::kInOrder ? added : 90000 - added);
              row.name = made.emplace_back(text).c_str();
            } else if (step.fill == Fill::kTied) {
              row.name = names[added % 2 == 0 ? 7 : 8];  // "b" and "B": equal ignoring case
            } else if (const unsigned pick = next() % 12; pick < 10) {
              row.name = names[pick];
            }
            row.track = step.fill == Fill::kTied ? 1 : static_cast<int>(next() % 5) - 2;
            SItem item;
            item.SetValue(L"Id", SItemData(CString(std::to_wstring(row.id))));
            if (row.name) item.SetValue(L"Name", SItemData(row.name));
            item.SetValue(L"Track", Int(row.track));
            items.push_back(list.AddItem(item));
            model.push_back(row);
          }
          break;
        case Op::kRemove:
          // Only rows of the view can be removed while a filter is set.
          {
            std::vector<Row> kept;
            for (size_t i = 0; i < model.size(); ++i) {
              const bool gone = i % static_cast<size_t>(step.count) == 0 && shown(model[i]) &&
                                list.RemoveItem(items[model[i].id]);
              if (!gone) kept.push_back(model[i]);
            }
            model.swap(kept);
          }
          break;
        case Op::kWrite:
          for (size_t i = 0; i < model.size(); i += static_cast<size_t>(step.count)) {
            model[i].track = static_cast<int>(next() % 9) - 4;
            model[i].name = names[next() % 10];
            SItem* row = items[model[i].id];
            list.WithLocked([&](SItemList::Locked&) {
              (*row)[L"Track"].SetInt(model[i].track);
              (*row)[L"Name"] = SItemData(model[i].name);
            });
          }
          list.RowsChanged();
          break;
        case Op::kFilter:
          filter = step.filter;
          list.SetFilter({L"Name"}, filter);
          break;
        case Op::kSort: {
          step.ascending ? list.SortAscending(step.primary, step.secondary)
                         : list.SortDescending(step.primary, step.secondary);
          const auto compare = [&step](const Row& l, const Row& r) {
            const bool byName = CString(step.primary) == L"Name";
            int c = byName ? CompareName(l, r) : CompareTrack(l, r);
            if (c == 0 && step.secondary) c = byName ? CompareTrack(l, r) : CompareName(l, r);
            return (step.ascending ? c : -c) < 0;
          };
          std::stable_sort(model.begin(), model.end(), compare);
          std::vector<std::wstring> expected;
          for (const Row& row : model) {
            if (shown(row)) expected.push_back(std::to_wstring(row.id));
          }
          ASSERT_EQ(Column(list, L"Id"), expected)
              << CString(step.primary).ToUtf8() << (step.ascending ? " up" : " down");
          break;
        }
      }
    }
  }
}

TEST(ItemListTest, FindWithAnEmptyTextFindsNothing) {
  SItemList list;
  Add(list, {{L"Title", L""}});
  EXPECT_EQ(list.FindItem(L"Title", L""), nullptr);
  EXPECT_EQ(list.FindItem(nullptr, L"x"), nullptr);
  EXPECT_EQ(list.FindItem(L"Title", nullptr), nullptr);
  EXPECT_EQ(list.IndexOf(L"Title", L""), 0);
}

TEST(ItemListTest, ReadingAMissingFieldNeverChangesTheRow) {
  SItemList list;
  SItem* bare = Add(list, {{L"Id", L"1"}});
  Add(list, {{L"Id", L"2"}, {L"Title", L"a"}});
  list.FindItem(L"Title", L"zzz");
  list.IndexOf(L"Title", L"zzz");
  list.SetFilter({L"Title"}, L"q");
  list.SortAscending(L"Title", nullptr);
  EXPECT_EQ(bare->size(), 1u);
  list.SetFilter({}, L"");
  list.SortDescending(L"Title", nullptr);
  EXPECT_EQ(Column(list, L"Id"), (std::vector<std::wstring>{L"2", L"1"}))
      << "a row without the field still sorts as missing";
}

TEST(ItemListTest, RemovingARowReleasesItsPicture) {
  auto* image = new CountedImage(L"/x.mp3");
  image->AddRef();  // the test's own
  SItemList list;
  SItem withImage;
  image->AddRef();  // the one the row's value stands for
  SItemData value;
  value.SetObject(image);
  withImage.SetValue(L"Image", value);
  SItem* row = list.AddItem(withImage);
  SItem* plain = Add(list, {{L"Title", L"t"}});
  EXPECT_EQ(image->GetRefCount(), 2);
  EXPECT_TRUE(list.RemoveItem(plain));
  EXPECT_EQ(image->GetRefCount(), 2);
  EXPECT_TRUE(list.RemoveItem(row));
  EXPECT_EQ(image->GetRefCount(), 1);
  EXPECT_FALSE(list.RemoveItem(row));

  // A row still held by a snapshot keeps its picture until it goes.
  image->AddRef();
  withImage.clear();
  withImage.SetValue(L"Image", value);
  SItem* held = list.AddItem(withImage);
  STemporaryItemVector snapshot;
  snapshot.Add(held);
  EXPECT_TRUE(list.RemoveItem(held));
  EXPECT_EQ(image->GetRefCount(), 2);
  snapshot.Clear();
  EXPECT_EQ(image->GetRefCount(), 1);
  image->Release();
}

TEST(ItemListTest, WalkingUnderTheLockIsNotDisturbedByGetAt) {
  SItemList list;
  for (int i = 0; i < 5; ++i) Add(list, {{L"Id", CString(std::to_wstring(i))}});
  std::vector<std::wstring> seen;
  list.WithLocked([&](SItemList::Locked& rows) {
    for (SItem* row = rows.Begin(); row; row = rows.Next()) {
      seen.push_back(row->GetText(L"Id").str());
      rows.GetAt(0);
      if (seen.size() == 2) rows.RemoveItem(row);  // removing the current row
    }
    EXPECT_EQ(rows.Next(), nullptr);
  });
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"0", L"1", L"2", L"3", L"4"}));
  EXPECT_EQ(list.GetCount(), 4);
}

TEST(SelectionMapTest, FlagsAndTheCount) {
  SItemSelectionMap map;
  map.AddKey(L"b");
  map.AddKey(L"a");
  map.AddKey(L"B");
  EXPECT_TRUE(map.SetSelected(L"b", 1));
  map.selectedCount++;
  EXPECT_FALSE(map.SetSelected(L"b", 1)) << "unchanged";
  EXPECT_FALSE(map.SetSelected(L"zz", 1)) << "absent";
  EXPECT_EQ(map.flags.count(L"zz"), 0u);
  map.AddKey(L"b");
  EXPECT_EQ(map.IsSelected(L"b"), 1) << "adding again keeps the flag";
  EXPECT_TRUE(map.SetSelected(L"B", 1));
  map.selectedCount++;
  std::vector<CString> keys;
  map.GetSelectedKeys(keys);
  EXPECT_EQ(keys, (std::vector<CString>{L"B", L"b"})) << "key order, case-sensitive";
  std::list<CString> keyList;
  map.GetSelectedKeyList(keyList);
  EXPECT_EQ(keyList.size(), 2u);

  map.RemoveKey(L"a");
  EXPECT_EQ(map.selectedCount, 2);
  map.RemoveKey(L"nope");
  EXPECT_EQ(map.selectedCount, 2);
  map.RemoveKey(L"b");
  EXPECT_EQ(map.selectedCount, 1);
  map.SetAll(0);
  EXPECT_EQ(map.IsSelected(L"B"), 0);
  EXPECT_EQ(map.IsSelected(L"absent"), 0);
}

TEST(SnapshotTest, HeldRowsOutliveTheirList) {
  STemporaryItemVector snapshot;
  {
    SItemList list;
    SItem* row = Add(list, {{L"Title", L"kept"}});
    snapshot.Add(row);
    snapshot.Add(row);
    EXPECT_EQ(row->GetRefCount(), 3);
    EXPECT_TRUE(list.RemoveItem(row));
    EXPECT_TRUE(snapshot.Remove(row)) << "drops only the first";
    EXPECT_EQ(snapshot.GetCount(), 1);
    EXPECT_FALSE(snapshot.Remove(nullptr));
  }
  ASSERT_EQ(snapshot.GetCount(), 1);
  EXPECT_EQ(snapshot.GetAt(0)->GetText(L"Title"), CString(L"kept"));
  snapshot.Clear();
  EXPECT_EQ(snapshot.GetCount(), 0);
}

TEST(ColumnMapTest, CaseRulesAndOrder) {
  STableColumnInfoMap map;
  STableColumnInfo title;
  title.title = L"Title";
  title.width = 200;
  map.SetInfo(L"Title", title);
  title.width = 150;
  map.SetInfo(L"title", title);
  EXPECT_EQ(map.GetCount(), 2);
  EXPECT_EQ(map.GetOrder(), (std::vector<CString>{L"Title"}));

  STableColumnInfo& artist = map.GetInfo(L"Artist");
  EXPECT_TRUE(artist.title.IsEmpty());
  EXPECT_EQ(artist.width, 0);
  artist.width = 90;
  EXPECT_EQ(map.Find(L"Artist")->width, 90);
  EXPECT_EQ(map.GetOrder(), (std::vector<CString>{L"Title", L"Artist"}));

  STableColumnInfo replaced;
  replaced.sortOrder = 1;
  map.SetInfo(L"Title", replaced);
  EXPECT_EQ(map.Find(L"Title")->width, 0) << "the whole record is replaced";
  EXPECT_EQ(map.Find(L"Title")->sortOrder, 1);
  EXPECT_EQ(map.GetOrder().front(), CString(L"Title"));
  EXPECT_EQ(map.Find(L"Missing"), nullptr);
  EXPECT_EQ(map.GetCount(), 3);
}

// A worker fills, sorts and trims the list while this thread reads it the
// way a table does: count and rows under the lock into a snapshot, fields
// after the lock is released. Run under ThreadSanitizer in CI.
TEST(ItemListThreadTest, WorkerAddsAndSortsWhileTheUserInterfaceReads) {
  SItemList list;
  list.SetFilter({L"Title"}, L"1");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      SItem row;
      row.SetValue(L"Title", SItemData(CString(L"Title ") + CString(std::to_wstring(i))));
      row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(i * 7919 % 1000)));
      if (i % 3) row.SetValue(L"Artist", SItemData(L"someone"));
      list.AddItem(row);
      if (i % 50 == 0) {
        list.SortAscending(L"FileSize", L"Artist");
        if (SItem* first = list.GetAt(0)) list.RemoveItem(first);
      }
    }
    done = true;
  });
  long long checksum = 0;
  // The last round starts after the worker has finished, so it reads the
  // final rows even when this thread was not scheduled while the worker ran.
  for (bool last = false; !last;) {
    last = done;
    STemporaryItemVector snapshot;
    list.WithLocked([&](SItemList::Locked& rows) {
      const int count = rows.GetCount();
      for (int i = 0; i < count && i < 30; ++i) snapshot.Add(rows.GetAt(i));
    });
    for (int i = 0; i < snapshot.GetCount(); ++i) {
      SItem* row = snapshot.GetAt(i);
      checksum += row->GetText(L"Title").GetLength() + row->GetText(L"Artist").GetLength();
      list.IndexOf(L"Album", L"none");  // a missing field, read while others sort
    }
  }
  worker.join();
  EXPECT_GT(checksum, 0);
  EXPECT_GT(list.GetCount(), 0);
}

// Two threads look up the same rows and remove what they found, the way a
// view removes its selection while a delete's end removes the same files:
// each lookup and its removal are one step, so every row goes exactly once
// and no thread removes (or reads) a row the other has already freed.
TEST(ItemListThreadTest, FindThenRemoveFromTwoThreadsRemovesEachRowOnce) {
  constexpr int kRows = 400;
  for (const bool filtered : {false, true}) {
    SItemList list;
    for (int i = 0; i < kRows; ++i) Add(list, {{L"Path", CString(L"/") + CString(std::to_wstring(i))}});
    if (filtered) list.SetFilter({L"Path"}, L"/");  // every row matches: removal goes through the view
    list.SortAscending(nullptr, nullptr);
    std::latch start(2);
    std::atomic<int> removed{0}, lost{0};
    const auto remover = [&](bool forward) {
      start.arrive_and_wait();
      for (int n = 0; n < kRows; ++n) {
        const CString path = CString(L"/") + CString(std::to_wstring(forward ? n : kRows - 1 - n));
        list.WithLocked([&](SItemList::Locked& rows) {
          SItem* row = rows.FindItem(L"Path", path);
          if (row == nullptr) return;
          if (row->GetText(L"Path") != path || !rows.RemoveItem(row)) ++lost;
          else ++removed;
        });
      }
    };
    std::thread other(remover, false);
    remover(true);
    other.join();
    EXPECT_EQ(removed.load(), kRows) << filtered;
    EXPECT_EQ(lost.load(), 0) << filtered;
    EXPECT_EQ(list.GetCount(), 0) << filtered;
  }
}

}  // namespace
