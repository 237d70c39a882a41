// The web engine's module: WebKitGTK views for the GTK host, loaded on the
// first web view (see framework/gtk/WebViewSlot.h).
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "framework/ThreadCheck.h"
#include "framework/gtk/WebViewSlot.h"

namespace {

// Wraps one WebKitGTK view as an IWebView placed inside a host slot. The constructor makes the
// widget, connects its signals with `this` as their data and attaches it to the slot; from then on
// the static handlers turn load results, new-window requests and Alt+F4 into listener calls. A
// load's outcome travels through m_failed, which the failure handler sets and the finish handler
// reports. Slot and listener are borrowed and must outlive the view, since handlers and destructor
// call them unchecked.
class GtkWebView : public IWebView {
 public:
  GtkWebView(IWebViewSlot* window, const SRect& rect, IWebViewListener* listener)
      : m_window(window), m_listener(listener), m_rect(rect) {
    m_view = webkit_web_view_new();
    // A new widget starts with a floating reference. Sinking it gives this object a reference of
    // its own, so m_view stays valid through DetachChild until the destructor's unref.
    g_object_ref_sink(m_view);
    WebKitWebView* view = WEBKIT_WEB_VIEW(m_view);
    const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
    webkit_web_view_set_background_color(view, &white);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(&GtkWebView::OnLoadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(&GtkWebView::OnLoadFailed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&GtkWebView::OnDecidePolicy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(&GtkWebView::OnCreate), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(&GtkWebView::OnContextMenu), this);
    g_signal_connect(m_view, "key-press-event", G_CALLBACK(&GtkWebView::OnKey), this);
    g_signal_connect(m_view, "key-release-event", G_CALLBACK(&GtkWebView::OnKey), this);
    m_window->AttachChild(m_view, Pixels(rect.left), Pixels(rect.top), Pixels(rect.Width()), Pixels(rect.Height()));
  }
  ~GtkWebView() override {
    OLVO_ASSERT_UI_THREAD();
    // Disconnected first, because stopping a load can emit load signals, which would otherwise
    // call the listener from a half-destroyed object.
    g_signal_handlers_disconnect_by_data(m_view, this);
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view));
    m_window->DetachChild(m_view);
    g_object_unref(m_view);
  }
  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  void Navigate(const CString& uri) override {
    m_failed = FALSE;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.ToUtf8().c_str());
  }
  void Show(BOOL show) override {
    if (show) {
      gtk_widget_show(m_view);
    } else {
      gtk_widget_hide(m_view);
    }
  }
  // Reads the widget's own visible flag; a hidden parent does not change the answer.
  BOOL IsShown() const override { return gtk_widget_get_visible(m_view) ? TRUE : FALSE; }
  void SetRightToLeft(BOOL rtl) override {
    gtk_widget_set_direction(m_view, rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  }
  SRect GetRect() const override { return m_rect; }

 private:
  // Rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11. Position and size are
  // rounded separately, while m_rect keeps the unrounded values for GetRect.
  static int Pixels(double v) { return static_cast<int>(std::lround(v)); }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* v = static_cast<GtkWebView*>(self);
    if (event == WEBKIT_LOAD_STARTED) v->m_failed = FALSE;
    if (event == WEBKIT_LOAD_FINISHED) v->m_listener->WebView_LoadFinished(v->m_failed);
  }
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    // The engine's error page follows; the load still ends with FINISHED.
    static_cast<GtkWebView*>(self)->m_failed = TRUE;
    // FALSE leaves the failure to the engine's default handling.
    return FALSE;
  }
  // Claims only new-window requests; for the others FALSE lets WebKit decide.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // Ignoring the decision keeps WebKit from opening the window itself, also when the address is
    // missing and the listener hears nothing.
    webkit_policy_decision_ignore(decision);
    if (uri != nullptr && *uri != '\0') static_cast<GtkWebView*>(self)->m_listener->WebView_NewWindow(CString::FromUtf8(uri));
    return TRUE;
  }
  // A new window asked for without a policy decision first: its address
  // goes to the system browser, and no view is made.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri != nullptr && *uri != '\0') static_cast<GtkWebView*>(self)->m_listener->WebView_NewWindow(CString::FromUtf8(uri));
    return nullptr;
  }
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // no menu
  }
  // Connected to both press and release, so a swallowed key's release is held back too. F4 counts
  // only as a press with Alt held; its release and a plain F4 go on to the page.
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
      case GDK_KEY_Escape:
        return TRUE;  // never reach the page
      case GDK_KEY_F4:
        if (e->type == GDK_KEY_PRESS && (e->state & GDK_MOD1_MASK) != 0) {
          static_cast<GtkWebView*>(self)->m_listener->WebView_CloseRequested();
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  }

  IWebViewSlot* m_window;
  IWebViewListener* m_listener;
  SRect m_rect;
  GtkWidget* m_view = nullptr;
  BOOL m_failed = FALSE;
};

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that plain name. The
// rectangle is copied, and the caller owns the returned view.
extern "C" IWebView* OlvoCreateGtkWebView(IWebViewSlot* slot, const SRect* rect, IWebViewListener* listener) {
  OLVO_ASSERT_UI_THREAD();
  if (slot == nullptr || rect == nullptr || listener == nullptr) return nullptr;
  return new GtkWebView(slot, *rect, listener);
}
