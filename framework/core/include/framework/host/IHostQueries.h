#pragma once
// Questions the framework asks the desktop.
#include "framework/SGeometry.h"

class IHostQueries {
 public:
  virtual ~IHostQueries() = default;
  // Horizontal dots per inch of the screen (96 is unscaled).
  virtual int GetScreenDpiX() = 0;
  // Pointer position in screen pixels.
  virtual SPoint GetCursorPos() = 0;
  // TRUE while the key (VK_*: VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON ...)
  // is held down, as of the event the host handled last.
  virtual BOOL IsKeyDown(UINT vk) = 0;
  // The work area (screen minus panels) of the monitor that holds the
  // point, in screen pixels.
  virtual SRect GetWorkArea(const SPoint& point) = 0;
};
