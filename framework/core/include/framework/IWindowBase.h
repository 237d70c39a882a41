#pragma once
// How a frame's agent and the widgets call each other: placement, repaint,
// sizing, timers and focus. The mouse, key and drag handlers join it with
// the input routing.
#include "framework/SGeometry.h"
#include "framework/SWindowMessages.h"
#include "olvo/types.h"

class IWindowBase {
 public:
  virtual ~IWindowBase() = default;

  virtual void SetRect(const SRect& rect) = 0;
  // Renders the widget's tree into its surface and presents it.
  virtual void Redraw() = 0;
  // The widget repainted when this one changes.
  virtual IWindowBase* GetRenderRoot() = 0;
  // The frame's client area changed: width and height in design units.
  virtual void HandleSize(int width, int height) = 0;
  // TRUE when the message was handled here.
  virtual BOOL PreTranslateMessage(SMSG* msg) = 0;
  virtual void HandleTimer(UINT id) = 0;
  virtual void SetFocused(BOOL focused) = 0;
};

// Told by a widget when its size changes.
class IWindowBaseDelegate {
 public:
  virtual ~IWindowBaseDelegate() = default;
  virtual void WindowBase_SizeChanged(int width, int height) = 0;
};
