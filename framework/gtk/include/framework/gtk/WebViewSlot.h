#pragma once
// Where a web page's widget goes: the frame's window, as the web engine's
// module sees it. The engine lives in a module of its own
// (libOlvoGtkWebView.so), loaded by the host on the first web view, so
// that a program that never shows a page never loads the engine: its
// libraries cost tens of megabytes of memory and a good part of the start.
//
// User-interface thread only.
#include <gtk/gtk.h>

#include "framework/host/IWebViewHost.h"

class IWebViewSlot {
 public:
  // Places `child` over a rectangle of the window's client area (pixels).
  virtual void AttachChild(GtkWidget* child, int x, int y, int width, int height) = 0;
  virtual void DetachChild(GtkWidget* child) = 0;

 protected:
  ~IWebViewSlot() = default;
};

// The module's one entry, looked up by this name: a hidden view over
// `rect` of `slot`'s window, reporting to `listener`; null when the engine
// cannot make one.
extern "C" IWebView* OlvoCreateGtkWebView(IWebViewSlot* slot, const SRect* rect, IWebViewListener* listener);
using OlvoCreateGtkWebViewFn = decltype(&OlvoCreateGtkWebView);
#define OLVO_GTK_WEB_VIEW_MODULE "libOlvoGtkWebView.so"
#define OLVO_GTK_WEB_VIEW_ENTRY "OlvoCreateGtkWebView"
