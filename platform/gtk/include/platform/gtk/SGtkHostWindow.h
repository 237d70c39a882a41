#pragma once
// One frame's native window on the GTK host: an undecorated, app-paintable
// GtkWindow without child widgets. It shows the last presented picture,
// runs the frame's timers as GLib timeouts and posts what the desktop does
// to it (showing, moving, sizing, a close request) as window messages to
// the frame's handle. User-interface thread only.
#include <cairo.h>

#include <map>
#include <memory>

#include "framework/host/IWindowHost.h"

class SGtkHost;
typedef struct _GtkWidget GtkWidget;

class SGtkHostWindow : public IHostWindow {
 public:
  SGtkHostWindow(SGtkHost* host, const SHostWindowParams& params);
  ~SGtkHostWindow() override;
  SGtkHostWindow(const SGtkHostWindow&) = delete;
  SGtkHostWindow& operator=(const SGtkHostWindow&) = delete;

  void Show(int command) override;
  BOOL IsVisible() const override { return m_visible; }
  SRect GetWindowRect() const override;
  SSize GetClientSize() const override { return SSize(m_width, m_height); }
  SPoint ClientToScreen(const SPoint& point) const override;
  void Present(cairo_surface_t* picture, int alpha, BOOL opaque) override;
  void SetTimer(UINT id, UINT elapseMs) override;
  void KillTimer(UINT id) override;

  HWND Handle() const { return m_params.handle; }
  GtkWidget* Widget() const { return m_widget; }
  // The X window id once the window is realised (0 before).
  unsigned long XWindow() const;
  // True while the desktop shows the window (between map and unmap).
  bool IsMapped() const { return m_mapped; }
  // How often the desktop drew the window, and how often it drew a
  // presented picture.
  long DrawCount() const { return m_draws; }
  long PictureDrawCount() const { return m_pictureDraws; }
  // Whether the window has an alpha channel on screen.
  bool HasAlphaVisual() const { return m_alphaVisual; }

  // Moves the window so that its top-left corner is at (x, y) on the screen.
  void MoveTo(int x, int y);

 private:
  struct Timer;
  static int OnDraw(GtkWidget* widget, void* cr, void* self);
  static int OnConfigure(GtkWidget* widget, void* event, void* self);
  static int OnMap(GtkWidget* widget, void* event, void* self);
  static int OnUnmap(GtkWidget* widget, void* event, void* self);
  static int OnDelete(GtkWidget* widget, void* event, void* self);
  static int OnTimer(void* timer);

  void Post(UINT message, WPARAM wParam, LPARAM lParam) const;
  void Paint(cairo_t* cr);
  void UpdateShape();

  SGtkHost* m_host;
  SHostWindowParams m_params;
  GtkWidget* m_widget = nullptr;
  bool m_alphaVisual = false;
  BOOL m_visible = FALSE;
  bool m_mapped = false;
  int m_x = 0;
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
  cairo_surface_t* m_picture = nullptr;  // our reference to the presented picture
  int m_alpha = 255;
  BOOL m_opaque = TRUE;
  int m_shapeWidth = -1;  // size of the picture the window's shape was cut from
  int m_shapeHeight = -1;
  bool m_paintAsked = false;
  long m_draws = 0;
  long m_pictureDraws = 0;
  std::map<UINT, std::unique_ptr<Timer>> m_timers;
};
