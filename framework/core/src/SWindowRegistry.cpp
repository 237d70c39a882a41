/*
 * Hands out window handles that are counter values rather than addresses, and maps them back to
 * window procedures under one lock. Messages and popup searches resolve a handle through the
 * registry at each use, so an unregistered one yields null, FALSE or 0.
 */
#include "framework/SWindowRegistry.h"

#include <algorithm>

SWindowRegistry& SWindowRegistry::Instance() {
  static SWindowRegistry registry;
  return registry;
}

HWND SWindowRegistry::Register(IWindowProc* window) {
  if (window == nullptr) return nullptr;
  olvo::MutexLock lock(m_lock);
  // Registering the same window twice gives two separate handles.
  const uintptr_t id = m_next++;
  m_windows[id] = window;
  return reinterpret_cast<HWND>(id);
}

void SWindowRegistry::Unregister(HWND hwnd) {
  olvo::MutexLock lock(m_lock);
  m_windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

BOOL SWindowRegistry::IsWindow(HWND hwnd) const { return Find(hwnd) != nullptr ? TRUE : FALSE; }

IWindowProc* SWindowRegistry::Find(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  olvo::MutexLock lock(m_lock);
  auto it = m_windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == m_windows.end() ? nullptr : it->second;
}

BOOL IsWindow(HWND hwnd) { return SWindowRegistry::Instance().IsWindow(hwnd); }

std::vector<HWND> SWindowRegistry::GetWindows() const {
  std::vector<uintptr_t> ids;
  {
    olvo::MutexLock lock(m_lock);
    ids.reserve(m_windows.size());
    for (const auto& [id, window] : m_windows) ids.push_back(id);
  }
  // Ids rise with each registration, so ascending order is oldest first.
  std::sort(ids.begin(), ids.end());
  std::vector<HWND> handles;
  handles.reserve(ids.size());
  for (uintptr_t id : ids) handles.push_back(reinterpret_cast<HWND>(id));
  return handles;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  IWindowProc* window = SWindowRegistry::Instance().Find(hwnd);
  // Find has already released the lock, so the window procedure may call the registry itself.
  return window != nullptr ? window->WindowProc(message, wParam, lParam) : 0;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  if (relation != GW_ENABLEDPOPUP || !IsWindow(hwnd)) return nullptr;
  const std::vector<HWND> windows = SWindowRegistry::Instance().GetWindows();
  // Newest first: if owner 3 has enabled popups 5 and 8, the result is 8; with none, it is 3
  // itself.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    IWindowProc* w = SWindowRegistry::Instance().Find(*it);
    // Null when the window was unregistered after the list was copied.
    if (w != nullptr && w->GetOwnerWindow() == hwnd && w->IsEnabledPopup()) return *it;
  }
  return hwnd;
}
