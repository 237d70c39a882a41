#pragma once
// A desktop that records the addresses and programs it is asked to open
// instead of launching them (install it with tarnic::SetDesktopServices).
#include <cerrno>
#include <string>
#include <vector>

#include "tarnic/Desktop.h"

namespace controlstest {

// Records the addresses and programs instead of launching them.
class FakeDesktop : public tarnic::DesktopServices {
 public:
  bool uriSucceeds = true;
  std::vector<std::string> uris;
  std::vector<std::vector<std::string>> started;

  Association FindDefaultProgram(const std::string&, int& code) override {
    code = 0;
    return Association::None;
  }
  bool OpenWithDefaultProgram(const std::string&, int& code) override {
    code = ENOENT;
    return false;
  }
  bool OpenUri(const std::string& uri, int& code) override {
    uris.push_back(uri);
    code = uriSucceeds ? 0 : 3;
    return uriSucceeds;
  }
  bool ShowOpenWithChooser(const std::string&) override { return false; }
  bool ShowInFileManager(const std::string&) override { return false; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
    std::vector<std::string> line{program};
    line.insert(line.end(), args.begin(), args.end());
    started.push_back(line);
    return true;
  }
};

}  // namespace controlstest
