/*
 * Records the built program version in the current user's settings, and writes only when the
 * stored value differs.
 */
#include "app/InstalledVersion.h"

#include "olvo/settings_store.h"

namespace olvoapp {

namespace {
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";
constexpr const wchar_t* kVersionName = L"Version";
}  // namespace

std::wstring BuiltVersion() { return OLVO_PROGRAM_VERSION; }

bool RecordInstalledVersion() {
  olvo::SettingsStore store = olvo::SettingsStore::ForCurrentUser();
  const std::wstring built = BuiltVersion();
  const auto stored = store.GetValue(olvo::RegHive::CurrentUser, kProductKey, kVersionName);
  // A value of another type counts as different and is replaced by text; an equal one succeeds
  // without a write.
  if (stored && stored->type == olvo::RegType::String && stored->text == built) return true;
  return store.SetValue(kProductKey, kVersionName, olvo::RegValue::Text(built));
}

}  // namespace olvoapp
