#include "framework/gtk/SGtkWebView.h"

#include <dlfcn.h>

#include <string>

#include "framework/ThreadCheck.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "framework/gtk/WebViewSlot.h"
#include "tarnic/Log.h"

// Sanitizer builds link the engine's module (see CMakeLists.txt).
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
#define OLVO_GTK_WEB_VIEW_LINKED 1
#endif

namespace {

#ifndef OLVO_GTK_WEB_VIEW_LINKED
// The engine's entry, from the module beside this library; null (said once
// in the log) when it cannot be loaded. Loaded once and kept: the engine's
// threads outlive any view.
OlvoCreateGtkWebViewFn LoadEngine() {
  Dl_info self{};
  std::string module = OLVO_GTK_WEB_VIEW_MODULE;
  if (::dladdr(reinterpret_cast<void*>(&LoadEngine), &self) != 0 && self.dli_fname != nullptr) {
    const std::string library = self.dli_fname;
    const size_t slash = library.rfind('/');
    if (slash != std::string::npos) module = library.substr(0, slash + 1) + module;
  }
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = handle != nullptr ? ::dlsym(handle, OLVO_GTK_WEB_VIEW_ENTRY) : nullptr;
  if (entry == nullptr) {
    const char* why = ::dlerror();
    TLOG(3, L"no web views: cannot load %S: %S", module, why != nullptr ? why : "no entry");
    return nullptr;
  }
  return reinterpret_cast<OlvoCreateGtkWebViewFn>(entry);
}
#endif

}  // namespace

IWebView* SGtkWebViewHost::CreateWebView(HWND frame, const SRect& rect, IWebViewListener* listener) {
  OLVO_ASSERT_UI_THREAD();
  SGtkHostWindow* window = m_host != nullptr ? m_host->WindowOf(frame) : nullptr;
  if (window == nullptr || listener == nullptr || window->HasChild()) return nullptr;
#ifdef OLVO_GTK_WEB_VIEW_LINKED
  return OlvoCreateGtkWebView(window, &rect, listener);
#else
  static const OlvoCreateGtkWebViewFn create = LoadEngine();
  return create != nullptr ? create(window, &rect, listener) : nullptr;
#endif
}
