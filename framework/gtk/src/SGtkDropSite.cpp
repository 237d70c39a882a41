// Drops on a frame's native window: XDND through GTK, fed to the frame's
// drop target. Files come as text/uri-list (local file: URIs only), text
// in the usual text targets.
#include <gtk/gtk.h>

#include <string>

#include "framework/SDataObject.h"
#include "framework/SWindowRegistry.h"
#include "framework/ThreadCheck.h"
#include "framework/host/IHostDropTarget.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"

namespace {

// These numbers come back as `info` in OnDragDataReceived and decide there whether the bytes are
// read as URIs or as text.
constexpr guint kFiles = 1;
constexpr guint kText = 2;

const GtkTargetEntry kTargets[] = {
    {const_cast<gchar*>("text/uri-list"), 0, kFiles},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kText},
    {const_cast<gchar*>("UTF8_STRING"), 0, kText},
    {const_cast<gchar*>("text/plain"), 0, kText},
    {const_cast<gchar*>("STRING"), 0, kText},
    {const_cast<gchar*>("TEXT"), 0, kText},
};

// Looked up by handle at each event instead of kept, so a handle no longer in the registry, or a
// window without a drop target, gives null and the drag is refused.
IHostDropTarget* TargetOf(HWND hwnd) {
  IWindowProc* w = SWindowRegistry::Instance().Find(hwnd);
  return w != nullptr ? w->GetDropTarget() : nullptr;
}

bool IsTextTarget(const std::string& name) {
  for (const auto& t : kTargets) {
    if (t.info == kText && name == t.target) return true;
  }
  return false;
}

// The formats the drag offers, and the target to ask for at the drop
// (files first).
SDataObject Offered(GdkDragContext* context, GdkAtom* best) {
  SDataObject data;
  *best = GDK_NONE;
  GdkAtom text = GDK_NONE;
  for (GList* l = gdk_drag_context_list_targets(context); l != nullptr; l = l->next) {
    const GdkAtom atom = GDK_POINTER_TO_ATOM(l->data);
    gchar* name = gdk_atom_name(atom);
    const std::string n = name != nullptr ? name : "";
    g_free(name);
    // For files the last match wins, for text the first in the source's own order. A source
    // listing TEXT, UTF8_STRING, text/uri-list is asked for text/uri-list; without that entry it
    // is asked for TEXT.
    if (n == "text/uri-list") {
      data.Offer(CF_HDROP);
      *best = atom;
    } else if (IsTextTarget(n)) {
      data.Offer(CF_TEXT);
      data.Offer(CF_UNICODETEXT);
      if (text == GDK_NONE) text = atom;
    }
  }
  if (*best == GDK_NONE) *best = text;
  return data;
}

DWORD KeyState(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // Stays 0 when there is no window or pointer, so the target then sees no button and no key held.
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  if (window != nullptr && pointer != nullptr) gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
  DWORD flags = 0;
  if (mask & GDK_BUTTON1_MASK) flags |= MK_LBUTTON;
  if (mask & GDK_BUTTON3_MASK) flags |= MK_RBUTTON;
  if (mask & GDK_SHIFT_MASK) flags |= MK_SHIFT;
  if (mask & GDK_CONTROL_MASK) flags |= MK_CONTROL;
  return flags;
}

}  // namespace

BOOL SGtkHostWindow::RegisterDropTarget() {
  OLVO_ASSERT_UI_THREAD();
  // A second call must not connect the handlers again: each signal would then run its handler
  // twice.
  if (m_dropRegistered) return TRUE;
  // No default behaviour is requested from GTK, so the handlers below must themselves answer each
  // motion with gdk_drag_status, ask for the data, and end each drop with gtk_drag_finish.
  gtk_drag_dest_set(m_widget, static_cast<GtkDestDefaults>(0), kTargets, G_N_ELEMENTS(kTargets), GDK_ACTION_COPY);
  g_signal_connect(m_widget, "drag-motion", G_CALLBACK(&SGtkHostWindow::OnDragMotion), this);
  g_signal_connect(m_widget, "drag-leave", G_CALLBACK(&SGtkHostWindow::OnDragLeave), this);
  g_signal_connect(m_widget, "drag-drop", G_CALLBACK(&SGtkHostWindow::OnDragDrop), this);
  g_signal_connect(m_widget, "drag-data-received", G_CALLBACK(&SGtkHostWindow::OnDragDataReceived), this);
  m_dropRegistered = true;
  return TRUE;
}

// Tells the target that the drag has gone, at most once for each DragEnter. A leave still queued
// is removed first, so that it cannot fire later into a new drag.
void SGtkHostWindow::SendDragLeave() {
  if (m_leaveSource != 0) {
    g_source_remove(m_leaveSource);
    m_leaveSource = 0;
  }
  if (!m_dragInside) return;
  // Cleared before the call, so a nested call from the target's DragLeave returns early.
  m_dragInside = false;
  if (IHostDropTarget* t = TargetOf(m_params.handle)) t->DragLeave();
}

int SGtkHostWindow::OnDragMotion(GtkWidget* widget, void* ctx, int x, int y, unsigned time, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  auto* context = static_cast<GdkDragContext*>(ctx);
  // A leave still waiting means the drag went out and came back.
  if (w->m_leaveSource != 0) w->SendDragLeave();
  IHostDropTarget* target = TargetOf(w->m_params.handle);
  if (target == nullptr) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  GdkAtom best = GDK_NONE;
  SDataObject data = Offered(context, &best);
  const SPoint point(x, y);
  DWORD effect;
  // The first motion since the last leave or drop enters the target, later ones move over it.
  // `data` lives only for this call and names formats without contents, which are fetched at the
  // drop.
  if (!w->m_dragInside) {
    w->m_dragInside = true;
    effect = target->DragEnter(&data, KeyState(widget), point);
  } else {
    effect = target->DragOver(&data, KeyState(widget), point);
  }
  // The target's consent is not enough: a format we can request must be on offer too. If the
  // target answers copy but the source offers only image/png, `best` stays GDK_NONE and the drag
  // is refused. Any effect other than none is shown as a copy.
  const bool accept = effect != DROPEFFECT_NONE && best != GDK_NONE;
  gdk_drag_status(context, accept ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
  return TRUE;
}

void SGtkHostWindow::OnDragLeave(GtkWidget*, void*, unsigned, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  // GTK says "leave" just before a drop too: wait a turn, a drop cancels it.
  if (w->m_dragInside && w->m_leaveSource == 0) w->m_leaveSource = g_idle_add(&SGtkHostWindow::OnDeferredLeave, w);
}

int SGtkHostWindow::OnDeferredLeave(void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  // This source is already running and ends by its return value; with the id still set,
  // SendDragLeave would remove it a second time.
  w->m_leaveSource = 0;
  w->SendDragLeave();
  return G_SOURCE_REMOVE;
}

int SGtkHostWindow::OnDragDrop(GtkWidget* widget, void* ctx, int x, int y, unsigned time, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  auto* context = static_cast<GdkDragContext*>(ctx);
  // Cancelling the queued leave keeps m_dragInside true, which OnDragDataReceived requires before
  // it calls Drop.
  if (w->m_leaveSource != 0) {
    g_source_remove(w->m_leaveSource);
    w->m_leaveSource = 0;
  }
  GdkAtom best = GDK_NONE;
  Offered(context, &best);
  if (best == GDK_NONE || TargetOf(w->m_params.handle) == nullptr) {
    w->SendDragLeave();
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  // Kept for OnDragDataReceived, which passes this point to the target and ignores the coordinates
  // it is given itself.
  w->m_dropX = x;
  w->m_dropY = y;
  // The contents arrive through OnDragDataReceived, so the drag stays open here and is finished
  // there.
  gtk_drag_get_data(widget, context, best, time);
  return TRUE;
}

void SGtkHostWindow::OnDragDataReceived(GtkWidget*, void* ctx, int, int, void* selection, unsigned info,
                                        unsigned time, void* self) {
  auto* w = static_cast<SGtkHostWindow*>(self);
  auto* context = static_cast<GdkDragContext*>(ctx);
  auto* data = static_cast<GtkSelectionData*>(selection);
  SDataObject dropped;
  if (info == kFiles) {
    std::vector<CString> files;
    gchar** uris = gtk_selection_data_get_uris(data);
    // `uris` is null when the selection holds no readable URI list; the drop then goes on with an
    // empty file list.
    for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) {
      // Only local files; other URIs (web addresses) are not files.
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path != nullptr) files.push_back(CString::FromUtf8(path));
      g_free(path);
    }
    g_strfreev(uris);
    dropped.SetFileList(files);
  } else {
    guchar* text = gtk_selection_data_get_text(data);
    if (text != nullptr) dropped.SetText(CString::FromUtf8(reinterpret_cast<const char*>(text)));
    g_free(text);
  }
  IHostDropTarget* target = TargetOf(w->m_params.handle);
  BOOL ok = FALSE;
  // Without a DragEnter still in force the data is discarded and the drag finishes as failed. The
  // flag is cleared before Drop because a drop ends the visit: a later leave must not reach the
  // target as well.
  if (target != nullptr && w->m_dragInside) {
    w->m_dragInside = false;
    ok = target->Drop(&dropped, DROPEFFECT_COPY, SPoint(w->m_dropX, w->m_dropY));
  }
  // The first flag reports the target's result; the second stays FALSE so the source never deletes
  // its data, as only copies are offered.
  gtk_drag_finish(context, ok ? TRUE : FALSE, FALSE, time);
}
