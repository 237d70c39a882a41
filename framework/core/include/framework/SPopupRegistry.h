#pragma once
// The dialogs that are open, so that the program can close them all at
// once (the earbuds went away, the updater takes over). Dialog frames enter
// themselves when their window is created and leave when it is destroyed;
// native dialogs are entered by their window handle while they are shown.
//
// User-interface thread only.
#include <vector>

#include "framework/SWindowMessages.h"

// A dialog frame as the registry closes it. Implemented by the dialog
// frames of the programs.
class IPopupDialog {
 public:
  virtual ~IPopupDialog() = default;
  virtual HWND GetDialogHandle() const = 0;
  // The next WM_CLOSE ends the dialog at once, without its closing
  // transition.
  virtual void SetClosing() = 0;
  // Set when the dialog's window was destroyed.
  virtual BOOL IsClosed() const = 0;
  // Closes the dialog, playing its closing transition first when asked.
  virtual void CloseDialog(BOOL animate) = 0;
};

struct SPopupEntry {
  static constexpr int kDialogFrame = 0;
  static constexpr int kNativeWindow = 1;

  int kind = kDialogFrame;
  HWND handle = nullptr;            // kNativeWindow
  IPopupDialog* dialog = nullptr;   // kDialogFrame; not owned
};

class SPopupRegistry {
 public:
  // Made on the first call.
  static SPopupRegistry* GetInstance();
  // Frees the instance; the next GetInstance makes a new one.
  static void Destroy();

  // Appended; duplicates are kept.
  void Add(const SPopupEntry& entry);
  // Removes the first entry of that dialog (or handle); FALSE when none.
  BOOL RemoveByWindow(IPopupDialog* dialog);
  BOOL RemoveByHandle(HWND handle);
  // Closes every dialog, the newest first. Always TRUE.
  BOOL CloseAll(BOOL animate);
  const std::vector<SPopupEntry>& GetEntries() const { return m_entries; }

 private:
  SPopupRegistry() = default;
  std::vector<SPopupEntry> m_entries;
};
