#include "tarnic/testing/LogSandbox.h"

#include "tarnic/Log.h"

namespace tarnic_test {

namespace {
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";
}

LogSandbox::LogSandbox(uint32_t threshold) {
  Store().SetValue(kProductKey, L"LogLevel", olvo::RegValue::Number(threshold));
  tarnic::logdetail::ReloadSettingsForTesting();
}

LogSandbox::~LogSandbox() {
  // Still inside the sandbox: the logger goes back to the defaults of an
  // empty store, not to whatever the real user has set.
  Store().DeleteValue(kProductKey, L"LogLevel");
  tarnic::logdetail::ReloadSettingsForTesting();
}

}  // namespace tarnic_test
