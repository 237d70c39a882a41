#pragma once
// The desktop's own file chooser, as the open-files dialog uses it: shown
// without blocking, its answer reported once on the user-interface thread.
// The programs' host shows the toolkit's native chooser; tests use a fake.
#include <functional>
#include <vector>

#include "framework/SWindowMessages.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

// One entry of the chooser's type list: what the user sees, and the glob
// patterns of the files it shows (already matched without regard to case).
struct SFileChooserFilter {
  CString name;
  std::vector<CString> patterns;
};

struct SFileChooserRequest {
  HWND owner = nullptr;            // the chooser stays over this frame's window; null: none
  CString title;
  CString initialFolder;           // an existing folder, or empty for the desktop's choice
  std::vector<SFileChooserFilter> filters;  // the first is selected
  BOOL multiple = FALSE;           // several files may be chosen
};

// A chooser on the screen.
class IFileChooser {
 public:
  virtual ~IFileChooser() = default;
  // Takes the chooser off the screen; its answer is then a cancel, reported
  // before Cancel returns or on a later turn of the loop.
  virtual void Cancel() = 0;
};

class IFileChooserHost {
 public:
  // accepted: the user confirmed; paths: the chosen local files as UTF-8,
  // in the chooser's order (empty on a cancel).
  using Done = std::function<void(BOOL accepted, std::vector<CString> paths)>;

  virtual ~IFileChooserHost() = default;
  // Shows a modal chooser for opening existing files and returns at once;
  // `done` runs exactly once, on the user-interface thread, after this
  // call has returned. Null (and `done` never runs) when no chooser could
  // be shown. The chooser is the caller's to delete; deleting it takes it
  // off the screen, and `done` never runs after that.
  virtual IFileChooser* ShowOpenFiles(const SFileChooserRequest& request, Done done) = 0;
};
