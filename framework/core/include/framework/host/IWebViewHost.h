#pragma once
// A web page shown in a native child of a frame's window, over a rectangle
// of its client area: the help and notice pages of the HTML dialog. The
// programs' host embeds the desktop's web engine; tests use a fake.
//
// User-interface thread only; the listener is called on it, never from
// inside a call to the view.
#include "framework/SGeometry.h"
#include "framework/SWindowMessages.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class IWebViewListener {
 public:
  virtual ~IWebViewListener() = default;
  // The page finished loading; also after a failed load (the engine shows
  // its error page then).
  virtual void WebView_LoadFinished(BOOL failed) = 0;
  // The page asked for a new window (a link with a target of its own, a
  // script): the address, for the system browser.
  virtual void WebView_NewWindow(const CString& uri) = 0;
  // Alt+F4 was pressed in the page: the frame should close.
  virtual void WebView_CloseRequested() = 0;
};

// The page's child window; deleting it takes it off the frame.
class IWebView {
 public:
  virtual ~IWebView() = default;
  // Loads an address with a scheme (https:, file: ...) as it is.
  virtual void Navigate(const CString& uri) = 0;
  virtual void Show(BOOL show) = 0;
  virtual BOOL IsShown() const = 0;
  virtual void SetRightToLeft(BOOL rtl) = 0;
  // Client pixels of the frame's window.
  virtual SRect GetRect() const = 0;
};

class IWebViewHost {
 public:
  virtual ~IWebViewHost() = default;
  // A hidden view over `rect` (client pixels, white until a page draws) of
  // the frame window `frame`, reporting to `listener`; the caller owns it.
  // Null when no view could be made (no web engine, no such window).
  virtual IWebView* CreateWebView(HWND frame, const SRect& rect, IWebViewListener* listener) = 0;
};
