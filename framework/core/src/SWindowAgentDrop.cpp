// The agent as the frame's drop target: finds the widget under a drag,
// passes the drag to the widgets that registered for drops, and keeps the
// drag's state.
#include <algorithm>

#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"
#include "framework/SWindowAgent.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/ThreadCheck.h"
#include "framework/host/IWindowHost.h"
#include "tarnic/Log.h"

BOOL SWindowAgent::RegisterDropTarget() {
  OLVO_ASSERT_UI_THREAD();
  // The desktop's drag source draws the drag image, so the images count as
  // available and widgets may register.
  m_dragImages = TRUE;
  IHostWindow* window = m_frame != nullptr ? m_frame->GetHostWindow() : nullptr;
  if (window == nullptr || !window->RegisterDropTarget()) {
    TLOG(3, L"Error Registering Drop Target");
    return FALSE;
  }
  m_dropRegistered = TRUE;
  return TRUE;
}

void SWindowAgent::AddDropTarget(SWindowBase* widget) {
  OLVO_ASSERT_UI_THREAD();
  if (!m_dragImages || widget == nullptr) return;
  m_dropTargets.push_back(widget);
}

namespace {

SDropInfo MakeDropInfo(SWindowFrame* frame, SDataObject* data, DWORD effect, DWORD keyState, const SPoint& point,
                       BOOL images, UINT format) {
  SDropInfo info;
  info.window = frame;
  info.data = data;
  info.dropEffect = effect;
  info.keyState = keyState;
  info.point = point;
  info.dragImagesAvailable = images ? 1 : 0;
  info.format = format;
  return info;
}

template <class C>
bool Holds(const C& list, const SWindowBase* widget) {
  return std::find(list.begin(), list.end(), widget) != list.end();
}

}  // namespace

DWORD SWindowAgent::DragEnter(SDataObject* data, DWORD keyState, const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  m_dragFormat = data != nullptr && data->IsFormatAvailable(CF_TEXT) ? CF_TEXT : CF_HDROP;
  m_dragState = kDragEntered;
  SDropInfo info = MakeDropInfo(m_frame, data, 0, keyState, point, m_dragImages, m_dragFormat);
  // The widget under the cursor, as a mouse move finds it: the desktop
  // sends no mouse moves while it drags.
  OnMouseMove(0, point);
  m_lastDragPoint = point;
  m_lastDragEffect = DROPEFFECT_NONE;
  if (m_hover == nullptr || !Holds(m_dropTargets, m_hover)) return DROPEFFECT_NONE;
  DragLeave();
  SWindowBase* target = m_hover;
  if (target == nullptr) return DROPEFFECT_NONE;  // a leave hook took it away
  m_entered.push_back(target);
  const DWORD effect = target->OnDragEnter(&info);
  m_lastDragEffect = effect;
  MarkRootDirty();
  return effect;
}

DWORD SWindowAgent::DragOver(SDataObject* data, DWORD keyState, const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  SDropInfo info = MakeDropInfo(m_frame, data, 0, keyState, point, m_dragImages, m_dragFormat);
  OnMouseMove(0, point);
  if (m_hover == nullptr || !Holds(m_dropTargets, m_hover)) {
    DragLeave();
    m_lastDragEffect = DROPEFFECT_NONE;
    return DROPEFFECT_NONE;
  }
  if (!Holds(m_entered, m_hover)) return DragEnter(data, keyState, point);
  if (m_dragState < kDragEntered) return DROPEFFECT_NONE;
  // A cursor resting where the drag entered keeps the answer it had: the
  // widget was asked already, and a drop now must not count as refused.
  if (point.x == m_lastDragPoint.x && point.y == m_lastDragPoint.y) return m_lastDragEffect;
  const DWORD effect = m_hover->OnDragOver(&info);
  m_lastDragEffect = effect;
  MarkRootDirty();
  m_dragState = kDragOverWidget;
  return effect;
}

BOOL SWindowAgent::Drop(SDataObject* data, DWORD effect, const SPoint& point) {
  OLVO_ASSERT_UI_THREAD();
  SDropInfo info = MakeDropInfo(m_frame, data, effect, 0, point, m_dragImages, m_dragFormat);
  BOOL result = FALSE;
  if (m_hover != nullptr && !m_entered.empty()) {
    SWindowBase* target = m_entered.front();
    m_entered.pop_front();
    result = target->OnDrop(&info);
    MarkRootDirty();
    m_dragState = kDragDropped;
  }
  DragLeave();
  return result;
}

void SWindowAgent::DragLeave() {
  OLVO_ASSERT_UI_THREAD();
  SDropInfo info = MakeDropInfo(m_frame, nullptr, 0, 0, SPoint(), m_dragImages, m_dragFormat);
  const bool any = !m_entered.empty();
  // Taken off the queue before the call: a widget that goes away in its
  // hook is never called again.
  while (!m_entered.empty()) {
    SWindowBase* widget = m_entered.front();
    m_entered.pop_front();
    widget->OnDragLeave(&info);
  }
  if (any) MarkRootDirty();
  if (m_dragState == kDragOverWidget) m_dragState = kDragLeft;
}
