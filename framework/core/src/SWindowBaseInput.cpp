// The widget half of the input routing: finding the widget under the
// mouse, hover, caption presses, focus, keys, activation, timers and drops.
#include <atomic>

#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"
#include "framework/SHost.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/ThreadCheck.h"
#include "framework/host/IWindowHost.h"

namespace {

// Null until SetToolTipHost is called, so each use here tests it first. The pointer is only
// borrowed: nothing in this code deletes the host.
IToolTipHost* g_toolTips = nullptr;  // user-interface thread only

// Button messages are dropped while a transition that keeps input out
// runs on the target or above it.
bool InputBlocked(SWindowBase* target) {
  // The target counts as its own first ancestor, so a widget in transition blocks itself unless it
  // accepts input meanwhile.
  for (SWindowBase* w = target; w != nullptr; w = w->GetParent()) {
    if (w->HasTransition() && !w->GetInputDuringTransition()) return true;
    // Tested after the transition check, so the frame root's own transition still blocks, but
    // nothing above the root does.
    if (w->IsFrameRoot()) break;
  }
  return false;
}

void RestartToolTipTimer() {
  if (g_toolTips != nullptr) g_toolTips->StartShowTimer();
}

// A copy of the event with the point in the target's design units.
SEvent LocalEvent(SWindowBase* target, const SEvent& event) {
  // The caller's event stays untouched: its point is in window units, which the hit search
  // compares with window-space rectangles.
  SEvent local = event;
  local.point = target->ToLocalPoint(event.point);
  return local;
}

}  // namespace

void SWindowBase::SetToolTipHost(IToolTipHost* host) { g_toolTips = host; }
IToolTipHost* SWindowBase::GetToolTipHost() { return g_toolTips; }

// ---------------------------------------------------------------- finding

SWindowBase* SWindowBase::ChildFromPoint(const SEvent& event, BOOL includeDisabled) {
  // Falls back to this widget without testing its own bounds, visibility or enabled state, so the
  // result is never null.
  SWindowBase* hit = TopmostUnder(m_children, event, includeDisabled);
  return hit != nullptr ? hit : this;
}

// Searches back to front, so the later of two overlapping siblings wins. With children A and B
// both under the point, B is the hit; if B is disabled and includeDisabled is 0, A is. Once a
// child contains the point the search goes down into it and does not return to the siblings
// beneath, even if none of its own children is hit.
SWindowBase* SWindowBase::TopmostUnder(const std::vector<SWindowBase*>& children, const SEvent& event,
                                       BOOL includeDisabled) {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    SWindowBase* child = *it;
    // Skipping a disabled or hidden child skips its whole subtree, and the point falls through to
    // the siblings beneath. Only the exact value 1 lets disabled widgets in.
    if (includeDisabled != 1 && !child->GetEnabled()) continue;
    if (!child->GetVisible()) continue;
    SRect r;
    child->GetRect(r, kSpaceWindow, TRUE);
    if (!r.Contains(event.point)) continue;
    if (!child->m_children.empty()) return child->ChildFromPoint(event, includeDisabled);
    return child;
  }
  return nullptr;
}

// ---------------------------------------------------------------- mouse

SWindowBase* SWindowBase::InputTarget(const SEvent& event, BOOL direct) {
  // With direct set the caller has already chosen the widget, so it is taken as it is, disabled or
  // not. Otherwise disabled widgets are passed over.
  OLVO_ASSERT_UI_THREAD();
  return direct ? this : ChildFromPoint(event, FALSE);
}

// Transitions do not hold moves back as they do button messages. The agent's hover widget is only
// read here, not updated; the return value tells the caller which widget was hit.
SWindowBase* SWindowBase::HandleMouseMove(const SEvent& event, BOOL includeDisabled, BOOL direct) {
  OLVO_ASSERT_UI_THREAD();
  SWindowBase* target = direct ? this : ChildFromPoint(event, includeDisabled);
  if (target == nullptr) return nullptr;
  if (!target->m_mouseOver) {
    // Set before the hooks run, so a move nested inside them does not enter the widget a second
    // time.
    target->m_mouseOver = TRUE;
    SWindowAgent* agent = target->GetFrameAgent();
    SWindowBase* old = agent != nullptr ? agent->GetHoverWidget() : nullptr;
    // The agent may still name the target itself as hovered; sending it a leave would clear the
    // flag just set. A different old widget hears its leave before the new one hears its enter.
    if (old != nullptr && old != target) old->HandleMouseLeave();
    target->OnMouseEnter();
    if (target->m_toolTip && g_toolTips != nullptr) g_toolTips->ShowToolTipOf(target);
  }
  SEvent local = LocalEvent(target, event);
  target->OnMouseMove(&local);
  return target;
}

void SWindowBase::HandleMouseLeave() {
  OLVO_ASSERT_UI_THREAD();
  // A repeated leave does nothing, so OnMouseLeave runs once for each enter.
  if (!m_mouseOver) return;
  m_mouseOver = FALSE;
  if (m_toolTip) RestartToolTipTimer();
  OnMouseLeave();
}

SWindowBase* SWindowBase::HandleLButtonDown(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  // A blocked press still returns the widget it hit, so the return value does not say that a hook
  // ran.
  if (target == nullptr || InputBlocked(target)) return target;
  SWindowAgent* agent = target->GetFrameAgent();
  // The flag comes from the last HitTest on this widget, so a hit test has to come before the
  // press. A caption press captures the mouse and records where the drag began; it moves no focus
  // and calls no OnLButtonDown.
  if (target->m_caption) {
    target->SetCapture();
    if (agent != nullptr) agent->SetCaptionDragOrigin(agent->ScreenToClient(SHost::GetCursorPos()));
    return target;
  }
  if (target->m_toolTip) RestartToolTipTimer();
  // Focus moves before the hook, so OnLButtonDown can still send it elsewhere and have the last
  // word.
  if (target->m_focusable && agent != nullptr) agent->SetFocusWidget(target);
  SEvent local = LocalEvent(target, event);
  target->OnLButtonDown(&local);
  return target;
}

SWindowBase* SWindowBase::HandleLButtonUp(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr || InputBlocked(target)) return target;
  // Ends what the caption press began: the capture goes, and the drag origin returns to the value
  // that means no drag.
  if (target->m_caption) {
    target->ReleaseCapture();
    if (SWindowAgent* agent = target->GetFrameAgent()) {
      agent->SetCaptionDragOrigin(SPoint(kNoCaptionDrag, kNoCaptionDrag));
    }
    return target;
  }
  if (m_toolTip) RestartToolTipTimer();
  SEvent local = LocalEvent(target, event);
  target->OnLButtonUp(&local);
  return target;
}

// The shared path for buttons that need no caption, focus or tooltip work. The hook is a member
// pointer, so a virtual one still runs the target's override.
SWindowBase* SWindowBase::RouteButton(const SEvent& event, BOOL direct, BOOL (SWindowBase::*hook)(SEvent*)) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr || InputBlocked(target)) return target;
  SEvent local = LocalEvent(target, event);
  (target->*hook)(&local);
  return target;
}

SWindowBase* SWindowBase::HandleLButtonDblClk(const SEvent& event, BOOL direct) {
  return RouteButton(event, direct, &SWindowBase::OnLButtonDblClk);
}

SWindowBase* SWindowBase::HandleRButtonDown(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr || InputBlocked(target)) return target;
  if (target->m_toolTip) RestartToolTipTimer();
  SWindowAgent* agent = target->GetFrameAgent();
  if (target->m_focusable && agent != nullptr) agent->SetFocusWidget(target);
  SEvent local = LocalEvent(target, event);
  target->OnRButtonDown(&local);
  return target;
}

SWindowBase* SWindowBase::HandleRButtonUp(const SEvent& event, BOOL direct) {
  return RouteButton(event, direct, &SWindowBase::OnRButtonUp);
}

// Offers the wheel to the target, then to each parent until a hook returns nonzero. The result is
// 0 whether or not one took it.
LRESULT SWindowBase::HandleMouseWheel(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr) return 0;
  // One event for the whole chain: its point stays in the first target's
  // units.
  SEvent local = LocalEvent(target, event);
  for (SWindowBase* w = target; w != nullptr; w = w->m_parent) {
    if (w->OnMouseWheel(&local)) break;
    // A widget with an agent of its own gets its turn, but the wheel goes no higher.
    if (w->m_agent != nullptr) break;
  }
  return 0;
}

LRESULT SWindowBase::HitTest(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr) return 0;
  SEvent local = LocalEvent(target, event);
  const LRESULT code = target->OnNcHitTest(&local);
  // A caption is reported as client area, so the press arrives as an ordinary client press and
  // HandleLButtonDown can start the drag from the saved flag.
  if (code == HTCAPTION) {
    target->m_caption = 1;
    return HTCLIENT;
  }
  // Cleared on every other answer, so a widget that is a caption only in part drags only where the
  // last test said so.
  target->m_caption = 0;
  return code;
}

BOOL SWindowBase::HandleSetCursor(const SEvent& event, BOOL direct) {
  SWindowBase* target = InputTarget(event, direct);
  if (target == nullptr) return FALSE;
  SEvent local = LocalEvent(target, event);
  return target->OnSetCursor(&local);
}

LRESULT SWindowBase::OnNcHitTest(SEvent* event) {
  (void)event;
  return HTCLIENT;
}

// ---------------------------------------------------------------- activation

template <class F>
static void ForTree(SWindowBase* top, F&& visit) {
  // Parents are visited before their children. The list is read after this call, so children added
  // by the hook on top are visited too.
  visit(top);
  // A copy: a hook may change the tree.
  const std::vector<SWindowBase*> children = top->GetChildren();
  for (SWindowBase* child : children) {
    // Passes over a child that an earlier hook has moved to another parent.
    if (child->GetParent() == top) ForTree(child, visit);
  }
}

void SWindowBase::HandleActivate(HWND other) {
  ForTree(this, [other](SWindowBase* w) { w->OnActivate(other); });
}

void SWindowBase::HandleDeactivate(HWND other) {
  ForTree(this, [other](SWindowBase* w) { w->OnDeactivate(other); });
}

void SWindowBase::HandleActivateApp() {
  ForTree(this, [](SWindowBase* w) { w->OnActivateApp(); });
}

void SWindowBase::HandleDeactivateApp() {
  ForTree(this, [](SWindowBase* w) { w->OnDeactivateApp(); });
}

// The whole tree is told, not just the widget that held the focus.
void SWindowBase::HandleKillFocus(HWND newFocus) {
  ForTree(this, [newFocus](SWindowBase* w) { w->OnKillFocus(newFocus); });
}

void SWindowBase::SetCtrlKeyDown(BOOL down) {
  ForTree(this, [down](SWindowBase* w) { w->m_ctrlKeyDown = down; });
}

void SWindowBase::SetShiftKeyDown(BOOL down) {
  ForTree(this, [down](SWindowBase* w) { w->m_shiftKeyDown = down; });
}

// ---------------------------------------------------------------- keys

BOOL SWindowBase::OnKeyDown(UINT key, LPARAM flags) {
  // An unhandled key climbs one parent at a time, through each parent's own OnKeyDown, and ends as
  // 0 at a widget with an agent or without a parent. An override that calls this base version
  // passes the key on.
  if (m_agent != nullptr || m_parent == nullptr) return 0;
  return m_parent->OnKeyDown(key, flags);
}

BOOL SWindowBase::OnKeyUp(UINT key, LPARAM flags) {
  if (m_agent != nullptr || m_parent == nullptr) return 0;
  return m_parent->OnKeyUp(key, flags);
}

// ---------------------------------------------------------------- frame-bound

void SWindowBase::SetFocus() {
  if (!m_focusable) return;
  SWindowAgent* agent = GetFrameAgent();
  if (agent == nullptr) return;
  agent->SetFocusWidget(this);
}

void SWindowBase::SetCapture() {
  if (SWindowAgent* agent = GetFrameAgent()) agent->SetCapture(this);
}

BOOL SWindowBase::ReleaseCapture() {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr ? agent->ReleaseCapture() : FALSE;
}

BOOL SWindowBase::HasCapture() const {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr && agent->GetCapture() == this ? TRUE : FALSE;
}

UINT SWindowBase::StartTimer(UINT elapseMs) {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr ? agent->StartTimer(this, elapseMs) : 0;
}

// Returns the caller's id on success and 0 on failure, so an id of 0 could not be told from a
// failure.
UINT SWindowBase::SetTimer(UINT id, UINT elapseMs) {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr && agent->SetTimer(this, id, elapseMs) ? id : 0;
}

BOOL SWindowBase::KillTimer(UINT id) {
  SWindowAgent* agent = GetFrameAgent();
  return agent != nullptr ? agent->KillTimer(id) : FALSE;
}

void SWindowBase::RegisterDropTarget() {
  if (SWindowAgent* agent = GetFrameAgent()) agent->AddDropTarget(this);
}

// Does nothing unless the agent, its frame and the host window all exist.
void SWindowBase::SetCursor(int cursor) {
  SWindowAgent* agent = GetFrameAgent();
  SWindowFrame* frame = agent != nullptr ? agent->GetFrame() : nullptr;
  IHostWindow* window = frame != nullptr ? frame->GetHostWindow() : nullptr;
  if (window != nullptr) window->SetCursor(cursor);
}

// ---------------------------------------------------------------- drops

namespace {

DWORD DropAnswer(SDropInfo* info) {
  if (info == nullptr || info->data == nullptr) return DROPEFFECT_NONE;
  // Only the low 16 bits name the format: 0x1000D asks for 0x000D.
  const UINT format = static_cast<UINT>(info->format & 0xFFFF);
  // A file list is accepted whatever format was asked for.
  const BOOL offered = info->data->IsFormatAvailable(format) || info->data->IsFormatAvailable(CF_HDROP);
  info->dropEffect = offered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return info->dropEffect;
}

}  // namespace

// Enter and over both work the answer out afresh and also leave it in info->dropEffect, except
// when info or its data is null.
DWORD SWindowBase::OnDragEnter(SDropInfo* info) { return DropAnswer(info); }
DWORD SWindowBase::OnDragOver(SDropInfo* info) { return DropAnswer(info); }

// The default reports success without reading the data; a widget that wants the content overrides
// this.
BOOL SWindowBase::OnDrop(SDropInfo* info) {
  (void)info;
  return TRUE;
}
