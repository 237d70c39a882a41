/*
 * Draws a list of text rows that opens downward or upward and turns pointer and key input into a
 * choice reported to the delegate. currentIndex is the highlighted row, moved by both mouse and
 * keys and read by drawing and the tool tip, with -1 for none. pressedIndex is the row last
 * chosen, scrolled into view when the opening animation ends. The content height follows the item
 * count and is refreshed at layout and at each draw, so scrolling fits items that were swapped in
 * between.
 */
#include "framework/controls/ListPanel.h"

#include <algorithm>

#include "framework/SDC.h"
#include "framework/SScrollBarBase.h"
#include "framework/SToolTipContent.h"
#include "framework/SToolTipWindow.h"
#include "framework/SWindowMessages.h"

ListPanel::ListPanel() {
  SetFocusable(TRUE);
  SetToolTipFlag(TRUE);
}

void ListPanel::OnCreate() {
  SCustomSView::OnCreate();
  // The list takes focus at once so that keys reach it; losing focus later is reported as a choice
  // of -1.
  SetFocus();
}

// Without a separator it returns FALSE and leaves both outputs untouched. Only two pieces are
// read, so with "a", "b" and "c" separated the third is dropped.
BOOL ListPanel::SplitColumns(const CString& text, CString& first, CString& second) {
  if (text.Find(kColumnSeparator) < 0) return FALSE;
  int pos = 0;
  first = text.Tokenize(kColumnSeparator, pos);
  // pos turns negative when no token was left, and must not be passed to Tokenize again.
  second = pos >= 0 ? text.Tokenize(kColumnSeparator, pos) : CString();
  return TRUE;
}

int ListPanel::FirstColumnWidth(const CString& first) {
  const SRect box(0, 0, 1000, 20);
  const double measured = SDC::MeasureText(kFont, first.GetString(), &box, 0, FALSE).Width();
  // The 8 taken off returns in DrawDownwardRow, whose left box runs from 8 to c + 16: a measured
  // 60, if below the cap, gives c = 52 and a box from 8 to 68, exactly 60 wide.
  return measured >= kMaxFirstColumn ? kMaxFirstColumn : static_cast<int>(measured - 8);
}

int ListPanel::HitTest(const SPoint& point) {
  const SPoint p = ToParentPoint(point);
  const SSize client = GetClientSize();
  if (p.x < 0 || p.x > client.width || p.y < 0 || p.y >= client.height) return -1;
  // A point two and a half row heights down gives row 2.
  const int row = static_cast<int>(p.y / kRowHeight);
  // Below the last item (a list taller than its rows) is no item either.
  return row < ItemCount() ? row : -1;
}

void ListPanel::EnsureItemVisible(int row) {
  const double w = GetClientSize().width;
  EnsureVisible(SRect::FromEdges(1, row * kRowHeight + 1, w - 1, row * kRowHeight + 23));
}

void ListPanel::UpdateContentSize() {
  // With no items set, the earlier content size stays.
  if (items == nullptr) return;
  SRect b;
  GetBounds(b, kSpaceLocal);
  SetContentSize(SSize(b.Width(), ItemCount() * kRowHeight));
}

BOOL ListPanel::Layout() {
  // The size must be current before the base lays the view out.
  UpdateContentSize();
  return SView::Layout(TRUE);
}

void ListPanel::OnDraw(SDC* dc) {
  // The owner may have replaced the items since the last layout.
  UpdateContentSize();
  SCustomSView::OnDraw(dc);
}

void ListPanel::OnAnimate(int id, double value) {
  (void)id;
  // Runs up to 1 and is the share of the height that DrawContent fills with background.
  animationValue = value;
  // The flag lets the scroll happen once; later calls with a value of 1 would otherwise pull the
  // list back to the pressed row.
  if (value >= 1.0 && !animationFinished) {
    animationFinished = TRUE;
    if (pressedIndex != -1) EnsureItemVisible(pressedIndex);
  }
  Invalidate();
}

void ListPanel::DrawDownwardRow(SDC* dc, int row, double w) {
  const double top = row * kRowHeight;
  const SRect line = SRect::FromEdges(0, top + 23, w, top + 24);
  dc->FillRoundRect(&line, separatorColour, 0);
  COLORREF colour = textColour;
  if (row == currentIndex) {
    // Stops at top + 23 so that the separator line drawn just before stays visible.
    const SRect fill = SRect::FromEdges(0, top, w, top + 23);
    dc->FillRoundRect(&fill, kCurrentFill, 0);
    if (pressed) colour = kPressedText;
  }
  const CString& text = (*items)[static_cast<size_t>(row)]->text;
  CString first;
  CString second;
  if (!SplitColumns(text, first, second)) {
    const SRect r = SRect::FromEdges(8, top, w - 8, top + 23);
    dc->DrawTextInRect(kFont, text.GetString(), &r, kTextFormat, colour, 1, 0, FALSE);
    return;
  }
  const int c = FirstColumnWidth(first);
  const SRect left = SRect::FromEdges(8, top + 2, c + 16, top + 21);
  // Starts 8 units after the left column ends: for c = 52 the left box ends at 68 and this one
  // begins at 76.
  const SRect right = SRect::FromEdges(c + 24, top + 2, w - 8, top + 21);
  dc->DrawTextInRect(kFont, first.GetString(), &left, kTextFormat, colour, 1, 0, FALSE);
  dc->DrawTextInRect(kFont, second.GetString(), &right, kTextFormat, colour, 1, 0, FALSE);
}

void ListPanel::DrawContent(SDC* dc) {
  const SSize client = GetClientSize();
  const double w = client.width;
  const double h = client.height;
  const double v = animationValue;
  // With a height of 200 and a value of 0.25, a downward list fills 0 to 50 and an upward one 150
  // to 200, so each grows from the edge it opens at.
  const SRect revealed = dropDown ? SRect::FromEdges(0, 0, w, h * v) : SRect::FromEdges(0, h - h * v, w, h);
  dc->FillRoundRect(&revealed, backgroundColour, 0);
  const SRect view = GetViewRect();
  const int count = ItemCount();
  SRect meet;
  if (dropDown) {
    for (int i = 0; i < count; ++i) {
      // Rows outside the view are skipped, so the drawing cost follows what is visible and not the
      // item count.
      if (SRect::Intersect(SRect(0, i * kRowHeight, w, kRowHeight), view, meet)) DrawDownwardRow(dc, i, w);
    }
  } else {
    // The last item sits on the bottom edge, each earlier one a row higher.
    for (int i = count - 1; i >= 0; --i) {
      // With 3 items, row 2 starts one row height above the bottom and row 0 three.
      const SRect row(0, h - (count - i) * kRowHeight, w, kRowHeight);
      if (!SRect::Intersect(row, view, meet)) continue;
      COLORREF colour = textColour;
      if (i == currentIndex) {
        dc->FillRoundRect(&row, upwardSelectionFill, 0);
        colour = upwardSelectionText;
      }
      const SRect text = SRect::FromEdges(row.left + 8, row.top, row.right - 8, row.bottom);
      dc->DrawTextInRect(kFont, (*items)[static_cast<size_t>(i)]->text.GetString(), &text, kTextFormat, colour, 1, 0,
                         FALSE);
    }
  }
  // The base comes last, so whatever it draws lies over the rows.
  SView::DrawContent(dc);
}

// currentIndex must name a row, which the caller checks. The row is remembered even when its text
// fits, so moving about within it does not measure the text again.
void ListPanel::PrepareToolTip() {
  toolTipIndex = currentIndex;
  const CString& text = (*items)[static_cast<size_t>(currentIndex)]->text;
  CString first;
  CString second;
  const CString tip = SplitColumns(text, first, second) ? first + L" " + second : text;
  if (!HasToolTip()) return;
  const SRect box(0, 0, 1000, 1000);
  const double width = SDC::MeasureText(kFont, tip.GetString(), &box, 0, FALSE).Width();
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  // The 16 is the 8 units of margin drawn on each side: a text 190 wide in a list 200 wide needs
  // 206 and gets a tip.
  if (width + 16 > own.Width()) {
    SetToolTipContent(new TarnicToolTipContent(tip, SShadowToolTipContentBase::kNormal));
    SToolTipWindow::GetInstance()->SetContent(GetToolTipContent());
  } else {
    // A tip prepared for an earlier row goes when the hide timer fires.
    SToolTipWindow::GetInstance()->StartHideTimer();
  }
}

BOOL ListPanel::OnMouseMove(SEvent* event) {
  const int before = currentIndex;
  SRect bounds;
  GetBounds(bounds, kSpaceLocal);
  SScrollBarBase* bar = GetVerticalBar();
  const double scroll = GetPosition(FALSE).y;
  if (event->point.y < 0 || event->point.y > bounds.bottom) {
    // Held beyond an edge after a press: the list scrolls toward it.
    const double beyond = event->point.y < 0 ? event->point.y : event->point.y - bounds.bottom;
    // The step grows with the distance: 12 units above the top scrolls back by 12, 30 below the
    // bottom scrolls on by 30.
    if (bar != nullptr) bar->SetPosition(scroll + beyond);
    currentIndex = -1;
    Invalidate();
  } else {
    currentIndex = HitTest(event->point);
    Invalidate();
  }
  if (currentIndex != before && currentIndex != toolTipIndex && currentIndex != -1) PrepareToolTip();
  return TRUE;
}

void ListPanel::OnMouseEnter() { Invalidate(); }

void ListPanel::OnMouseLeave() {
  currentIndex = -1;
  // A release after the pointer has left must not choose a row.
  pressed = FALSE;
  Invalidate();
}

BOOL ListPanel::OnLButtonDown(SEvent* event) {
  SetCapture();
  if (HitTest(event->point) != -1) {
    pressed = TRUE;
    Invalidate();
  }
  return TRUE;
}

BOOL ListPanel::OnLButtonUp(SEvent* event) {
  ReleaseCapture();
  if (pressed) {
    pressed = FALSE;
    // The row under the release counts, not the one pressed; off the rows this is -1, and the
    // delegate is told so.
    pressedIndex = HitTest(event->point);
    Invalidate();
    // Last: the delegate may close the drop-down.
    if (delegate != nullptr) delegate->SelectItem_Selected(this, pressedIndex);
  }
  return TRUE;
}

void ListPanel::OnKillFocus(HWND newFocus) {
  (void)newFocus;
  if (delegate != nullptr) delegate->SelectItem_Selected(this, -1);
}

BOOL ListPanel::OnKeyDown(UINT key, LPARAM flags) {
  const int count = ItemCount();
  const bool present = count > 0;  // items set and not empty
  const bool set = items != nullptr;
  // -1 already means no row, so another value has to mark a key that was not taken.
  int next = -2;  // stays so when the key is not taken
  switch (key) {
    case VK_RETURN:
      if (currentIndex != -1) pressedIndex = currentIndex;
      Invalidate();
      // Reported even when nothing is highlighted, in which case the delegate gets -1.
      if (delegate != nullptr) delegate->SelectItem_Selected(this, currentIndex);
      return TRUE;
    case VK_PRIOR:
      if (present && currentIndex > 0) next = std::max(0, currentIndex - pageSize);
      break;
    case VK_NEXT:
      // From row 3 of 8 with a page of 10 this stops at row 7.
      if (set && currentIndex < count - 1) next = std::min(count - 1, currentIndex + pageSize);
      break;
    case VK_END:
      if (present) next = count - 1;
      break;
    case VK_HOME:
      if (present) next = 0;
      break;
    case VK_UP:
      if (present && currentIndex > 0) next = currentIndex - 1;
      break;
    case VK_DOWN:
      // With no row highlighted, -1 + 1 goes to the first row; an empty list fails the test, since
      // -1 is not below -1.
      if (set && currentIndex < count - 1) next = currentIndex + 1;
      break;
    default:
      break;
  }
  // Keys that cannot move the highlight, such as Up on row 0, go on to the parent.
  if (next == -2) return GetParent() != nullptr ? GetParent()->OnKeyDown(key, flags) : FALSE;
  currentIndex = next;
  EnsureItemVisible(currentIndex);
  Invalidate();
  return TRUE;
}
