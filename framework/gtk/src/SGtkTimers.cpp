#include "framework/gtk/SGtkTimers.h"

#include <glib.h>

#include <algorithm>

#include "framework/SDispatcher.h"
#include "framework/ThreadCheck.h"

namespace {
// The shortest timer interval, as desktops have it; shorter requests run at
// this rate instead of flooding the loop.
constexpr UINT kMinTimerMs = 10;
}  // namespace

struct SGtkTimers::Timer {
  HWND handle = nullptr;
  UINT id = 0;
  guint source = 0;
};

SGtkTimers::SGtkTimers(HWND handle) : m_handle(handle) {}

SGtkTimers::~SGtkTimers() {
  OLVO_ASSERT_UI_THREAD();
  while (!m_timers.empty()) Kill(m_timers.begin()->first);
}

void SGtkTimers::Set(UINT id, UINT elapseMs) {
  OLVO_ASSERT_UI_THREAD();
  Kill(id);
  auto timer = std::make_unique<Timer>();
  timer->handle = m_handle;
  timer->id = id;
  timer->source = g_timeout_add(std::max(elapseMs, kMinTimerMs), &SGtkTimers::Fire, timer.get());
  m_timers[id] = std::move(timer);
}

void SGtkTimers::Kill(UINT id) {
  OLVO_ASSERT_UI_THREAD();
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  g_source_remove(it->second->source);
  m_timers.erase(it);
  // An expiry that came before the kill may wait in the message queue still
  // (a loaded loop runs the timeout before the queue): it goes too, so that
  // nothing of a killed timer reaches the window.
  if (SDispatcher* d = SDispatcher::GetInstance()) d->RemovePostedMessages(m_handle, WM_TIMER, static_cast<WPARAM>(id));
}

int SGtkTimers::Fire(void* data) {
  OLVO_ASSERT_UI_THREAD();
  const auto* timer = static_cast<Timer*>(data);
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    d->PostMessage(timer->handle, WM_TIMER, static_cast<WPARAM>(timer->id), 0);
  }
  return G_SOURCE_CONTINUE;
}
