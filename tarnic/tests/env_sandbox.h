/*
 * Redirects the process environment to a fresh temporary directory for the length of one test.
 * Changes made through SetEnv and UnsetEnv first record the old value in a list, and TearDown
 * plays that list back before deleting the directory. A variable changed by a direct setenv call
 * is not recorded and so is not restored unless it was also saved here.
 */
#pragma once
// A test fixture that gives each case its own home, XDG folders and an
// empty locale environment, and puts everything back afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "olvo/settings_store.h"

namespace tarnic_test {

class EnvSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/olvo-env-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    std::filesystem::create_directories(m_root + "/home");
    SetEnv("HOME", m_root + "/home");
    SetEnv("XDG_CONFIG_HOME", m_root + "/config");
    SetEnv("XDG_CACHE_HOME", m_root + "/cache");
    SetEnv("XDG_DATA_HOME", m_root + "/data");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) UnsetEnv(name);
  }

  void TearDown() override {
    // Restore in reverse order, so a variable changed twice gets its first value back.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
    m_saved.clear();
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

  void SetEnv(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void UnsetEnv(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

  const std::string& Root() const { return m_root; }
  std::string Home() const { return m_root + "/home"; }
  olvo::SettingsStore Store() const { return olvo::SettingsStore::ForCurrentUser(); }

  static void WriteFile(const std::string& path, const std::string& text) {
    // An output stream does not create missing folders, so they are made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  void Save(const std::string& name) {
    // The value is copied because a later setenv may invalidate this pointer. An unset variable is
    // kept apart from an empty one.
    const char* old = ::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::string m_root;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace tarnic_test
