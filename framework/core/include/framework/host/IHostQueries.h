#pragma once
#include <cstdint>

// Questions the framework asks the desktop.
#include "framework/SGeometry.h"
#include "framework/SWindowMessages.h"

class IHostQueries {
 public:
  virtual ~IHostQueries() = default;
  // Horizontal dots per inch of the screen (96 is unscaled).
  virtual int GetScreenDpiX() = 0;
  // Pointer position in screen pixels.
  virtual SPoint GetCursorPos() = 0;
  // The whole rectangle (not the work area) of the monitor nearest to the
  // point, in screen pixels.
  virtual SRect GetMonitorRect(const SPoint& point) = 0;
  // TRUE while the key (VK_*: VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON ...)
  // is held down, as of the event the host handled last.
  virtual BOOL IsKeyDown(UINT vk) = 0;
  // The work area (screen minus panels) of the monitor that holds the
  // point, in screen pixels.
  virtual SRect GetWorkArea(const SPoint& point) = 0;
  // The clock the desktop stamps input events with (milliseconds, wrapping
  // round), read now through `window`: a key stamped before this moment
  // was typed before it, however late the program reads it. 0 when the
  // host has no such clock.
  virtual uint32_t GetInputClock(HWND window) {
    (void)window;
    return 0;
  }
  // Posts `message` to `window` once the next picture the window presents
  // from now is on the screen, its lParam the input clock at that moment
  // (0 when the host has none). FALSE, posting nothing, when the host
  // cannot tell when a picture is seen.
  virtual bool NotifyPresented(HWND window, UINT message) {
    (void)window;
    (void)message;
    return false;
  }
};
