// Input of a frame's native window: GDK's pointer, wheel, key and focus
// events become the framework's window messages, in the order and with the
// encodings the frames are written for (Windows' mouse and key messages).
// Each input message carries the modifiers and buttons of its own event,
// which the host answers while the message is handled.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cmath>

#include "framework/SDispatcher.h"
#include "framework/SWindowRegistry.h"
#include "framework/ThreadCheck.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"

namespace {

WPARAM MouseFlags(unsigned state) {
  WPARAM flags = 0;
  if (state & GDK_BUTTON1_MASK) flags |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) flags |= MK_RBUTTON;
  if (state & GDK_BUTTON2_MASK) flags |= MK_MBUTTON;
  if (state & GDK_SHIFT_MASK) flags |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) flags |= MK_CONTROL;
  return flags;
}

unsigned ButtonMask(unsigned button) {
  switch (button) {
    case 1: return GDK_BUTTON1_MASK;
    case 2: return GDK_BUTTON2_MASK;
    case 3: return GDK_BUTTON3_MASK;
    default: return 0;
  }
}

int Floor(double v) { return static_cast<int>(std::floor(v)); }

int SettingInt(const char* name, int fallback) {
  gint value = fallback;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, name, &value, nullptr);
  return value > 0 ? value : fallback;
}

// The virtual-key number of a key event, 0 for keys the framework does not
// know. Letters and digits come from the key's first layout, whatever
// Shift or the active layout make of it.
UINT VirtualKey(const GdkEventKey* e, bool* extended) {
  *extended = false;
  guint base = 0;
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_display_get_default()), e->hardware_keycode,
                                      static_cast<GdkModifierType>(0), 0, &base, nullptr, nullptr, nullptr);
  if (base >= GDK_KEY_a && base <= GDK_KEY_z) return 'A' + (base - GDK_KEY_a);
  if (base >= GDK_KEY_A && base <= GDK_KEY_Z) return 'A' + (base - GDK_KEY_A);
  if (base >= GDK_KEY_0 && base <= GDK_KEY_9) return '0' + (base - GDK_KEY_0);
  const guint k = e->keyval;
  if (k >= GDK_KEY_F1 && k <= GDK_KEY_F12) return VK_F1 + (k - GDK_KEY_F1);
  switch (k) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return VK_TAB;
    case GDK_KEY_KP_Enter: *extended = true; return VK_RETURN;
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Pause: return VK_PAUSE;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_KP_Insert: return VK_INSERT;
    case GDK_KEY_KP_Delete: return VK_DELETE;
    default: break;
  }
  // The keys of the extended block.
  *extended = true;
  switch (k) {
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Insert: return VK_INSERT;
    case GDK_KEY_Delete: return VK_DELETE;
    default: break;
  }
  *extended = false;
  return 0;
}

const char* CursorName(int cursor) {
  switch (cursor) {
    case IDC_IBEAM: return "text";
    case IDC_WAIT: return "wait";
    case IDC_SIZENWSE: return "nwse-resize";
    case IDC_SIZENESW: return "nesw-resize";
    case IDC_SIZEWE: return "ew-resize";
    case IDC_SIZENS: return "ns-resize";
    case IDC_SIZEALL: return "move";
    case IDC_HAND: return "pointer";
    default: return "default";
  }
}

}  // namespace

// ---------------------------------------------------------------- mouse

LRESULT SGtkHostWindow::HitTestAndCursor(int rootX, int rootY, UINT mouseMessage) {
  // Asked at once, inside the desktop's event: the answer decides which
  // message the press becomes.
  const LRESULT code = SendMessage(m_params.handle, WM_NCHITTEST, 0, MAKELPARAM(rootX, rootY));
  Post(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_params.handle), MAKELPARAM(static_cast<int>(code), mouseMessage));
  return code;
}

void SGtkHostWindow::ButtonPressed(unsigned button, unsigned state, double x, double y, double rootX, double rootY,
                                   unsigned time) {
  // A press on the frame's own picture takes the keys back from a child.
  if (m_child != nullptr) gtk_window_set_focus(GTK_WINDOW(m_widget), nullptr);
  m_buttonsDown |= ButtonMask(button);
  m_pressButton = button;
  m_pressRootX = rootX;
  m_pressRootY = rootY;
  m_pressTime = time;
  m_lastPressUs = g_get_monotonic_time();
  const WPARAM flags = MouseFlags(state | ButtonMask(button));
  const LPARAM point = MAKELPARAM(Floor(x), Floor(y));
  if (button == 3) {
    HitTestAndCursor(Floor(rootX), Floor(rootY), WM_RBUTTONDOWN);
    PostInput(WM_RBUTTONDOWN, flags, point);
    return;
  }
  if (button != 1) return;
  // Our own double-click detection, giving down, up, double click, up;
  // a third press starts afresh.
  const unsigned limit = static_cast<unsigned>(SettingInt("gtk-double-click-time", 400));
  const double distance = SettingInt("gtk-double-click-distance", 5);
  const bool isDouble = !m_lastWasDouble && m_lastClickButton == 1 && time - m_lastClickTime <= limit &&
                        std::fabs(rootX - m_lastClickX) <= distance && std::fabs(rootY - m_lastClickY) <= distance;
  m_lastClickButton = button;
  m_lastClickTime = time;
  m_lastClickX = rootX;
  m_lastClickY = rootY;
  m_lastWasDouble = isDouble;
  const LRESULT code = HitTestAndCursor(Floor(rootX), Floor(rootY), isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
  if (code != HTCLIENT) {
    PostInput(isDouble ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, static_cast<WPARAM>(code),
         MAKELPARAM(Floor(rootX), Floor(rootY)));
    return;
  }
  PostInput(isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, flags, point);
}

void SGtkHostWindow::ButtonReleased(unsigned button, unsigned state, double x, double y) {
  m_buttonsDown &= ~ButtonMask(button);
  const WPARAM flags = MouseFlags(state & ~ButtonMask(button));
  const LPARAM point = MAKELPARAM(Floor(x), Floor(y));
  if (button == 1) PostInput(WM_LBUTTONUP, flags, point);
  if (button == 3) PostInput(WM_RBUTTONUP, flags, point);
  if (m_buttonsDown == 0 && !m_grabbed && m_leftWhileHeld) PostLeaveIfArmed();
}

int SGtkHostWindow::OnButton(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventButton*>(event);
  w->m_host->NoteInputState(e->state);
  if (e->type == GDK_BUTTON_PRESS && w->m_popupGrab &&
      (e->x < 0 || e->y < 0 || e->x >= w->m_width || e->y >= w->m_height)) {
    // A press anywhere else ends a drop-down; the press itself is used up.
    w->ReleasePopupInput();
    w->PopupGrabLost();
    return TRUE;
  }
  if (e->type == GDK_BUTTON_PRESS) {
    w->ButtonPressed(e->button, e->state, e->x, e->y, e->x_root, e->y_root, e->time);
  } else if (e->type == GDK_BUTTON_RELEASE) {
    w->m_host->NoteInputState(e->state & ~ButtonMask(e->button));
    w->ButtonReleased(e->button, e->state, e->x, e->y);
  }
  // GDK's own double and triple presses are ignored: ours are above.
  return TRUE;
}

int SGtkHostWindow::OnMotion(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventMotion*>(event);
  w->m_host->NoteInputState(e->state);
  if (w->m_popupGrab && !w->m_grabbed && w->m_buttonsDown == 0 &&
      (e->x < 0 || e->y < 0 || e->x >= w->m_width || e->y >= w->m_height)) {
    // The drop-down's grab brings every move; outside it, only a capture
    // wants them.
    gdk_event_request_motions(e);
    return TRUE;
  }
  if (!w->m_grabbed && w->m_buttonsDown == 0) w->HitTestAndCursor(Floor(e->x_root), Floor(e->y_root), WM_MOUSEMOVE);
  w->PostInput(WM_MOUSEMOVE, MouseFlags(e->state), MAKELPARAM(Floor(e->x), Floor(e->y)));
  gdk_event_request_motions(e);
  return TRUE;
}

void SGtkHostWindow::PostLeaveIfArmed() {
  m_leftWhileHeld = false;
  if (!m_leaveArmed) return;
  // Only when the pointer really is outside the client area.
  GdkWindow* window = gtk_widget_get_window(m_widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int x = 0;
  int y = 0;
  if (window != nullptr && pointer != nullptr) gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
  if (x >= 0 && y >= 0 && x < m_width && y < m_height) return;
  m_leaveArmed = false;
  Post(WM_MOUSELEAVE, 0, 0);
}

int SGtkHostWindow::OnLeave(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventCrossing*>(event);
  if (e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if (e->type == GDK_ENTER_NOTIFY) {
    w->m_leftWhileHeld = false;
    return FALSE;
  }
  if (e->mode == GDK_CROSSING_GRAB || e->mode == GDK_CROSSING_GTK_GRAB) return FALSE;
  if (w->m_grabbed || w->m_buttonsDown != 0) {
    w->m_leftWhileHeld = true;  // told when the grab ends
    return FALSE;
  }
  w->m_leftWhileHeld = false;
  if (w->m_leaveArmed) {
    w->m_leaveArmed = false;
    w->Post(WM_MOUSELEAVE, 0, 0);
  }
  return FALSE;
}

int SGtkHostWindow::OnScroll(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventScroll*>(event);
  w->m_host->NoteInputState(e->state);
  int delta = 0;
  if (e->direction == GDK_SCROLL_UP) {
    delta = WHEEL_DELTA;
  } else if (e->direction == GDK_SCROLL_DOWN) {
    delta = -WHEEL_DELTA;
  } else if (e->direction == GDK_SCROLL_SMOOTH) {
    // Fine devices: parts of a notch, the rest kept for the next event.
    w->m_wheelRest += -WHEEL_DELTA * e->delta_y;
    delta = static_cast<int>(std::clamp(w->m_wheelRest, -32767.0, 32767.0));
    w->m_wheelRest -= delta;
  }
  if (delta == 0) return TRUE;
  w->PostInput(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseFlags(e->state)), delta),
          MAKELPARAM(Floor(e->x_root), Floor(e->y_root)));
  return TRUE;
}

BOOL SGtkHostWindow::SetCapture() {
  OLVO_ASSERT_UI_THREAD();
  GdkWindow* window = gtk_widget_get_window(m_widget);
  if (window == nullptr) return FALSE;
  if (m_grabbed) return TRUE;
  if (m_popupGrab) {
    // The drop-down's grab brings the pointer already.
    m_grabbed = true;
    return TRUE;
  }
  // Taking the seat from an open drop-down would close it.
  if (m_host->m_popupGrab != nullptr) return FALSE;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  const GdkGrabStatus status =
      gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
  if (status == GDK_GRAB_SUCCESS) {
    m_grabbed = true;
    return TRUE;
  }
  // A held button's implicit grab does the same for the rest of the press.
  return m_buttonsDown != 0 ? TRUE : FALSE;
}

BOOL SGtkHostWindow::ReleaseCapture() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_grabbed) return FALSE;
  m_grabbed = false;
  if (m_popupGrab) return TRUE;  // the drop-down keeps the seat
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  if (m_buttonsDown == 0) PostLeaveIfArmed();
  return TRUE;
}

int SGtkHostWindow::OnGrabBroken(GtkWidget*, void*, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  if (w->m_popupGrab) {
    // Someone else took the seat: the drop-down loses the focus.
    w->m_popupGrab = false;
    w->m_grabbed = false;
    if (w->m_host->m_popupGrab == w) w->m_host->m_popupGrab = nullptr;
    w->PopupGrabLost();
    return FALSE;
  }
  if (w->m_grabbed) {
    // Someone else took the pointer.
    w->m_grabbed = false;
    w->Post(WM_CAPTURECHANGED, 0, 0);
  }
  return FALSE;
}

BOOL SGtkHostWindow::GrabPopupInput() {
  OLVO_ASSERT_UI_THREAD();
  if (!m_visible) return FALSE;
  if (m_popupGrab || m_popupGrabWanted) return TRUE;
  for (const auto& [handle, other] : m_host->m_windows) {
    (void)handle;
    if (other != this) other->SeatTakenByOther();
  }
  if (!m_mapped) {
    // Taken once the desktop has mapped the window.
    m_popupGrabWanted = true;
    return TRUE;
  }
  return TakePopupGrab() ? TRUE : FALSE;
}

bool SGtkHostWindow::TakePopupGrab() {
  m_popupGrabWanted = false;
  GdkWindow* window = gtk_widget_get_window(m_widget);
  if (window == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  const GdkGrabStatus status =
      gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr);
  if (status != GDK_GRAB_SUCCESS) return false;
  m_popupGrab = true;
  m_host->m_popupGrab = this;
  return true;
}

void SGtkHostWindow::ReleasePopupInput() {
  OLVO_ASSERT_UI_THREAD();
  m_popupGrabWanted = false;
  if (!m_popupGrab) return;
  m_popupGrab = false;
  m_grabbed = false;
  if (m_host->m_popupGrab == this) m_host->m_popupGrab = nullptr;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
}

void SGtkHostWindow::PopupGrabLost() { Post(WM_KILLFOCUS, 0, 0); }

void SGtkHostWindow::SeatTakenByOther() {
  // The seat grab that follows replaces this window's, and the release of
  // a held button goes to the new holder.
  m_buttonsDown = 0;
  if (m_grabbed) {
    m_grabbed = false;
    Post(WM_CAPTURECHANGED, 0, 0);
  }
}

BOOL SGtkHostWindow::TrackMouseLeave() {
  OLVO_ASSERT_UI_THREAD();
  m_leaveArmed = true;
  if (!m_grabbed && m_buttonsDown == 0) PostLeaveIfArmed();
  return TRUE;
}

void SGtkHostWindow::SetCursor(int cursor) {
  OLVO_ASSERT_UI_THREAD();
  if (cursor == m_cursor) return;
  GdkWindow* window = gtk_widget_get_window(m_widget);
  if (window == nullptr) return;
  m_cursor = cursor;
  GdkCursor* shape = gdk_cursor_new_from_name(gdk_window_get_display(window), CursorName(cursor));
  gdk_window_set_cursor(window, shape);
  if (shape != nullptr) g_object_unref(shape);
}

void SGtkHostWindow::BeginResize(int edge) {
  OLVO_ASSERT_UI_THREAD();
  if (m_pressButton == 0 || (m_buttonsDown & ButtonMask(m_pressButton)) == 0) return;
  static const GdkWindowEdge kEdges[] = {GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,  GDK_WINDOW_EDGE_NORTH,
                                         GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST,
                                         GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_SOUTH_WEST,
                                         GDK_WINDOW_EDGE_SOUTH_EAST};
  if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT) return;
  gtk_window_begin_resize_drag(GTK_WINDOW(m_widget), kEdges[edge - 1], static_cast<gint>(m_pressButton),
                               Floor(m_pressRootX), Floor(m_pressRootY), m_pressTime);
}

// ---------------------------------------------------------------- keys and focus

int SGtkHostWindow::OnKey(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventKey*>(event);
  // A child with the focus (a web page) takes the keys itself.
  if (w->m_child != nullptr && gtk_window_get_focus(GTK_WINDOW(w->m_widget)) != nullptr) return FALSE;
  const bool down = e->type == GDK_KEY_PRESS;
  w->m_host->NoteInputState(e->state, e->time);
  bool extended = false;
  const UINT vk = VirtualKey(e, &extended);
  if (vk != 0) w->m_host->NoteKey(vk, down);
  const bool alt = (e->state & GDK_MOD1_MASK) != 0 || (vk == VK_MENU && down);
  const bool sys = alt || vk == VK_F10;
  LPARAM flags = 1;
  if (extended) flags |= KEY_EXTENDED;
  if (alt) flags |= KEY_ALTDOWN;
  if (down) {
    if (w->m_host->NoteKeyPress(e->hardware_keycode, e->time)) flags |= KEY_WASDOWN;  // auto-repeat
    if (vk != 0) w->PostInput(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, flags);
    const gunichar ch = gdk_keyval_to_unicode(e->keyval);
    if (ch >= 0x20 && ch != 0x7F && (e->state & GDK_CONTROL_MASK) == 0) {
      w->PostInput(alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), flags);
    }
  } else {
    w->m_host->NoteKeyRelease(e->hardware_keycode);
    flags |= KEY_WASDOWN | KEY_RELEASED;
    if (vk != 0) w->PostInput(sys ? WM_SYSKEYUP : WM_KEYUP, vk, flags);
  }
  return TRUE;
}

int SGtkHostWindow::OnFocus(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  const auto* e = static_cast<GdkEventFocus*>(event);
  if (e->in) {
    HWND previous = w->m_host->m_lastBlurred;
    if (previous == w->m_params.handle) previous = nullptr;
    const bool clicked = g_get_monotonic_time() - w->m_lastPressUs < 500000;
    w->m_host->NoteFocus(w, true);
    w->Post(WM_ACTIVATE, MAKEWPARAM(clicked ? WA_CLICKACTIVE : WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
    w->Post(WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  } else {
    w->m_host->NoteFocus(w, false);
    w->Post(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    w->Post(WM_KILLFOCUS, 0, 0);
  }
  return FALSE;
}

void SGtkHostWindow::SetFocus() {
  OLVO_ASSERT_UI_THREAD();
  // Presenting a hidden window would show it; a hidden window keeps still.
  if (!m_visible) return;
  gtk_window_present(GTK_WINDOW(m_widget));
  // Presenting raises the window; without a window manager nothing keeps
  // its popups above it, and an owner taking the keyboard while its modal
  // popup is open (a command of the main window during the program's
  // start) would cover the popup for good: drawn, but never on the screen.
  m_host->RaiseOwnedWindows(m_params.handle);
}
