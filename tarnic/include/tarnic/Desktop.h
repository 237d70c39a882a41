#pragma once
// How Tarnic reaches the desktop: the program registered for a file,
// opening a file or address with it, the file manager, and starting other
// programs. The default goes through GIO and posix_spawn; tests replace it
// to watch what would be launched, and the windowing layer installs the
// "open with" chooser, which Tarnic cannot show itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnic {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  enum class Association { Found, None, Failed };
  // Whether a program is registered to open the file. On Failed, `code`
  // receives an errno-style code.
  virtual Association FindDefaultProgram(const std::string& path, int& code) = 0;
  // Hands the file to its registered program.
  virtual bool OpenWithDefaultProgram(const std::string& path, int& code) = 0;
  // Opens an address (https:, mailto:, file: ...) with the program
  // registered for its scheme. On failure `code` receives the reason.
  virtual bool OpenUri(const std::string& uri, int& code) = 0;
  // Lets the user choose a program for the file (the installed chooser).
  virtual bool ShowOpenWithChooser(const std::string& path) = 0;
  // Shows the item selected in the file manager, else opens its folder.
  virtual bool ShowInFileManager(const std::string& path) = 0;
  // Starts a program with its arguments in a session of its own; it
  // outlives this process.
  virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The services in use (the default unless replaced).
std::shared_ptr<DesktopServices> GetDesktopServices();
// Replaces the services; null restores the default.
void SetDesktopServices(std::shared_ptr<DesktopServices> services);

// The "open with" chooser of the windowing layer; returns whether it was
// shown. Until one is installed the default services have no chooser.
using OpenWithChooser = std::function<bool(const std::string& path)>;
void SetOpenWithChooser(OpenWithChooser chooser);

}  // namespace tarnic
