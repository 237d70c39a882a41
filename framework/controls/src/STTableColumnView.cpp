/*
 * Draws a table's header row and turns mouse input on it into column resizing, sort choices and a
 * check-all box. Columns lie side by side in the order and widths kept in m_columns; painting, hit
 * tests and the table's own cells take their positions from GetColumnRect. A press either starts a
 * resize at a column's edge or remembers the column under the pointer. Moves then apply the
 * resize, and the release ends it or updates the remembered column.
 */
#include "framework/controls/STTableColumnView.h"

#include <cmath>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"

namespace {

constexpr UINT kTitleFormat = 0x40124;  // left, vertically centred, one line, no clip, ellipsis
constexpr UINT kCountFormat = 0x40001;  // centred, ellipsis
constexpr int kTitleInset = 15;
// Kept free after a title, before the column's separator; it holds the
// pixel a title's box may lose to rounding as well.
constexpr int kTitleEndSpace = 8;
constexpr int kFallbackTitleFont = 113;

SImage* LoadPicture(const wchar_t* path) { return SImage::LoadFromFile(SImage::ResolvePath(path, 0)); }

}  // namespace

STTableColumnView::STTableColumnView() { SetContentSize(SSize(991, 23)); }

STTableColumnView::~STTableColumnView() {
  delete checkedPicture;
  delete uncheckedPicture;
  delete deletePicture;
}

BOOL STTableColumnView::IsCheckboxKey(const wchar_t* key) {
  // Case is ignored and a null key matches nothing.
  return key != nullptr && CString(key).CompareNoCase(L"Checkbox") == 0 ? TRUE : FALSE;
}

BOOL STTableColumnView::IsImageKey(const wchar_t* key) {
  return key != nullptr && CString(key).CompareNoCase(L"Image") == 0 ? TRUE : FALSE;
}

void STTableColumnView::OnCreate() {
  m_created = TRUE;
  // A picture set before this call is kept, and the destructor deletes it all the same, so it must
  // come from new and have no other owner.
  if (checkedPicture == nullptr) checkedPicture = LoadPicture(kCheckedPicturePath);
  if (uncheckedPicture == nullptr) uncheckedPicture = LoadPicture(kUncheckedPicturePath);
  if (deletePicture == nullptr) deletePicture = LoadPicture(kDeletePicturePath);
  Layout();
}

// ---------------------------------------------------------------- geometry

CString STTableColumnView::GetColumnKey(int index) const {
  const std::vector<CString>& order = m_columns.GetOrder();
  if (index < 0 || index >= static_cast<int>(order.size())) return CString();
  return order[static_cast<size_t>(index)];
}

SRect STTableColumnView::GetColumnRect(int index) {
  const std::vector<CString>& order = m_columns.GetOrder();
  if (index < 0 || index >= static_cast<int>(order.size())) return SRect();
  // The left edge is the sum of the widths before it: with widths 40, 200 and 100, column 2 spans
  // 240 to 340. A key without an info counts as zero wide, as it does in GetTotalWidth.
  int x = 0;
  for (int i = 0; i < index; ++i) {
    if (const STableColumnInfo* info = m_columns.Find(order[static_cast<size_t>(i)])) x += info->width;
  }
  const STableColumnInfo* info = m_columns.Find(order[static_cast<size_t>(index)]);
  const int width = info != nullptr ? info->width : 0;
  return SRect::FromEdges(x, 0, x + width, GetClientSize().height);
}

int STTableColumnView::GetTotalWidth() const {
  int total = 0;
  // STTableView takes this sum as its content width, so a resized column also changes how far the
  // table scrolls sideways.
  for (const CString& key : m_columns.GetOrder()) {
    if (const STableColumnInfo* info = m_columns.Find(key)) total += info->width;
  }
  return total;
}

int STTableColumnView::ColumnAtPoint(const SPoint& point) {
  const int count = GetColumnCount();
  for (int i = 0; i < count; ++i) {
    if (GetColumnRect(i).Contains(point)) return i;
  }
  return -1;
}

BOOL STTableColumnView::HasCheckboxColumn() const {
  for (const CString& key : m_columns.GetOrder()) {
    if (IsCheckboxKey(key)) return TRUE;
  }
  return FALSE;
}

SRect STTableColumnView::GetCheckBoxRect(const SRect& column) const {
  // Half the spare space goes on each side: a box of 16 in a column 40 wide starts 12 from the
  // column's left edge.
  return SRect(column.left + (column.Width() - checkBoxSide) * 0.5, column.top + (column.Height() - checkBoxSide) * 0.5,
               checkBoxSide, checkBoxSide);
}

void STTableColumnView::SetCheckAll(BOOL checked) {
  for (const CString& key : m_columns.GetOrder()) {
    if (IsCheckboxKey(key) && m_columns.Find(key) != nullptr) m_columns.GetInfo(key).state = checked ? 1 : 0;
  }
  Invalidate();
}

// The state field serves two purposes, the check mark of a checkbox column and the current sort
// choice of a titled one, so both are cleared here.
void STTableColumnView::ResetColumnStates() {
  for (const CString& key : m_columns.GetOrder()) {
    if (m_columns.Find(key) == nullptr) continue;
    STableColumnInfo& info = m_columns.GetInfo(key);
    if (info.state == 1) info.state = 0;
    if (info.sortOrder == 1) info.sortOrder = 0;
  }
}

BOOL STTableColumnView::IsResizable(int index) const {
  const STableColumnInfo* info = m_columns.Find(GetColumnKey(index));
  // Equal limits mark a fixed width; such a column offers no handle.
  return info != nullptr && info->minWidth != info->maxWidth ? TRUE : FALSE;
}

int STTableColumnView::HitResizeHandle() {
  const int count = GetColumnCount();
  for (int i = 0; i < count; ++i) {
    if (!IsResizable(i)) continue;
    const SRect c = GetColumnRect(i);
    // The handle straddles the column's right edge and so reaches into the next column. Where two
    // handles overlap, the scan from the left gives the press to the left column.
    const SRect handle = SRect::FromEdges(c.right - kHandleHalfWidth, c.top, c.right + kHandleHalfWidth, c.bottom);
    if (handle.Contains(m_pointer)) return i;
  }
  return -1;
}

int STTableColumnView::TitleWidth(const CString& title) {
  if (title.IsEmpty()) return 0;
  SFontRecord* font = GetInheritedFont();
  if (font == nullptr) font = GetFont(kFallbackTitleFont);
  // The box is far wider than a usual title, so that the measured width is the text's own. A text
  // 52.3 wide gives 15 + 53 + 8 = 76.
  const SRect box(0, 0, 4000, 100);
  const double text = SDC::CalcTextRect(title, &box, 0, font, FALSE).Width();
  return kTitleInset + static_cast<int>(std::ceil(text)) + kTitleEndSpace;
}

// ---------------------------------------------------------------- drawing

void STTableColumnView::DrawContent(SDC* dc) {
  const SSize client = GetClientSize();
  const SRect all(SPoint(), client);
  dc->FillRoundRect(&all, backgroundColour, 0);
  const int count = GetColumnCount();
  if (count == 0) {
    SView::DrawContent(dc);
    return;
  }
  SFontRecord* font = GetInheritedFont();
  if (font == nullptr) font = GetFont(kFallbackTitleFont);
  for (int i = 0; i < count; ++i) {
    const CString key = GetColumnKey(i);
    const SRect c = GetColumnRect(i);
    const STableColumnInfo* info = m_columns.Find(key);
    // With checkAllDisplay off, a checkbox column falls through to the last branch and is drawn
    // like a titled one.
    if (IsCheckboxKey(key) && checkAllDisplay) {
      const SRect box = GetCheckBoxRect(c);
      // The box moves up from the centre to make room for the count below it. In a header 40 high
      // with a box of 16, box.top is 12, the picture starts at 6 and the count's area at 25.
      const double y = std::trunc(box.top - 6);
      SImage* picture = info != nullptr && info->state == 1 ? checkedPicture : uncheckedPicture;
      if (picture != nullptr) dc->DrawImage(nullptr, picture, SPoint(box.left, y), 0, 0);
      CString text;
      text.Format(L"(%d)", selectedCount);
      const SRect r = SRect::FromEdges(c.left, c.top + y + checkBoxSide + 3, c.right, c.bottom);
      dc->DrawTextInRect(kCountFont, text, &r, kCountFormat, kCountColour, 1, 0, FALSE);
    } else if (IsImageKey(key)) {
      if (deletePicture != nullptr) {
        const double w = deletePicture->GetLogicalWidth();
        const double h = deletePicture->GetLogicalHeight();
        dc->DrawImage(nullptr, deletePicture, SPoint(c.left + (c.Width() - w) * 0.5, c.top + (c.Height() - h) * 0.5),
                      0, 0);
      }
    } else {
      if (i == m_pressedColumn) dc->FillRoundRect(&c, kPressedColour, 0);
      const SRect r = SRect::FromEdges(c.left + kTitleInset, c.top, c.right, c.bottom);
      if (info != nullptr && font != nullptr) {
        dc->DrawText(info->title, &r, kTitleFormat, font, kTitleColour, 1, 0, FALSE);
      }
    }
    // Across the whole content, so that it follows a horizontal scroll.
    const SRect line = SRect::FromEdges(0, client.height - 1, client.width, client.height);
    dc->FillRoundRect(&line, kBottomLineColour, 0);
    if (i != count - 1 && !IsCheckboxKey(key) && !IsImageKey(key)) {
      const SRect separator = SRect::FromEdges(c.right - 1, c.top + 13, c.right, c.bottom - 13);
      dc->FillRoundRect(&separator, kSeparatorColour, 0);
    }
  }
  SView::DrawContent(dc);
}

// ---------------------------------------------------------------- mouse

SPoint STTableColumnView::PointerOf(const SEvent& event) {
  // The table scrolls the header only sideways, so just x needs the offset: a pointer at 50 with a
  // scroll of 200 is at 250 among the column rects.
  return SPoint(event.point.x + GetPosition(FALSE).x, event.point.y);
}

void STTableColumnView::Relayout() {
  Layout();
  // The table's rows are laid out under the same parent and take their cell edges from these
  // columns, so the parent must follow a changed width.
  if (SWindowBase* parent = GetParent()) parent->Layout();
  Invalidate();
}

BOOL STTableColumnView::OnSetCursor(SEvent* event) {
  // Must be set before HitResizeHandle, which tests m_pointer.
  m_pointer = PointerOf(*event);
  m_handleColumn = HitResizeHandle();
  m_overHandle = m_handleColumn >= 0 ? TRUE : FALSE;
  if (m_overHandle) SetCursor(sizeCursor);
  return m_overHandle;
}

BOOL STTableColumnView::OnLButtonDown(SEvent* event) {
  m_pointer = PointerOf(*event);
  // Tested again here: the press decides, wherever the cursor was last set.
  m_handleColumn = HitResizeHandle();
  m_overHandle = m_handleColumn >= 0 ? TRUE : FALSE;
  if (m_overHandle) {
    m_resizing = TRUE;
    // The capture keeps moves and the release coming here when the pointer leaves the header
    // during the drag.
    SetCapture();
    m_pressPoint = m_pointer;
    m_startWidth = m_columns.GetInfo(GetColumnKey(m_handleColumn)).width;
    return TRUE;
  }
  m_pressedColumn = ColumnAtPoint(m_pointer);
  if (m_pressedColumn >= 0) {
    SetCapture();
    Invalidate();
  }
  return TRUE;
}

BOOL STTableColumnView::OnMouseMove(SEvent* event) {
  m_pointer = PointerOf(*event);
  // The columns may have changed since the press, so the remembered index is checked against the
  // present count.
  if (m_resizing && m_handleColumn >= 0 && m_handleColumn < GetColumnCount()) {
    STableColumnInfo& info = m_columns.GetInfo(GetColumnKey(m_handleColumn));
    // Measured from the press, not from the last move, so that a width held at a limit does not
    // drift from the pointer. Start width 200, press at 240 and pointer at 215 give 175; with a
    // minimum of 180 the column stays at 180.
    int width = static_cast<int>(std::trunc(m_startWidth + m_pointer.x - m_pressPoint.x));
    if (width < info.minWidth) {
      width = info.minWidth;
    } else if (width > info.maxWidth) {
      width = info.maxWidth;
    }
    info.width = width;
  }
  Relayout();
  return TRUE;
}

BOOL STTableColumnView::OnLButtonUp(SEvent* event) {
  (void)event;
  // The end of a resize returns here, so it never counts as a click on a column.
  if (m_resizing) {
    m_resizing = FALSE;
    if (HasCapture()) (void)ReleaseCapture();
    return TRUE;
  }
  if (m_pressedColumn < 0) return TRUE;
  if (HasCapture()) (void)ReleaseCapture();
  const int pressed = m_pressedColumn;
  // Cleared before the delegate is called, so that a repaint no longer shows the column as
  // pressed. The release acts on the pressed column wherever the pointer is now.
  m_pressedColumn = -1;
  const CString key = GetColumnKey(pressed);
  if (m_columns.Find(key) == nullptr) {
    Invalidate();
    return TRUE;
  }
  STableColumnInfo& info = m_columns.GetInfo(key);
  if (IsCheckboxKey(key)) {
    info.state = info.state != 1 ? 1 : 0;
    Invalidate();
    // The new state is stored first because the delegate may correct it: STTableView unchecks the
    // box again when it has no rows.
    if (delegate != nullptr) delegate->TableColumnView_Checked(this, info.state);
  } else if (IsImageKey(key)) {
    if (!checkAllDisplay && delegate != nullptr) delegate->TableColumnView_Clicked(this, key, info.sortOrder);
    Invalidate();
  } else {
    // The first click only makes the column current and keeps its sortOrder; later clicks flip it.
    // From state 0 and order 0, three clicks leave the order at 0, 1 and 0.
    if (info.state == 1) {
      info.sortOrder = info.sortOrder == 1 ? 0 : 1;
    } else {
      for (const CString& other : m_columns.GetOrder()) {
        // A checkbox column is passed over because its state is the check mark, which a sort
        // choice must not clear.
        if (IsCheckboxKey(other) || m_columns.Find(other) == nullptr) continue;
        m_columns.GetInfo(other).state = 0;
      }
      info.state = 1;
    }
    Invalidate();
  }
  return TRUE;
}

void STTableColumnView::OnMouseLeave() { Layout(); }
