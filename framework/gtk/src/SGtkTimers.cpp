#include "framework/gtk/SGtkTimers.h"

#include <glib.h>

#include <algorithm>

#include "framework/SDispatcher.h"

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
  for (auto& [id, timer] : m_timers) g_source_remove(timer->source);
}

void SGtkTimers::Set(UINT id, UINT elapseMs) {
  Kill(id);
  auto timer = std::make_unique<Timer>();
  timer->handle = m_handle;
  timer->id = id;
  timer->source = g_timeout_add(std::max(elapseMs, kMinTimerMs), &SGtkTimers::Fire, timer.get());
  m_timers[id] = std::move(timer);
}

void SGtkTimers::Kill(UINT id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  g_source_remove(it->second->source);
  m_timers.erase(it);
}

int SGtkTimers::Fire(void* data) {
  const auto* timer = static_cast<Timer*>(data);
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    d->PostMessage(timer->handle, WM_TIMER, static_cast<WPARAM>(timer->id), 0);
  }
  return G_SOURCE_CONTINUE;
}
