#pragma once
// A locked list of rows, filled on worker threads and read on the
// user-interface thread: sorted by one field with a second as tie-break,
// searched by a field's text and narrowed by a text filter.
//
// The active sequence is the filtered view while a filter text is set (as
// of the last sort), else every row. GetCount, GetAt, Begin/Next, IndexOf
// and RemoveItem work on it; AddItem, FindItem and sorting on all rows.
// Every operation locks. Work that must see the list unchanged across
// several steps (a walk with Begin/Next, a lookup and the removal of what
// it found, reading or writing a row's fields) runs in one WithLocked call:
//   list.WithLocked([&](SItemList::Locked& rows) {
//     if (SItem* row = rows.FindItem(L"FilePath", path)) rows.RemoveItem(row);
//   });
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "olvo/mutex.h"

#include "framework/SItemData.h"

class SItemList {
 public:
  SItemList() = default;
  virtual ~SItemList();
  SItemList(const SItemList&) = delete;
  SItemList& operator=(const SItemList&) = delete;

  // Appends a new copy of the row (reference count 1), owned by the list.
  // Under a filter it joins the view at the next sort.
  SItem* AddItem(const SItem& item) OLVO_EXCLUDES(m_lock);
  // FALSE when the row is not in the active sequence.
  BOOL RemoveItem(SItem* item) OLVO_EXCLUDES(m_lock);
  // Rows taken out of a list, each still holding the list's reference,
  // given up when this is destroyed: freeing thousands of rows takes a
  // while, which a caller may spend after the change is shown.
  class Removed {
   public:
    Removed() = default;
    ~Removed();
    Removed(const Removed&) = delete;
    Removed& operator=(const Removed&) = delete;
    size_t size() const { return m_rows.size(); }

   private:
    friend class SItemList;
    std::vector<SItem*> m_rows;
  };
  // Removes every row of the active sequence whose text under `field` is
  // one of `texts`, in one pass; the number removed. With `keep`, the rows
  // are let go when it is, not here.
  int RemoveItems(const wchar_t* field, const std::unordered_set<CString>& texts, Removed* keep = nullptr)
      OLVO_EXCLUDES(m_lock);
  void RemoveAll() OLVO_EXCLUDES(m_lock);

  int GetCount() OLVO_EXCLUDES(m_lock);
  // Null out of range.
  SItem* GetAt(int index) OLVO_EXCLUDES(m_lock);

  // The first row, in row order and ignoring the filter, whose text under
  // the field is exactly `text` (case-sensitive). Null for an empty text.
  SItem* FindItem(const wchar_t* field, const wchar_t* text) OLVO_EXCLUDES(m_lock);
  // Index in the active sequence of the first such row, or -1.
  int IndexOf(const wchar_t* field, const wchar_t* text) OLVO_EXCLUDES(m_lock);

  // Stable sorts. Ascending puts rows lacking the field first, then empty
  // texts, then texts A to Z (ignoring case), and numbers from the largest
  // down; descending is the exact mirror. The view is rebuilt afterwards.
  // A sort by the fields and in the direction of the last one places only
  // the rows added since among the others (a list refreshed every few rows
  // costs its new rows, not its length); rows whose fields were written in
  // place since must be told with RowsChanged.
  void SortAscending(const wchar_t* primary, const wchar_t* secondary) OLVO_EXCLUDES(m_lock);
  void SortDescending(const wchar_t* primary, const wchar_t* secondary) OLVO_EXCLUDES(m_lock);
  // Rebuilds the view: rows whose lower-cased text under any filter field
  // contains the filter text.
  void ApplyFilter() OLVO_EXCLUDES(m_lock);
  // Fields of rows in the list were written in place (through WithLocked):
  // the next sort and filter go over every row again.
  void RowsChanged() OLVO_EXCLUDES(m_lock);

  // Where a reader of the rows stands: rows added after this point can be
  // visited alone as long as no row left the list and no filter was set.
  struct AppendMark {
    uint64_t epoch = 0;
    size_t added = 0;
  };
  // The mark of the list as it is now.
  AppendMark GetAppendMark() OLVO_EXCLUDES(m_lock);
  // Calls `visit` for each row added since `mark`, in order of addition,
  // moves `mark` past them and returns true; false (and `mark` unmoved)
  // when rows left the list or a filter was set since: walk every row then.
  // `visit` runs under the list's lock, as a walk does: it reads the row
  // and must not call out to other objects or wait.
  bool VisitAddedSince(AppendMark& mark, const std::function<void(SItem*)>& visit) OLVO_EXCLUDES(m_lock);

  // The filter takes effect at the next sort.
  void SetFilter(const std::vector<CString>& fields, const CString& text) OLVO_EXCLUDES(m_lock);
  CString GetFilterText() OLVO_EXCLUDES(m_lock);

  // The list while WithLocked holds its lock: the list's operations, none
  // of which locks again, and a walk's Begin/Next. Made by WithLocked
  // alone and good only inside its call; the rows it hands out may be read
  // and written there.
  class Locked : public olvo::Locked<SItemList> {
   public:
    SItem* AddItem(const SItem& item);
    BOOL RemoveItem(SItem* item);
    int GetCount();
    SItem* GetAt(int index);
    // The walk over the active sequence; one at a time per list (the
    // cursor is the list's). A row removed during the walk moves the
    // cursor back with it, so the walk goes on with the next row.
    SItem* Begin();
    SItem* Next();
    SItem* FindItem(const wchar_t* field, const wchar_t* text);
    AppendMark GetAppendMark();

   private:
    using olvo::Locked<SItemList>::Locked;
  };

  // Runs `use` with the list locked and returns what it returns. `use`
  // works through the Locked it is given, never through the list's own
  // operations (they would wait for the lock it holds), and must not call
  // out to other objects (receivers, owners) or wait: copy what it needs
  // and call out after.
  template <class Use>
  decltype(auto) WithLocked(Use&& use) OLVO_EXCLUDES(m_lock) {
    return olvo::WithLocked<Locked>(*this, m_lock, std::forward<Use>(use));
  }

 private:
  void Sort(const wchar_t* primary, const wchar_t* secondary, bool ascending) OLVO_EXCLUDES(m_lock);
  void SortAllLocked() OLVO_REQUIRES(m_lock);
  bool PlaceAddedRowsLocked() OLVO_REQUIRES(m_lock);
  void ApplyFilterLocked() OLVO_REQUIRES(m_lock);
  // Takes the row out of m_rows (not out of the view).
  void EraseRowLocked(std::vector<SItem*>::iterator at) OLVO_REQUIRES(m_lock);
  std::vector<SItem*>& ActiveLocked() OLVO_REQUIRES(m_lock) { return m_filterText.IsEmpty() ? m_rows : m_view; }
  void NewEpochLocked() OLVO_REQUIRES(m_lock);
  AppendMark GetAppendMarkLocked() OLVO_REQUIRES(m_lock) { return AppendMark{m_epoch, m_added.size()}; }
  SItem* AddItemLocked(SItem* row) OLVO_REQUIRES(m_lock);
  BOOL RemoveItemLocked(SItem* item) OLVO_REQUIRES(m_lock);
  SItem* GetAtLocked(int index) OLVO_REQUIRES(m_lock);
  SItem* FindItemLocked(const wchar_t* field, const wchar_t* text) OLVO_REQUIRES(m_lock);

  olvo::Mutex m_lock;
  std::vector<SItem*> m_rows OLVO_GUARDED_BY(m_lock);  // one reference each
  std::vector<SItem*> m_view OLVO_GUARDED_BY(m_lock);  // rows that passed the filter
  long m_cursor OLVO_GUARDED_BY(m_lock) = 0;           // Begin/Next; -1 before the first row
  std::vector<CString> m_filterFields OLVO_GUARDED_BY(m_lock);
  // Moves on whenever a row leaves or a filter is set.
  uint64_t m_epoch OLVO_GUARDED_BY(m_lock) = 1;
  std::vector<SItem*> m_added OLVO_GUARDED_BY(m_lock);  // rows added in this epoch, in order
  CString m_filterText OLVO_GUARDED_BY(m_lock);
  // The fields and direction of the last sort.
  CString m_primary OLVO_GUARDED_BY(m_lock);
  CString m_secondary OLVO_GUARDED_BY(m_lock);
  bool m_ascending OLVO_GUARDED_BY(m_lock) = true;
  // Whether the first m_sortedRows rows are known to be in the last sort's
  // order (rows added since wait behind them): not before the first sort,
  // after one of values of mixed kinds (no consistent order to keep) nor
  // after RowsChanged. The kinds are those of the sorted rows' values
  // under each sort field (-1: none yet).
  bool m_orderKnown OLVO_GUARDED_BY(m_lock) = false;
  size_t m_sortedRows OLVO_GUARDED_BY(m_lock) = 0;
  int m_primaryKind OLVO_GUARDED_BY(m_lock) = -1;
  int m_secondaryKind OLVO_GUARDED_BY(m_lock) = -1;
  // The view holds exactly the sorted rows that pass the filter as set.
  bool m_viewCurrent OLVO_GUARDED_BY(m_lock) = true;
};
