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

// A bottom-up merge sort: stable, and safe whatever the comparison answers
// (values of mixed kinds need not be ordered consistently).
template <class Before>
void StableMergeSort(std::vector<SortEntry>& items, Before before) {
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

// How many entries at the front are in order: none should come before the
// one ahead of it. Only where every present value of each sort field is of
// one kind (0 otherwise): the comparison is then a consistent order, and
// neighbours in order mean the whole front is in order.
template <class Before>
size_t OrderedFront(const std::vector<SortEntry>& items, Before before) {
  int primaryKind = -1, secondaryKind = -1;
  for (const SortEntry& e : items) {
    for (auto [value, kind] : {std::pair{e.primary, &primaryKind}, std::pair{e.secondary, &secondaryKind}}) {
      if (value == nullptr) continue;
      const int own = static_cast<int>(value->kind);
      if (*kind == -1) *kind = own;
      if (own != *kind) return 0;
    }
  }
  for (size_t i = 1; i < items.size(); ++i) {
    if (before(items[i], items[i - 1])) return i;
  }
  return items.size();
}

// Sorts entries whose first `ordered` are in order already (a consistent
// order, as OrderedFront finds it): the rest is sorted on its own and each
// of it put in place behind the ordered entries it does not come before,
// as the stable sort of the whole would put it. Rows added to a long sorted
// list cost a search each instead of a sort of the whole list.
template <class Before>
void SortBehindOrdered(std::vector<SortEntry>& items, size_t ordered, Before before) {
  std::vector<SortEntry> rest(items.begin() + static_cast<std::ptrdiff_t>(ordered), items.end());
  StableMergeSort(rest, before);
  std::vector<SortEntry> merged;
  merged.reserve(items.size());
  auto from = items.begin();
  const auto front = items.begin() + static_cast<std::ptrdiff_t>(ordered);
  for (const SortEntry& e : rest) {
    const auto at = std::upper_bound(from, front, e, before);
    merged.insert(merged.end(), from, at);
    merged.push_back(e);
    from = at;
  }
  merged.insert(merged.end(), from, front);
  items.swap(merged);
}

// The text in lower case contains the needle (taken as it is).
bool Contains(const CString& text, const CString& needle) {
  CString lower = text;
  lower.MakeLower();
  return lower.str().find(needle.str()) != std::wstring::npos;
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
    m_rows.erase(std::find(m_rows.begin(), m_rows.end(), item));
  } else {
    m_rows.erase(it);
  }
  // A walk in progress goes on with the row after the removed one.
  if (m_cursor >= index) --m_cursor;
  NewEpochLocked();
  item->Release();
  return TRUE;
}

int SItemList::RemoveItems(const wchar_t* field, const std::unordered_set<CString>& texts) {
  if (!field || texts.empty()) return 0;
  const CString name(field);
  olvo::MutexLock lock(m_lock);
  // As FindItem and RemoveItem for each text, in one pass: the first row of
  // each text, removed when it is in the active sequence.
  std::unordered_set<CString> seen;
  std::unordered_set<SItem*> first;
  for (SItem* row : m_rows) {
    const SItemData* value = row->Find(name);
    if (value == nullptr || value->text.IsEmpty() || texts.count(value->text) == 0) continue;
    if (seen.insert(value->text).second) first.insert(row);
  }
  std::vector<SItem*>& active = ActiveLocked();
  std::unordered_set<SItem*> gone;
  long removedUpToCursor = 0;
  for (size_t i = 0; i < active.size(); ++i) {
    if (first.count(active[i]) == 0) continue;
    gone.insert(active[i]);
    if (static_cast<long>(i) <= m_cursor) ++removedUpToCursor;
  }
  if (gone.empty()) return 0;
  const auto leaves = [&gone](SItem* row) { return gone.count(row) != 0; };
  std::erase_if(m_rows, leaves);
  std::erase_if(m_view, leaves);
  // A walk in progress goes on with the row after the last removed one.
  m_cursor -= removedUpToCursor;
  NewEpochLocked();
  for (SItem* row : gone) row->Release();
  return static_cast<int>(gone.size());
}

void SItemList::RemoveAll() {
  olvo::MutexLock lock(m_lock);
  for (SItem* row : m_rows) row->Release();
  m_rows.clear();
  m_view.clear();
  m_cursor = 0;
  NewEpochLocked();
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
  {
    olvo::MutexLock lock(m_lock);
    m_primary = primary ? primary : L"";
    m_secondary = secondary ? secondary : L"";
    if (!m_rows.empty()) {
      const bool tieBreak = !m_secondary.IsEmpty();
      std::vector<SortEntry> entries;
      entries.reserve(m_rows.size());
      for (SItem* row : m_rows)
        entries.push_back({row, row->Find(m_primary), tieBreak ? row->Find(m_secondary) : nullptr});
      const int sign = ascending ? 1 : -1;
      const auto before = [&](const SortEntry& l, const SortEntry& r) {
        int c = CompareAscending(l.primary, r.primary);
        if (c == 0 && tieBreak) c = CompareAscending(l.secondary, r.secondary);
        return sign * c < 0;
      };
      // Rows already in order stay as they are (a stable sort would not
      // move them): a list refreshed again and again while it barely
      // changes is checked in one pass instead of sorted each time.
      const size_t ordered = OrderedFront(entries, before);
      if (ordered < entries.size()) {
        // New rows behind a sorted list (a transfer's files, ten at a
        // time) go in place; a list mostly out of order is sorted whole.
        if (ordered >= entries.size() - ordered) {
          SortBehindOrdered(entries, ordered, before);
        } else {
          StableMergeSort(entries, before);
        }
        for (size_t i = 0; i < entries.size(); ++i) m_rows[i] = entries[i].row;
      }
    }
  }
  ApplyFilter();
}

void SItemList::ApplyFilter() {
  olvo::MutexLock lock(m_lock);
  m_view.clear();
  if (m_filterText.IsEmpty()) return;
  for (SItem* row : m_rows) {
    for (const CString& field : m_filterFields) {
      const SItemData* value = row->Find(field);
      if (!value || value->text.IsEmpty()) continue;
      if (Contains(value->text, m_filterText)) {
        m_view.push_back(row);
        break;
      }
    }
  }
}

void SItemList::SetFilter(const std::vector<CString>& fields, const CString& text) {
  olvo::MutexLock lock(m_lock);
  m_filterFields = fields;
  m_filterText = text;
  NewEpochLocked();
}

CString SItemList::GetFilterText() {
  olvo::MutexLock lock(m_lock);
  return m_filterText;
}
