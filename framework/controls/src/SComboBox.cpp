/*
 * Draws a box showing the chosen item and runs a separate drop-down window for the list. A press
 * opens the window on this box's own items; the list has this box as its delegate and answers
 * through SelectItem_Selected, which stores the index, closes the window and then tells the owner.
 * The opening direction must be worked out before the window's rectangle, which depends on it.
 */
#include "framework/controls/SComboBox.h"

#include <algorithm>

#include "framework/SDC.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/SToolTipContent.h"
#include "framework/SWindowAgent.h"
#include "framework/host/IHostQueries.h"

namespace {

SImage* LoadPicture(const wchar_t* path) { return SImage::LoadFromFile(SImage::ResolvePath(path, 0)); }

}  // namespace

SComboBox::~SComboBox() {
  delete m_downIcon;
  delete m_arrowNormal;
  delete m_arrowDim;
  delete m_arrowOpen;
}

BOOL SComboBox::Create(SWindowBase* parent, const SMargin& margin, const SSize& size) {
  if (!SWindowBase::Create(parent, L"SComboBox", &margin, &size, TRUE)) return FALSE;
  if (SWindowAgent* agent = GetFrameAgent()) {
    // With no frame here the drop-down gets no window. Create still succeeds, and Open then
    // returns at its handle check.
    if (SWindowFrame* frame = agent->GetFrame()) {
      if (m_dropDown.Create(frame)) m_dropDown.ShowWindow(SW_HIDE);
    }
  }
  ListPanel& list = m_dropDown.GetList();
  list.delegate = this;
  openBorderColour = 0x8F8F8F;
  list.upwardSelectionFill = kUpwardSelectionFill;
  list.upwardSelectionText = kUpwardSelectionText;
  // A second Create keeps the pictures already held, once m_downIcon has loaded.
  if (m_downIcon == nullptr) {
    m_downIcon = LoadPicture(L"\\res\\combobox\\down_icon_01.png");
    m_arrowNormal = LoadPicture(L"\\res\\combobox\\spinner\\spinner_arrow_nor.png");
    m_arrowDim = LoadPicture(L"\\res\\combobox\\spinner\\spinner_arrow_dim.png");
    m_arrowOpen = LoadPicture(L"\\res\\combobox\\spinner\\spinner_arrow_open.png");
  }
  return TRUE;
}

// Gives the first column of an item's text: "A", separator, "B" shows as "A". Text without a
// separator comes back whole.
CString SComboBox::DisplayText(const CString& text) {
  if (text.Find(ListPanel::kColumnSeparator) < 0) return text;
  int pos = 0;
  return text.Tokenize(ListPanel::kColumnSeparator, pos);
}

double SComboBox::DropDownScale() {
  // The drop-down window follows the display scale; its rows are design units.
  return m_dropDown.GetSafeHwnd() != nullptr ? m_dropDown.GetScaleFactor() : 1.0;
}

// With maxVisibleRows at 8, 12 items give 8 rows and 3 items give 3.
int SComboBox::VisibleRows() const { return std::min(static_cast<int>(items.size()), maxVisibleRows); }

void SComboBox::UpdateDropDirection() {
  SRect box;
  GetRect(box, kSpaceScreen, TRUE);
  const SPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  IHostQueries* queries = SHost::Get().queries;
  const double screenBottom = queries != nullptr ? queries->GetMonitorRect(centre).bottom : box.bottom;
  const double rows = VisibleRows() * ListPanel::kRowHeight * DropDownScale();
  // Rows 200 tall under a box ending at 900 reach 1100, so on a screen ending at 1080 the list
  // opens upward. Ending exactly at 1080 still counts as fitting.
  m_dropUp = rows + box.bottom > screenBottom ? TRUE : FALSE;
  m_dropDown.GetList().dropDown = m_dropUp ? FALSE : TRUE;
}

SRect SComboBox::DropDownRect() {
  SRect box;
  GetRect(box, kSpaceScreen, TRUE);
  // The 5 matches the list's margins of 1 and 4 in SComboContainer::OnCreate, and is scaled along
  // with the rows.
  const double height = (VisibleRows() * ListPanel::kRowHeight + 5) * DropDownScale();
  // Upward, the window goes above the box: below it, the rows would be off
  // the screen.
  if (m_dropUp) return SRect::FromEdges(box.left - 1, box.top - height, box.right + 1, box.top);
  return SRect::FromEdges(box.left - 1, box.bottom, box.right + 1, box.bottom + height);
}

void SComboBox::Open() {
  if (items.empty() || m_dropDown.GetSafeHwnd() == nullptr) return;
  m_open = TRUE;
  UpdateDropDirection();
  Invalidate();
  const SRect rect = DropDownRect();
  ListPanel& list = m_dropDown.GetList();
  // The list gets the address of this box's own vector, not a copy, so the vector must stay in
  // place while the list uses it.
  list.items = &items;
  list.currentIndex = selectedIndex;
  list.pressedIndex = selectedIndex;
  list.pageSize = VisibleRows();
  list.GetVerticalBar()->SetPosition(0);
  // Comes last because it enters a message loop that runs until Close, by way of Hide, clears its
  // flag. Whatever the list needs must be set by now.
  m_dropDown.ShowDropDown(rect);
}

void SComboBox::Close() {
  m_open = FALSE;
  m_dropDown.Hide();
  if (SWindowAgent* agent = GetFrameAgent()) {
    if (SWindowFrame* frame = agent->GetFrame()) frame->SetFocus();
  }
}

// A negative index means closed without a choice, as the container sends on WM_CLOSE: the
// selection stays and the owner hears nothing.
void SComboBox::SelectItem_Selected(SWindowBase* sender, int index) {
  if (sender == nullptr) return;
  if (index > -1) selectedIndex = index;
  Close();
  if (IsCreated() && selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size()) &&
      !items[static_cast<size_t>(selectedIndex)]->text.IsEmpty()) {
    SetToolTipContent(
        new SAutoToolTipContent(DisplayText(items[static_cast<size_t>(selectedIndex)]->text), 24, &m_tipFont, &m_tipFormat));
  }
  UpdateDropDirection();
  Invalidate();
  // Told last, so an owner that reads the box back finds the new index and a closed list.
  if (owner != nullptr && index > -1) owner->SelectItem_Selected(this, index);
}

BOOL SComboBox::OnLButtonDown(SEvent* event) {
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  if (own.Contains(event->point)) {
    // Taken before Open, which stays in the drop-down's message loop until the list closes.
    // OnLButtonUp checks the flag, so a release without a press here leaves the capture alone.
    m_captured = TRUE;
    SetCapture();
    if (m_open) {
      Close();
    } else {
      Open();
    }
  }
  UpdateDropDirection();
  Invalidate();
  return TRUE;
}

BOOL SComboBox::OnLButtonUp(SEvent* event) {
  (void)event;
  if (m_captured) {
    ReleaseCapture();
    m_captured = FALSE;
  }
  return TRUE;
}

void SComboBox::OnMouseEnter() {
  UpdateDropDirection();
  Invalidate();
}

void SComboBox::OnMouseLeave() {
  UpdateDropDirection();
  Invalidate();
}

void SComboBox::OnDraw(SDC* dc) {
  if (m_firstDraw) {
    UpdateDropDirection();
    m_firstDraw = FALSE;
  }
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  dc->FillRoundRect(&own, m_open ? openBorderColour : borderColour, 0);
  // One unit in on each side, so the first fill stays visible as the border.
  const SRect inner = SRect::FromEdges(own.left + 1, own.top + 1, own.right - 1, own.bottom - 1);
  dc->FillRoundRect(&inner, backgroundColour, 0);
  const double w = own.Width();
  const double h = own.Height();
  // An index of -1, or one past the end of a shortened list, leaves the box without text.
  if (selectedIndex >= 0 && selectedIndex < static_cast<int>(items.size())) {
    const CString text = DisplayText(items[static_cast<size_t>(selectedIndex)]->text);
    // In a box 30 high this is (30 - 17) / 2 = 6.5, and the text runs from 6.5 to 25.5.
    const double top = (h - 17) / 2;
    const SRect r = SRect::FromEdges(own.left + 8, own.top + top, own.left + w - 16, own.top + top + 19);
    dc->DrawTextInRect(kFont, text.GetString(), &r, kTextFormat, textColour, 1, 0, FALSE);
  }
  SImage* arrow = !m_open ? m_arrowOpen : (GetEnabled() ? m_arrowNormal : m_arrowDim);
  if (arrow != nullptr) {
    const SSize size(10, 10);
    dc->DrawImage(&size, arrow, SPoint(own.right - 17, own.top + 7), 0, 0);
  }
}
