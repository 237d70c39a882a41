#pragma once
// Tarnic's logger, the only log facility of the system. Lines go to the
// debug output ("[OLVONUVIK] [Class::Method-(line)] message"), never to a
// file. Which lines pass is decided by the settings "LogLevel" and
// "AvailablePrivateInfo" of the product key, read once, on the first call.
//
// Any thread may log at any time. A dropped line costs a few integer
// comparisons: nothing is formatted or allocated before admission.
#include <atomic>
#include <cstddef>

#include "olvo/format.h"
#include "olvo/funcname.h"

namespace tarnic::logdetail {

extern std::atomic<bool> g_loaded;
extern std::atomic<int> g_threshold;
extern std::atomic<int> g_permission;
extern std::atomic<int> g_switch;

void LoadSettings();

// Decides whether a line of `level` passes; rewrites the level as the line
// will carry it.
inline bool Admit(int& level) {
  if (!g_loaded.load(std::memory_order_acquire)) LoadSettings();
  const unsigned kPrivateBits = 0x90000000u;
  auto u = static_cast<unsigned>(level);
  if (g_switch.load(std::memory_order_relaxed) == 1) {
    if (u & kPrivateBits) level = static_cast<int>(u ^ kPrivateBits);
  } else if (level < 0) {
    if (g_permission.load(std::memory_order_relaxed) == 0 || u == kPrivateBits) return false;
    level = static_cast<int>(u ^ 0x80000000u);
  }
  return level >= g_threshold.load(std::memory_order_relaxed);
}

void Write(const char* function, bool functionIsSignature, unsigned long line, const wchar_t* format,
           const olvo::fmtdetail::Arg* args, size_t count);
void Write(const wchar_t* function, unsigned long line, const wchar_t* format,
           const olvo::fmtdetail::Arg* args, size_t count);

// Re-reads the settings (tests only; processes read them once).
void ReloadSettingsForTesting();

}  // namespace tarnic::logdetail

// `function` is OLVO_FUNCTION (or a wide "Class::Method" text), `line` the
// source line, `format` a wide printf format.
template <class... A>
inline void _Log(int level, olvo::FunctionName function, unsigned long line, const wchar_t* format, const A&... args) {
  if (!tarnic::logdetail::Admit(level)) return;
  if constexpr (sizeof...(A) == 0) {
    tarnic::logdetail::Write(function.signature, true, line, format, nullptr, 0);
  } else {
    const olvo::fmtdetail::Arg packed[] = {olvo::fmtdetail::MakeArg(args)...};
    tarnic::logdetail::Write(function.signature, true, line, format, packed, sizeof...(A));
  }
}

template <class... A>
inline void _Log(int level, const wchar_t* function, unsigned long line, const wchar_t* format, const A&... args) {
  if (!tarnic::logdetail::Admit(level)) return;
  if constexpr (sizeof...(A) == 0) {
    tarnic::logdetail::Write(function, line, format, nullptr, 0);
  } else {
    const olvo::fmtdetail::Arg packed[] = {olvo::fmtdetail::MakeArg(args)...};
    tarnic::logdetail::Write(function, line, format, packed, sizeof...(A));
  }
}

// Hex dump of the bytes of a port request (request != 0) or answer.
void SLogBin(int level, const void* data, unsigned long length, int request);

// Sets the private-message switch.
void _SetLog(int value);

// Shorthand: TLOG(1, L"opened %s", path);
#define TLOG(level, ...) _Log((level), OLVO_FUNCTION, __LINE__, __VA_ARGS__)
