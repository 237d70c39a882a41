#include "framework/SDisplayScale.h"

#include <atomic>

#include "olvo/mutex.h"

namespace {
std::atomic<double> g_uiScale{1.0};
olvo::Mutex g_sourceLock;
std::function<double()> g_dpiSource OLVO_GUARDED_BY(g_sourceLock);
}  // namespace

double ScaleForDpi(double dpiX) { return dpiX / 96.0 >= 1.5 ? 2.0 : 1.0; }

void SetScreenDpiSource(std::function<double()> source) {
  olvo::MutexLock lock(g_sourceLock);
  g_dpiSource = std::move(source);
}

void DetectUIScale() {
  std::function<double()> source;
  {
    olvo::MutexLock lock(g_sourceLock);
    source = g_dpiSource;
  }
  const double dpi = source ? source() : 96.0;
  g_uiScale.store(ScaleForDpi(dpi));
}

double GetUIScale() { return g_uiScale.load(); }

void SetUIScale(double scale) { g_uiScale.store(scale >= 1.5 ? 2.0 : 1.0); }
