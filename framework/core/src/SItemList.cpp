#include "framework/SItemList.h"

#include <algorithm>
#include <utility>

namespace {

// One row as the sort sees it: its two sort fields looked up once.
struct SortEntry {
  SItem* row;
  const SItemData* primary;
  const SItemData* secondary;
};

// -1: left first, 1: right first, 0: tied, in ascending order. Only the
// left value's kind decides how both are read.
int CompareAscending(const SItemData* l, const SItemData* r) {
  if (!l && !r) return 0;
  if (!l) return -1;
  if (!r) return 1;
  switch (l->kind) {
    case SItemData::kText: {
      const bool le = l->text.IsEmpty(), re = r->text.IsEmpty();
      if (le && re) return 0;
      if (le) return -1;
      if (re) return 1;
      const int c = l->text.CompareNoCase(r->text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case SItemData::kInt:
      return l->value > r->value ? -1 : (l->value < r->value ? 1 : 0);
    case SItemData::kInt64:
      return l->value64 > r->value64 ? -1 : (l->value64 < r->value64 ? 1 : 0);
    default:
      return 0;
  }
}

// Whether the left entry comes before the right one in a sort by their
// fields: by the first, then (with a tie-break) by the second.
struct Before {
  bool tieBreak;
  int sign;  // 1 ascending, -1 descending
  bool operator()(const SortEntry& l, const SortEntry& r) const {
    int c = CompareAscending(l.primary, r.primary);
    if (c == 0 && tieBreak) c = CompareAscending(l.secondary, r.secondary);
    return sign * c < 0;
  }
};

// A bottom-up merge sort: stable, and safe whatever the comparison answers
// (values of mixed kinds need not be ordered consistently).
void StableMergeSort(std::vector<SortEntry>& items, const Before& before) {
  const size_t n = items.size();
  std::vector<SortEntry> buffer(n);
  std::vector<SortEntry>* from = &items;
  std::vector<SortEntry>* to = &buffer;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) (*to)[k++] = before((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
      while (i < mid) (*to)[k++] = (*from)[i++];
      while (j < hi) (*to)[k++] = (*from)[j++];
    }
    std::swap(from, to);
  }
  if (from != &items) items.swap(*from);
}

// Folds the kinds of the entries' present values into `primaryKind` and
// `secondaryKind` (-1: none yet); false when a field holds two kinds. Only
// where each field is of one kind is the comparison a consistent order, in
// which rows known to be in order can stay as they are.
bool OneKindEach(const std::vector<SortEntry>& items, int& primaryKind, int& secondaryKind) {
  for (const SortEntry& e : items) {
    for (auto [value, kind] : {std::pair{e.primary, &primaryKind}, std::pair{e.secondary, &secondaryKind}}) {
      if (value == nullptr) continue;
      const int own = static_cast<int>(value->kind);
      if (*kind == -1) *kind = own;
      if (own != *kind) return false;
    }
  }
  return true;
}

// How many entries at the front are in order (under a consistent order):
// none comes before the one ahead of it.
size_t OrderedFront(const std::vector<SortEntry>& items, const Before& before) {
  for (size_t i = 1; i < items.size(); ++i) {
    if (before(items[i], items[i - 1])) return i;
  }
  return items.size();
}

// The first `count` of `rows` (in a consistent order) with `added` (sorted
// among themselves) put in place: each behind every row it does not come
// before, as the stable sort of the rows followed by the added ones would
// put it. Only the rows a binary search lands on are compared (`entryOf`
// gives the entry of the row at an index): rows added to a long sorted
// list cost a search each.
template <class EntryOf>
std::vector<SItem*> MergeAdded(const std::vector<SItem*>& rows, size_t count, const std::vector<SortEntry>& added,
                               const Before& before, EntryOf entryOf) {
  std::vector<SItem*> merged;
  merged.reserve(count + added.size());
  size_t from = 0;
  for (const SortEntry& e : added) {
    size_t lo = from, hi = count;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (before(e, entryOf(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    merged.insert(merged.end(), rows.begin() + static_cast<std::ptrdiff_t>(from),
                  rows.begin() + static_cast<std::ptrdiff_t>(lo));
    merged.push_back(e.row);
    from = lo;
  }
  merged.insert(merged.end(), rows.begin() + static_cast<std::ptrdiff_t>(from),
                rows.begin() + static_cast<std::ptrdiff_t>(count));
  return merged;
}

// The text in lower case contains the needle (taken as it is).
bool Contains(const CString& text, const CString& needle) {
  CString lower = text;
  lower.MakeLower();
  return lower.str().find(needle.str()) != std::wstring::npos;
}

// The row's text under one of the fields contains the filter text.
bool PassesFilter(const SItem& row, const std::vector<CString>& fields, const CString& text) {
  for (const CString& field : fields) {
    const SItemData* value = row.Find(field);
    if (value != nullptr && !value->text.IsEmpty() && Contains(value->text, text)) return true;
  }
  return false;
}

// A new copy of the row, with the one reference the list holds.
SItem* NewRow(const SItem& item) {
  auto* row = new SItem;
  row->AddRef();
  row->CopyFrom(item);
  row->HoldPictureReference();
  return row;
}

}  // namespace

SItemList::~SItemList() { RemoveAll(); }

SItem* SItemList::AddItem(const SItem& item) {
  SItem* row = NewRow(item);  // copied before the lock: other threads wait less
  olvo::MutexLock lock(m_lock);
  return AddItemLocked(row);
}

SItem* SItemList::AddItemLocked(SItem* row) {
  m_rows.push_back(row);
  m_added.push_back(row);
  return row;
}

BOOL SItemList::RemoveItem(SItem* item) {
  olvo::MutexLock lock(m_lock);
  return RemoveItemLocked(item);
}

BOOL SItemList::RemoveItemLocked(SItem* item) {
  std::vector<SItem*>& active = ActiveLocked();
  auto it = std::find(active.begin(), active.end(), item);
  if (it == active.end()) return FALSE;
  const long index = static_cast<long>(it - active.begin());
  if (&active == &m_view) {
    m_view.erase(it);
    EraseRowLocked(std::find(m_rows.begin(), m_rows.end(), item));
  } else {
    EraseRowLocked(it);
  }
  // A walk in progress goes on with the row after the removed one.
  if (m_cursor >= index) --m_cursor;
  NewEpochLocked();
  item->Release();
  return TRUE;
}

SItemList::Removed::~Removed() {
  for (SItem* row : m_rows) row->Release();
}

int SItemList::RemoveItems(const wchar_t* field, const std::unordered_set<CString>& texts, Removed* keep) {
  if (!field || texts.empty()) return 0;
  const CString name(field);
  Removed own;
  std::vector<SItem*>& gone = keep != nullptr ? keep->m_rows : own.m_rows;
  const size_t before = gone.size();
  olvo::MutexLock lock(m_lock);
  // As FindItem and RemoveItem for each text, in one pass: the first row of
  // each text, removed when it is in the active sequence. A text is known
  // by its place in `texts`: one hash a row and no copy.
  std::unordered_set<const CString*> seen;
  seen.reserve(std::min(texts.size(), m_rows.size()));
  std::vector<char> first(m_rows.size(), 0);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const SItemData* value = m_rows[i]->Find(name);
    if (value == nullptr || value->text.IsEmpty()) continue;
    const auto text = texts.find(value->text);
    if (text != texts.end() && seen.insert(&*text).second) first[i] = 1;
  }
  if (seen.empty()) return 0;
  // Which rows leave: the first rows of their texts that are active.
  std::vector<char>* leaving = &first;
  std::vector<char> inView;
  std::unordered_set<SItem*> firstRows;
  if (!m_view.empty()) {
    for (size_t i = 0; i < m_rows.size(); ++i) {
      if (first[i]) firstRows.insert(m_rows[i]);
    }
  }
  long removedUpToCursor = 0;
  if (&ActiveLocked() == &m_view) {
    std::unordered_set<SItem*> active;
    for (size_t i = 0; i < m_view.size(); ++i) {
      if (firstRows.count(m_view[i]) == 0) continue;
      active.insert(m_view[i]);
      if (static_cast<long>(i) <= m_cursor) ++removedUpToCursor;
    }
    inView.assign(m_rows.size(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i) inView[i] = first[i] && active.count(m_rows[i]) != 0;
    leaving = &inView;
    firstRows = std::move(active);
  } else {
    for (size_t i = 0; i < m_rows.size() && static_cast<long>(i) <= m_cursor; ++i) removedUpToCursor += first[i];
  }
  // The rows stay in order without the ones that leave.
  size_t kept = 0, sortedKept = 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if ((*leaving)[i]) {
      gone.push_back(m_rows[i]);
      continue;
    }
    if (i < m_sortedRows) ++sortedKept;
    m_rows[kept++] = m_rows[i];
  }
  if (gone.size() == before) return 0;
  m_rows.resize(kept);
  m_sortedRows = sortedKept;
  if (!m_view.empty()) std::erase_if(m_view, [&firstRows](SItem* row) { return firstRows.count(row) != 0; });
  // A walk in progress goes on with the row after the last removed one.
  m_cursor -= removedUpToCursor;
  NewEpochLocked();
  return static_cast<int>(gone.size() - before);
}

void SItemList::RemoveAll() {
  olvo::MutexLock lock(m_lock);
  for (SItem* row : m_rows) row->Release();
  m_rows.clear();
  m_view.clear();
  m_cursor = 0;
  // No rows are in every order.
  m_sortedRows = 0;
  m_orderKnown = m_viewCurrent = true;
  m_primaryKind = m_secondaryKind = -1;
  NewEpochLocked();
}

void SItemList::EraseRowLocked(std::vector<SItem*>::iterator at) {
  // The rows around a sorted one stay in order without it.
  if (static_cast<size_t>(at - m_rows.begin()) < m_sortedRows) --m_sortedRows;
  m_rows.erase(at);
}

void SItemList::NewEpochLocked() {
  ++m_epoch;
  m_added.clear();
}

SItemList::AppendMark SItemList::GetAppendMark() {
  olvo::MutexLock lock(m_lock);
  return GetAppendMarkLocked();
}

bool SItemList::VisitAddedSince(AppendMark& mark, const std::function<void(SItem*)>& visit) {
  olvo::MutexLock lock(m_lock);
  if (mark.epoch != m_epoch || !m_filterText.IsEmpty() || mark.added > m_added.size()) return false;
  for (size_t i = mark.added; i < m_added.size(); ++i) visit(m_added[i]);
  mark.added = m_added.size();
  return true;
}

int SItemList::GetCount() {
  olvo::MutexLock lock(m_lock);
  return static_cast<int>(ActiveLocked().size());
}

SItem* SItemList::GetAt(int index) {
  olvo::MutexLock lock(m_lock);
  return GetAtLocked(index);
}

SItem* SItemList::GetAtLocked(int index) {
  const std::vector<SItem*>& active = ActiveLocked();
  if (index < 0 || static_cast<size_t>(index) >= active.size()) return nullptr;
  return active[static_cast<size_t>(index)];
}

SItem* SItemList::FindItem(const wchar_t* field, const wchar_t* text) {
  olvo::MutexLock lock(m_lock);
  return FindItemLocked(field, text);
}

SItem* SItemList::FindItemLocked(const wchar_t* field, const wchar_t* text) {
  if (!field || !text || !*text) return nullptr;
  const CString name(field), wanted(text);
  for (SItem* row : m_rows) {
    const SItemData* value = row->Find(name);
    if (value && value->text == wanted) return row;
  }
  return nullptr;
}

// The locked list's operations: the lock is WithLocked's, held for as long
// as a Locked exists.

SItem* SItemList::Locked::AddItem(const SItem& item) {
  m_owner.m_lock.AssertHeld();
  return m_owner.AddItemLocked(NewRow(item));
}

BOOL SItemList::Locked::RemoveItem(SItem* item) {
  m_owner.m_lock.AssertHeld();
  return m_owner.RemoveItemLocked(item);
}

int SItemList::Locked::GetCount() {
  m_owner.m_lock.AssertHeld();
  return static_cast<int>(m_owner.ActiveLocked().size());
}

SItem* SItemList::Locked::GetAt(int index) {
  m_owner.m_lock.AssertHeld();
  return m_owner.GetAtLocked(index);
}

SItem* SItemList::Locked::Begin() {
  m_owner.m_lock.AssertHeld();
  m_owner.m_cursor = 0;
  const std::vector<SItem*>& active = m_owner.ActiveLocked();
  return active.empty() ? nullptr : active[0];
}

SItem* SItemList::Locked::Next() {
  m_owner.m_lock.AssertHeld();
  const std::vector<SItem*>& active = m_owner.ActiveLocked();
  const long count = static_cast<long>(active.size());
  if (m_owner.m_cursor + 1 >= count) {
    m_owner.m_cursor = count;
    return nullptr;
  }
  return active[static_cast<size_t>(++m_owner.m_cursor)];
}

SItem* SItemList::Locked::FindItem(const wchar_t* field, const wchar_t* text) {
  m_owner.m_lock.AssertHeld();
  return m_owner.FindItemLocked(field, text);
}

SItemList::AppendMark SItemList::Locked::GetAppendMark() {
  m_owner.m_lock.AssertHeld();
  return m_owner.GetAppendMarkLocked();
}

int SItemList::IndexOf(const wchar_t* field, const wchar_t* text) {
  if (!field || !text) return -1;
  const CString name(field), wanted(text);
  olvo::MutexLock lock(m_lock);
  const std::vector<SItem*>& active = ActiveLocked();
  for (size_t i = 0; i < active.size(); ++i) {
    // A row without the field reads as an empty text.
    const SItemData* value = active[i]->Find(name);
    if ((value ? value->text : CString()) == wanted) return static_cast<int>(i);
  }
  return -1;
}

void SItemList::SortAscending(const wchar_t* primary, const wchar_t* secondary) { Sort(primary, secondary, true); }
void SItemList::SortDescending(const wchar_t* primary, const wchar_t* secondary) { Sort(primary, secondary, false); }

void SItemList::Sort(const wchar_t* primary, const wchar_t* secondary, bool ascending) {
  olvo::MutexLock lock(m_lock);
  const CString p = primary ? primary : L"", s = secondary ? secondary : L"";
  const bool again = m_orderKnown && p == m_primary && s == m_secondary && ascending == m_ascending;
  m_primary = p;
  m_secondary = s;
  m_ascending = ascending;
  if (!again || !PlaceAddedRowsLocked()) SortAllLocked();
}

void SItemList::SortAllLocked() {
  m_orderKnown = false;
  if (!m_rows.empty()) {
    const bool tieBreak = !m_secondary.IsEmpty();
    std::vector<SortEntry> entries;
    entries.reserve(m_rows.size());
    for (SItem* row : m_rows) {
      entries.push_back({row, row->Find(m_primary), tieBreak ? row->Find(m_secondary) : nullptr});
    }
    const Before before{tieBreak, m_ascending ? 1 : -1};
    int primaryKind = -1, secondaryKind = -1;
    const bool consistent = OneKindEach(entries, primaryKind, secondaryKind);
    // Rows already in order stay as they are (a stable sort would not move
    // them): a list sorted again after a change of the sort's fields or
    // direction that left it in order is checked in one pass.
    const size_t ordered = consistent ? OrderedFront(entries, before) : 0;
    if (ordered < entries.size()) {
      if (ordered >= entries.size() - ordered) {
        // Mostly in order: the rest sorted alone and put in place.
        std::vector<SortEntry> rest(entries.begin() + static_cast<std::ptrdiff_t>(ordered), entries.end());
        StableMergeSort(rest, before);
        m_rows = MergeAdded(m_rows, ordered, rest, before, [&entries](size_t i) { return entries[i]; });
      } else {
        StableMergeSort(entries, before);
        for (size_t i = 0; i < entries.size(); ++i) m_rows[i] = entries[i].row;
      }
    }
    m_primaryKind = primaryKind;
    m_secondaryKind = secondaryKind;
    m_orderKnown = consistent;
  } else {
    m_primaryKind = m_secondaryKind = -1;
    m_orderKnown = true;
  }
  m_sortedRows = m_rows.size();
  ApplyFilterLocked();
}

bool SItemList::PlaceAddedRowsLocked() {
  // The lambdas below run under the lock this function holds (the analysis
  // cannot see that): they read the list through these.
  const CString* primary = &m_primary;
  const CString* secondary = &m_secondary;
  const std::vector<SItem*>* rows = &m_rows;
  const std::vector<SItem*>* view = &m_view;
  const bool tieBreak = !m_secondary.IsEmpty();
  const auto entryOf = [&](SItem* row) {
    return SortEntry{row, row->Find(*primary), tieBreak ? row->Find(*secondary) : nullptr};
  };
  std::vector<SortEntry> added;
  added.reserve(m_rows.size() - m_sortedRows);
  for (size_t i = m_sortedRows; i < m_rows.size(); ++i) added.push_back(entryOf(m_rows[i]));
  int primaryKind = m_primaryKind, secondaryKind = m_secondaryKind;
  // A value of another kind than the sorted rows' leaves no consistent
  // order: the whole list goes through the sort.
  if (!OneKindEach(added, primaryKind, secondaryKind)) return false;
  m_primaryKind = primaryKind;
  m_secondaryKind = secondaryKind;
  const Before before{tieBreak, m_ascending ? 1 : -1};
  if (!added.empty()) {
    StableMergeSort(added, before);
    m_rows = MergeAdded(m_rows, m_sortedRows, added, before, [&](size_t i) { return entryOf((*rows)[i]); });
    m_sortedRows = m_rows.size();
  }
  if (m_filterText.IsEmpty()) {
    m_view.clear();
    m_viewCurrent = true;
  } else if (!m_viewCurrent) {
    ApplyFilterLocked();
  } else if (!added.empty()) {
    // The view is the sorted rows that pass, in their order: the added
    // ones that pass go into it as they went among the rows.
    const std::vector<CString>* fields = &m_filterFields;
    const CString* text = &m_filterText;
    std::erase_if(added, [&](const SortEntry& e) { return !PassesFilter(*e.row, *fields, *text); });
    if (!added.empty()) {
      m_view = MergeAdded(m_view, m_view.size(), added, before, [&](size_t i) { return entryOf((*view)[i]); });
    }
  }
  return true;
}

void SItemList::ApplyFilter() {
  olvo::MutexLock lock(m_lock);
  ApplyFilterLocked();
  // Rows added since the last sort are in the view now, out of its order.
  if (m_sortedRows != m_rows.size()) m_viewCurrent = false;
}

void SItemList::ApplyFilterLocked() {
  m_view.clear();
  m_viewCurrent = true;
  if (m_filterText.IsEmpty()) return;
  for (SItem* row : m_rows) {
    if (PassesFilter(*row, m_filterFields, m_filterText)) m_view.push_back(row);
  }
}

void SItemList::RowsChanged() {
  olvo::MutexLock lock(m_lock);
  m_orderKnown = false;
  m_viewCurrent = false;
}

void SItemList::SetFilter(const std::vector<CString>& fields, const CString& text) {
  olvo::MutexLock lock(m_lock);
  m_filterFields = fields;
  m_filterText = text;
  m_viewCurrent = false;
  NewEpochLocked();
}

CString SItemList::GetFilterText() {
  olvo::MutexLock lock(m_lock);
  return m_filterText;
}
