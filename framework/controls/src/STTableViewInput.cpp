// The table's mouse and keyboard: selection by click, Ctrl and Shift click,
// the drag band with automatic scrolling, presses that check box and
// rating cells take, the context menu and the double click.
#include <algorithm>

#include "framework/controls/STTableView.h"

namespace {

// A row of the bound list held by a reference while a handler uses it: a
// worker may remove it from the list meanwhile.
class HeldRow {
 public:
  // The reference is taken while the list is still locked, so a worker cannot remove and free the
  // row between the lookup and AddRef. A null list or a negative index leaves the holder empty, so
  // handlers test get() for null before they use the row.
  HeldRow(SItemList* list, int index) {
    if (list == nullptr || index < 0) return;
    m_row = list->WithLocked([index](SItemList::Locked& rows) {
      SItem* row = rows.GetAt(index);
      if (row != nullptr) row->AddRef();
      return row;
    });
  }
  ~HeldRow() {
    if (m_row != nullptr) m_row->Release();
  }
  // A copy would release the same reference twice.
  HeldRow(const HeldRow&) = delete;
  HeldRow& operator=(const HeldRow&) = delete;
  SItem* get() const { return m_row; }

 private:
  SItem* m_row = nullptr;
};

// The value must point to an int, as it does for the check box and rating cells this is used with.
// A null pointer reads as 0.
int IntBehind(const void* value) { return value != nullptr ? *static_cast<const int*>(value) : 0; }

BOOL IsRatingKey(const CString& key) { return key.CompareNoCase(L"Rating") == 0 ? TRUE : FALSE; }

}  // namespace

void STTableView::SetHeaderCheckFromSelection() {
  const SItemSelectionMap& selection = GetSelection();
  // An empty map counts as not all selected, so the header box stays clear. With 3 flags, a count
  // of 3 checks the box and a count of 2 does not.
  const BOOL all = !selection.flags.empty() && selection.selectedCount >= static_cast<int>(selection.flags.size());
  m_header.SetCheckAll(all);
}

// The two points are in different spaces. The press point is in content coordinates, so it stays
// on its row while the table scrolls; the current point is in view coordinates and is converted at
// each update. Rows of -1 mean no band yet, so a click without a move adds nothing in EndDrag.
void STTableView::BeginPress(const SEvent& event, const SPoint& contentPoint) {
  m_bandActive = TRUE;
  m_currentPoint = event.point;
  m_pressPoint = contentPoint;
  m_bandFirstRow = -1;
  m_bandLastRow = -1;
  SetCapture();
}

void STTableView::ClearPressRecord() {
  // The cell goes first, because its value may point at the text or number cleared below.
  m_press.cell.reset();
  if (m_press.row != nullptr) m_press.row->Release();
  m_press.row = nullptr;
  m_press.columnKey.Empty();
  m_press.text.Empty();
  m_press.number = 0;
}

// The row must not be null. The caller holds its own reference, so clearing the previous record
// cannot free the row even when both presses hit the same one.
void STTableView::RecordCellPress(const SRect& rect, std::unique_ptr<SCell> cell, SItem* row, const CString& key) {
  ClearPressRecord();
  row->AddRef();
  m_press.row = row;
  m_press.columnKey = key;
  m_press.rect = rect;
  m_press.cell = std::move(cell);
  if (SItemList* list = GetItemList()) {
    // A worker may be changing the row's fields under the list's lock.
    list->WithLocked([&](SItemList::Locked&) {
      const SItemData* data = row->Find(key);
      m_press.text = data != nullptr ? data->text : CString();
      m_press.number = data != nullptr ? data->value : 0;
    });
  }
  // The cell's value pointed into the press handler's frame; from here on
  // it points into the record, which lives as long as the cell.
  if (STTableColumnView::IsCheckboxKey(key)) {
    // A check box stands for the row's selection, not for a field. It is read here before
    // OnLButtonDown changes it.
    m_press.number = IsSelected(GetItemKey(row));
    m_press.cell->value = &m_press.number;
    m_press.cell->state.pressed = TRUE;
  } else if (IsRatingKey(key)) {
    m_press.cell->value = &m_press.number;
  } else {
    m_press.cell->value = m_press.text.GetString();
  }
  SetCapture();
}

// The cell under the pointer is tried first, on a cell object built for this press. If it refuses,
// the press selects the row and may grow into a drag band. A press outside the rows also starts a
// band and, unless Ctrl is held, clears the selection.
BOOL STTableView::OnLButtonDown(SEvent* event) {
  const SPoint p = ContentPoint(event->point);
  const int r = RowAt(p);
  if (r < 0 || r >= GetItemCount()) {
    BeginPress(*event, p);
    if (GetSelectedCount() > 0 && !IsCtrlKeyDown()) DeselectAll();
    Invalidate();
    return TRUE;
  }
  const HeldRow held(GetItemList(), r);
  SItem* row = held.get();
  // A worker may have shortened the list since the count was checked.
  if (row == nullptr) return TRUE;
  const CString k = GetItemKey(row);
  const int c = ColumnAtPoint(p);
  if (c >= 0) {
    const CString key = m_header.GetColumnKey(c);
    std::unique_ptr<SCell> cell(CreateCell(key, r));
    if (cell) {
      PrepareCell(cell.get(), key, row, IsSelected(k), 0, 0);
      int number = 0;
      SetCellValue(cell.get(), key, row, IsSelected(k), &number);
      const SRect column = m_header.GetColumnRect(c);
      SEvent e;
      e.point = p;
      // The rectangle is in content coordinates, like the point. With a rowHeight of 20, row 3
      // spans 60 to 80.
      e.rect = SRect::FromEdges(column.left, static_cast<double>(r) * rowHeight, column.right,
                                static_cast<double>(r + 1) * rowHeight);
      e.delta = event->delta;
      if (cell->OnMouseDown(&e)) {
        if (STTableColumnView::IsCheckboxKey(key)) {
          // The value is read before the move below, which leaves the local pointer null.
          const int value = IntBehind(cell->GetValue());
          RecordCellPress(e.rect, std::move(cell), row, key);
          (void)SelectItemByKey(k, value, 0);
          SetHeaderCheckFromSelection();
          Invalidate();
        } else if (IsRatingKey(key)) {
          const int value = IntBehind(cell->GetValue());
          // The record must be made before WriteInt. Otherwise it would hold the new rating and
          // FinishCellPress would find no change to sort by.
          RecordCellPress(e.rect, std::move(cell), row, key);
          WriteInt(row, L"Rating", value);
          Invalidate();
        }
        // Any other cell that takes a press changes no selection.
        return TRUE;
      }
    }
  }
  BeginPress(*event, p);
  if (IsShiftKeyDown()) {
    (void)SelectRange(k);
  } else if (IsCtrlKeyDown()) {
    (void)SelectItemByKey(k, IsSelected(k) ? 0 : 1, 0);
  } else {
    (void)SelectItemByKey(k, 1, 1);
  }
  SetHeaderCheckFromSelection();
  Invalidate();
  return TRUE;
}

BOOL STTableView::OnMouseMove(SEvent* event) {
  if (m_press.cell) {
    SEvent e = *event;
    e.point = ContentPoint(event->point);
    // The cell keeps the rectangle it was pressed in, so a drag is measured against that cell even
    // when the pointer has moved over another row.
    e.rect = m_press.rect;
    if (m_press.cell->OnMouseMove(&e) && IsRatingKey(m_press.columnKey) && GetItemList() != nullptr) {
      const int value = IntBehind(m_press.cell->GetValue());
      if (value != ReadInt(m_press.row, L"Rating")) {
        WriteInt(m_press.row, L"Rating", value);
        Invalidate();
      }
    }
  } else if (m_bandActive) {
    m_currentPoint = event->point;
    UpdateDragRows();
    AutoScrollAt(event->point);
    Invalidate();
  }
  return TRUE;
}

// Orders the two rows and clamps them to the list. A press on row 5 dragged up to row 2 gives 2 to
// 5. With 10 rows, a drag wholly below them, from 12 to 14, gives 12 to 9, an empty range that the
// loop in EndDrag passes over.
void STTableView::UpdateDragRows() {
  const int count = GetItemCount();
  if (count == 0) return;
  const int a = RowAt(m_pressPoint);
  const int b = RowAt(ContentPoint(m_currentPoint));
  m_bandFirstRow = std::max(std::min(a, b), 0);
  m_bandLastRow = std::min(std::max(a, b), count - 1);
}

// Sorts the list again when the press changed the field that the list is sorted by, so an edited
// row moves to its new place. A rating going from 3 to 4 is seen through the number, as its text
// stays the same. Check box columns skip this, since their press changes the selection.
void STTableView::FinishCellPress() {
  SItemList* list = GetItemList();
  if (!STTableColumnView::IsCheckboxKey(m_press.columnKey) && list != nullptr && m_press.row != nullptr) {
    const BOOL changed = list->WithLocked([this](SItemList::Locked&) {
      const SItemData* data = m_press.row->Find(m_press.columnKey);
      const CString text = data != nullptr ? data->text : CString();
      const int number = data != nullptr ? data->value : 0;
      // Integer fields (a rating) have no text: their number counts too.
      return text.Compare(m_press.text) != 0 || number != m_press.number ? TRUE : FALSE;
    });
    const STableColumnInfo* info = m_header.GetColumnMap().Find(m_press.columnKey);
    if (changed && info != nullptr && info->state == 1) {
      if (info->sortOrder == 1) {
        list->SortAscending(m_press.columnKey, nullptr);
      } else {
        list->SortDescending(m_press.columnKey, nullptr);
      }
    }
  }
  // Cleared after the sort, which still takes the column key from the record.
  ClearPressRecord();
  if (HasCapture()) (void)ReleaseCapture();
}

void STTableView::EndDrag() {
  m_bandActive = FALSE;
  if (HasCapture()) (void)ReleaseCapture();
  SItemList* list = GetItemList();
  if (m_bandFirstRow != -1 && m_bandLastRow != -1 && list != nullptr) {
    // Keys are collected under the lock and selected outside it: selecting
    // tells the owner, which must not run holding the list.
    std::vector<CString> keys;
    list->WithLocked([&](SItemList::Locked& rows) {
      for (int r = m_bandFirstRow; r <= m_bandLastRow; ++r) {
        SItem* row = rows.GetAt(r);
        // The list may have become shorter since the band was last updated.
        if (row == nullptr) break;
        keys.push_back(GetItemKey(row));
      }
    });
    for (const CString& k : keys) {
      // Rows already selected, such as those kept by a Ctrl press, need no second call.
      if (IsSelected(k)) continue;
      if (IsShiftKeyDown()) {
        (void)SelectRange(k);
      } else {
        (void)SelectItemByKey(k, 1, 0);
      }
    }
  }
  m_bandFirstRow = -1;
  m_bandLastRow = -1;
  UpdateCheckAll();
}

BOOL STTableView::OnLButtonUp(SEvent* event) {
  (void)event;
  // A cell press and a band exclude each other, because OnLButtonDown returns before BeginPress
  // once a cell has taken the press. The owner and the header's count are brought up to date below
  // in either case.
  if (m_press.cell) {
    FinishCellPress();
    Invalidate();
  } else if (m_bandActive) {
    StopAutoScroll();
    EndDrag();
    Invalidate();
  }
  if (listDelegate != nullptr) listDelegate->ListView_Selected(this, -1);
  m_header.selectedCount = GetSelectedCount();
  m_header.Invalidate();
  return TRUE;
}

BOOL STTableView::OnRButtonUp(SEvent* event) {
  BOOL hit = FALSE;
  BOOL changed = FALSE;
  if (!IsCtrlKeyDown() && !IsShiftKeyDown()) {
    const HeldRow held(GetItemList(), RowAt(ContentPoint(event->point)));
    if (held.get() != nullptr) {
      hit = TRUE;
      const CString k = GetItemKey(held.get());
      // A right click on a row that is already selected leaves the selection alone, so a selection
      // of several rows survives for the menu.
      if (!IsSelected(k)) changed = SelectItemByKey(k, 1, 1);
    }
  }
  if (popupMenuDelegate != nullptr && hit) {
    SRect screen;
    GetRect(screen, kSpaceScreen, TRUE);
    // The event is in design units, the screen in pixels.
    const double s = GetScaleFactor();
    // With the table at screen x 100 and a scale of 1.5, an event at x 40 gives 160.
    SPoint point(screen.left + event->point.x * s, screen.top + event->point.y * s);
    popupMenuDelegate->PopupMenu_Requested(this, &point);
  }
  m_header.selectedCount = GetSelectedCount();
  m_header.Invalidate();
  if (listDelegate != nullptr) listDelegate->ListView_Selected(this, -1);
  if (changed) Invalidate();
  return TRUE;
}

BOOL STTableView::OnLButtonDblClk(SEvent* event) {
  // The reference lasts until the handler returns, so the row stays alive while the owner runs
  // ListView_Executed, even if it leaves the list meanwhile.
  const HeldRow held(GetItemList(), RowAt(ContentPoint(event->point)));
  if (held.get() != nullptr && listDelegate != nullptr) listDelegate->ListView_Executed(this, held.get());
  return TRUE;
}

// Up and Down count as handled even when the selection cannot move, so the parent does not see
// them. Other keys go to the parent, and without one they are reported as unhandled.
BOOL STTableView::OnKeyDown(UINT key, LPARAM flags) {
  if (key == kKeyUp || key == kKeyDown) {
    if (key == kKeyUp ? SelectPreviousItem() : SelectNextItem()) {
      // The row a key selects is the one the next command acts on (Delete):
      // it must be in sight.
      ShowRow(GetAnchorKey());
      if (listDelegate != nullptr) listDelegate->ListView_Selected(this, -1);
    }
    return TRUE;
  }
  SWindowBase* parent = GetParent();
  return parent != nullptr ? parent->OnKeyDown(key, flags) : FALSE;
}
