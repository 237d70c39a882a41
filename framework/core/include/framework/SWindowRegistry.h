#pragma once
// Window handles of the process: each window that receives messages
// registers here and gets a handle that is never reused during the run, so
// a message posted to a window that has gone finds nothing instead of
// reaching another window.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "framework/SWindowMessages.h"
#include "olvo/mutex.h"

class IHostDropTarget;

class IWindowProc {
 public:
  virtual ~IWindowProc() = default;
  // TRUE when the message was handled here and must not be dispatched.
  virtual BOOL PreTranslateMessage(SMSG* msg) { (void)msg; return FALSE; }
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The window that owns this one (a dialog's main window), null for none.
  virtual HWND GetOwnerWindow() const { return nullptr; }
  // Whether the window is shown and takes input.
  virtual BOOL IsEnabledPopup() const { return FALSE; }
  // Where the host delivers drags over the window; null: no drops.
  virtual IHostDropTarget* GetDropTarget() { return nullptr; }
};

class SWindowRegistry {
 public:
  static SWindowRegistry& Instance();

  HWND Register(IWindowProc* window);
  void Unregister(HWND hwnd);
  BOOL IsWindow(HWND hwnd) const;
  // The window, or null when the handle is not (or no longer) registered.
  // For the user-interface thread, which owns the windows.
  IWindowProc* Find(HWND hwnd) const;
  // Every registered handle, oldest first.
  std::vector<HWND> GetWindows() const;

 private:
  mutable olvo::Mutex m_lock;
  std::unordered_map<uintptr_t, IWindowProc*> m_windows OLVO_GUARDED_BY(m_lock);
  uintptr_t m_next OLVO_GUARDED_BY(m_lock) = 1;
};

// Dispatcher-side helpers with the familiar names.
BOOL IsWindow(HWND hwnd);
// Calls the window's procedure at once and returns its answer; 0 when the
// handle is not a window. User-interface thread only.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// GW_ENABLEDPOPUP: the newest enabled popup owned by `hwnd`, or `hwnd`
// itself when it owns none; null when `hwnd` is not a window. Other
// relations: null.
HWND GetWindow(HWND hwnd, UINT relation);
