/*
 * Implements a scrolling container whose unpinned children live in a content list of their own,
 * while pinned ones stay with the base class. Layout decides which scroll bars show and hands them
 * the content size and page size. The bars report every accepted move to
 * ScrollBar_PositionChanged, which stores the scroll position that hit testing and drawing rely
 * on. OnDraw lays out once more, then paints the visible content children through a second drawing
 * context shifted by the scroll position. Since the base class does not know the content list,
 * destruction, visibility and enabling are passed on to it here.
 */
#include "framework/SView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SScrollBarBase.h"
#include "framework/SScrollBarFactory.h"
#include "framework/SWindowAgent.h"

namespace {

// One setting for all views. It stands alone and orders no other data, so relaxed access is
// enough.
std::atomic<int> g_wheelScrollLines{3};

// a * b / c rounded to the nearest whole number, halves away from zero, as
// the desktop's integer scaling does; -1 when c is 0.
int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, so two large int factors do not overflow before the
  // division.
  const long long product = static_cast<long long>(a) * b;
  const double q = static_cast<double>(product) / c;
  // For example 5 * 1 / 2 gives 2.5 and rounds to 3, and -5 * 1 / 2 gives -2.5 and rounds to -3.
  return static_cast<int>(q < 0 ? std::ceil(q - 0.5) : std::floor(q + 0.5));
}

BOOL IsAllZero(const SRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

SView::SView() : m_factory(new SScrollBarFactory()) {}

SView::~SView() {
  delete m_factory;
  m_factory = nullptr;
  // The bars leave the children list as they go.
  delete m_vbar;
  m_vbar = nullptr;
  delete m_hbar;
  m_hbar = nullptr;
  // Content children outlive the view; they must not point back at it.
  for (SWindowBase* child : m_content) OrphanChild(child);
  m_content.clear();
}

int SView::GetWheelScrollLines() { return g_wheelScrollLines.load(std::memory_order_relaxed); }
void SView::SetWheelScrollLines(int lines) { g_wheelScrollLines.store(lines, std::memory_order_relaxed); }

// The view takes ownership of the factory. Bars that already exist are kept. With a null factory,
// a view created for the first time gets no bars, and Layout then returns FALSE.
void SView::SetScrollBarFactory(SScrollBarFactory* factory) {
  if (factory == m_factory) return;
  delete m_factory;
  m_factory = factory;
}

BOOL SView::Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size, int policy,
                   BOOL visible, BOOL pinned) {
  // A view created again keeps the bars it has.
  if (m_vbar == nullptr && m_factory != nullptr) m_vbar = m_factory->CreateScrollBar();
  if (m_hbar == nullptr && m_factory != nullptr) m_hbar = m_factory->CreateScrollBar();
  if (!SWindowBase::Create(parent, name, margin, size, visible, pinned)) return FALSE;
  m_policy = policy;
  if (m_vbar != nullptr) {
    // The delegate is set before the bar is created, so that a position reported during creation
    // already reaches this view.
    m_vbar->delegate = this;
    (void)m_vbar->Create(this, 1);
  }
  if (m_hbar != nullptr) {
    m_hbar->delegate = this;
    (void)m_hbar->Create(this, 0);
  }
  // Until this is set, Layout stops after the base layout, so a layout triggered during creation
  // does not touch bars that are not ready.
  m_viewCreated = TRUE;
  Layout(TRUE);
  return TRUE;
}

BOOL SView::Destroy() {
  // Content children are not in the base's list: they leave the frame
  // with the view, as every other descendant does.
  const std::vector<SWindowBase*> content = m_content;
  for (SWindowBase* child : content) {
    // Destroying one child may remove others from the list. The copied pointer is only compared,
    // not followed, until it is known to be listed still.
    if (std::find(m_content.begin(), m_content.end(), child) != m_content.end()) child->Destroy();
  }
  return SWindowBase::Destroy();
}

template <class F>
void SView::ForEachContentChild(F&& visit) {
  // A hook may take content children out of the list.
  const std::vector<SWindowBase*> content = m_content;
  for (SWindowBase* child : content) {
    if (std::find(m_content.begin(), m_content.end(), child) != m_content.end()) visit(child);
  }
}

void SView::PropagateVisible(BOOL visible) {
  ForEachContentChild([visible](SWindowBase* child) { child->PropagateVisible(visible); });
  SWindowBase::PropagateVisible(visible);
}

void SView::PropagateEnabled(BOOL enabled) {
  ForEachContentChild([enabled](SWindowBase* child) { child->PropagateEnabled(enabled); });
  SWindowBase::PropagateEnabled(enabled);
}

// ---------------------------------------------------------------- children

void SView::AddChild(SWindowBase* child) {
  if (child == nullptr) return;
  // The pinned state selects the list here and again in RemoveChild, so it must not change while
  // the child is attached, or the removal looks in the wrong list.
  if (child->IsPinned()) {
    SWindowBase::AddChild(child);
  } else {
    m_content.push_back(child);
  }
}

BOOL SView::RemoveChild(SWindowBase* child) {
  if (child != nullptr && child->IsPinned()) return SWindowBase::RemoveChild(child);
  auto it = std::find(m_content.begin(), m_content.end(), child);
  if (it == m_content.end()) return FALSE;
  m_content.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------- geometry

SMargin SView::ReducedMargin() {
  SMargin m = m_viewMargin;
  // Only the bar's own visible flag counts, so a view inside a hidden parent keeps the same
  // layout. With a margin of 4 and a bar 17 thick, 21 is taken off the right.
  if (m_vbar != nullptr && m_vbar->GetOwnVisible()) m.right += m_vbar->GetThickness();
  if (m_hbar != nullptr && m_hbar->GetOwnVisible()) m.bottom += m_hbar->GetThickness();
  return m;
}

void SView::GetBounds(SRect& out, int space) {
  GetRect(out, space, TRUE);
  SMargin m = ReducedMargin();
  // The reduced margin puts the vertical bar's thickness on the right, so it changes sides when
  // the view is mirrored.
  if (IsRightToLeft()) std::swap(m.left, m.right);
  // Margins are kept in unscaled units, which fit the target and local spaces. In the other spaces
  // a margin of 10 at scale 1.5 takes off 15.
  if (space != kSpaceTarget && space != kSpaceLocal) {
    const double s = GetScaleFactor();
    m = SMargin(m.left * s, m.top * s, m.right * s, m.bottom * s);
  }
  out = SRect::FromEdges(out.left + m.left, out.top + m.top, out.right - m.right, out.bottom - m.bottom);
}

SSize SView::GetClientSize() {
  SRect b;
  GetBounds(b, kSpaceLocal);
  // Content smaller than the visible area counts as filling it, so the result is at least the size
  // of the bounds.
  return SSize(std::max(m_contentSize.width, b.Width()), std::max(m_contentSize.height, b.Height()));
}

SRect SView::GetViewRect() {
  SRect b;
  GetBounds(b, kSpaceLocal);
  // The rectangle is in content coordinates: its corner is the scroll position and its size is the
  // area left free by margins and bars.
  return SRect(GetPosition(FALSE), b.Size());
}

// ---------------------------------------------------------------- layout

void SView::ShowBar(SScrollBarBase* bar, BOOL needed, BOOL allowed) {
  if (needed && allowed) {
    bar->SetVisible(TRUE);
    return;
  }
  if (bar->GetOwnVisible()) {
    bar->SetVisible(FALSE);
    Invalidate();
  }
  // A bar that is needed but not allowed by the policy keeps its position, so the content can
  // still be scrolled without it. Once everything fits, the position goes back to the start.
  if (!needed) bar->SetPosition(0);
}

BOOL SView::Layout(BOOL redraw) {
  const BOOL based = SWindowBase::Layout();
  if (!m_viewCreated || !based || m_vbar == nullptr || m_hbar == nullptr) return FALSE;

  SRect b;
  GetBounds(b, kSpaceLocal);
  ShowBar(m_vbar, b.Height() < m_contentSize.height ? TRUE : FALSE,
          m_policy != kNoVerticalBar && m_policy != kNoBars ? TRUE : FALSE);
  // The bounds are read again because a vertical bar that has just appeared makes them narrower.
  // Content 95 wide fits into 100, but with a bar 17 thick only 83 remain and the horizontal bar
  // is needed too.
  GetBounds(b, kSpaceLocal);
  ShowBar(m_hbar, b.Width() < m_contentSize.width ? TRUE : FALSE,
          m_policy != kNoHorizontalBar && m_policy != kNoBars ? TRUE : FALSE);

  SRect a;
  GetRect(a, kSpaceLocal, TRUE);
  const SMargin m = ReducedMargin();
  m_vbar->SetRect(SRect::FromEdges(a.right - m.right, a.top, a.right, a.bottom - m.bottom));
  m_hbar->SetRect(SRect::FromEdges(a.left, a.bottom - m.bottom, a.right - m.right, a.bottom));

  GetBounds(b, kSpaceLocal);
  m_vbar->range = m_contentSize.height;
  // The position is set again after the range and after the page, which gives the bar a chance to
  // fit it to each new limit. A change comes back through ScrollBar_PositionChanged.
  m_vbar->SetPosition(m_vbar->GetPosition());
  m_vbar->page = b.Height();
  m_vbar->SetPosition(m_vbar->GetPosition());
  m_vbar->UpdateThumbRect();
  m_hbar->range = m_contentSize.width;
  m_hbar->SetPosition(m_hbar->GetPosition());
  m_hbar->page = b.Width();
  m_hbar->SetPosition(m_hbar->GetPosition());
  m_hbar->UpdateThumbRect();

  if (redraw) Invalidate();
  return TRUE;
}

// ---------------------------------------------------------------- scrolling

void SView::ScrollBar_PositionChanged(SScrollBarBase* bar, double position, double range) {
  if (bar == nullptr) return;
  SPoint p = GetPosition(FALSE);
  int orientation = 0;
  if (bar == m_vbar) {
    // The content moves by whole units: a bar position of 12.7 scrolls to 12, while the hook below
    // still receives 12.7.
    p.y = std::trunc(position);
  } else if (bar == m_hbar) {
    p.x = std::trunc(position);
    // The hook gets 0 for the vertical bar and 1 for the horizontal one, the reverse of the
    // numbers passed when the bars are created.
    orientation = 1;
  } else {
    return;
  }
  // A layout sets the bars' positions again as they were: only a move of
  // the content repaints it.
  if (!(p == GetPosition(FALSE))) {
    SetPosition(p);
    Invalidate();
  }
  OnScrollPositionChanged(orientation, position, range);
}

void SView::EnsureVisible(const SRect& rect) {
  if (m_vbar == nullptr || m_hbar == nullptr) return;
  const SRect v = GetViewRect();
  const SPoint p = GetPosition(FALSE);
  SRect meet;
  const BOOL meets = SRect::Intersect(rect, v, meet);
  const double meetWidth = meets ? meet.Width() : 0;
  const double meetHeight = meets ? meet.Height() : 0;
  // An axis scrolls only when part of the rectangle is hidden along it. With a view from 0 to 100
  // and a rectangle from 150 to 170, the position grows by 70 and the view ends at 170. The far
  // edge is tested first, so it wins when the rectangle sticks out on both sides.
  if (meetWidth < rect.Width()) {
    if (rect.right > v.right) {
      m_hbar->SetPosition(p.x + (rect.right - v.right));
    } else if (rect.left < v.left) {
      m_hbar->SetPosition(p.x + (rect.left - v.left));
    }
  }
  if (meetHeight < rect.Height()) {
    if (rect.bottom > v.bottom) {
      m_vbar->SetPosition(p.y + (rect.bottom - v.bottom));
    } else if (rect.top < v.top) {
      m_vbar->SetPosition(p.y + (rect.top - v.top));
    }
  }
}

void SView::AutoScrollAt(const SPoint& point) {
  if (m_vbar == nullptr || m_hbar == nullptr) return;
  SRect b;
  GetBounds(b, kSpaceLocal);
  if (b.Contains(point)) {
    StopAutoScroll();
    return;
  }
  // The first flag is TRUE when the point lies before the near edge and FALSE when it lies past
  // the far edge. Between the two that bar stops, although the other may keep running.
  auto follow = [](SScrollBarBase* bar, double c, double lo, double hi) {
    if (c < lo) {
      bar->StartAutoRepeat(nullptr, TRUE, TRUE);
    } else if (c > hi) {
      bar->StartAutoRepeat(nullptr, FALSE, TRUE);
    } else {
      bar->StopAutoRepeat();
    }
  };
  follow(m_hbar, point.x, b.left, b.right);
  follow(m_vbar, point.y, b.top, b.bottom);
}

void SView::StopAutoScroll() {
  if (m_vbar != nullptr) m_vbar->StopAutoRepeat();
  if (m_hbar != nullptr) m_hbar->StopAutoRepeat();
}

BOOL SView::OnMouseWheel(SEvent* event) {
  const double delta = event->delta;
  // The product is positive only when the wheel keeps its direction. A turn the other way, or an
  // empty accumulator, starts a new sum.
  if (delta * m_wheelAccumulator > 0) {
    m_wheelAccumulator += delta;
  } else {
    m_wheelAccumulator = delta;
  }
  const int lines = GetWheelScrollLines();
  if (lines <= 0 || m_vbar == nullptr) return TRUE;
  // Small deltas of a fine wheel add up until they round to at least one unit. A delta of one full
  // notch with 3 lines gives minus 3 line heights, because a positive delta scrolls towards the
  // top.
  const int distance =
      MulDivRounded(-static_cast<int>(std::trunc(m_wheelAccumulator)), lines * kWheelLinePixels, kWheelNotch);
  if (distance != 0) {
    m_wheelAccumulator = 0;
    m_vbar->SetPosition(GetPosition(FALSE).y + distance);
  }
  return TRUE;
}

SWindowBase* SView::ChildFromPoint(const SEvent& event, BOOL includeDisabled) {
  SRect b;
  GetBounds(b, kSpaceWindow);
  // Outside the content bounds lie the margins and the bars, which are left to the base class.
  // This also keeps content scrolled out of sight from being hit.
  if (!b.Contains(event.point)) return SWindowBase::ChildFromPoint(event, includeDisabled);
  SWindowBase* hit = TopmostUnder(m_content, event, includeDisabled);
  return hit != nullptr ? hit : this;
}

// ---------------------------------------------------------------- drawing

void SView::OnDraw(SDC* dc) {
  // No redraw is asked for here, as that would mark the view dirty again at every paint.
  Layout(FALSE);
  SRect a;
  GetRect(a, kSpaceLocal, TRUE);
  // When both bars show, neither covers the square where they would meet, so it is filled
  // separately.
  if (m_vbar != nullptr && m_hbar != nullptr && m_vbar->GetOwnVisible() && m_hbar->GetOwnVisible()) {
    const SMargin m = ReducedMargin();
    const SRect corner = SRect::FromEdges(a.right - m.right, a.bottom - m.bottom, a.right, a.bottom);
    dc->FillRoundRect(&corner, 0xEBEBEB, 0);
  }
  DrawBackground(dc);

  SRect v;
  GetBounds(v, kSpaceTarget);
  if (SWindowBase* parent = GetParent()) {
    const SRect clip = parent->GetClientRect();
    // An all-zero client rectangle of the parent is taken as no clip at all. If a real one does
    // not meet the view, the result is empty and nothing more is drawn.
    if (!IsAllZero(clip)) {
      SRect meet;
      v = SRect::Intersect(v, clip, meet) ? meet : SRect();
    }
  }
  if (IsAllZero(v)) return;

  const SSize client = GetClientSize();
  if (client.width < v.Width()) m_contentSize = SSize(v.Width(), client.height);

  const double scale = GetFrameAgent() != nullptr ? GetScaleFactor() : 1.0;
  const int depth = dc->GetDepth();
  std::unique_ptr<SDC> content;
  if (depth == 1) {
    content.reset(dc->CreateSubDC(v.left, v.top, v.Width(), v.Height()));
  } else {
    // Nested: only the visible part gets a surface, never the whole content.
    content.reset(CreateOffscreenDC(static_cast<int>(v.Width() * scale), static_cast<int>(v.Height() * scale)));
  }
  content->SetScale(scale);
  content->SetMirrored(IsRightToLeft());
  content->SetDepth(depth + 1);
  content->SetContentRect(SRect(SPoint(), GetClientSize()));
  const SPoint p = GetPosition(IsRightToLeft());
  // Scrolling down by 40 gives an origin of -40, which moves the content up by that amount.
  content->SetOrigin(SPoint(-p.x, -p.y));

  DrawContent(content.get());

  // A depth above 2 means that the target was itself nested and the content went to an offscreen
  // surface, which still has to be copied into the target.
  if (content->GetDepth() > 2) {
    SRect b;
    GetBounds(b, kSpaceLocal);
    dc->DrawDC(nullptr, content.get(), 0, 0, IsRightToLeft() ? 0 : b.left, b.top, 0, 0, 1.0);
  }
}

void SView::DrawContent(SDC* dc) {
  IRendering* surface = dc->GetSurface();
  if (surface == nullptr) return;
  const SRect v = GetViewRect();
  const double s = dc->GetScale();
  // Drawing calls move by the origin only while it is negative.
  const SPoint origin = dc->GetOrigin();
  // The clip is set in device pixels, so the shift is scaled: an origin of (0, -40) at scale 1.5
  // gives a dy of -60.
  const double dx = origin.x < 0 || origin.y < 0 ? origin.x * s : 0;
  const double dy = origin.x < 0 || origin.y < 0 ? origin.y * s : 0;
  // By index: a child's painting must not invalidate the walk.
  for (size_t i = 0; i < m_content.size(); ++i) {
    SWindowBase* child = m_content[i];
    if (!child->GetOwnVisible()) continue;
    SRect r;
    child->GetRect(r, kSpaceTarget, TRUE);
    SRect meet;
    if (!SRect::Intersect(r, v, meet)) continue;
    // The clip is given under the scroll translation, as drawing calls see
    // it: pictures composed later are clipped in the same coordinates.
    surface->ResetClip();
    surface->Translate(dx, dy);
    surface->ClipRect(r.left * s, r.top * s, r.Width() * s, r.Height() * s);
    // The shift is taken back once the clip is set. The child's drawing calls apply the origin
    // themselves and would otherwise move twice.
    surface->Translate(-dx, -dy);
    dc->SetContentRect(r);
    child->Paint(dc, 0);
  }
  surface->ResetClip();
}
