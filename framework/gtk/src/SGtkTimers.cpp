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
  for (auto& [id, timer] : m_timers) g_source_remove(timer->source);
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
}

int SGtkTimers::Fire(void* data) {
  OLVO_ASSERT_UI_THREAD();
  const auto* timer = static_cast<Timer*>(data);
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    d->PostMessage(timer->handle, WM_TIMER, static_cast<WPARAM>(timer->id), 0);
  }
  return G_SOURCE_CONTINUE;
}
