/*
 * Keeps the process-wide UI scale in one atomic, so reading it takes no lock. DetectUIScale
 * derives it from the installed DPI source, SetUIScale snaps a given value to 1.0 or 2.0, and
 * FitUIScale lowers it when the design would not fit the area.
 */
#include "framework/SDisplayScale.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "olvo/mutex.h"

namespace {
std::atomic<double> g_uiScale{1.0};
olvo::Mutex g_sourceLock;
std::function<double()> g_dpiSource OLVO_GUARDED_BY(g_sourceLock);
}  // namespace

double ScaleForDpi(double dpiX) { return dpiX / 96.0 >= 1.5 ? 2.0 : 1.0; }

double ScaleToFit(double preferred, const SSize& design, const SSize& area) {
  if (design.width <= 0 || design.height <= 0 || area.width <= 0 || area.height <= 0) return preferred;
  // As a frame sizes its window: the design size times the scale, truncated.
  auto fits = [&](double scale) {
    return std::floor(design.width * scale) <= area.width && std::floor(design.height * scale) <= area.height;
  };
  // Largest first and never above preferred: a 1000x700 design with preferred 2.0 in 1920x1080
  // fails at 2000 wide and gets 1.0.
  for (const double scale : {2.0, 1.0, 0.875}) {
    if (scale <= preferred && fits(scale)) return scale;
  }
  return std::min(preferred, kSmallestFitScale);
}

void SetScreenDpiSource(std::function<double()> source) {
  olvo::MutexLock lock(g_sourceLock);
  g_dpiSource = std::move(source);
}

void DetectUIScale() {
  std::function<double()> source;
  {
    // Only the copy is made under the lock; the source runs outside it, so it may itself call
    // SetScreenDpiSource without deadlocking.
    olvo::MutexLock lock(g_sourceLock);
    source = g_dpiSource;
  }
  const double dpi = source ? source() : 96.0;
  g_uiScale.store(ScaleForDpi(dpi));
}

double GetUIScale() { return g_uiScale.load(); }

void SetUIScale(double scale) { g_uiScale.store(scale >= 1.5 ? 2.0 : 1.0); }

double FitUIScale(const SSize& design, const SSize& area) {
  const double fitted = ScaleToFit(g_uiScale.load(), design, area);
  g_uiScale.store(fitted);
  return fitted;
}
