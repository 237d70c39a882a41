#pragma once
// The desktop's file chooser for the framework's open-files dialog: GTK's
// native chooser (the portal's when the program runs sandboxed), modal and
// transient for the owner frame's window, answering through the GLib loop
// the framework's nested loop runs on.
//
// User-interface thread only, as the host.
#include "framework/host/IFileChooserHost.h"

class SGtkHost;

class SGtkFileChooserHost : public IFileChooserHost {
 public:
  explicit SGtkFileChooserHost(SGtkHost* host) : m_host(host) {}
  IFileChooser* ShowOpenFiles(const SFileChooserRequest& request, Done done) override;

 private:
  SGtkHost* m_host;
};
