#pragma once
// A system library opened the first time the program needs it, not as the
// program starts. Web requests, zip archives and media tags bring some forty
// libraries between them (TLS, Kerberos, LDAP, libcrypto...), whose loading
// and relocation would otherwise come before every program's first window.
//
// The library is opened with every symbol bound at once and stays loaded for
// the rest of the process: its threads and handlers may outlive any user.
// One that cannot be loaded gives the error the dynamic linker gives for a
// program's missing library at start, on the standard error and in Error(),
// and the feature that needed it fails as it fails on its own errors.
#include <string>

namespace olvo {

class OnDemandLibrary {
 public:
  // Opens the library the dynamic linker knows as `soname` ("libzip.so.4").
  explicit OnDemandLibrary(const char* soname);
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // Sets `fn` to the library's function `name`, or to null. A missing
  // function makes the whole library unusable (said like a missing library).
  template <typename F>
  void Bind(F*& fn, const char* name) {
    fn = reinterpret_cast<F*>(Find(name));
  }
  // The library opened and every Bind found its function.
  bool IsUsable() const { return m_handle != nullptr && m_error.empty(); }
  // Why it is not usable: "<soname>: cannot open shared object file: ...".
  const std::string& Error() const { return m_error; }

 private:
  void* Find(const char* name);
  void Fail(const char* reason);

  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace olvo
