#pragma once
// Environment variables changed for a scope: every variable set or unset
// through the object gets its earlier value (or absence) back when the
// object goes, the latest change undone first, so a variable changed twice
// ends as it started. The time-zone state follows each change (tzset), so
// a TZ change takes effect at once.
//
// The environment is process-wide: use it on the test's own thread, never
// while another thread reads variables.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace olvotest {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` to `value`; a null `value` unsets it.
  ScopedEnv(const std::string& name, const char* value) { Set(name, value); }
  ScopedEnv(const std::string& name, const std::string& value) { Set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const char* value);
  void Set(const std::string& name, const std::string& value) { Set(name, value.c_str()); }
  void Unset(const std::string& name) { Set(name, nullptr); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace olvotest
