#pragma once
// A private temporary folder, removed with everything in it when it goes.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dctest {

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/olvo-dcfiles-XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace dctest
