#pragma once
// Web pages inside frames' windows on the GTK host: a WebKitWebView placed
// as the one native child of a frame's GtkWindow, over a rectangle of its
// client area. It moves with the window by construction. Return, keypad
// Enter and Escape stay in the page without effect, Alt+F4 asks the frame
// to close, there is no context menu, and a request for a new window is
// reported for the system browser.
//
// User-interface thread only, as the host.
#include "framework/host/IWebViewHost.h"

class SGtkHost;

class SGtkWebViewHost : public IWebViewHost {
 public:
  explicit SGtkWebViewHost(SGtkHost* host) : m_host(host) {}
  IWebView* CreateWebView(HWND frame, const SRect& rect, IWebViewListener* listener) override;

 private:
  SGtkHost* m_host;
};
