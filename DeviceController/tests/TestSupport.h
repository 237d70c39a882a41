#pragma once
// Helpers shared by the device-link tests.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "olvo/settings_store.h"
#include "tarnic/Log.h"

namespace dctest {

// A private settings folder with every log line admitted, for tests that
// check what was logged. Restores the quiet default when it goes.
class ScopedVerboseLog {
 public:
  ScopedVerboseLog() {
    char tmpl[] = "/tmp/olvo-dctest-XXXXXX";
    m_dir = mkdtemp(tmpl);
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old) m_old = old;
    m_hadOld = old != nullptr;
    setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    olvo::SettingsStore::ForCurrentUser().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel",
                                                   olvo::RegValue::Number(0));
    tarnic::logdetail::ReloadSettingsForTesting();
  }
  ~ScopedVerboseLog() {
    olvo::SettingsStore::ForCurrentUser().DeleteKey(L"Software\\Pellarin\\Olvo Nuvik");
    tarnic::logdetail::ReloadSettingsForTesting();
    if (m_hadOld) setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

 private:
  std::string m_dir, m_old;
  bool m_hadOld = false;
};

// Polls `condition` until it holds or `timeoutMs` passed.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace dctest
