/*
 * Shows one submenu of a CMenu as a popup window of self-drawn rows. SMenuHost opens the top
 * SMenuFrame, which builds its SMenuItem rows from the menu, sizes and places itself, and opens a
 * nested frame when the pointer enters a submenu row. The top frame holds the pointer grab and
 * passes presses on to nested frames or closes the menu when they fall outside. A chosen command
 * is posted to the main window as WM_COMMAND. Closed frames wait in the host's m_dead until the
 * dispatcher calls back, because closing can start inside a frame's own handler.
 */
#include "app/SMenuHost.h"

#include <algorithm>
#include <cmath>

#include "app/SMainTitleBar.h"
#include "framework/SBasicTransition.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SHost.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowRegistry.h"
#include "tarnic/Log.h"

namespace {

constexpr DWORD kMenuStyle = 0x82000000u;  // popup, clipping its children
constexpr UINT kLabelFlags = DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_WORD_ELLIPSIS;
// Retries of the pointer grab while the desktop has not shown the window yet.
constexpr UINT kGrabRetryTimer = 7001;
constexpr UINT kGrabRetryMs = 10;
// At 10 ms apart, 100 tries give up after about a second.
constexpr int kGrabRetries = 100;

// Edges count as inside.
bool Holds(const SRect& r, const SPoint& p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

bool IsRightToLeftFrame(const SWindowFrame& frame) {
  return frame.IsMirroringAllowed() && GetRightToLeft() != 0;
}

// Each path entry is a position one level deeper: {2, 0} takes the submenu at position 2 and then
// the one at position 0 inside it. An empty path gives the menu itself, and an entry without a
// submenu gives null. Callers look the handle up anew each time instead of keeping it.
HMENU WalkPath(CMenu* menu, const std::vector<UINT>& path) {
  if (menu == nullptr) return nullptr;
  HMENU h = menu->GetSafeHmenu();
  for (UINT position : path) {
    if (h == nullptr) return nullptr;
    h = ::GetSubMenu(h, static_cast<int>(position));
  }
  return h;
}

// The halves are read as signed, because under the pointer grab a point can lie left of or above
// the window: 0xFFF6 has to mean -10, not 65526.
SPoint PointOf(LPARAM lParam) {
  return SPoint(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
}

LPARAM LParamOf(const SPoint& p) {
  return MAKELPARAM(static_cast<int16_t>(static_cast<int>(p.x)), static_cast<int16_t>(static_cast<int>(p.y)));
}

}  // namespace

// ---------------------------------------------------------------- row

void SMenuItem::SetMenuItem(CMenu* menu, const std::vector<UINT>& path, int position) {
  if (menu == nullptr) return;
  m_menu = menu;
  m_path = path;
  m_position = position;
  HMENU sub = GetSubMenu();
  if (sub == nullptr) return;
  CString text;
  ::GetMenuStringW(sub, static_cast<UINT>(position), text, MF_BYPOSITION);
  const UINT id = ::GetMenuItemID(sub, position);
  m_label.Empty();
  m_rightText.Empty();
  // GetMenuItemID has no id to give for an entry that opens a submenu, and a separator's id is 0,
  // so the id alone settles the kind. A command with id 0 would be taken for a separator.
  if (id == kMenuNoId) {
    m_kind = kSubMenu;
    m_rowHeight = 30;
    m_label = text;
    m_label.Trim();
    // The single space stands for an arrow still to be added. Create tests for exactly this text
    // on a reused row, so that the arrow is not added twice.
    m_rightText = L" ";
  } else if (id == 0) {
    m_kind = kSeparator;
    m_rowHeight = 1;
  } else {
    m_kind = kCommand;
    m_rowHeight = 30;
    m_label = text;
    m_label.Trim();
    // A tab parts the label from the shortcut: "Open\tCtrl+O" becomes "Open" and "Ctrl+O". Further
    // tabs are removed from the right part.
    const int tab = m_label.Find(L'\t');
    if (tab >= 0) {
      CString right = m_label.Mid(tab);
      right.Remove(L'\t');
      m_rightText = right;
      m_label = m_label.Left(tab);
    }
  }
}

HMENU SMenuItem::GetSubMenu() const { return WalkPath(m_menu, m_path); }

BOOL SMenuItem::IsEnabled() const {
  HMENU sub = GetSubMenu();
  if (m_menu == nullptr || sub == nullptr) return FALSE;
  // The state is read from the menu on each call, so a change made while the menu is open counts
  // at the next paint or click.
  const UINT state = ::GetMenuState(sub, static_cast<UINT>(m_position), MF_BYPOSITION);
  if (state == kMenuNoId) return FALSE;
  return (state & (MF_GRAYED | MF_DISABLED)) == 0 ? TRUE : FALSE;
}

BOOL SMenuItem::Create(SWindowBase* parent, const SSize& size, const SMargin* margin) {
  // The first call creates the window, and OnCreate then adds the arrow and measures. Later calls
  // reuse the window, so those steps are repeated here for the new texts. SetMenuItem has to come
  // first in both cases.
  if (!IsCreated()) return SWindowBase::Create(parent, L"MENUITEM", margin, &size, TRUE);
  if (m_kind == kSubMenu && m_rightText == L" ") m_rightText += IsRightToLeft() ? L"\u25C0" : L"\u25B6";
  Measure();
  SetMargin(margin);
  SetSize(size);
  Layout();
  return TRUE;
}

void SMenuItem::OnCreate() {
  m_created = TRUE;
  if (m_kind == kSubMenu) m_rightText += IsRightToLeft() ? L"\u25C0" : L"\u25B6";
  Measure();
}

void SMenuItem::Measure() {
  const SRect box(0, 0, m_textLeft, m_rowHeight);
  // The label width carries 2 spare units, so even an empty label counts as 2.
  // SMenuFrame::CalcWidth builds the window's width from these two results.
  m_labelWidth = 2;
  if (!m_label.IsEmpty()) {
    m_labelWidth = static_cast<int>(SDC::MeasureText(kFont, m_label, &box, DT_SINGLELINE, FALSE).Width()) + 2;
  }
  m_rightWidth = 0;
  if (!m_rightText.IsEmpty()) {
    m_rightWidth = static_cast<int>(SDC::MeasureText(kFont, m_rightText, &box, DT_SINGLELINE, FALSE).Width());
  }
}

COLORREF SMenuItem::BackgroundColor() {
  if (m_kind == kSeparator) return 0xFFFFFF;
  const BOOL enabled = IsEnabled();
  // A submenu row stays highlighted while its submenu is open, even after the pointer has moved
  // off it into that submenu.
  if (m_kind == kSubMenu) return enabled && (IsMouseOver() || m_subMenuOpen) ? kHoverColor : 0xFFFFFF;
  return enabled && IsMouseOver() ? kHoverColor : 0xFFFFFF;
}

void SMenuItem::DrawBackground(SDC* dc) {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  dc->FillRoundRect(&r, BackgroundColor(), 0);
  if (m_kind == kSeparator) {
    const SRect line(r.left, r.top + static_cast<int>((r.Height() - 1) / 2), r.Width(), 1);
    dc->FillRoundRect(&line, kSeparatorColor, 0);
  }
}

void SMenuItem::OnDraw(SDC* dc) {
  DrawBackground(dc);
  if (m_kind == kSeparator) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  const COLORREF colour = IsEnabled() ? kTextColor : kDisabledTextColor;
  if (!m_label.IsEmpty()) {
    // The label is inset by 11 on the left and 8 on the right, hence 19. In a row 200 wide it may
    // run from 11 to 192, and the right text below shares the same right edge. The two boxes
    // overlap, so only the width from CalcWidth keeps the texts apart.
    const SRect box(r.left + 11, r.top, r.Width() - 19, r.Height());
    dc->DrawTextInRect(kFont, m_label, &box, kLabelFlags, colour, 1, 0, FALSE);
  }
  if (!m_rightText.IsEmpty()) {
    const SRect box(r.left + 8, r.top, r.Width() - 16, r.Height());
    dc->DrawTextInRect(kFont, m_rightText, &box, kLabelFlags | DT_RIGHT, colour, 1, 0, FALSE);
  }
}

BOOL SMenuItem::OnLButtonDown(SEvent* event) {
  (void)event;
  m_pressed = TRUE;
  Invalidate();
  // With the capture, the release comes to this row even if the pointer has left it, and
  // OnLButtonUp can then drop the click.
  SetCapture();
  return TRUE;
}

BOOL SMenuItem::OnLButtonUp(SEvent* event) {
  if (!m_pressed) return TRUE;
  m_pressed = FALSE;
  ReleaseCapture();
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  // A release off the row cancels the choice. The enabled state is asked again here, as it may
  // have changed since the press.
  if (event != nullptr && Holds(r, event->point) && m_kind == kCommand && IsEnabled() && m_delegate != nullptr) {
    HMENU sub = GetSubMenu();
    m_delegate->MenuItem_Clicked(this, static_cast<WORD>(::GetMenuItemID(sub, m_position)));
  }
  return TRUE;
}

void SMenuItem::OnMouseEnter() {
  // Separators do not report being entered, whereas disabled rows do and so close an open submenu.
  if (m_kind == kSeparator || m_menu == nullptr) return;
  if (m_delegate != nullptr) m_delegate->MenuItem_Entered(this);
  Invalidate();
}

void SMenuItem::OnMouseLeave() { Invalidate(); }

// ---------------------------------------------------------------- shadow panel

const wchar_t* const SMenuPanel::kShadowPictures[SFrameImageSet::kCount] = {
    L"\\res\\dropdown\\dorp_down_left_top.png",     L"\\res\\dropdown\\dorp_down_top_middle.png",
    L"\\res\\dropdown\\dorp_down_right_top.png",    L"\\res\\dropdown\\dorp_down_left_middle.png",
    L"\\res\\dropdown\\dorp_down_right_middle.png", L"\\res\\dropdown\\dorp_down_left_bottom.png",
    L"\\res\\dropdown\\dorp_down_bottom_middle.png", L"\\res\\dropdown\\dorp_down_right_bottom.png",
};

SMenuPanel::SMenuPanel() : m_shadow(std::make_unique<SFrameImageSet>()) {
  for (int i = 0; i < SFrameImageSet::kCount; ++i) {
    m_shadow->images[i] = SImage::LoadFromFile(SImage::ResolvePath(kShadowPictures[i], 0));
  }
}

SMenuPanel::~SMenuPanel() {
  // OnClose may already have released the pictures and emptied the pointer; the test keeps them
  // from being released twice.
  if (m_shadow) m_shadow->Release();
}

void SMenuPanel::OnDraw(SDC* dc) {
  if (!m_shadow) return;
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  SDC::DrawFrameImage(*m_shadow, dc, SPoint(area.left, area.top), SSize(area.Width(), area.Height()));
  // A grey line around the rows, just outside them: the shadow alone is too
  // faint to part the white rows from white under the menu (a right click
  // on the track list).
  const double l = area.left + SMenuFrame::kShadowLeft - 1;
  const double t = area.top + SMenuFrame::kShadowTop - 1;
  const double r = area.right - SMenuFrame::kShadowRight + 1;
  const double b = area.bottom - SMenuFrame::kShadowBottom + 1;
  // Opposite lines are 1 thick each, so an area under 2 in either direction has no room for both.
  if (r - l < 2 || b - t < 2) return;
  // The top and bottom lines take the corners; the side lines start 1 lower and end 1 higher, so
  // no corner is painted twice.
  const SRect lines[] = {SRect::FromEdges(l, t, r, t + 1), SRect::FromEdges(l, b - 1, r, b),
                         SRect::FromEdges(l, t + 1, l + 1, b - 1), SRect::FromEdges(r - 1, t + 1, r, b - 1)};
  for (const SRect& line : lines) dc->FillRoundRect(&line, kBorderColour, 0);
}

BOOL SMenuPanel::OnMouseMove(SEvent* event) {
  (void)event;
  // A move that reaches the panel is not on a row, so an open submenu is closed. The frame is
  // looked up by its handle, and the cast gives null if the window is no menu frame.
  if (SWindowAgent* agent = GetFrameAgent()) {
    if (auto* frame = dynamic_cast<SMenuFrame*>(SWindowRegistry::Instance().Find(agent->GetFrameHandle()))) {
      frame->CloseSubMenu();
    }
  }
  return TRUE;
}

void SMenuPanel::OnClose() {
  TLOG(1, L"[%s]", L"SMenuPanel::OnClose");
  SWindowBase::OnClose();
  if (m_shadow) {
    m_shadow->Release();
    m_shadow.reset();
  }
}

// ---------------------------------------------------------------- frame

SMenuFrame::SMenuFrame(SMenuHost* host, SWindowFrame* owner) : SWindowFrame(owner), m_host(host) {
  SetPlainWindow(FALSE);
  m_rowPanel.SetBackgroundColor(0x000000);
  m_rows.reserve(kMaxRows);
  // The rows are made once and reused by LayoutRows, which hides the spare ones. Entries beyond
  // kMaxRows are not shown.
  for (int i = 0; i < kMaxRows; ++i) m_rows.push_back(std::make_unique<SMenuItem>());
}

SMenuFrame::~SMenuFrame() {
  // The nested frame has this one as its owner, so it goes first.
  if (m_subMenu) {
    m_subMenu->DestroyWindow();
    m_subMenu.reset();
  }
  if (GetSafeHwnd() != nullptr) DestroyWindow();
}

void SMenuFrame::SetMenu(CMenu* menu, const std::vector<UINT>* parentPath, UINT position) {
  m_menu = menu;
  // The path grows by one position per level: a row at position 3 in a frame with path {2} opens a
  // frame with path {2, 3}. The top frame has no parent path and starts with just its position.
  m_path = parentPath != nullptr ? *parentPath : std::vector<UINT>();
  m_path.push_back(position);
}

HMENU SMenuFrame::GetSubMenu() const { return WalkPath(m_menu, m_path); }

BOOL SMenuFrame::CreateMenuWindow() {
  const SRect empty(0, 0, 0, 0);
  // Scaled as the windows it drops from: at a display scale of 2 the rows
  // are drawn at twice the pixels, and the window is sized to match.
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"SMenuFrame", nullptr, kMenuStyle, &empty, GetOwner(), 0,
                  nullptr, 1);
}

int SMenuFrame::OnCreate() {
  if (SWindowFrame::OnCreate() == -1) return -1;
  if (!m_panel.AttachToFrame(GetAgent(), L"Panel")) return -1;
  const SMargin shadow(kShadowLeft, kShadowTop, kShadowRight, kShadowBottom);
  const SSize none(0, 0);
  // The shadow's widths are the margin of the row panel, which keeps the rows inside the shadow.
  // The panel must exist before LayoutRows, which creates the rows as its children.
  m_rowPanel.Create(&m_panel, L"MenuItemPanel", &shadow, &none, TRUE);
  m_created = TRUE;
  LayoutRows();
  return 0;
}

int SMenuFrame::CalcWidth() const {
  if (m_rowCount == 0) return kEmptyWidth;
  int left = 0;
  int label = 0;
  int right = 0;
  for (int i = 0; i < m_rowCount; ++i) {
    const SMenuItem& row = *m_rows[static_cast<size_t>(i)];
    // Each column takes its own maximum, not the widest single row. A label of 80 in one row and a
    // right text of 40 in another give 120 plus the left part, so right texts line up without
    // touching any label.
    left = std::max(left, row.GetTextLeft());
    label = std::max(label, row.GetLabelWidth());
    right = std::max(right, row.GetRightTextWidth());
  }
  return left + label + right;
}

void SMenuFrame::LayoutRows() {
  int n = 0;
  if (m_menu != nullptr) {
    // GetMenuItemCount returns -1 on failure, which the clamp turns into an empty menu.
    if (HMENU sub = GetSubMenu()) n = std::clamp(::GetMenuItemCount(sub), 0, kMaxRows);
  }
  m_rowCount = n;
  int y = 0;
  for (int i = 0; i < n; ++i) {
    SMenuItem& row = *m_rows[static_cast<size_t>(i)];
    row.SetDelegate(this);
    // The row's kind, texts and height come from this call, so it has to precede Create and both
    // uses of GetRowHeight.
    row.SetMenuItem(m_menu, m_path, i);
    const SMargin place(0, y, 0, -1);
    row.Create(&m_rowPanel, SSize(0, row.GetRowHeight()), &place);
    row.SetVisible(TRUE);
    y += row.GetRowHeight();
  }
  for (int i = n; i < kMaxRows; ++i) {
    SMenuItem& row = *m_rows[static_cast<size_t>(i)];
    // A spare row may still have its window from an earlier layout; without a delegate it can no
    // longer report to the frame.
    row.SetDelegate(nullptr);
    if (row.IsCreated()) row.SetVisible(FALSE);
  }
  const int H = y;
  const int W = CalcWidth();
  m_contentWidth = W;
  m_contentHeight = H;

  // The rows are measured in design units, the position, the anchor and
  // the work area are screen pixels: S turns the one into the other.
  const double S = GetScaleFactor();
  const double w = W * S;
  const double h = H * S;
  const double sides = (kShadowLeft + kShadowRight) * S;
  const bool rtl = IsRightToLeftFrame(*this);
  double x = m_position.x;
  double top = m_position.y;
  if (m_mode == SMenuHost::kDropDown) {
    const double b = m_anchor ? m_anchor->Width() : 0.0;
    // The drop-down's far edge is lined up with its button. Left to right, with x 300, a button 40
    // wide, w 200 and sides 20, x becomes 120, and the 220 wide window ends at 340, the button's
    // right edge. Right to left, x starts at 340 and becomes 480; the mirroring step below takes
    // off 180 and leaves 300, the button's left edge.
    x = rtl ? x + (w - b - sides) : x - (w + sides - b);
    top += 2 * S;
  }
  SRect work(0, 0, 0, 0);
  if (IHostQueries* queries = SHost::Get().queries) work = queries->GetWorkArea(SPoint(x, top));
  if (rtl) x -= w - sides;
  if (x < work.left) x = m_isSubMenu && m_anchor ? m_anchor->right : work.left;
  // A submenu that does not fit flips to the other side of its row instead of covering it: with a
  // work area ending at 1920, x 1900, w 200 and a row starting at 1700, x becomes 1500. Other
  // menus are pushed back to the edge.
  if (x + w > work.right) x = (m_isSubMenu && m_anchor ? m_anchor->left : work.right) - w;
  if (top + h > work.bottom) {
    // A menu too tall for the space below opens upwards: above its button, level with the bottom
    // of its row for a submenu, or from the point itself without an anchor. With top 1000, h 150
    // and a work area ending at 1080, the last case gives 850.
    if (m_anchor) {
      top = (m_isSubMenu ? m_anchor->bottom + 2 * S : m_anchor->top) - h;
    } else {
      top -= h;
    }
  }
  const int width = static_cast<int>((kShadowLeft + kShadowRight + W) * S);
  const int height = static_cast<int>((kShadowTop + kShadowBottom + H) * S);
  if (IHostWindow* window = GetHostWindow()) {
    window->SetBounds(static_cast<int>(x), static_cast<int>(top), width, height);
    // The new size is passed on at once, without waiting for the desktop to report it. WindowProc
    // replaces the pair with the host window's actual client size.
    WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  }
}

void SMenuFrame::ShowMenu() {
  // The picture is painted before the window shows, because the zoom needs the finished menu to
  // grow from.
  SDC* picture = m_panel.PaintSnapshot();
  m_panel.StartAnimation(kZoomAnimation, kZoomMs, 1, kZoomEasing, new SZoomingTransition(nullptr, picture, true));
  ShowWindow(SW_SHOW);
  // The zoom's first picture at once, not at the animations' next frame.
  m_panel.Redraw();
  // A nested frame does not grab the pointer; the top frame keeps it and passes presses and
  // releases down.
  if (m_isSubMenu) return;
  // The grab needs a window the desktop shows; until then it is retried.
  IHostWindow* window = GetHostWindow();
  if (window != nullptr && !window->SetCapture()) window->SetTimer(kGrabRetryTimer, kGrabRetryMs);
}

void SMenuFrame::CloseSubMenu() {
  if (m_subMenu) {
    // Closing runs from the innermost frame outwards. Each object is handed to the host rather
    // than deleted, since its own code may still be on the call stack.
    m_subMenu->CloseSubMenu();
    if (IsWindow(m_subMenu->GetSafeHwnd())) m_subMenu->DestroyWindow();
    if (m_host != nullptr) {
      m_host->Bury(std::move(m_subMenu));
    } else {
      m_subMenu.reset();
    }
  }
  for (int i = 0; i < m_rowCount; ++i) m_rows[static_cast<size_t>(i)]->SetSubMenuOpen(FALSE);
}

void SMenuFrame::MenuItem_Entered(SMenuItem* row) {
  // Entering any row closes the submenu left open by another, so a frame has at most one nested
  // frame at a time.
  CloseSubMenu();
  if (row == nullptr || row->GetKind() != SMenuItem::kSubMenu) return;
  SRect r;
  row->GetRect(r, kSpaceScreen, TRUE);
  r.Offset(0, -1);
  auto sub = std::make_unique<SMenuFrame>(m_host, this);
  sub->SetSubMenuFlag(TRUE);
  sub->SetAnchor(std::make_unique<SRect>(r));
  sub->SetPosition(IsRightToLeftFrame(*this) ? SPoint(r.left, r.top) : SPoint(r.right, r.top));
  sub->SetMenu(m_menu, &m_path, static_cast<UINT>(row->GetPosition()));
  // Anchor, position, menu and mode must be set before the window is created, as OnCreate lays the
  // rows out from them.
  sub->SetMode(0);
  if (!sub->CreateMenuWindow()) return;  // dropped silently
  // Marked only after the window exists, so a failed creation leaves the row without a lasting
  // highlight.
  row->SetSubMenuOpen(TRUE);
  m_subMenu = std::move(sub);
  m_subMenu->ShowMenu();
}

void SMenuFrame::MenuItem_Clicked(SMenuItem* row, WORD id) {
  (void)row;
  // Elsewhere the menu's frame holds the activation while it is open, and
  // the main window's getting it back marks the menu closed once the
  // command has closed the frame. Here the frame never takes it, so the
  // choice marks the menu closed itself, wherever the pointer is.
  if (m_host != nullptr) m_host->MarkClosed();
  SGUIApp* app = SGUIApp::GetInstance();
  SWindowFrame* main = app != nullptr ? app->GetMainWnd() : nullptr;
  if (main == nullptr || !IsWindow(main->GetSafeHwnd())) return;
  // Posted, not sent: the command runs after the row's mouse handler has returned, so it may close
  // this frame. The id travels in 16 bits.
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(main->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

SMenuFrame* SMenuFrame::FrameAtScreenPoint(const SPoint& screen) {
  // The search starts at this frame and goes inwards, so where frames overlap the outer one wins.
  // Right and bottom edges are outside here, unlike in Holds.
  for (SMenuFrame* f = this; f != nullptr; f = f->m_subMenu.get()) {
    IHostWindow* window = f->GetHostWindow();
    if (window == nullptr) continue;
    const SRect r = window->GetWindowRect();
    if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) return f;
  }
  return nullptr;
}

void SMenuFrame::OnPressOutside(const SPoint& screen, UINT message) {
  // The host, the button test and the owner are all fetched before anything is closed. The point
  // refers to this frame's m_outsidePoint and is read again after closing, which relies on the
  // frame being buried and not deleted at once.
  SMenuHost* host = m_host;
  SMainTitleBar* titleBar = host != nullptr ? host->titleBar : nullptr;
  bool overMenuButton = false;
  if (titleBar != nullptr) {
    for (SButton* b : titleBar->GetMenuButtons()) {
      SRect r;
      b->GetRect(r, kSpaceScreen, TRUE);
      if (Holds(r, screen)) overMenuButton = true;
    }
  }
  SWindowFrame* owner = GetOwner();
  const HWND ownerHwnd = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  // From here on this frame's window is gone (the object lives until the
  // next turn of the loop).
  if (titleBar != nullptr) {
    titleBar->CloseMenu();
  } else if (host != nullptr) {
    host->CloseMenuFrame();
  }
  // A click that ends on the menu button itself reaches it, as it would
  // once the main window were active again: it then closes for good
  // instead of opening anew.
  if (overMenuButton && message == WM_LBUTTONUP && IsWindow(ownerHwnd) && owner->GetHostWindow() != nullptr) {
    const SPoint origin = owner->GetHostWindow()->ClientToScreen(SPoint(0, 0));
    // The owner expects client points: a press at (500, 120) with its origin at (400, 100) becomes
    // (100, 20). Both halves of the click are posted because the grab kept the real ones from the
    // owner.
    const LPARAM at = LParamOf(SPoint(screen.x - origin.x, screen.y - origin.y));
    if (SDispatcher* d = SDispatcher::GetInstance()) {
      d->PostMessage(ownerHwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
      d->PostMessage(ownerHwnd, WM_LBUTTONUP, 0, at);
    }
  }
}

LRESULT SMenuFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The frame sizes itself from its rows; the creation's empty size
      // does not count.
      if (IHostWindow* window = GetHostWindow()) {
        const SSize client = window->GetClientSize();
        lParam = MAKELPARAM(static_cast<int>(client.width), static_cast<int>(client.height));
      }
      break;
    case WM_MOUSEACTIVATE:
      // A press on the menu leaves the activation where it is.
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      // While the frame holds the pointer grab, presses anywhere come here
      // as client presses (outside the window their points lie outside it).
      return HTCLIENT;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      // A press the desktop reported in screen pixels.
      const SPoint screen = PointOf(lParam);
      IHostWindow* window = GetHostWindow();
      if (window == nullptr) break;
      const SPoint origin = window->ClientToScreen(SPoint(0, 0));
      return WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, LParamOf(SPoint(screen.x - origin.x, screen.y - origin.y)));
    }
    case WM_TIMER:
      if (wParam == kGrabRetryTimer) {
        IHostWindow* window = GetHostWindow();
        // The timer ends on success, on a lost window or after the last try; only failed grabs are
        // counted.
        if (window == nullptr || window->SetCapture() || ++m_grabTries >= kGrabRetries) {
          if (window != nullptr) window->KillTimer(kGrabRetryTimer);
        }
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      IHostWindow* window = GetHostWindow();
      if (window == nullptr) break;
      const SPoint p = PointOf(lParam);
      const SSize client = window->GetClientSize();
      if (p.x >= 0 && p.y >= 0 && p.x < client.width && p.y < client.height) break;
      const SPoint screen = window->ClientToScreen(p);
      if (SMenuFrame* f = FrameAtScreenPoint(screen); f != nullptr && f != this) {
        // The point is turned into the nested frame's own client coordinates before that frame
        // handles the press as if it had received it directly.
        const SPoint origin = f->GetHostWindow()->ClientToScreen(SPoint(0, 0));
        return f->WindowProc(message, wParam, LParamOf(SPoint(screen.x - origin.x, screen.y - origin.y)));
      }
      // The press is only noted; the menu closes at the release, judged by where the press was.
      // Until then moves are ignored, so no row reacts.
      m_outsidePress = TRUE;
      m_outsidePoint = screen;
      return 0;
    }
    case WM_MOUSEMOVE: {
      // Moves outside the rows (the grab brings them) change nothing.
      IHostWindow* window = GetHostWindow();
      if (window == nullptr || m_outsidePress) return 0;
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (m_outsidePress) {
        m_outsidePress = FALSE;
        OnPressOutside(m_outsidePoint, message);
        return 0;
      }
      IHostWindow* window = GetHostWindow();
      // Without an open submenu there is no other frame the release could belong to, so the search
      // is skipped.
      if (window != nullptr && m_subMenu) {
        const SPoint screen = window->ClientToScreen(PointOf(lParam));
        if (SMenuFrame* f = FrameAtScreenPoint(screen); f != nullptr && f != this) {
          const SPoint origin = f->GetHostWindow()->ClientToScreen(SPoint(0, 0));
          return f->WindowProc(message, wParam, LParamOf(SPoint(screen.x - origin.x, screen.y - origin.y)));
        }
      }
      const LRESULT result = SWindowFrame::WindowProc(message, wParam, lParam);
      // A row's own capture has ended: the frame holds the pointer again.
      if (!m_isSubMenu && GetHostWindow() != nullptr) GetHostWindow()->SetCapture();
      return result;
    }
    default:
      break;
  }
  return SWindowFrame::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- host

SMenuHost::~SMenuHost() {
  if (m_frame) {
    m_frame->CloseSubMenu();
    m_frame->DestroyWindow();
    m_frame.reset();
  }
  m_dead.clear();
}

SPoint SMenuHost::SetAnchor(SWindowBase* widget) {
  SRect r;
  if (widget != nullptr) widget->GetRect(r, kSpaceScreen, TRUE);
  // The next OpenMenuFrame takes this anchor away, so it has to be set again for each opening. The
  // returned point is the lower corner where reading starts, right or left, as LayoutRows expects
  // for a drop-down.
  m_anchor = std::make_unique<SRect>(r);
  return GetRightToLeft() != 0 ? SPoint(r.right, r.bottom) : SPoint(r.left, r.bottom);
}

BOOL SMenuHost::TrackMenu(int mode, const SPoint* point, SWindowFrame* owner) {
  // While this is set, OnKeyDown ignores Escape, so the menu cannot be closed halfway through
  // opening.
  busy = 1;
  BOOL result = FALSE;
  // Without a model the count is -1, so the position test fails for that case as well.
  const int count = model != nullptr ? ::GetMenuItemCount(model->GetSafeHmenu()) : -1;
  if (model == nullptr || subMenuPosition < 0 || subMenuPosition >= count) {
    if (mode == kDropDown) {
      openMarker = -1;
      reopen = 0;
    }
  } else if (mode == kContextMenu) {
    CloseMenuFrame();
    const SPoint cursor = SHost::GetCursorPos();
    result = OpenMenuFrame(kContextMenu, static_cast<int>(cursor.x), static_cast<int>(cursor.y), owner);
  } else if (mode == kDropDown) {
    // A drop-down opens only if reopen is set, and uses it up. With 0 the call merely resets the
    // buttons and still reports success.
    if (reopen == 0) {
      if (titleBar != nullptr) titleBar->ResetMenuButtons();
      openMarker = -1;
      result = TRUE;
    } else {
      reopen = 0;
      CloseMenuFrame();
      if (point != nullptr) {
        result = OpenMenuFrame(kDropDown, static_cast<int>(point->x), static_cast<int>(point->y), owner);
      }
    }
  }
  busy = 0;
  return result;
}

BOOL SMenuHost::OpenMenuFrame(int mode, int x, int y, SWindowFrame* owner) {
  auto frame = std::make_unique<SMenuFrame>(this, owner);
  // The anchor moves into the frame, so it is gone from the host even if creating the window
  // fails.
  frame->SetAnchor(std::move(m_anchor));
  frame->SetPosition(SPoint(x, y));
  frame->SetMode(mode);
  frame->SetMenu(model, nullptr, static_cast<UINT>(subMenuPosition));
  if (!frame->CreateMenuWindow()) return FALSE;
  m_frame = std::move(frame);
  m_frame->ShowMenu();
  return TRUE;
}

void SMenuHost::MarkClosed() {
  // The marker test makes a repeated call harmless: reopen is set only on the step from open to
  // closed.
  if (openMarker == -1) return;
  openMarker = -1;
  reopen = 1;
}

BOOL SMenuHost::OnKeyDown(UINT key) {
  if (!m_frame || busy != 0 || key != VK_ESCAPE) return FALSE;
  MarkClosed();
  CloseMenuFrame();
  if (titleBar != nullptr) titleBar->ResetMenuButtons();
  return TRUE;
}

void SMenuHost::CloseMenuFrame() {
  if (!m_frame) return;
  m_frame->CloseSubMenu();
  if (IsWindow(m_frame->GetSafeHwnd())) {
    // The grab is given up while the window still exists, before it is destroyed.
    if (IHostWindow* window = m_frame->GetHostWindow()) window->ReleaseCapture();
    m_frame->DestroyWindow();
  }
  // The move leaves m_frame empty, so a second close returns at once.
  Bury(std::move(m_frame));
}

void SMenuHost::Bury(std::unique_ptr<SMenuFrame> frame) {
  if (!frame) return;
  m_dead.push_back(std::move(frame));
  SDispatcher* d = SDispatcher::GetInstance();
  if (d == nullptr) return;  // deleted with the host
  // One queued call empties the whole list: closing a menu with an open submenu buries two frames
  // but queues a single call.
  if (m_burialQueued) return;
  m_burialQueued = true;
  d->Invoke(new SInvokeArgument(0, 0), this);
}

void SMenuHost::Dispatcher_Invoked(SInvokeArgument* arg) {
  (void)arg;
  // Cleared so that the next burial queues a call of its own; left set, later frames would stay in
  // m_dead until the host goes.
  m_burialQueued = false;
  m_dead.clear();
}
