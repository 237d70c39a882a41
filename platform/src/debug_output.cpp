#include "olvo/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "olvo/mutex.h"
#include "olvo/utf.h"

namespace olvo {

struct DebugOutputCapture::State {
  mutable Mutex lock;
  std::vector<std::string> lines OLVO_GUARDED_BY(lock);
};

namespace {
// The active capture. Guarded by g_captureLock for install/remove and for
// appending, so a capture is never destroyed while a line is being added.
Mutex g_captureLock;
DebugOutputCapture* g_capture OLVO_GUARDED_BY(g_captureLock) = nullptr;
std::atomic<bool> g_capturing{false};
}  // namespace

void DebugOutput(std::string_view line) {
  if (g_capturing.load(std::memory_order_acquire)) {
    MutexLock guard(g_captureLock);
    if (g_capture) {
      g_capture->Append(line);
      return;
    }
  }
  // A line longer than the pipe's atomic size, or a partial write, would let
  // another thread's line into the middle of this one: one writer at a time.
  static Mutex writeLock;
  MutexLock guard(writeLock);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void DebugOutput(std::wstring_view line) { DebugOutput(WideToUtf8(line)); }

DebugOutputCapture::DebugOutputCapture() : m_state(new State) {
  MutexLock guard(g_captureLock);
  g_capture = this;
  g_capturing.store(true, std::memory_order_release);
}

DebugOutputCapture::~DebugOutputCapture() {
  {
    MutexLock guard(g_captureLock);
    if (g_capture == this) {
      g_capture = nullptr;
      g_capturing.store(false, std::memory_order_release);
    }
  }
  delete m_state;
}

void DebugOutputCapture::Append(std::string_view line) {
  MutexLock guard(m_state->lock);
  m_state->lines.emplace_back(line);
}

std::vector<std::string> DebugOutputCapture::Lines() const {
  MutexLock guard(m_state->lock);
  return m_state->lines;
}

std::string DebugOutputCapture::Text() const {
  MutexLock guard(m_state->lock);
  std::string all;
  for (const auto& l : m_state->lines) all += l;
  return all;
}

void DebugOutputCapture::Clear() {
  MutexLock guard(m_state->lock);
  m_state->lines.clear();
}

}  // namespace olvo
