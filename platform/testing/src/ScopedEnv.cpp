/*
 * Changes environment variables and undoes the changes in reverse order, from a log that gains one
 * entry per Set.
 */
#include "olvo/testing/ScopedEnv.h"

#include <stdlib.h>
#include <time.h>

namespace olvotest {

namespace {

void Apply(const std::string& name, const char* value) {
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
  ::tzset();
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) Apply(it->first, it->second ? it->second->c_str() : nullptr);
}

void ScopedEnv::Set(const std::string& name, const char* value) {
  const char* old = ::getenv(name.c_str());
  // Copied before Apply, as setenv may invalidate getenv's pointer; nullopt marks an absent
  // variable, distinct from an empty one.
  m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  Apply(name, value);
}

}  // namespace olvotest
