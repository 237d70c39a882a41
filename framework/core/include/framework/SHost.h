#pragma once
// The host the framework runs on: the GTK host in the programs, the fake
// host in tests. Installed once, before the dispatcher is built, and kept
// until after it is gone; a service may be swapped while other threads run
// (the test driver's file chooser): what Get returned stays valid.
#include "framework/host/IClock.h"
#include "framework/host/IHostLoop.h"
#include "framework/host/IHostQueries.h"

class IFileChooserHost;
class IWebViewHost;
class IWindowHost;

struct SHostServices {
  IHostLoop* loop = nullptr;
  IClock* clock = nullptr;
  IHostQueries* queries = nullptr;
  IWindowHost* windows = nullptr;
  IFileChooserHost* files = nullptr;  // the desktop's file chooser; null: none
  IWebViewHost* web = nullptr;        // web pages in frames; null: none

  // The services of one object that is all four, as a whole host is.
  template <class Host>
  static SHostServices Of(Host* host) {
    return SHostServices{host, host, host, host};
  }
};

class SHost {
 public:
  static void Install(const SHostServices& services);
  static void Uninstall();
  static const SHostServices& Get();

  // The clock's tick count; a steady clock when no host is installed.
  static DWORD GetTickCount();
  // The host's answers, or FALSE / (0, 0) when no host is installed.
  static BOOL IsKeyDown(UINT vk);
  static SPoint GetCursorPos();
};
