#pragma once
// A private user for tests that touch the user's folders or settings: its
// own home ("<root>/home", made), configuration, cache and data folders
// ("<root>/config", "<root>/cache", "<root>/data", left for the code under
// test to make) and an empty locale environment (LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG unset). Everything is put back, and the folder
// removed, when the sandbox goes.
//
// UserSandbox is the object, for a test or helper that needs one for a
// scope; EnvSandbox the fixture, for suites whose every case runs in one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "olvo/settings_store.h"
#include "olvo/testing/ScopedEnv.h"
#include "olvo/testing/TempFolder.h"

namespace olvotest {

class UserSandbox {
 public:
  UserSandbox();
  UserSandbox(const UserSandbox&) = delete;
  UserSandbox& operator=(const UserSandbox&) = delete;

  const std::string& Root() const { return m_root.Path(); }
  std::string Home() const { return m_root / "home"; }
  std::string ConfigHome() const { return m_root / "config"; }
  std::string CacheHome() const { return m_root / "cache"; }
  std::string DataHome() const { return m_root / "data"; }
  // The settings store as the code under test finds it.
  olvo::SettingsStore Store() const { return olvo::SettingsStore::ForCurrentUser(); }

  // Further changes, undone with the sandbox.
  void SetEnv(const std::string& name, const std::string& value) { m_env.Set(name, value); }
  void UnsetEnv(const std::string& name) { m_env.Unset(name); }

 private:
  TempFolder m_root;
  ScopedEnv m_env;  // after m_root: the variables are restored before the folder goes
};

class EnvSandbox : public ::testing::Test {
 protected:
  void SetUp() override { m_sandbox.emplace(); }
  void TearDown() override { m_sandbox.reset(); }

  UserSandbox& Sandbox() { return *m_sandbox; }
  const std::string& Root() const { return m_sandbox->Root(); }
  std::string Home() const { return m_sandbox->Home(); }
  olvo::SettingsStore Store() const { return m_sandbox->Store(); }
  void SetEnv(const std::string& name, const std::string& value) { m_sandbox->SetEnv(name, value); }
  void UnsetEnv(const std::string& name) { m_sandbox->UnsetEnv(name); }
  static bool WriteFile(const std::string& path, std::string_view bytes);

 private:
  std::optional<UserSandbox> m_sandbox;
};

}  // namespace olvotest
