/*
 * Formats log lines and sends them to olvo::DebugOutput, and dumps binary blocks as hex rows. The
 * threshold and the permission for negative levels come from the user's settings store and are
 * kept in atomics, so that after the first load they are read without a lock. SLogBin applies both
 * itself; Write takes no level and filters nothing, so any such choice has to be made before it is
 * called.
 */
#include "tarnic/Log.h"

#include <string>

#include "olvo/debug_output.h"
#include "olvo/mutex.h"
#include "olvo/settings_store.h"
#include "olvo/utf.h"

namespace tarnic::logdetail {

std::atomic<bool> g_loaded{false};
// Lower levels are dropped; this default lets only 0x7FFFFFFE and 0x7FFFFFFF through.
std::atomic<int> g_threshold{0x7FFFFFFE};
std::atomic<int> g_permission{0};
std::atomic<int> g_switch{0};

namespace {

constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";
constexpr size_t kMaxMessage = 4095;
olvo::Mutex g_loadLock;

// The raw 4 bytes of a value, whatever its type, as the original read did.
int ReadDword(const olvo::SettingsStore& store, const wchar_t* name, int fallback) {
  auto v = store.GetValue(olvo::RegHive::CurrentUser, kProductKey, name);
  if (!v) return fallback;
  switch (v->type) {
    case olvo::RegType::Dword:
      return static_cast<int>(v->dword);
    case olvo::RegType::Binary: {
      if (v->bytes.size() < 4) return fallback;
      uint32_t d = 0;
      // Little-endian on any machine: bytes 01 02 00 00 give 0x0201, or 513. Bytes after the
      // fourth are ignored.
      for (int i = 3; i >= 0; --i) d = (d << 8) | v->bytes[static_cast<size_t>(i)];
      return static_cast<int>(d);
    }
    case olvo::RegType::String: {
      // The first two UTF-16 code units, little-endian, as 4 bytes.
      std::u16string u = olvo::WideToUtf16(v->text);
      // The text is not parsed as a number: "12" gives 0x00320031. A missing unit counts as 0.
      uint32_t lo = u.size() > 0 ? u[0] : 0;
      uint32_t hi = u.size() > 1 ? u[1] : 0;
      return static_cast<int>(lo | (hi << 16));
    }
  }
  return fallback;
}

void Load(bool force) OLVO_EXCLUDES(g_loadLock) {
  olvo::MutexLock guard(g_loadLock);
  // Checked again under the lock: of several threads that found nothing loaded, only the first
  // reads the store.
  if (g_loaded.load(std::memory_order_relaxed) && !force) return;
  olvo::SettingsStore store = olvo::SettingsStore::ForCurrentUser();
  g_threshold.store(ReadDword(store, L"LogLevel", 0x7FFFFFFE), std::memory_order_relaxed);
  g_permission.store(ReadDword(store, L"AvailablePrivateInfo", 0), std::memory_order_relaxed);
  // Stored last and with release order, so a thread that reads true with acquire also sees the two
  // values above, though they are stored relaxed.
  g_loaded.store(true, std::memory_order_release);
}

std::string OwnSourcePath() {
  std::string path = __FILE__;
#ifdef OLVO_SOURCE_DIR
  std::string root = OLVO_SOURCE_DIR;
  if (path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
#endif
  return path;
}

void WriteLine(const std::wstring& function, unsigned long line, const wchar_t* format,
               const olvo::fmtdetail::Arg* args, size_t count) {
  std::wstring message;
  if (!olvo::fmtdetail::FormatWideArgs(message, format ? format : L"", args, count)) {
    std::wstring err;
    // The failed format goes in as an argument, so its own percent signs are not interpreted
    // again.
    olvo::FormatW(err, L"[OLVONUVIK] %S %s %s Error\r\n", OwnSourcePath(), L"_Log", format ? format : L"");
    olvo::DebugOutput(err);
    return;
  }
  // An over-long message is dropped whole rather than cut.
  if (message.empty() || message.size() > kMaxMessage) return;
  std::wstring out;
  out.reserve(message.size() + function.size() + 32);
  out += L"[OLVONUVIK] [";
  out += function;
  out += L"-(";
  out += std::to_wstring(line);
  out += L")] ";
  out += message;
  // A message that brings its own newline does not get a second one.
  if (out.back() != L'\n') out += L"\r\n";
  olvo::DebugOutput(out);
}

}  // namespace

void LoadSettings() { Load(false); }
void ReloadSettingsForTesting() { Load(true); }

void Write(const char* function, bool functionIsSignature, unsigned long line, const wchar_t* format,
           const olvo::fmtdetail::Arg* args, size_t count) {
  std::string name = functionIsSignature ? olvo::ShortFunctionName(function) : std::string(function ? function : "");
  WriteLine(olvo::Utf8ToWide(name), line, format, args, count);
}

void Write(const wchar_t* function, unsigned long line, const wchar_t* format, const olvo::fmtdetail::Arg* args,
           size_t count) {
  WriteLine(function ? function : L"", line, format, args, count);
}

}  // namespace tarnic::logdetail

void _SetLog(int value) { tarnic::logdetail::g_switch.store(value, std::memory_order_relaxed); }

void SLogBin(int level, const void* data, unsigned long length, int request) {
  using namespace tarnic::logdetail;
  if (!g_loaded.load(std::memory_order_acquire)) LoadSettings();
  if (level < 0) {
    if (g_permission.load(std::memory_order_relaxed) == 0) return;
    // Flips the sign bit to get the plain level: 0x80000005 becomes 5, while -1 becomes 0x7FFFFFFF
    // and passes every threshold.
    level = static_cast<int>(static_cast<unsigned>(level) ^ 0x80000000u);
  }
  if (level < g_threshold.load(std::memory_order_relaxed)) return;

  auto emit = [](const std::string& text) {
    // Each line is formatted into 1024 bytes at most, as a fixed buffer would.
    std::string line = "[OLVONUVIK]" + text.substr(0, 1023) + "\n";
    olvo::DebugOutput(line);
  };
  std::string header;
  olvo::FormatA(header, "%s %d Bytes", request ? "Request:" : "Answer:", length);
  emit(header);
  // A null block still gets its header line, but no rows.
  if (!data) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  static const char* kHex = "0123456789abcdef";
  for (unsigned long at = 0; at < length; at += 16) {
    unsigned long n = length - at < 16 ? length - at : 16;
    std::string hex;
    std::string chars;
    for (unsigned long i = 0; i < n; ++i) {
      unsigned char b = bytes[at + i];
      hex += ' ';
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
      // Only these three are replaced, as they could cut or split the line; other control bytes go
      // out unchanged.
      chars += (b == 0 || b == 13 || b == 10) ? '.' : static_cast<char>(b);
    }
    // Each byte takes three characters, so a last row of 4 bytes gets 36 spaces and its text
    // column still lines up.
    hex.append((16 - n) * 3, ' ');
    emit(std::string(request ? "-->" : "<--") + " " + hex + "   \t" + chars);
  }
}
