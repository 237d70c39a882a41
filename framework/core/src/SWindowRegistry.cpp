#include "framework/SWindowRegistry.h"

SWindowRegistry& SWindowRegistry::Instance() {
  static SWindowRegistry registry;
  return registry;
}

HWND SWindowRegistry::Register(IWindowProc* window) {
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  const uintptr_t id = m_next++;
  m_windows[id] = window;
  return reinterpret_cast<HWND>(id);
}

void SWindowRegistry::Unregister(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

BOOL SWindowRegistry::IsWindow(HWND hwnd) const { return Find(hwnd) != nullptr ? TRUE : FALSE; }

IWindowProc* SWindowRegistry::Find(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == m_windows.end() ? nullptr : it->second;
}

BOOL IsWindow(HWND hwnd) { return SWindowRegistry::Instance().IsWindow(hwnd); }
