/*
 * Ties a frame window to its widget tree by keeping the back buffer, pending repaints, timers,
 * focus and tab order. Marking calls record what is dirty and flag the frame, and FlushRedraw
 * later paints it: a single subtree with its own render root, some rectangles of the root, or the
 * whole root. Rectangles are used only while the buffer holds a whole picture and no frame
 * animation runs. Widgets are held as plain pointers, so one that is deleted has to go through
 * ForgetWidgetEverywhere, which clears it from each agent. Painting and most of the state changes
 * are bound to the user-interface thread.
 */
#include "framework/SWindowAgent.h"

#include <algorithm>
#include <cmath>

#include "framework/SFont.h"
#include "framework/SHost.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/ThreadCheck.h"
#include "framework/host/IWindowHost.h"

namespace {

// Every agent of the process, so that a widget being deleted can be taken
// out of all of them. User-interface thread only. Never destroyed: frames
// and widgets with static storage may go away after it would.
std::vector<SWindowAgent*>& Agents() {
  static auto* agents = new std::vector<SWindowAgent*>;
  return *agents;
}

}  // namespace

SWindowAgent::SWindowAgent() { Agents().push_back(this); }

SWindowAgent::~SWindowAgent() {
  OLVO_ASSERT_UI_THREAD();
  auto& agents = Agents();
  agents.erase(std::remove(agents.begin(), agents.end(), this), agents.end());
  // The root may have been given to another agent since, so its back pointer is cleared only if it
  // still leads here.
  if (m_root != nullptr && m_root->m_agent == this) m_root->m_agent = nullptr;
  m_root = nullptr;
  // IFrameRedraw's destructor takes the agent out of the frame map.
}

// ---------------------------------------------------------------- back buffer

void SWindowAgent::CreateBackBuffer(BOOL plainWindow, BOOL layered) {
  OLVO_ASSERT_UI_THREAD();
  m_plainWindow = plainWindow;
  m_layered = layered;
  m_backBuffer = std::make_unique<SDC>(plainWindow ? 1 : 0, m_frame);
  // The new buffer holds no picture yet. Partial repaints are refused while this is false, as they
  // would leave the rest of the window empty.
  m_pictureWhole = false;
  m_backBuffer->SetDrawFilter(this);
  m_backBuffer->SetMirrored(m_frame != nullptr && m_frame->IsMirroringAllowed() && GetRightToLeft() != 0 ? TRUE
                                                                                                         : FALSE);
  m_backBuffer->CreateSurface(plainWindow ? 0 : 1, m_clientWidth, m_clientHeight);
  m_backBuffer->SetScale(m_frame != nullptr ? m_frame->GetScaleFactor() : 1.0);
}

void SWindowAgent::OnSize(UINT type, int cx, int cy) {
  OLVO_ASSERT_UI_THREAD();
  (void)type;
  m_clientWidth = cx;
  m_clientHeight = cy;
  if (m_backBuffer) {
    m_backBuffer->CreateSurface(m_plainWindow ? 0 : 1, cx, cy);
    m_pictureWhole = false;
    m_backBuffer->SetScale(m_frame != nullptr ? m_frame->GetScaleFactor() : 1.0);
  }
  if (m_root != nullptr) {
    // The surface is sized in client pixels, but the widgets are laid out in the frame's design
    // units.
    const SSize design = GetClientSize(TRUE);
    m_root->SetRect(SRect(0, 0, design.width, design.height));
    m_root->HandleSize(static_cast<int>(design.width), static_cast<int>(design.height));
  }
}

SSize SWindowAgent::GetClientSize(BOOL design) const {
  if (design) return m_frame != nullptr ? m_frame->GetDesignSize() : SSize();
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  return window != nullptr ? window->GetClientSize() : SSize();
}

void SWindowAgent::ClientToScreenRect(SRect& rect) const {
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window == nullptr) return;
  // Only the whole part goes through the host, and the resulting shift is applied to the
  // rectangle. With the client area at 100, a left edge of 10.6 is converted as 10 to 110 and ends
  // at 110.6, so the fraction survives.
  const double left = static_cast<double>(static_cast<long long>(rect.left));
  const double top = static_cast<double>(static_cast<long long>(rect.top));
  const SPoint screen = window->ClientToScreen(SPoint(left, top));
  rect.Offset(screen.x - left, screen.y - top);
}

// ---------------------------------------------------------------- repainting

void SWindowAgent::FlagFrame() {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->MarkFrameDirty(this);
}

void SWindowAgent::MarkDirty(IWindowBase* widget) {
  OLVO_ASSERT_UI_THREAD();
  IWindowBase* target = widget != nullptr ? widget->GetRenderRoot() : m_root;
  // A single subtree with its own render root can be painted alone. As soon as a second target is
  // marked, both become dirty parts of the root.
  if (target != m_root && (m_pending == nullptr || m_pending == target)) {
    m_pending = target;
  } else {
    PendRoot();
    // A null widget ends up here as a null part, which makes the whole root dirty.
    AddDirtyPart(target == m_root ? widget : target);
  }
  FlagFrame();
}

void SWindowAgent::MarkRootDirty() {
  OLVO_ASSERT_UI_THREAD();
  PendWhole();
  FlagFrame();
}

void SWindowAgent::PendWhole() {
  PendRoot();
  m_dirtyWhole = true;
  // The separate parts are covered by the whole, and AddDirtyPart and AddDirtyPixels add none
  // while the flag is set.
  m_dirtyParts.clear();
}

void SWindowAgent::MarkPixelsDirty(const SRect& pixels) {
  OLVO_ASSERT_UI_THREAD();
  if (m_root == nullptr) return;
  PendRoot();
  AddDirtyPixels(pixels);
  FlagFrame();
}

void SWindowAgent::PendRoot() {
  if (m_pending == m_root) return;
  IWindowBase* was = m_pending;
  m_pending = m_root;
  m_dirtyWhole = false;
  m_dirtyParts.clear();
  // The subtree that was pending alone must not be lost when the root takes over, so its area
  // becomes the first dirty part.
  if (was != nullptr) AddDirtyPart(was);
}

void SWindowAgent::AddDirtyPart(IWindowBase* widget) {
  if (m_dirtyWhole) return;
  auto* w = dynamic_cast<SWindowBase*>(widget);
  // The whole window is repainted when the area cannot be told from a widget, when it is the root,
  // or when partial repainting is ruled out.
  if (w == nullptr || w == m_root || m_frameAnimating || !m_partialRepaint) {
    m_dirtyWhole = true;
    m_dirtyParts.clear();
    return;
  }
  SRect now;
  w->GetRect(now, kSpaceWindow, TRUE);
  AddDirtyPixels(now);
  SRect was;
  // A widget that moved also leaves its old picture behind, so the place where it was last painted
  // is repainted too.
  if (w->GetPaintedRect(was)) AddDirtyPixels(was);
}

namespace {

// At most this many separate parts; more are joined into one.
constexpr size_t kMaxDirtyParts = 8;

// Adds `pixels`, grown by `bleed` and out to whole pixels, within `client`,
// to `parts`, joining it with the parts it meets.
void AddPixels(std::vector<SRect>& parts, const SRect& pixels, double bleed, const SRect& client) {
  if (pixels.Width() <= 0 || pixels.Height() <= 0) return;
  // Edges are rounded outwards so that partly covered pixels are included. With a bleed of 2, the
  // span from 10.4 to 20.2 becomes 8 to 23.
  SRect p = SRect::FromEdges(std::floor(pixels.left - bleed), std::floor(pixels.top - bleed),
                             std::ceil(pixels.right + bleed), std::ceil(pixels.bottom + bleed));
  SRect within;
  if (!SRect::Intersect(p, client, within) || within.Width() <= 0 || within.Height() <= 0) return;
  p = within;
  // The search starts again after each join, because the grown rectangle may now meet parts it had
  // already passed. Edges that merely touch count as meeting, so the parts left in the list stay
  // apart.
  for (bool joined = true; joined;) {
    joined = false;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
      if (p.left <= it->right && it->left <= p.right && p.top <= it->bottom && it->top <= p.bottom) {
        p = SRect::FromEdges(std::min(p.left, it->left), std::min(p.top, it->top), std::max(p.right, it->right),
                             std::max(p.bottom, it->bottom));
        parts.erase(it);
        joined = true;
        break;
      }
    }
  }
  parts.push_back(p);
  if (parts.size() > kMaxDirtyParts) {
    SRect all = parts.front();
    for (const SRect& r : parts) {
      all = SRect::FromEdges(std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                             std::max(all.bottom, r.bottom));
    }
    parts.assign(1, all);
  }
}

}  // namespace

void SWindowAgent::AddDirtyPixels(SRect pixels) {
  if (m_dirtyWhole) return;
  // Without a client size there is nothing to clip against, so everything is marked.
  if (m_clientWidth <= 0 || m_clientHeight <= 0) {
    m_dirtyWhole = true;
    m_dirtyParts.clear();
    return;
  }
  const double scale = m_frame != nullptr ? m_frame->GetScaleFactor() : 1.0;
  AddPixels(m_dirtyParts, pixels, SWindowBase::kPaintBleed * scale, SRect(0, 0, m_clientWidth, m_clientHeight));
}

void SWindowAgent::AddMovedParts(SWindowBase* parent) {
  for (SWindowBase* child : parent->m_children) {
    // A hidden or uncreated widget ends the descent, and its children are not looked at either.
    if (!child->m_created || child->m_visible != 1) continue;
    SRect was;
    // A widget without a painted place has no old picture to remove, but its children are still
    // checked.
    if (child->GetPaintedRect(was)) {
      SRect now;
      child->GetRect(now, kSpaceWindow, TRUE);
      if (!(now == was)) {
        AddDirtyPixels(was);
        AddDirtyPixels(now);
        // Both places are repainted now, whether or not the widget itself
        // is painted there (scrolled out of its view).
        child->m_paintedRect = now;
      }
    }
    AddMovedParts(child);
  }
}

// Returns true when the repaint is done, including when nothing had to be painted, and false when
// the caller must paint the whole tree.
bool SWindowAgent::RedrawParts() {
  if (!m_partialRepaint || !m_pictureWhole || m_frameAnimating || m_root == nullptr || !m_backBuffer) return false;
  // Finds widgets that moved without being marked themselves, for instance because an ancestor
  // moved.
  AddMovedParts(m_root);
  if (m_dirtyWhole) return false;
  std::vector<SRect> parts;
  // The list is emptied before painting, so parts marked while the tree paints are collected for
  // the next pass.
  parts.swap(m_dirtyParts);
  double area = 0;
  // In a client area of 1000 by 800 the limit is 480000 pixels. The parts do not overlap, so their
  // areas can simply be added.
  for (const SRect& r : parts) area += r.Width() * r.Height();
  // Most of the window: the whole tree costs no more, without the clip.
  if (area >= 0.6 * m_clientWidth * m_clientHeight) return false;
  if (parts.empty()) return true;  // nothing that shows changed
  m_backBuffer->SetRepaintRegion(parts);
  m_root->Redraw();
  // The region is lifted again, or later paints would stay confined to it. The buffer is checked
  // once more because painting may have changed it.
  if (m_backBuffer) m_backBuffer->SetRepaintRegion({});
  return true;
}

// Returns false without marking anything when a partial repaint is not possible, so the caller has
// to repaint in another way.
bool SWindowAgent::RepaintStepped(const std::vector<SWindowBase*>& stepped) {
  OLVO_ASSERT_UI_THREAD();
  if (!m_partialRepaint || !m_pictureWhole || m_frameAnimating || m_filterPending || m_root == nullptr ||
      !m_backBuffer || GetFrameHandle() == nullptr) {
    return false;
  }
  for (SWindowBase* w : stepped) w->InvalidateStepped();
  FlushRedraw();
  return true;
}

void SWindowAgent::MarkFilterDirty() {
  OLVO_ASSERT_UI_THREAD();
  m_filterPending = true;
  FlagFrame();
}

void SWindowAgent::TakePendingWithin(SWindowBase* rendered) {
  OLVO_ASSERT_UI_THREAD();
  if (rendered == nullptr) return;
  if (m_pending != nullptr) {
    auto* pending = dynamic_cast<SWindowBase*>(m_pending);
    // The pending widget lies in a tree that has just been rendered, so painting it again would be
    // wasted work.
    if (pending != nullptr && rendered->IsAncestorOf(pending)) m_pending = nullptr;
  }
  if (m_pending == nullptr) {
    m_dirtyWhole = false;
    m_dirtyParts.clear();
  }
  if (rendered == m_root) m_filterPending = false;
}

HWND SWindowAgent::GetFrameHandle() const { return m_frame != nullptr ? m_frame->GetSafeHwnd() : nullptr; }

void SWindowAgent::FlushRedraw() {
  OLVO_ASSERT_UI_THREAD();
  // The pending state is left alone here, so the repaint can still happen once the frame has a
  // window and a buffer.
  if (m_root == nullptr || !m_backBuffer || GetFrameHandle() == nullptr) return;
  if (m_filterPending) {
    m_filterPending = false;
    // The tree is unchanged since it was last painted whole: its picture is
    // shown again through the filter as it now stands. Anything else
    // paints the whole tree (a part shown alone would leave the rest of the
    // window with the old filter), so nothing stale can show.
    if (m_pending == nullptr && m_pictureWhole) {
      m_root->Present(m_backBuffer.get());
      return;
    }
    PendWhole();
  }
  if (m_pending == nullptr) return;
  // During a frame animation the whole tree is painted each time and the repaint interval does not
  // apply.
  if (m_frameAnimating) {
    PendWhole();
  } else if (m_repaintIntervalMs > 0) {
    const DWORD now = SHost::GetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFB to 5 it gives
    // 10.
    const DWORD since = now - m_lastRepaintTick;
    if (m_repainted && since < m_repaintIntervalMs) {
      // Kept pending; the timer flags the frame again when the interval ends.
      IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
      // One timer covers the rest of the interval, for example 25 ms of 40 after 15 have passed.
      // Without a host window no timer can run, so the repaint goes ahead at once instead of being
      // held for good.
      if (!m_repaintHeld && window != nullptr) {
        window->SetTimer(kHeldRepaintTimer, m_repaintIntervalMs - since);
        m_repaintHeld = true;
      }
      if (m_repaintHeld) return;
    }
    m_lastRepaintTick = now;
    m_repainted = true;
  }
  // Cleared first: a widget marked while the tree repaints is kept for the
  // next pass.
  IWindowBase* target = m_pending;
  m_pending = nullptr;
  // If the partial repaint declines, the dirty state is cleared below and the root is painted
  // whole.
  if (target == m_root && !m_dirtyWhole && RedrawParts()) return;
  m_dirtyWhole = false;
  m_dirtyParts.clear();
  target->Redraw();
}

void SWindowAgent::OnPaint() {
  OLVO_ASSERT_UI_THREAD();
  if (m_root != nullptr) m_root->Redraw();
}

void SWindowAgent::DrawFilter(SDC* picture) {
  if (m_frame != nullptr) m_frame->OnDrawFilter(picture);
}

// ---------------------------------------------------------------- timers

UINT SWindowAgent::StartTimer(IWindowBase* widget, UINT elapseMs) {
  OLVO_ASSERT_UI_THREAD();
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window == nullptr || widget == nullptr) return 0;
  // Takes the lowest id not in use. Counting starts at 1 because 0 is the result for failure.
  UINT id = 1;
  while (m_timers.count(id) != 0) ++id;
  window->SetTimer(id, elapseMs);
  m_timers[id] = widget;
  return id;
}

BOOL SWindowAgent::SetTimer(IWindowBase* widget, UINT id, UINT elapseMs) {
  OLVO_ASSERT_UI_THREAD();
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window == nullptr || widget == nullptr || id == 0) return FALSE;
  window->SetTimer(id, elapseMs);
  // The caller chooses the id here, so an entry already stored under it passes to this widget.
  m_timers[id] = widget;
  return TRUE;
}

BOOL SWindowAgent::KillTimer(UINT id) {
  OLVO_ASSERT_UI_THREAD();
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  // The host is told even when the id is not in the map; the result says only whether a widget was
  // registered for it.
  if (window != nullptr) window->KillTimer(id);
  return m_timers.erase(id) != 0 ? TRUE : FALSE;
}

BOOL SWindowAgent::KillTimersOf(IWindowBase* widget) {
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  BOOL removed = FALSE;
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->second == widget) {
      if (window != nullptr) window->KillTimer(it->first);
      it = m_timers.erase(it);
      removed = TRUE;
    } else {
      ++it;
    }
  }
  return removed;
}

void SWindowAgent::OnTimer(UINT id) {
  OLVO_ASSERT_UI_THREAD();
  // The held-repaint timer belongs to the agent and is handled before the widget timers. It is
  // killed at its first tick because window timers repeat.
  if (id == kHeldRepaintTimer && m_repaintHeld) {
    if (IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr) window->KillTimer(id);
    m_repaintHeld = false;
    if (m_pending != nullptr) FlagFrame();
    return;
  }
  auto it = m_timers.find(id);
  // The iterator is not used after the call, since the handler may kill its own timer and erase
  // the entry.
  if (it != m_timers.end()) it->second->HandleTimer(id);
}

// ---------------------------------------------------------------- lists

void SWindowAgent::AddTabStop(SWindowBase* widget) {
  m_tabOrder.push_back(widget);
  // Each addition sets the position back to the first entry, so the list should be complete before
  // focus moves through it.
  m_tabPosition = 0;
}

void SWindowAgent::ClearTabStops() {
  m_tabOrder.clear();
  m_tabPosition = 0;
}

void SWindowAgent::FocusTabStop(SWindowBase* widget) {
  if (widget == nullptr) return;
  const auto it = std::find(m_tabOrder.begin(), m_tabOrder.end(), widget);
  // A widget outside the tab order still gets the focus, but the position stays where it was.
  if (it != m_tabOrder.end()) m_tabPosition = static_cast<size_t>(it - m_tabOrder.begin());
  widget->SetFocus();
}

void SWindowAgent::SetKeyboardCues(BOOL on) {
  // Any nonzero value becomes TRUE first, so the comparison does not mistake two different true
  // values for a change.
  on = on ? TRUE : FALSE;
  if (on == m_keyboardCues) return;
  m_keyboardCues = on;
  // The focused widget is drawn with or without its mark from now on.
  if (m_focused != nullptr) m_focused->Invalidate();
}

void SWindowAgent::OnDestroy() {
  OLVO_ASSERT_UI_THREAD();
  // The tree goes first, while the host window can still be reached; timers that remain in the map
  // are stopped afterwards.
  if (m_root != nullptr) m_root->Destroy();
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window != nullptr) {
    for (const auto& [id, widget] : m_timers) window->KillTimer(id);
    if (m_repaintHeld) window->KillTimer(kHeldRepaintTimer);
  }
  m_repaintHeld = false;
}

void SWindowAgent::ForgetWidget(SWindowBase* widget) {
  OLVO_ASSERT_UI_THREAD();
  if (widget == nullptr) return;
  if (m_hover == widget) m_hover = nullptr;
  if (m_focused == widget) m_focused = nullptr;
  if (m_capture == widget) {
    ReleaseCapture();
    // A title bar that goes away mid-drag ends the drag.
    m_captionOrigin = SPoint(kNoCaptionDrag, kNoCaptionDrag);
  }
  if (m_pending == widget) {
    // The place of the lost widget still needs painting, so the whole root takes over. If the root
    // itself goes away, nothing stays pending.
    m_pending = (m_root != nullptr && m_root != widget) ? m_root : nullptr;
    m_dirtyWhole = m_pending != nullptr;
    m_dirtyParts.clear();
  }
  KillTimersOf(widget);
  // The tab position keeps designating the same entry (or the one after a
  // removed entry).
  for (size_t i = m_tabOrder.size(); i-- > 0;) {
    if (m_tabOrder[i] != widget) continue;
    m_tabOrder.erase(m_tabOrder.begin() + static_cast<std::ptrdiff_t>(i));
    // With entries A, B, C and position 2, removing A lowers the position to 1, which still
    // designates C. Removing C leaves it at 2, the end of the list.
    if (i < m_tabPosition) --m_tabPosition;
  }
  if (m_tabPosition > m_tabOrder.size()) m_tabPosition = m_tabOrder.size();
  m_dropTargets.erase(std::remove(m_dropTargets.begin(), m_dropTargets.end(), widget), m_dropTargets.end());
  m_entered.erase(std::remove(m_entered.begin(), m_entered.end(), widget), m_entered.end());
  // The root is cleared last because the pending repaint above may still fall back to it.
  if (m_root == widget) m_root = nullptr;
}

void SWindowAgent::ForgetWidgetEverywhere(SWindowBase* widget) {
  // A widget may be noted by an agent other than its own, so each one is asked to drop it.
  for (SWindowAgent* agent : Agents()) agent->ForgetWidget(widget);
}
