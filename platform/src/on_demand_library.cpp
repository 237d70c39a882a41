#include "olvo/on_demand_library.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>

namespace olvo {

OnDemandLibrary::OnDemandLibrary(const char* soname) {
  // Bound at once: a function missing from an unexpected version shows
  // here, not as a crash at its first call.
  m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) Fail(::dlerror());
}

void* OnDemandLibrary::Find(const char* name) {
  if (m_handle == nullptr) return nullptr;
  ::dlerror();
  void* symbol = ::dlsym(m_handle, name);
  if (symbol == nullptr && m_error.empty()) {
    const char* reason = ::dlerror();
    Fail(reason != nullptr ? reason : (std::string("undefined symbol: ") + name).c_str());
  }
  return symbol;
}

void OnDemandLibrary::Fail(const char* reason) {
  m_error = reason != nullptr ? reason : "cannot be loaded";
  // As the dynamic linker says it for a library missing at start.
  std::fprintf(stderr, "%s: error while loading shared libraries: %s\n", program_invocation_short_name,
               m_error.c_str());
}

}  // namespace olvo
