#include "framework/SWindowBase.h"

#include <algorithm>
#include <memory>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SHeldKeys.h"
#include "framework/STextAudit.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowFrame.h"
#include "framework/ThreadCheck.h"

namespace {

// Towards zero, as every whole-pixel conversion of the layout.
double Trunc(double v) { return static_cast<double>(static_cast<long long>(v)); }

}  // namespace

SWindowBase::SWindowBase() = default;

SWindowBase::~SWindowBase() {
  OLVO_ASSERT_UI_THREAD();
  // Whatever still refers to this widget forgets it: the frames (hover,
  // focus, capture, repaint, timers, tab order, drops), the animation
  // scheduler (the SAnimatable part) and the tree around it.
  RepaintWherePainted();
  SWindowAgent::ForgetWidgetEverywhere(this);
  STextAudit::SetShortensTexts(this, false);
  SetToolTipContent(nullptr);
  if (IToolTipHost* tips = GetToolTipHost()) tips->ForgetWidget(this);
  Unlink();
}

void SWindowBase::Unlink() {
  if (m_agent != nullptr) {
    if (m_agent->GetRoot() == this) m_agent->SetRoot(nullptr);
    m_agent = nullptr;
  }
  // A destroyed widget left its parent's list already, and the parent may
  // be gone since (a caller's content panel outliving its dialog): nothing
  // of the parent is read.
  if (m_parent != nullptr && !m_created) m_parent = nullptr;
  // Not the virtual RemoveChild: the parent may be in its own destruction.
  if (m_parent != nullptr) {
    auto& siblings = m_parent->m_children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // A live child the parent keeps in a list of its own (a view's
    // content): such a parent clears its children's back pointers before
    // it goes, so it is alive here and must let go of this one. A destroyed
    // child is in no list, and its parent may be gone.
    if (it == siblings.end() && m_created) (void)m_parent->RemoveChild(this);
    while (it != siblings.end()) {
      siblings.erase(it);
      ++m_parent->m_childrenVersion;
      it = std::find(siblings.begin(), siblings.end(), this);
    }
    m_parent = nullptr;
  }
  for (SWindowBase* child : m_children) {
    if (child->m_parent == this) child->m_parent = nullptr;
  }
  m_children.clear();
  ++m_childrenVersion;
}

// ---------------------------------------------------------------- the tree

template <class F>
void SWindowBase::ForEachChild(F&& visit) {
  // A hook may take children out of the list, or delete them: a child that
  // has left the list since the walk began is skipped.
  const std::vector<SWindowBase*> children = m_children;
  const UINT64 version = m_childrenVersion;
  for (SWindowBase* child : children) {
    if (m_childrenVersion != version && std::find(m_children.begin(), m_children.end(), child) == m_children.end())
      continue;
    visit(child);
  }
}

BOOL SWindowBase::Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size,
                         BOOL visible, BOOL pinned) {
  OLVO_ASSERT_UI_THREAD();
  if (parent == nullptr) return FALSE;
  // Created again: out of the old parent's list first, so that it is never
  // listed (painted, hit) twice.
  if (m_created && m_parent != nullptr) m_parent->RemoveChild(this);
  m_pinned = pinned;
  m_margin = margin != nullptr ? *margin : SMargin();
  if (m_created) Layout();
  SetSize(size != nullptr ? *size : SSize());
  m_parent = parent;
  m_name = name;
  m_created = TRUE;
  parent->AddChild(this);
  SetVisible(visible);
  // Created again in place of an earlier life, it is painted where it now is.
  Invalidate();
  OnCreate();
  return TRUE;
}

BOOL SWindowBase::AttachToFrame(SWindowAgent* agent, const CString& name) {
  OLVO_ASSERT_UI_THREAD();
  if (agent == nullptr) return FALSE;
  agent->SetRoot(this);
  m_agent = agent;
  // The root covers the frame in design units (the frame's own pixels at
  // scale 1), the same rectangle every WM_SIZE gives it.
  const SSize design = agent->GetClientSize(TRUE);
  SetRect(SRect(0, 0, design.width, design.height));
  m_name = name;
  m_created = TRUE;
  OnCreate();
  SetVisible(TRUE);
  return TRUE;
}

void SWindowBase::AddChild(SWindowBase* child) {
  OLVO_ASSERT_UI_THREAD();
  if (child == nullptr) return;
  m_children.push_back(child);
  ++m_childrenVersion;
}

BOOL SWindowBase::RemoveChild(SWindowBase* child) {
  OLVO_ASSERT_UI_THREAD();
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) return FALSE;
  child->RepaintWherePainted();
  m_children.erase(it);
  ++m_childrenVersion;
  return TRUE;
}

void SWindowBase::RepaintWherePainted() {
  if (!m_painted) return;
  m_painted = FALSE;
  if (!m_created || !GetVisible()) return;
  if (SWindowAgent* agent = GetFrameAgent()) agent->MarkPixelsDirty(m_paintedRect);
}

SWindowBase* SWindowBase::FindChild(const CString& name) {
  for (SWindowBase* child : m_children) {
    if (child->m_name.str() == name.str()) return child;
  }
  return nullptr;
}

SWindowBase* SWindowBase::TopOfTree() {
  SWindowBase* w = this;
  while (w->m_agent == nullptr && w->m_parent != nullptr) w = w->m_parent;
  return w;
}

const SWindowBase* SWindowBase::TopOfTree() const { return const_cast<SWindowBase*>(this)->TopOfTree(); }

SWindowAgent* SWindowBase::GetFrameAgent() const { return TopOfTree()->m_agent; }

BOOL SWindowBase::IsAncestorOf(const SWindowBase* widget) const {
  for (const SWindowBase* w = widget; w != nullptr; w = w->m_parent) {
    if (w == this) return TRUE;
    if (w->m_agent != nullptr) break;
  }
  return FALSE;
}

BOOL SWindowBase::IsWithin(const SAnimatable* other) const {
  for (const SWindowBase* w = this; w != nullptr; w = w->m_parent) {
    if (w == other) return TRUE;
    if (w->m_agent != nullptr) break;
  }
  return FALSE;
}

SFontRecord* SWindowBase::GetInheritedFont() const {
  for (const SWindowBase* w = this; w != nullptr; w = w->m_parent) {
    if (w->m_font != nullptr || w->m_agent != nullptr) return w->m_font;
  }
  return nullptr;
}

void SWindowBase::SetAgentFlag(BOOL value) {
  if (SWindowAgent* agent = GetFrameAgent()) agent->SetResizable(value);
}

BOOL SWindowBase::Destroy() {
  OLVO_ASSERT_UI_THREAD();
  if (m_parent == nullptr && m_agent == nullptr) return FALSE;
  SWindowAgent* agent = GetFrameAgent();
  if (m_mouseOver) ClearHover();
  if (m_focusable && agent != nullptr && agent->GetFocusedWidget() == this) agent->SetFocusedWidget(nullptr);
  m_created = FALSE;
  // A child removes itself from the list while it is destroyed.
  ForEachChild([](SWindowBase* child) { child->Destroy(); });
  // Nothing of the frame may call this widget once it is out of the tree.
  if (agent != nullptr) agent->ForgetWidget(this);
  if (m_agent != nullptr) {
    if (m_agent->GetRoot() == this) m_agent->SetRoot(nullptr);
    m_agent = nullptr;
  }
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  // A tip shown for this widget goes.
  if (m_toolTip) {
    if (IToolTipHost* tips = GetToolTipHost()) tips->StartShowTimer();
  }
  OnClose();
  return TRUE;
}

// ---------------------------------------------------------------- state

void SWindowBase::SetVisible(BOOL visible) {
  OLVO_ASSERT_UI_THREAD();
  if (visible == m_visible) return;
  if (!visible) RepaintWherePainted();
  m_visible = visible;
  if (visible) m_shownAt = SHeldKeys::Appeared();
  PropagateVisible(visible);
  // Shown, the widget paints itself. Hidden, it can no longer mark itself:
  // what it covered is its parent's to paint again, or the window would go
  // on showing it (until some other change happened to repaint that part).
  if (visible || m_parent == nullptr) {
    Invalidate();
  } else {
    m_parent->Invalidate();
  }
}

uint64_t SWindowBase::AppearedAt() const {
  uint64_t at = 0;
  for (const SWindowBase* w = this; w != nullptr; w = w->m_parent) {
    at = std::max(at, w->m_shownAt);
    if (w->m_agent != nullptr) {
      if (const SWindowFrame* frame = w->m_agent->GetFrame()) at = std::max(at, frame->AppearedAt());
      break;
    }
  }
  return at;
}

void SWindowBase::PropagateVisible(BOOL visible) {
  ForEachChild([visible](SWindowBase* child) { child->PropagateVisible(visible); });
  if (visible == 1 && !m_firstShown) {
    OnFirstShow();
    m_firstShown = TRUE;
  }
  OnVisibleChanged(visible);
}

void SWindowBase::OnVisibleChanged(BOOL visible) {
  if (visible == 1) Layout();
}

BOOL SWindowBase::GetVisible() {
  if (!m_visible) return FALSE;
  if (m_agent != nullptr) return m_visible;
  if (m_parent == nullptr) return FALSE;
  return m_parent->GetVisible();
}

void SWindowBase::SetEnabled(BOOL enabled) {
  OLVO_ASSERT_UI_THREAD();
  const bool changed = enabled != m_enabled;
  m_enabled = enabled;
  PropagateEnabled(enabled);
  if (changed) Invalidate();
}

void SWindowBase::PropagateEnabled(BOOL enabled) {
  ForEachChild([enabled](SWindowBase* child) { child->PropagateEnabled(enabled); });
  OnEnabledChanged(enabled);
}

BOOL SWindowBase::GetEnabled() {
  if (!m_enabled) return FALSE;
  if (m_agent != nullptr) return m_enabled;
  if (m_parent == nullptr) return FALSE;
  return m_parent->GetEnabled();
}

void SWindowBase::SetFocused(BOOL focused) {
  OLVO_ASSERT_UI_THREAD();
  if (focused == m_focused) return;
  m_focused = focused;
  if (focused) {
    OnGotFocus();
  } else {
    OnLostFocus();
  }
  Invalidate();
}

void SWindowBase::ClearHover() {
  m_mouseOver = FALSE;
  SWindowAgent* agent = GetFrameAgent();
  if (agent != nullptr && agent->GetHoverWidget() == this) agent->SetHoverWidget(nullptr);
}

// ---------------------------------------------------------------- layout

void SWindowBase::SetMargin(const SMargin* margin) {
  OLVO_ASSERT_UI_THREAD();
  m_margin = margin != nullptr ? *margin : SMargin();
  if (m_created) Layout();
}

void SWindowBase::SetSize(const SSize& size) {
  OLVO_ASSERT_UI_THREAD();
  if (size.width == m_size.width && size.height == m_size.height) return;
  m_size = size;
  if (!m_created) return;
  Layout();
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  if (m_delegate != nullptr) m_delegate->WindowBase_SizeChanged(w, h);
  OnSize(w, h);
}

void SWindowBase::SetRect(const SRect& rect) {
  OLVO_ASSERT_UI_THREAD();
  m_margin = SMargin(rect.left, rect.top, SMargin::kUnanchored, SMargin::kUnanchored, 1.0f);
  if (m_created) Layout();
  SetSize(SSize(rect.Width(), rect.Height()));
}

SRect SWindowBase::CalcLayoutRect() {
  SRect area;
  if (m_agent != nullptr) {
    SWindowFrame* frame = m_agent->GetFrame();
    if (frame == nullptr || frame->GetSafeHwnd() == nullptr) return SRect();
    const SSize design = frame->GetDesignSize();
    area = SRect(0, 0, design.width, design.height);
  } else if (m_parent == nullptr) {
    return SRect();
  } else if (m_parent->IsClipContainer() && !m_pinned) {
    SRect bounds;
    m_parent->GetBounds(bounds, kSpaceLocal);
    area = SRect(bounds.TopLeft(), m_parent->GetClientSize());
  } else {
    m_parent->GetRect(area, kSpaceLocal, FALSE);
  }
  const double aw = area.Width();
  const double ah = area.Height();
  auto place = [](double lead, double trail, double extent, double room, double& lo, double& hi) {
    if (lead >= 0 && trail >= 0) {
      lo = lead;
      hi = room - trail;
    } else if (lead >= 0) {
      lo = lead;
      hi = lead + extent;
    } else if (trail >= 0) {
      hi = room - trail;
      lo = hi - extent;
    } else {
      lo = (room - extent) / 2;
      if (lo <= lead) lo = lead + 1;
      hi = lo + extent;
    }
  };
  double left, right, top, bottom;
  place(m_margin.left, m_margin.right, m_size.width, aw, left, right);
  place(m_margin.top, m_margin.bottom, m_size.height, ah, top, bottom);
  SRect r = SRect::FromEdges(area.left + left, area.top + top, area.left + right, area.top + bottom);
  if (IsRightToLeft()) {
    const double l = area.right - r.right + area.left;
    const double rr = area.right - r.left + area.left;
    r.left = l;
    r.right = rr;
  }
  return r;
}

BOOL SWindowBase::Layout() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_created) return FALSE;
  ForEachChild([](SWindowBase* child) {
    const SMargin& m = child->m_margin;
    if ((m.left >= 0 && m.right >= 0) || (m.top >= 0 && m.bottom >= 0)) child->Layout();
  });
  return TRUE;
}

void SWindowBase::HandleSize(int width, int height) {
  OLVO_ASSERT_UI_THREAD();
  OnSize(width, height);
  ForEachChild([width, height](SWindowBase* child) {
    const SMargin& m = child->m_margin;
    const bool horizontal = m.left == 0.0 && m.right == 0.0;
    const bool vertical = m.top == 0.0 && m.bottom == 0.0;
    if (!horizontal && !vertical) return;
    child->HandleSize(horizontal ? width : static_cast<int>(child->m_size.width),
                      vertical ? height : static_cast<int>(child->m_size.height));
  });
}

SSize SWindowBase::GetClientSize() {
  SRect r;
  GetBounds(r, kSpaceLocal);
  return r.Size();
}

double SWindowBase::GetScaleFactor() const {
  const SWindowBase* top = TopOfTree();
  if (top->m_agent == nullptr) return GetUIScale();
  SWindowFrame* frame = top->m_agent->GetFrame();
  return frame != nullptr ? frame->GetScaleFactor() : 1.0;
}

BOOL SWindowBase::IsRightToLeft() const {
  const SWindowBase* top = TopOfTree();
  if (top->m_agent == nullptr) return FALSE;
  SWindowFrame* frame = top->m_agent->GetFrame();
  if (frame == nullptr) return FALSE;
  return frame->IsMirroringAllowed() && GetRightToLeft() != 0 ? TRUE : FALSE;
}

SPoint SWindowBase::GetPosition(BOOL mirror) {
  SPoint p = m_position;
  if (mirror && IsRightToLeft()) {
    // Measured against the visible area, which for a view is narrower than
    // the widget by its bar and inner margin: otherwise content that fits
    // would be shifted by the bar's width.
    SRect own;
    GetBounds(own, kSpaceLocal);
    p.x = GetClientSize().width - own.Width() - m_position.x;
  }
  return p;
}

SPoint SWindowBase::ToLocalPoint(const SPoint& point) {
  SRect r;
  GetRect(r, kSpaceWindow, TRUE);
  const double s = GetScaleFactor();
  const double x = IsRightToLeft() ? (r.right - point.x) / s : (point.x - r.left) / s;
  return SPoint(x, (point.y - r.top) / s);
}

void SWindowBase::GetRect(SRect& out, int space, BOOL prepare) {
  if (!m_created) {
    out = SRect();
    return;
  }
  if (prepare) PrepareRect();
  if (space == kSpaceScreen) {
    GetRect(out, kSpaceWindow, prepare);
    if (SWindowAgent* agent = GetFrameAgent()) agent->ClientToScreenRect(out);
    return;
  }
  SRect r = CalcLayoutRect();
  if (space != kSpacePixels && space != kSpaceLocal && m_parent != nullptr && m_parent->IsLayoutContainer()) {
    const double offset = m_parent->GetChildOffset(this);
    if (m_parent->GetOrientation() != 0) {
      const double w = r.Width();
      if (IsRightToLeft()) {
        SRect parentArea;
        m_parent->GetRect(parentArea, kSpaceLocal, FALSE);
        r.left = parentArea.Width() - offset - w;
      } else {
        r.left = offset;
      }
      r.right = r.left + w;
    } else {
      const double h = r.Height();
      r.top = offset;
      r.bottom = r.top + h;
    }
  }
  if (space == kSpaceLocal) {
    out = SRect(0, 0, r.Width(), r.Height());
    return;
  }
  const double s = GetScaleFactor();
  if (space == kSpaceTarget) {
    if (m_agent != nullptr || m_parent == nullptr) {
      out = r;
    } else if (m_parent->IsClipContainer() && !m_pinned) {
      SRect bounds;
      m_parent->GetBounds(bounds, kSpaceLocal);
      r.Offset(-bounds.left, -bounds.top);
      out = r;
    } else {
      SRect p;
      m_parent->GetRect(p, kSpaceTarget, prepare);
      r.Offset(p.left, p.top);
      out = r;
    }
    return;
  }
  if (space == kSpaceWindow) {
    SRect scaled = r;
    scaled.Scale(s);
    if (m_agent == nullptr && m_parent != nullptr) {
      SRect p;
      m_parent->GetRect(p, kSpaceWindow, prepare);
      if (m_parent->IsClipContainer() && m_pinned) {
        scaled.Offset(p.left, p.top);
      } else {
        const SPoint pos = m_parent->GetPosition(IsRightToLeft());
        scaled.Offset(p.left - s * pos.x, p.top - s * pos.y);
      }
    }
    if (m_renderRoot) {
      scaled = SRect::FromEdges(Trunc(scaled.left), Trunc(scaled.top), Trunc(scaled.right + 0.5),
                                Trunc(scaled.bottom + 0.5));
    }
    out = scaled;
    return;
  }
  // Space 0 and any other value: the own area in pixels.
  out = SRect(0, 0, r.Width() * s, r.Height() * s);
}

// ---------------------------------------------------------------- painting

BOOL SWindowBase::IsFrameAnimating() {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr ? agent->IsFrameAnimating() : FALSE;
}

SWindowBase* SWindowBase::TopClipContainer() {
  SWindowBase* found = nullptr;
  for (SWindowBase* w = this; w != nullptr; w = w->m_parent) {
    if (w->IsClipContainer()) found = w;
    if (w->m_agent != nullptr) return found;
  }
  return nullptr;  // the walk ended outside a frame
}

SWindowBase* SWindowBase::RenderingWidget() {
  SWindowBase* w = this;
  for (;;) {
    if (w->m_parent != nullptr && (w->IsFrameAnimating() || !w->m_renderRoot)) {
      w = w->m_parent;
      continue;
    }
    SWindowBase* clip = w->TopClipContainer();
    if (clip != nullptr && clip != w) {
      w = clip;
      continue;
    }
    return w;
  }
}

SWindowBase* SWindowBase::GetRenderRoot() {
  if (IsFrameAnimating() && m_parent != nullptr) return m_parent->GetRenderRoot();
  if (!m_renderRoot && m_parent != nullptr) return m_parent->GetRenderRoot();
  SWindowBase* clip = TopClipContainer();
  if (clip != nullptr && clip != this) return clip->GetRenderRoot();
  return this;
}

SDC* SWindowBase::Render() {
  OLVO_ASSERT_UI_THREAD();
  SWindowBase* w = RenderingWidget();
  if (w != this) return w->Render();
  SWindowAgent* agent = GetFrameAgent();
  SDC* dc = agent != nullptr ? agent->GetBackBuffer() : nullptr;
  if (dc == nullptr || dc->GetSurface() == nullptr) return nullptr;
  SRect r;
  GetRect(r, kSpaceTarget, TRUE);
  r.Offset(-dc->GetRect().left, -dc->GetRect().top);
  dc->SetContentRect(r);
  Paint(dc, 0);
  dc->SetContentRect(r);
  // The root painted the whole back buffer (a hidden root paints nothing):
  // a later change of the draw filter alone can show it again as it is.
  if (m_agent != nullptr && agent == m_agent && dc == agent->GetBackBuffer()) agent->SetPictureWhole(m_visible == 1);
  return dc;
}

void SWindowBase::Paint(SDC* dc, int reserved) {
  OLVO_ASSERT_UI_THREAD();
  (void)reserved;
  if (m_visible != 1 || dc == nullptr) return;
  SRect placed;
  GetRect(placed, kSpaceWindow, TRUE);
  // A repaint of part of the picture passes over what lies outside it.
  if (!dc->GetRepaintRegion().empty()) {
    SRect reach = placed;
    const double bleed = kPaintBleed * GetScaleFactor();
    reach = SRect::FromEdges(reach.left - bleed, reach.top - bleed, reach.right + bleed, reach.bottom + bleed);
    if (!dc->MeetsRepaintRegion(reach)) return;
  }
  // Placed anew while its frame repaints part of the picture (a parent that
  // lays its children out as it draws): where it was and where it now is
  // may lie outside that part, so both are repainted on the next pass.
  if (m_painted && !(m_paintedRect == placed) && !dc->GetRepaintRegion().empty()) {
    if (SWindowAgent* agent = GetFrameAgent()) {
      agent->MarkPixelsDirty(m_paintedRect);
      agent->MarkPixelsDirty(placed);
    }
  }
  m_paintedRect = placed;
  m_painted = TRUE;
#ifdef OLVO_TEXT_AUDIT
  const STextAudit::PaintPass textPass(dc->GetSurface());
#endif
  SRect r;
  GetRect(r, kSpaceTarget, TRUE);
  const BOOL transition = HasTransition();
  bool clipped = false;
  if ((m_renderRoot || transition) && TopClipContainer() == nullptr) {
    SRect pixels;
    GetRect(pixels, kSpaceWindow, TRUE);
    dc->ClipRect(pixels);
    clipped = true;
  }
  if (!dc->IsOpaque() && (m_agent != nullptr || (m_renderRoot && m_clearBackground))) {
    SRect own;
    GetRect(own, kSpaceLocal, TRUE);
    dc->ClearRect(&own);
  }
  if (transition) {
    DrawTransition(dc);
  } else {
    {
#ifdef OLVO_TEXT_AUDIT
      const STextAudit::Drawing drawing(this);
#endif
      OnDraw(dc);
      if (IsAnimating()) DrawAnimations(dc);
    }
    ForEachChild([dc, &r](SWindowBase* child) {
      SRect cr;
      child->GetRect(cr, kSpaceTarget, TRUE);
      SRect meet;
      if (!SRect::Intersect(cr, r, meet)) return;
      cr.Offset(-dc->GetRect().left, -dc->GetRect().top);
      dc->SetContentRect(cr);
      child->Paint(dc, 0);
    });
  }
  if (clipped) dc->GetSurface()->ResetClip();
}

void SWindowBase::Present(SDC* dc) {
  OLVO_ASSERT_UI_THREAD();
  if (m_agent != nullptr && dc != nullptr && dc == m_agent->GetBackBuffer()) {
    dc->UpdateLayeredWindow(m_agent->IsFrameAnimating());
  }
  if (m_parent != nullptr) m_parent->Present(dc);
}

void SWindowBase::Redraw() {
  OLVO_ASSERT_UI_THREAD();
  SWindowBase* w = RenderingWidget();
  SDC* dc = Render();
  if (dc == nullptr) return;
  // A render root inside the tree repainted only its own pixels: a frame
  // that allows it shows just those.
  SWindowAgent* agent = w->GetFrameAgent();
  if (w->m_agent == nullptr && w->m_renderRoot && agent != nullptr && agent->PresentsRepaintedPart() &&
      dc == agent->GetBackBuffer()) {
    SRect pixels;
    w->GetRect(pixels, kSpaceWindow, TRUE);
    dc->SetPresentedPart(pixels);
  } else if (!dc->GetRepaintRegion().empty()) {
    // The frame's agent repaints only these parts of its window.
    dc->SetPresentedParts(dc->GetRepaintRegion());
  }
  Present(dc);
  dc->SetPresentedPart(SRect());
}

bool SWindowBase::RepaintStepped(const std::vector<SAnimatable*>& stepped) {
  if (m_agent == nullptr || m_agent->GetRoot() != this) return false;
  std::vector<SWindowBase*> widgets;
  for (SAnimatable* object : stepped) {
    auto* w = dynamic_cast<SWindowBase*>(object);
    if (w == nullptr) return false;
    widgets.push_back(w);
  }
  return m_agent->RepaintStepped(widgets);
}

void SWindowBase::TakePendingRepaint() {
  if (SWindowAgent* agent = GetFrameAgent()) agent->TakePendingWithin(RenderingWidget());
}

void SWindowBase::Invalidate() {
  OLVO_ASSERT_UI_THREAD();
  SWindowBase* w = this;
  for (;;) {
    if (!w->m_created || !w->GetVisible()) return;
    if (w->m_agent != nullptr) break;
    if (w->m_parent == nullptr) return;
    w = w->m_parent;
  }
  w->m_agent->MarkDirty(this);
}

void SWindowBase::InvalidatePart(const SRect& local) {
  OLVO_ASSERT_UI_THREAD();
  for (SWindowBase* w = this; w != nullptr && w->m_agent == nullptr; w = w->m_parent) {
    if (!w->m_created || !w->GetVisible()) return;
  }
  SWindowAgent* agent = GetFrameAgent();
  // A widget of its own render root repaints with it.
  if (agent == nullptr || GetRenderRoot() != agent->GetRoot()) {
    Invalidate();
    return;
  }
  SRect r;
  GetRect(r, kSpaceWindow, TRUE);
  const double s = GetScaleFactor();
  // Local x runs from the right edge in a mirrored window.
  const double left = IsRightToLeft() ? r.right - local.right * s : r.left + local.left * s;
  agent->MarkPixelsDirty(SRect::FromEdges(left, r.top + local.top * s, left + local.Width() * s,
                                          r.top + local.bottom * s));
}

SRect SWindowBase::GetClientRect() {
  for (SWindowBase* w = this; w != nullptr; w = w->m_parent) {
    if (w->m_renderRoot) {
      SRect r;
      w->GetRect(r, kSpaceTarget, TRUE);
      return r;
    }
    if (w->IsClipContainer() || w->m_agent != nullptr) break;
  }
  return SRect();
}

SDC* SWindowBase::CreateSnapshotDC() {
  auto* dc = new SDC(0, nullptr);
  dc->SetScale(GetScaleFactor());
  dc->SetMirrored(IsRightToLeft());
  SRect r;
  GetRect(r, kSpaceTarget, TRUE);
  dc->Create(&r, 1);
  return dc;
}

SDC* SWindowBase::PaintSnapshot() {
  OLVO_ASSERT_UI_THREAD();
  const BOOL visible = m_visible;
  m_visible = TRUE;
  SDC* dc = CreateSnapshotDC();
  Paint(dc, 0);
  m_visible = visible;
  return dc;
}

SDC* SWindowBase::Snapshot() {
  OLVO_ASSERT_UI_THREAD();
  // A shown root whose window's back buffer is up to date: that picture is
  // the one a paint would make.
  if (m_agent != nullptr && m_agent->GetRoot() == this && m_visible == 1 && !HasTransition() &&
      m_agent->HoldsCurrentPicture()) {
    std::unique_ptr<SDC> dc(CreateSnapshotDC());
    if (dc->CopyPictureFrom(*m_agent->GetBackBuffer())) return dc.release();
  }
  return PaintSnapshot();
}

SDC* CreateOffscreenDC(int width, int height) {
  auto* dc = new SDC(0, nullptr);
  const SRect r(0, 0, width, height);
  dc->Create(&r, 1);
  return dc;
}
