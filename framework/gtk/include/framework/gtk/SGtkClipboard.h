#pragma once
// The desktop clipboard for file lists, installed by a program on the GTK
// host with SetClipboardBackend.
//
// A plain file list is offered to every desktop program as text/uri-list
// (and as the file managers' copied-files list), and to our own programs as
// the exact block; a list carrying a marker entry goes only to our own
// programs, as such a list always has. A file list another program copied
// (text/uri-list) reads back as a plain list of its local files.
//
// GTK is only touched on the thread that made the object (the host's
// user-interface thread); calls from other threads are carried over to it
// and fail after a few seconds when it does not answer.
#include <thread>

#include "tarnic/ClipboardManager.h"

class SGtkClipboard : public IClipboardBackend {
 public:
  SGtkClipboard();
  bool IsDataAvailable(UINT format) const override;
  bool GetData(UINT format, std::vector<BYTE>& block) const override;
  bool SetData(UINT format, const ClipboardBlock& block) override;

 private:
  std::thread::id m_uiThread;
};
