#include "framework/controls/STTableView.h"

#include <algorithm>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SHost.h"
#include "framework/STemporaryItemVector.h"
#include "framework/STextAudit.h"

namespace {

BOOL SameKey(const wchar_t* a, const wchar_t* b) { return CString(a).CompareNoCase(b) == 0 ? TRUE : FALSE; }

BOOL IsRecordKey(const CString& key) {
  return SameKey(key, L"FileSize") || SameKey(key, L"DateModified") || SameKey(key, L"DateTaken") ||
         SameKey(key, L"DateCreated");
}

COLORREF WithTransparency(COLORREF colour, BYTE transparency) {
  return (colour & 0x00FFFFFFu) | (static_cast<COLORREF>(transparency) << 24);
}

}  // namespace

// The fields of the rows are cut to their columns with an ellipsis by
// design (a title longer than its column, say).
STTableView::STTableView() { STextAudit::SetShortensTexts(this, true); }

STTableView::~STTableView() { ClearPressRecord(); }

BOOL STTableView::Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size,
                         int policy) {
  m_parent = parent;
  return SView::Create(name, parent, margin, size, policy, TRUE, FALSE);
}

void STTableView::OnCreate() {
  m_header.SetOwnFont(GetFont(kHeaderFont));
  // A sibling above the table, as wide as the parent, not scrolled with it.
  const SMargin margin(0, headerTop, 0, SMargin::kUnanchored);
  const SSize size(0, headerHeight);
  if (m_parent != nullptr) {
    (void)m_header.Create(L"STableColumnView", m_parent, &margin, &size, SView::kNoBars, TRUE, TRUE);
  }
  m_header.delegate = this;
  m_headerCreated = TRUE;
  Layout();
}

// ---------------------------------------------------------------- layout

void STTableView::UpdateContentSize() {
  const int rows = GetItemCount();
  SetContentSize(SSize(m_header.GetTotalWidth(), static_cast<double>(rowHeight) * rows));
}

BOOL STTableView::Layout() {
  UpdateContentSize();
  // The rows in view are repainted when what they show changed (the bars
  // repaint their own thumbs): a list given again every few rows while it
  // fills would otherwise repaint every row in view each time.
  const BOOL laid = SView::Layout(FALSE);
  // A held repaint of arrived rows shows the rows as they are when it comes.
  if (m_arrivalTimer == 0 && (m_paintedRows == 0 || ShownRowsChanged())) Invalidate();
  return laid;
}

void STTableView::RowsArrived() {
  if (m_arrivalTimer != 0) return;
  const DWORD since = SHost::GetTickCount() - m_rowsPaintedAt;
  if (m_paintedRows == 0 || since >= kArrivalRepaintMs) {
    Invalidate();
    return;
  }
  m_arrivalTimer = StartTimer(kArrivalRepaintMs - since);
  if (m_arrivalTimer == 0) Invalidate();
}

void STTableView::OnTimer(UINT id) {
  if (id == 0 || id != m_arrivalTimer) return;
  KillTimer(id);
  m_arrivalTimer = 0;
  Invalidate();
}

void STTableView::OnDraw(SDC* dc) {
  // Rows may have arrived from a worker since the last layout.
  UpdateContentSize();
  SView::OnDraw(dc);
}

void STTableView::SetScrollOffset(int orientation, int offset, int reserved) {
  (void)reserved;
  if (orientation == 1) {
    m_header.SetPosition(SPoint(offset, 0));
    m_header.Invalidate();
  }
  if (m_bandActive) {
    UpdateDragRows();
    Invalidate();
  }
}

void STTableView::OnScrollPositionChanged(int orientation, double position, double range) {
  (void)range;
  // The header follows a horizontal scroll; a band follows both.
  SetScrollOffset(orientation, static_cast<int>(std::trunc(position)), 0);
}

// ---------------------------------------------------------------- items

void STTableView::ResetHeaderIfEmpty() {
  if (GetItemCount() == 0) m_header.ResetColumnStates();
}

void STTableView::SetItemList(SItemList* list, const CString& keyField) {
  SItemsView::SetItemList(list, keyField);
  ResetHeaderIfEmpty();
  // The content height follows the new rows at once, so that the bars can
  // be moved before the next paint.
  Layout();
}

void STTableView::AddItem(const SItem& item) {
  SItemsView::AddItem(item);
  UpdateCheckAll();
  Layout();
}

void STTableView::AddItems(SItemList* other) {
  SItemsView::AddItems(other);
  UpdateCheckAll();
  Layout();
}

void STTableView::RemoveSelectedItems() {
  SItemsView::RemoveSelectedItems();
  UpdateCheckAll();
  ResetHeaderIfEmpty();
  Layout();
}

void STTableView::SelectAll() {
  SItemsView::SelectAll();
  UpdateCheckAll();
  m_header.selectedCount = GetSelectedCount();
}

void STTableView::DeselectAll() {
  SItemsView::DeselectAll();
  UpdateCheckAll();
  m_header.selectedCount = GetSelectedCount();
}

void STTableView::SelectItem(SItem* item, int clearOthers) {
  SItemsView::SelectItem(item, clearOthers);
  UpdateCheckAll();
}

void STTableView::SelectItems(std::vector<CString> keys) {
  for (const CString& key : keys) (void)SelectItemByKey(key, 1, 0);
  const int rows = GetItemCount();
  m_header.SetCheckAll(!keys.empty() && rows > 0 && GetSelectedCount() >= rows ? TRUE : FALSE);
  Invalidate();
}

void STTableView::OnSelectionChanged() {
  // The rows were marked by the view; the header's box and count follow
  // here, whatever changed the selection.
  UpdateCheckAll();
  m_header.selectedCount = GetSelectedCount();
  m_header.Invalidate();
}

void STTableView::ShowRow(const CString& key) {
  SItemList* list = GetItemList();
  if (list == nullptr || key.IsEmpty()) return;
  const int row = list->IndexOf(GetKeyField(), key);
  if (row < 0) return;
  // Vertically only: the columns in view stay as they are.
  const SRect v = GetViewRect();
  EnsureVisible(SRect::FromEdges(v.left, static_cast<double>(row) * rowHeight, v.right,
                                 static_cast<double>(row + 1) * rowHeight));
}

void STTableView::UpdateCheckAll() {
  const int rows = GetItemCount();
  m_header.SetCheckAll(rows > 0 && GetSelectedCount() == rows ? TRUE : FALSE);
}

void STTableView::Sort(const CString& key, int order) {
  SItemList* list = GetItemList();
  if (list == nullptr) return;
  CString primary = key;
  CString secondary = secondarySortKey;
  if (SameKey(key, L"Resolution")) {
    primary = L"Width";
    secondary = L"Height";
  }
  if (order == 1) {
    list->SortAscending(primary, secondary);
  } else {
    list->SortDescending(primary, secondary);
  }
}

void STTableView::TableColumnView_Clicked(STTableColumnView* header, const wchar_t* key, int order) {
  if (!STTableColumnView::IsCheckboxKey(key) && GetItemCount() > 0) {
    m_sortKey = key;
    m_sortOrder = order;
    Sort(m_sortKey, order);
    Invalidate();
  }
  if (STTableColumnView::IsImageKey(key) && ownerColumnDelegate != nullptr) {
    ownerColumnDelegate->TableColumnView_Clicked(header, key, order);
  }
}

void STTableView::TableColumnView_Checked(STTableColumnView* header, BOOL checked) {
  (void)header;
  if (GetItemCount() == 0) {
    // Nothing to select: the box must not stay checked over no rows.
    UpdateCheckAll();
    return;
  }
  if (checked == 1) {
    SelectAll();
  } else {
    DeselectAll();
  }
  if (listDelegate != nullptr) listDelegate->ListView_Selected(this, -1);
  Invalidate();
}

// ---------------------------------------------------------------- geometry

SRect STTableView::GetRowRect(double width, int row) const {
  return SRect::FromEdges(0, static_cast<double>(row) * rowHeight, width, static_cast<double>(row + 1) * rowHeight);
}

SRect STTableView::GetCellRect(int column, const SRect& rowRect) {
  const SRect c = m_header.GetColumnRect(column);
  return SRect::FromEdges(c.left, rowRect.top, c.right, rowRect.bottom);
}

SRange STTableView::GetVisibleRowsByWalk() {
  const int count = GetItemCount();
  const double width = GetClientSize().width;
  const SRect v = GetViewRect();
  SRange range;
  SRect meet;
  int r = 0;
  while (r < count && !SRect::Intersect(GetRowRect(width, r), v, meet)) ++r;
  if (r == count) return SRange();
  range.first = r;
  while (r < count && SRect::Intersect(GetRowRect(width, r), v, meet)) ++r;
  range.count = r - range.first;
  return range;
}

SRange STTableView::GetVisibleRows() {
  const int count = GetItemCount();
  if (count == 0 || rowHeight <= 0) return SRange();
  const double width = GetClientSize().width;
  const SRect v = GetViewRect();
  SRect meet;
  auto meets = [&](int r) { return SRect::Intersect(GetRowRect(width, r), v, meet) != FALSE; };
  // Rows meet the area (edges included) from the one whose bottom reaches
  // its top to the one whose top reaches its bottom; the estimate is then
  // settled by the same test the walk uses.
  int first = std::clamp(static_cast<int>(std::ceil(v.top / rowHeight)) - 1, 0, count - 1);
  while (first > 0 && meets(first - 1)) --first;
  while (first < count && !meets(first)) {
    if (first * static_cast<double>(rowHeight) > v.bottom) return SRange();
    ++first;
  }
  if (first == count) return SRange();
  int last = std::clamp(static_cast<int>(std::floor(v.bottom / rowHeight)), first, count - 1);
  while (last + 1 < count && meets(last + 1)) ++last;
  while (last > first && !meets(last)) --last;
  return SRange(first, last - first + 1);
}

SRange STTableView::GetVisibleColumns(int firstRow) {
  const SRect row = GetRowRect(GetClientSize().width, firstRow);
  const SRect v = GetViewRect();
  const int count = m_header.GetColumnCount();
  SRect meet;
  int c = 0;
  while (c < count && !SRect::Intersect(GetCellRect(c, row), v, meet)) ++c;
  if (c == count) return SRange();
  SRange range(c, 0);
  while (c < count && SRect::Intersect(GetCellRect(c, row), v, meet)) ++c;
  range.count = c - range.first;
  return range;
}

int STTableView::ColumnAtPoint(const SPoint& contentPoint) {
  const int count = m_header.GetColumnCount();
  for (int i = 0; i < count; ++i) {
    const SRect c = m_header.GetColumnRect(i);
    if (c.left <= contentPoint.x && contentPoint.x <= c.right) return i;
  }
  return -1;
}

SPoint STTableView::ContentPoint(const SPoint& point) {
  SRect b;
  GetBounds(b, kSpaceLocal);
  const SPoint p = GetPosition(FALSE);
  return SPoint(point.x - b.left + p.x, point.y - b.top + p.y);
}

int STTableView::RowAt(const SPoint& contentPoint) const {
  if (rowHeight <= 0) return -1;
  return static_cast<int>(std::trunc(contentPoint.y / rowHeight));
}

SRect STTableView::GetDragRect() {
  if (!m_bandActive) return SRect();
  const SPoint c = ContentPoint(m_currentPoint);
  return SRect::FromEdges(std::min(m_pressPoint.x, c.x), std::min(m_pressPoint.y, c.y), std::max(m_pressPoint.x, c.x),
                          std::max(m_pressPoint.y, c.y));
}

// ---------------------------------------------------------------- rows

int STTableView::ReadInt(SItem* row, const wchar_t* field) {
  const SItemData* data = row != nullptr ? row->Find(field) : nullptr;
  return data != nullptr ? data->value : 0;
}

void STTableView::WriteInt(SItem* row, const wchar_t* field, int value) {
  SItemList* list = GetItemList();
  if (row == nullptr || list == nullptr) return;
  // A worker may be sorting the list and reading this row's fields.
  list->WithLocked([&](SItemList::Locked&) { (*row)[field].SetInt(value); });
  // A sort by the field must find the row where it now belongs.
  list->RowsChanged();
}

// ---------------------------------------------------------------- painting

void STTableView::PrepareCell(SCell* cell, const CString& key, const SItem* row, BOOL selected, COLORREF background,
                              COLORREF text) {
  cell->state.pressed = m_press.cell != nullptr && m_press.row == row && STTableColumnView::IsCheckboxKey(key) &&
                                STTableColumnView::IsCheckboxKey(m_press.columnKey)
                            ? TRUE
                            : FALSE;
  cell->state.selected = selected;
  cell->state.background = background;
  cell->state.textColour = text;
}

void STTableView::SetCellValue(SCell* cell, const CString& key, const SItem* row, BOOL checked, int* number) {
  cell->value = nullptr;
  if (STTableColumnView::IsCheckboxKey(key)) {
    *number = checked ? 1 : 0;
    cell->value = number;
  } else if (IsRecordKey(key)) {
    // Read without adding the field: a missing size shows what an empty
    // one shows.
    cell->value = row->Find(key);
  } else if (SameKey(key, L"Rating")) {
    const SItemData* data = row->Find(L"Rating");
    *number = data != nullptr ? data->value : 0;
    cell->value = number;
  } else if (STTableColumnView::IsImageKey(key)) {
    const SItemData* data = row->Find(L"PlayFilePath");
    if (data != nullptr) cell->value = data->text.GetString();
  } else {
    const SItemData* data = row->Find(key);
    if (data != nullptr) cell->value = data->text.GetString();
  }
}

namespace {

void Mix(size_t& h, size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

}  // namespace

size_t STTableView::ShownRowsFingerprint() {
  size_t h = 0;
  // The rows span the content's width; of its height only the part in view
  // shows (a list that grows below the view changes nothing in it).
  const SSize client = GetClientSize();
  const SRect view = GetViewRect();
  for (double v : {client.width, view.left, view.top, view.right, view.bottom}) Mix(h, std::hash<double>()(v));
  SItemList* list = GetItemList();
  if (list == nullptr) return h;
  // The range in view counts the list's rows through its own locking calls:
  // taken before the rows are read under the lock.
  const SRange visible = GetVisibleRows();
  const SRange columns = GetVisibleColumns(visible.first);
  for (int v : {visible.first, visible.count, columns.first, columns.count}) Mix(h, std::hash<int>()(v));
  Mix(h, std::hash<double>()(m_header.GetTotalWidth()));
  Mix(h, std::hash<int>()(rowHeight));
  for (int c = columns.first; c < columns.first + columns.count; ++c) {
    Mix(h, std::hash<std::wstring>()(m_header.GetColumnKey(c).str()));
    const SRect cell = GetCellRect(c, SRect(0, 0, client.width, rowHeight));
    Mix(h, std::hash<double>()(cell.left));
    Mix(h, std::hash<double>()(cell.right));
  }
  // Nothing selected (the common case while a list fills): no row's key is
  // looked up in the selection, which holds a key for every row.
  const bool anySelected = GetSelectedCount() > 0;
  list->WithLocked([&](SItemList::Locked& rows) {
    for (int i = 0; i < visible.count; ++i) {
      const SItem* row = rows.GetAt(visible.first + i);
      if (row == nullptr) break;
      Mix(h, std::hash<const void*>()(row));
      Mix(h, anySelected && IsSelected(GetItemKey(row)) != 0 ? 1 : 2);
      for (const auto& [key, data] : *row) {
        Mix(h, std::hash<std::wstring>()(key.str()));
        Mix(h, std::hash<std::wstring>()(data.text.str()));
        for (size_t v : {static_cast<size_t>(data.kind), static_cast<size_t>(data.value), static_cast<size_t>(data.value64),
                         std::hash<const void*>()(data.object)}) {
          Mix(h, v);
        }
      }
    }
  });
  return h;
}

bool STTableView::ShownRowsChanged() { return ShownRowsFingerprint() != m_paintedRows; }

void STTableView::DrawContent(SDC* dc) {
  // Known when every row in view is painted now, or was painted whole
  // before and shows the same now: a repaint of a part of the window (the
  // picture of an animation over the rows) leaves the rest as it was, and
  // must not make the next layout repaint every row.
  SRect shown;
  GetRect(shown, kSpaceWindow, TRUE);
  const size_t rowsNow = ShownRowsFingerprint();
  if (dc->RepaintRegionCovers(shown)) {
    m_paintedRows = rowsNow;
    m_rowsPaintedAt = SHost::GetTickCount();
  } else if (rowsNow != m_paintedRows) {
    m_paintedRows = 0;
  }
  const SSize client = GetClientSize();
  const SRect all(SPoint(), client);
  dc->FillRoundRect(&all, backgroundColour, 0);

  // The rows are copied under the lock and painted outside it; the copy
  // holds a reference on each row.
  STemporaryItemVector rows;
  SRange visible;
  if (SItemList* list = GetItemList()) {
    // Found before the lock, as it counts the rows itself; rows gone since
    // end the copy early, and the next paint shows the list as it is then.
    visible = GetVisibleRows();
    list->WithLocked([&](SItemList::Locked& items) {
      for (int i = 0; i < visible.count; ++i) {
        SItem* row = items.GetAt(visible.first + i);
        if (row == nullptr) break;
        rows.Add(row);
      }
    });
  }

  SRange columns;
  if (rows.GetCount() > 0) columns = GetVisibleColumns(visible.first);
  const double separatorInset = m_header.HasCheckboxColumn() ? kCheckboxSeparatorInset : 0;
  for (int i = 0; i < rows.GetCount(); ++i) {
    SItem* row = rows.GetAt(i);
    const int r = visible.first + i;
    const CString k = GetItemKey(row);
    const SRect R = GetRowRect(client.width, r);
    // A repaint of part of the window leaves the rows outside it alone.
    if (!dc->MayShow(R)) continue;
    const BOOL inBand = m_bandActive && m_bandFirstRow <= r && r <= m_bandLastRow ? TRUE : FALSE;
    COLORREF background = 0;
    COLORREF text = textColour;
    if (inBand) {
      background = bandRowColour;
      text = bandTextColour;
      dc->FillRoundRect(&R, background, 0);
    } else {
      const BOOL odd = (r % 2) != 0 ? TRUE : FALSE;
      background = odd ? oddRowColour : evenRowColour;
      dc->FillRoundRect(&R, background, 0);
      const SRect line = SRect::FromEdges(R.left + separatorInset, R.bottom - 1, R.right - kSeparatorRightGap, R.bottom);
      dc->FillRoundRect(&line, odd ? oddRowLineColour : evenRowLineColour, 0);
    }
    const BOOL selected = IsSelected(k) != 0 ? TRUE : FALSE;
    const SItemData* managed = row->Find(L"IsManaged");
    const BOOL highlight = selected || (managed != nullptr && managed->value != 0) ? TRUE : FALSE;
    for (int c = columns.first; c < columns.first + columns.count; ++c) {
      // The same for the cells of a row (the row under a scroll bar's
      // thumb that moved).
      if (!dc->MayShow(GetCellRect(c, R))) continue;
      const CString key = m_header.GetColumnKey(c);
      std::unique_ptr<SCell> cell(CreateCell(key, r));
      if (!cell) continue;
      cell->textInset = 15;
      cell->highlight = highlight;
      PrepareCell(cell.get(), key, row, selected || inBand, background, text);
      int number = 0;
      SetCellValue(cell.get(), key, row, selected || inBand, &number);
      // The press has already changed the selection; the held box shows
      // the value from before it, which its pressed look inverts into
      // what the release leaves.
      if (cell->state.pressed) number = m_press.number;
      const SRect column = GetCellRect(c, R);
      const SRect rect = SRect::FromEdges(column.left, R.top + 1, column.right, R.bottom - 1);
      cell->Draw(dc, &rect, this);
    }
  }

  const SRect band = GetDragRect();
  if (m_bandActive && (band.Width() > 0 || band.Height() > 0)) {
    const double w = bandLineWidth;
    dc->StrokeRect(&band, bandLineWidth, WithTransparency(bandOuterLineColour, bandTransparency));
    const SRect inner = SRect::FromEdges(band.left + w, band.top + w, band.right - w, band.bottom - w);
    dc->StrokeRect(&inner, bandLineWidth, WithTransparency(bandInnerLineColour, bandTransparency));
    const SRect fill = SRect::FromEdges(band.left + 2 * w, band.top + 2 * w, band.right - 2 * w, band.bottom - 2 * w);
    dc->FillRoundRect(&fill, WithTransparency(bandFillColour, bandTransparency), 0);
  }
  SView::DrawContent(dc);
}
