/*
 * Points the home, XDG and locale variables at a fresh temporary folder. Each change goes through
 * m_env, which logs the old value and puts it back on destruction.
 */
#include "olvo/testing/UserSandbox.h"

#include <filesystem>

#include "olvo/testing/Files.h"

namespace olvotest {

UserSandbox::UserSandbox() : m_root("olvo-user") {
  std::filesystem::create_directories(Home());
  m_env.Set("HOME", Home());
  m_env.Set("XDG_CONFIG_HOME", ConfigHome());
  m_env.Set("XDG_CACHE_HOME", CacheHome());
  m_env.Set("XDG_DATA_HOME", DataHome());
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) m_env.Unset(name);
}

bool EnvSandbox::WriteFile(const std::string& path, std::string_view bytes) { return olvotest::WriteFile(path, bytes); }

}  // namespace olvotest
