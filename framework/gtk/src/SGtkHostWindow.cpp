#include "framework/gtk/SGtkHostWindow.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/ThreadCheck.h"
#include "framework/gtk/PixelRows.h"
#include "framework/gtk/SGtkHost.h"
#include "SharedPixels.h"
#include "tarnic/Log.h"

namespace {
// What shows through the transparent parts of a layered window when no
// compositing manager can blend it with the desktop.
constexpr double kNeutral[3] = {0.94, 0.94, 0.94};
// Pixels a window sends the X server in one request when it draws itself.
constexpr int kBandPixels = 16 * 1024;
}  // namespace


SGtkHostWindow::SGtkHostWindow(SGtkHost* host, const SHostWindowParams& params)
    : m_host(host),
      m_params(params),
      m_x(params.x),
      m_y(params.y),
      m_width(params.width),
      m_height(params.height),
      m_timers(params.handle) {
  OLVO_ASSERT_UI_THREAD();
  // Tool windows (tool tips) stay above the others, take no focus and are
  // placed exactly where asked: the window manager leaves them alone.
  m_widget = gtk_window_new(params.toolWindow ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(m_widget);
  if (params.toolWindow) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_TOOLTIP);
  gtk_window_set_decorated(window, FALSE);
  gtk_widget_set_app_paintable(m_widget, TRUE);
  if (!m_params.title.IsEmpty()) gtk_window_set_title(window, m_params.title.ToUtf8().c_str());
  GdkScreen* screen = gtk_widget_get_screen(m_widget);
  if (m_params.layered && gdk_screen_is_composited(screen)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(m_widget, rgba);
      m_alphaVisual = true;
    }
  }
  if (SGtkHostWindow* owner = host->WindowOf(params.owner)) {
    gtk_window_set_transient_for(window, GTK_WINDOW(owner->m_widget));
  }
  gtk_widget_add_events(m_widget, GDK_STRUCTURE_MASK | GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
  gtk_widget_set_can_focus(m_widget, TRUE);
  gtk_window_set_default_size(window, std::max(1, m_width), std::max(1, m_height));
  gtk_window_move(window, m_x, m_y);

  g_signal_connect(m_widget, "draw", G_CALLBACK(&SGtkHostWindow::OnDraw), this);
  g_signal_connect(m_widget, "configure-event", G_CALLBACK(&SGtkHostWindow::OnConfigure), this);
  g_signal_connect(m_widget, "map-event", G_CALLBACK(&SGtkHostWindow::OnMap), this);
  g_signal_connect(m_widget, "unmap-event", G_CALLBACK(&SGtkHostWindow::OnUnmap), this);
  g_signal_connect(m_widget, "delete-event", G_CALLBACK(&SGtkHostWindow::OnDelete), this);
  g_signal_connect(m_widget, "button-press-event", G_CALLBACK(&SGtkHostWindow::OnButton), this);
  g_signal_connect(m_widget, "button-release-event", G_CALLBACK(&SGtkHostWindow::OnButton), this);
  g_signal_connect(m_widget, "motion-notify-event", G_CALLBACK(&SGtkHostWindow::OnMotion), this);
  g_signal_connect(m_widget, "enter-notify-event", G_CALLBACK(&SGtkHostWindow::OnLeave), this);
  g_signal_connect(m_widget, "leave-notify-event", G_CALLBACK(&SGtkHostWindow::OnLeave), this);
  g_signal_connect(m_widget, "scroll-event", G_CALLBACK(&SGtkHostWindow::OnScroll), this);
  g_signal_connect(m_widget, "key-press-event", G_CALLBACK(&SGtkHostWindow::OnKey), this);
  g_signal_connect(m_widget, "key-release-event", G_CALLBACK(&SGtkHostWindow::OnKey), this);
  g_signal_connect(m_widget, "focus-in-event", G_CALLBACK(&SGtkHostWindow::OnFocus), this);
  g_signal_connect(m_widget, "focus-out-event", G_CALLBACK(&SGtkHostWindow::OnFocus), this);
  g_signal_connect(m_widget, "grab-broken-event", G_CALLBACK(&SGtkHostWindow::OnGrabBroken), this);
  gtk_widget_realize(m_widget);
}

SGtkHostWindow::~SGtkHostWindow() {
  OLVO_ASSERT_UI_THREAD();
  if (m_leaveSource != 0) g_source_remove(m_leaveSource);
  if (m_whenShownSource != 0) g_source_remove(m_whenShownSource);
  if (m_presentedSource != 0) g_source_remove(m_presentedSource);
  if (m_grabbed) ReleaseCapture();
  ReleasePopupInput();
  m_host->Forget(this);
  g_signal_handlers_disconnect_by_data(m_widget, this);
  m_shared.reset();  // before its window
  gtk_widget_destroy(m_widget);
  if (m_picture != nullptr) cairo_surface_destroy(m_picture);
  if (m_shape != nullptr) cairo_region_destroy(m_shape);
}

void SGtkHostWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostMessage(m_params.handle, message, wParam, lParam);
}

void SGtkHostWindow::PostInput(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (SDispatcher* d = SDispatcher::GetInstance()) {
    d->PostInputMessage(m_params.handle, message, wParam, lParam, m_host->m_inputState, m_host->m_inputTime);
  }
}

unsigned long SGtkHostWindow::XWindow() const {
  GdkWindow* w = gtk_widget_get_window(m_widget);
  return w != nullptr ? GDK_WINDOW_XID(w) : 0;
}

void SGtkHostWindow::Show(int command) {
  OLVO_ASSERT_UI_THREAD();
  const BOOL visible = command != SW_HIDE ? TRUE : FALSE;
  if (visible == m_visible) return;
  m_visible = visible;
  if (visible) {
    // Placed again: a window manager may have ignored the first request
    // while the window was unmapped.
    gtk_window_move(GTK_WINDOW(m_widget), m_x, m_y);
    gtk_widget_show(m_widget);
  } else {
    ReleasePopupInput();
    gtk_widget_hide(m_widget);
  }
  Post(WM_SHOWWINDOW, visible, 0);
}

SRect SGtkHostWindow::GetWindowRect() const { return SRect(m_x, m_y, m_width, m_height); }

SPoint SGtkHostWindow::ClientToScreen(const SPoint& point) const { return SPoint(point.x + m_x, point.y + m_y); }

void SGtkHostWindow::Move(int x, int y) {
  OLVO_ASSERT_UI_THREAD();
  if (x == m_x && y == m_y) return;
  m_x = x;
  m_y = y;
  ++m_pendingMoves;
  m_lastMoveUs = g_get_monotonic_time();
  gtk_window_move(GTK_WINDOW(m_widget), x, y);
  Post(WM_MOVE, 0, MAKELPARAM(x, y));
  Post(WM_WINDOWPOSCHANGED, 0, 0);
}

void SGtkHostWindow::SetBounds(int x, int y, int width, int height) {
  OLVO_ASSERT_UI_THREAD();
  // The frame sizes itself at once; the configure notices that follow carry
  // the values set here (or earlier ones), so they report nothing.
  if (x != m_x || y != m_y) {
    m_x = x;
    m_y = y;
    ++m_pendingMoves;
    m_lastMoveUs = g_get_monotonic_time();
    gtk_window_move(GTK_WINDOW(m_widget), x, y);
  }
  if (width != m_width || height != m_height) {
    RequestSize(width, height);
  }
}

void SGtkHostWindow::RequestSize(int width, int height) {
  m_width = width;
  m_height = height;
  m_shared.reset();  // of the old size
  const std::pair<int, int> size(std::max(1, width), std::max(1, height));
  if (m_pendingSizes.empty() || m_pendingSizes.back() != size) m_pendingSizes.push_back(size);
  m_lastResizeUs = g_get_monotonic_time();
  gtk_window_resize(GTK_WINDOW(m_widget), size.first, size.second);
}

void SGtkHostWindow::Present(cairo_surface_t* picture, int alpha, BOOL opaque) {
  OLVO_ASSERT_UI_THREAD();
  // A frame that repaints before it is sized presents an empty picture:
  // there is nothing to show, and taken as the window's size it would shrink
  // the window to nothing (centred, shown and clicked as such).
  if (picture != nullptr &&
      (cairo_image_surface_get_width(picture) <= 0 || cairo_image_surface_get_height(picture) <= 0)) {
    return;
  }
  if (m_presentedMessage != 0) m_presentedArmed = true;
  if (picture != nullptr) cairo_surface_reference(picture);
  if (m_picture != nullptr) cairo_surface_destroy(m_picture);
  m_picture = picture;
  m_alpha = std::clamp(alpha, 0, 255);
  m_opaque = opaque;
  if (m_picture != nullptr) {
    cairo_surface_flush(m_picture);
    const int w = cairo_image_surface_get_width(m_picture);
    const int h = cairo_image_surface_get_height(m_picture);
    if (w != m_width || h != m_height) {
      // The frame was resized: the window follows its picture.
      RequestSize(w, h);
    }
    // The clickable part follows every picture: a frame that zooms or fades
    // in presents nearly transparent pictures first, and a shape kept from
    // those would let every later click through to the window below.
    if (!m_opaque) UpdateShape();
  }
  if (s_picturesHeld) {
    m_pictureHeld = true;
    return;
  }
  GdkWindow* window = gtk_widget_get_window(m_widget);
  if (!m_mapped || window == nullptr || m_picture == nullptr || gtk_widget_get_allocated_width(m_widget) != m_width ||
      gtk_widget_get_allocated_height(m_widget) != m_height || m_child != nullptr) {
    // Shown when the desktop next draws the window; with a child, GTK's
    // own drawing puts the child over the picture.
    gtk_widget_queue_draw(m_widget);
    return;
  }
  // Drawn at once, as a layered window is updated: the framework paces its
  // own frames, waiting for GTK's next frame-clock tick would add up to a
  // whole frame of delay.
  if (DrawDirect(cairo_rectangle_int_t{0, 0, m_width, m_height})) return;
  cairo_region_t* all = gdk_window_get_visible_region(window);
  GdkDrawingContext* context = gdk_window_begin_draw_frame(window, all);
  Paint(gdk_drawing_context_get_cairo_context(context));
  gdk_window_end_draw_frame(window, context);
  cairo_region_destroy(all);
  gdk_display_flush(gdk_window_get_display(window));
}

void SGtkHostWindow::PresentPart(cairo_surface_t* picture, int alpha, BOOL opaque, const SRect& part) {
  PresentParts(picture, alpha, opaque, std::vector<SRect>{part});
}

void SGtkHostWindow::PresentParts(cairo_surface_t* picture, int alpha, BOOL opaque, const std::vector<SRect>& parts) {
  OLVO_ASSERT_UI_THREAD();
  GdkWindow* window = gtk_widget_get_window(m_widget);
  std::vector<cairo_rectangle_int_t> rects;
  for (const SRect& part : parts) {
    rects.push_back(cairo_rectangle_int_t{static_cast<int>(part.left), static_cast<int>(part.top),
                                          static_cast<int>(part.Width()), static_cast<int>(part.Height())});
  }
  // The window must show this very picture already, at the same opacity
  // and size; anything else is shown whole.
  const bool emptyPart = std::any_of(rects.begin(), rects.end(),
                                     [](const cairo_rectangle_int_t& r) { return r.width <= 0 || r.height <= 0; });
  if (s_picturesHeld || picture == nullptr || picture != m_picture || std::clamp(alpha, 0, 255) != m_alpha ||
      opaque != m_opaque ||
      !m_mapped || window == nullptr || m_child != nullptr || rects.empty() || emptyPart ||
      cairo_image_surface_get_width(picture) != m_width || cairo_image_surface_get_height(picture) != m_height ||
      gtk_widget_get_allocated_width(m_widget) != m_width || gtk_widget_get_allocated_height(m_widget) != m_height) {
    Present(picture, alpha, opaque);
    return;
  }
  cairo_surface_flush(m_picture);
  // The shape is worked out again from the whole picture only when a part
  // may have changed it.
  if (!m_opaque && std::any_of(rects.begin(), rects.end(), [this](const cairo_rectangle_int_t& r) {
        return !ShapeKeeps(r);
      })) {
    UpdateShape();
  }
  if (std::all_of(rects.begin(), rects.end(), [this](const cairo_rectangle_int_t& r) { return DrawDirect(r); })) {
    return;
  }
  cairo_region_t* drawn = cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
  cairo_region_t* visible = gdk_window_get_visible_region(window);
  cairo_region_intersect(drawn, visible);
  cairo_region_destroy(visible);
  if (!cairo_region_is_empty(drawn)) {
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, drawn);
    Paint(gdk_drawing_context_get_cairo_context(context));
    gdk_window_end_draw_frame(window, context);
    gdk_display_flush(gdk_window_get_display(window));
  }
  cairo_region_destroy(drawn);
}

bool SGtkHostWindow::ShapeKeeps(const cairo_rectangle_int_t& part) const {
  if (m_shape == nullptr || m_shapeWidth != m_width || m_shapeHeight != m_height ||
      cairo_region_contains_rectangle(m_shape, &part) != CAIRO_REGION_OVERLAP_IN) {
    return false;
  }
  if (cairo_image_surface_get_format(m_picture) != CAIRO_FORMAT_ARGB32) return true;
  const unsigned char* data = cairo_image_surface_get_data(m_picture);
  const int stride = cairo_image_surface_get_stride(m_picture);
  if (data == nullptr || part.x < 0 || part.y < 0 || part.x + part.width > m_width ||
      part.y + part.height > m_height) {
    return false;
  }
  for (int y = part.y; y < part.y + part.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    if (!gtkhost::RowOpaque(row + part.x, part.width)) return false;
  }
  return true;
}

void SGtkHostWindow::UpdateShape() {
  const int width = cairo_image_surface_get_width(m_picture);
  const int height = cairo_image_surface_get_height(m_picture);
  const bool sameSize = m_shapeWidth == width && m_shapeHeight == height;
  m_shapeWidth = width;
  m_shapeHeight = height;
  const unsigned char* data = cairo_image_surface_get_data(m_picture);
  if (cairo_image_surface_get_format(m_picture) != CAIRO_FORMAT_ARGB32 || data == nullptr) return;
  GdkWindow* window = gtk_widget_get_window(m_widget);
  if (window == nullptr) {
    // No X window to cut yet: the cut is made with a picture on one.
    if (m_shape != nullptr) cairo_region_destroy(m_shape);
    m_shape = nullptr;
    return;
  }
  // Clicks on the (nearly) transparent margins go to what is below; without
  // a compositor those margins are cut away from the window altogether.
  cairo_region_t* region = gtkhost::OpaqueRegion(data, cairo_image_surface_get_stride(m_picture), width, height);
  if (m_child != nullptr) {
    const cairo_rectangle_int_t child{m_childRect[0], m_childRect[1], m_childRect[2], m_childRect[3]};
    cairo_region_union_rectangle(region, &child);
  }
  // Most pictures of a window keep its shape (a fade, a repainted label):
  // the X server is asked only for a change, which it would answer by
  // working out the window's and its neighbours' clipping again.
  if (m_shape != nullptr && sameSize && cairo_region_equal(m_shape, region)) {
    cairo_region_destroy(region);
    return;
  }
  if (m_shape != nullptr) cairo_region_destroy(m_shape);
  m_shape = cairo_region_copy(region);
  // Set on the X window itself: GDK keeps a toplevel's shape to itself
  // while it believes the window unshaped.
  std::vector<XRectangle> rects(static_cast<size_t>(cairo_region_num_rectangles(region)));
  for (size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, static_cast<int>(i), &r);
    rects[i] = XRectangle{static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(r.width),
                          static_cast<unsigned short>(r.height)};
  }
  cairo_region_destroy(region);
  XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                          m_alphaVisual ? ShapeInput : ShapeBounding, 0, 0, rects.data(),
                          static_cast<int>(rects.size()), ShapeSet, Unsorted);
}

void SGtkHostWindow::Paint(cairo_t* cr) {
  OLVO_ASSERT_UI_THREAD();
  ++m_draws;
  if (m_alphaVisual) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
  } else if (!m_opaque || m_alpha < 255 || m_picture == nullptr) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, kNeutral[0], kNeutral[1], kNeutral[2]);
    cairo_paint(cr);
  }
  if (s_picturesHeld && m_picture != nullptr) {
    m_pictureHeld = true;
    return;
  }
  if (m_picture == nullptr) {
    // Nothing presented yet: the frame paints on request.
    if (!m_paintAsked) {
      m_paintAsked = true;
      Post(WM_PAINT, 0, 0);
    }
    return;
  }
  PictureDrawn();
  cairo_set_operator(cr, m_opaque && m_alpha == 255 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, m_picture, 0, 0);
  if (m_alpha == 255) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, m_alpha / 255.0);
  }
}

void SGtkHostWindow::PictureDrawn() {
  if (++m_pictureDraws == 1) m_firstPictureUs = g_get_monotonic_time();
  // Told once this drawing is on its way: GTK copies its own drawing to
  // the window after the draw handler returns.
  if (m_presentedMessage != 0 && m_presentedArmed && m_presentedSource == 0) {
    m_presentedSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &SGtkHostWindow::PostPresented, this, nullptr);
  }
  // What waits for the picture runs once this drawing is on its way.
  if (!m_whenShown.empty() && m_whenShownSource == 0) {
    m_whenShownSource = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &SGtkHostWindow::RunWhenShown, this, nullptr);
  }
}

bool SGtkHostWindow::DrawDirect(const cairo_rectangle_int_t& part) {
  // With a compositing manager the window has an alpha channel and the
  // desktop blends it: cairo's drawing keeps the picture's transparency.
  if (m_alphaVisual || m_picture == nullptr) return false;
  GdkWindow* window = gtk_widget_get_window(m_widget);
  GdkVisual* visual = window != nullptr ? gdk_window_get_visual(window) : nullptr;
  if (visual == nullptr || gdk_visual_get_depth(visual) != 24 ||
      cairo_image_surface_get_format(m_picture) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  guint32 red = 0;
  guint32 green = 0;
  guint32 blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  if (red != 0xFF0000 || green != 0xFF00 || blue != 0xFF) return false;
  int x0 = std::max(0, part.x);
  int y0 = std::max(0, part.y);
  int x1 = std::min({part.x + part.width, m_width, cairo_image_surface_get_width(m_picture)});
  int y1 = std::min({part.y + part.height, m_height, cairo_image_surface_get_height(m_picture)});
  const unsigned char* data = cairo_image_surface_get_data(m_picture);
  if (data == nullptr) return false;
  if (x1 <= x0 || y1 <= y0) return true;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window xid = GDK_WINDOW_XID(window);
  const int stride = cairo_image_surface_get_stride(m_picture);
  const bool plain = m_opaque && m_alpha == 255;
  const unsigned neutral[3] = {static_cast<unsigned>(kNeutral[0] * 255 + 0.5),
                               static_cast<unsigned>(kNeutral[1] * 255 + 0.5),
                               static_cast<unsigned>(kNeutral[2] * 255 + 0.5)};
  const unsigned alpha = static_cast<unsigned>(m_alpha);
  // Rows [top, top + rows) of the part as the window's pixels into `out`
  // (`outPixels` pixels a row).
  const auto blendRows = [&](int top, int rows, uint32_t* out, size_t outPixels) {
    for (int r = 0; r < rows; ++r) {
      const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(top + r) * stride) + x0;
      uint32_t* to = out + static_cast<size_t>(r) * outPixels;
      if (plain) {
        std::memcpy(to, in, static_cast<size_t>(x1 - x0) * 4);
      } else {
        gtkhost::BlendRowOverNeutral(in, to, x1 - x0, alpha, neutral);
      }
    }
  };
  if (m_shared != nullptr && (m_shared->Width() != m_width || m_shared->Height() != m_height)) m_shared.reset();
  if (SharedUploadFor(static_cast<long>(x1 - x0) * (y1 - y0))) {
    if (m_shared == nullptr) {
      m_shared = gtkhost::SharedPixels::Create(XGetXCBConnection(display), static_cast<uint32_t>(xid), m_width,
                                               m_height);
    }
    uint32_t* pixels = m_shared != nullptr ? m_shared->Writable() : nullptr;
    if (pixels != nullptr) {
      // Blended into the server's view of the window, in place, and sent
      // as one request that names the part.
      const size_t rowPixels = static_cast<size_t>(m_width);
      blendRows(y0, y1 - y0, pixels + static_cast<size_t>(y0) * rowPixels + x0, rowPixels);
      m_shared->Put(x0, y0, x1 - x0, y1 - y0);
      ++m_sharedPuts;
      DrawnDirect();
      return true;
    }
    if (m_shared != nullptr) {
      // A put failed (or the connection did): what it should have shown
      // is shown again, the whole picture, through the socket.
      x0 = 0;
      y0 = 0;
      x1 = std::min(m_width, cairo_image_surface_get_width(m_picture));
      y1 = std::min(m_height, cairo_image_surface_get_height(m_picture));
    }
    // The server shares no memory with us: the socket, for the rest of the
    // window's life.
    m_shared.reset();
    m_sharedRefused = true;
  }
  const int width = x1 - x0;
  // The picture goes to the window itself, a band of rows at a time, each
  // blended over the neutral colour here: one pass over the pixels and one
  // upload. Through cairo the X server would take the whole picture, blend
  // it into a back buffer and copy that to the window, three full passes
  // before the first frame shows. The server draws requests in order, so a
  // band never shows over a later one.
  const int bandRows = std::max(1, std::min(y1 - y0, kBandPixels / width));
  m_band.resize(static_cast<size_t>(width) * static_cast<size_t>(bandRows));
  XImage* image = XCreateImage(display, GDK_VISUAL_XVISUAL(visual), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(m_band.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(bandRows), 32, width * 4);
  if (image == nullptr) return false;
  if (image->bits_per_pixel != 32) {
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  GC gc = XCreateGC(display, xid, 0, nullptr);
  for (int top = y0; top < y1; top += bandRows) {
    const int rows = std::min(bandRows, y1 - top);
    blendRows(top, rows, m_band.data(), static_cast<size_t>(width));
    XPutImage(display, xid, gc, image, 0, 0, x0, top, static_cast<unsigned>(width), static_cast<unsigned>(rows));
  }
  XFreeGC(display, gc);
  image->data = nullptr;  // the band is ours
  XDestroyImage(image);
  gdk_display_flush(gdk_window_get_display(window));
  DrawnDirect();
  return true;
}

bool SGtkHostWindow::SharedUploadFor(long pixels) const {
  switch (m_upload) {
    case Upload::Socket:
      return false;
    case Upload::Shared:
      return !m_sharedRefused;
    case Upload::Automatic:
      break;
  }
  // A part of a band or less goes through the socket in one request, as
  // cheaply. A window's first picture at a size (its first, or the first
  // after a resize) does too: a segment's making and its first writes
  // (a round trip, a page fault every 4 KiB) would only delay it, and a
  // window that changes its size each frame would make one each frame.
  if (m_sharedRefused || pixels <= kBandPixels) return false;
  if (m_shared != nullptr) return true;
  // Nor do a window's pictures in its first second: making the segment
  // waits for the server's answer, behind whatever it is still drawing,
  // which would hold up a program's start (its second picture follows the
  // first closely) or a popup's opening.
  if (m_firstPictureUs == 0 || g_get_monotonic_time() - m_firstPictureUs < s_sharedDelayUs) return false;
  return m_directWidth == m_width && m_directHeight == m_height;
}

void SGtkHostWindow::DrawnDirect() {
  ++m_draws;
  m_directWidth = m_width;
  m_directHeight = m_height;
  PictureDrawn();
}

void SGtkHostWindow::WhenPictureShown(std::function<void()> done) {
  OLVO_ASSERT_UI_THREAD();
  if (!done) return;
  m_whenShown.push_back(std::move(done));
  if (m_pictureDraws > 0 && m_whenShownSource == 0) {
    m_whenShownSource = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &SGtkHostWindow::RunWhenShown, this, nullptr);
  }
}

void SGtkHostWindow::NotifyPresented(UINT message) {
  OLVO_ASSERT_UI_THREAD();
  m_presentedMessage = message;
  m_presentedArmed = false;
  if (!m_visible && m_presentedSource == 0) {
    m_presentedSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &SGtkHostWindow::PostPresented, this, nullptr);
  }
}

int SGtkHostWindow::PostPresented(void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  w->m_presentedSource = 0;
  const UINT message = w->m_presentedMessage;
  if (message == 0) return G_SOURCE_REMOVE;
  w->m_presentedMessage = 0;
  w->m_presentedArmed = false;
  // One round trip: the server answers after it has drawn every request
  // sent before, the picture's included, with its time then.
  GdkWindow* window = gtk_widget_get_window(w->m_widget);
  const uint32_t now = window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : 0;
  w->Post(message, 0, static_cast<LPARAM>(now));
  return G_SOURCE_REMOVE;
}

void SGtkHostWindow::HoldPictures(bool hold) { s_picturesHeld = hold; }

void SGtkHostWindow::ShowHeldPicture() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_pictureHeld) return;
  m_pictureHeld = false;
  if (m_picture != nullptr) Present(m_picture, m_alpha, m_opaque);
}

int SGtkHostWindow::RunWhenShown(void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  w->m_whenShownSource = 0;
  std::vector<std::function<void()>> due = std::move(w->m_whenShown);
  w->m_whenShown.clear();
  // Each may destroy the window: nothing of it is touched after.
  for (auto& done : due) done();
  return G_SOURCE_REMOVE;
}

int SGtkHostWindow::OnDraw(GtkWidget*, void* cr, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  w->Paint(static_cast<cairo_t*>(cr));
  // A child draws itself over the picture.
  return w->m_fixed != nullptr ? FALSE : TRUE;
}

void SGtkHostWindow::AttachChild(GtkWidget* child, int x, int y, int width, int height) {
  OLVO_ASSERT_UI_THREAD();
  if (m_fixed == nullptr) {
    m_fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_widget), m_fixed);
    gtk_widget_show(m_fixed);
  }
  m_child = child;
  m_childRect[0] = x;
  m_childRect[1] = y;
  m_childRect[2] = width;
  m_childRect[3] = height;
  gtk_widget_set_size_request(child, std::max(1, width), std::max(1, height));
  gtk_fixed_put(GTK_FIXED(m_fixed), child, x, y);
  // Without a compositor the window is cut to its picture: the child's
  // rectangle stays inside.
  if (m_picture != nullptr && !m_opaque) UpdateShape();
}

void SGtkHostWindow::DetachChild(GtkWidget* child) {
  OLVO_ASSERT_UI_THREAD();
  if (child == nullptr || child != m_child) return;
  gtk_container_remove(GTK_CONTAINER(m_fixed), child);
  m_child = nullptr;
  // The keys come back to the frame.
  gtk_window_set_focus(GTK_WINDOW(m_widget), nullptr);
}

int SGtkHostWindow::OnConfigure(GtkWidget* widget, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventConfigure*>(event);
  int x = e->x;
  int y = e->y;
  // Relative to a window manager's frame when there is one: ask for the
  // position on the screen.
  if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &x, &y);
  bool changed = false;
  // While our own moves are on their way, an older position is no news;
  // the notice of the last one (or a second's silence) ends that.
  if (w->m_pendingMoves > 0 && g_get_monotonic_time() - w->m_lastMoveUs > 1000000) w->m_pendingMoves = 0;
  const bool ours = w->m_pendingMoves > 0;
  if (ours) {
    --w->m_pendingMoves;
    if (x == w->m_x && y == w->m_y) w->m_pendingMoves = 0;
  }
  if (!ours && (x != w->m_x || y != w->m_y)) {
    w->m_x = x;
    w->m_y = y;
    w->Post(WM_MOVE, 0, MAKELPARAM(x, y));
    changed = true;
  }
  // Our own sizes come back in the order asked for; GTK may skip some. A
  // notice of one of them says nothing new: the frame has its latest size
  // already, and an older one would shrink or grow it back for good (a
  // popup that changes its height step by step while the program is slow
  // to take its notices). The notice of a size never asked for is the
  // desktop's. Five seconds' silence ends the wait for the rest (sizes GTK
  // never sent).
  if (!w->m_pendingSizes.empty() && g_get_monotonic_time() - w->m_lastResizeUs > 5000000) w->m_pendingSizes.clear();
  const auto asked = std::find(w->m_pendingSizes.begin(), w->m_pendingSizes.end(), std::make_pair(e->width, e->height));
  if (asked != w->m_pendingSizes.end()) {
    w->m_pendingSizes.erase(w->m_pendingSizes.begin(), asked + 1);
  } else if (e->width != w->m_width || e->height != w->m_height) {
    // The desktop resized the window (a window manager, a maximise): the
    // frame makes a new picture of that size.
    w->m_width = e->width;
    w->m_height = e->height;
    w->m_shared.reset();
    w->Post(WM_SIZE, SIZE_RESTORED, MAKELPARAM(e->width, e->height));
    changed = true;
  }
  if (changed) w->Post(WM_WINDOWPOSCHANGED, 0, 0);
  return FALSE;
}

int SGtkHostWindow::OnMap(GtkWidget*, void*, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  w->m_mapped = true;
  // A drop-down asked for its grab before the desktop had mapped it.
  if (w->m_popupGrabWanted && !w->TakePopupGrab()) {
    w->m_popupGrabWanted = false;
    w->PopupGrabLost();
  }
  return FALSE;
}

int SGtkHostWindow::OnUnmap(GtkWidget*, void*, void* self) {
  static_cast<SGtkHostWindow*>(self)->m_mapped = false;
  return FALSE;
}

int SGtkHostWindow::OnDelete(GtkWidget*, void*, void* self) {
  // The desktop asks the window to close; the frame decides.
  static_cast<SGtkHostWindow*>(self)->Post(WM_CLOSE, 0, 0);
  return TRUE;
}

// ---------------------------------------------------------------- desktop decorations

void SGtkHostWindow::SetIcons(const std::vector<CString>& pngFiles) {
  OLVO_ASSERT_UI_THREAD();
  GList* icons = nullptr;
  for (const CString& file : pngFiles) {
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.ToUtf8().c_str(), &error);
    if (icon == nullptr) {
      TLOG(3, L"the window icon %s cannot be read", file);
      g_clear_error(&error);
      continue;
    }
    icons = g_list_append(icons, icon);
  }
  gtk_window_set_icon_list(GTK_WINDOW(m_widget), icons);
  g_list_free_full(icons, g_object_unref);
}

void SGtkHostWindow::Iconify() {
  OLVO_ASSERT_UI_THREAD();
  gtk_window_iconify(GTK_WINDOW(m_widget));
}

void SGtkHostWindow::SetMinimumSize(int width, int height) {
  OLVO_ASSERT_UI_THREAD();
  GdkGeometry hints{};
  hints.min_width = width;
  hints.min_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(m_widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
}
