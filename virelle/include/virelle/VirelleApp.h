#pragma once
// The library's application object. It holds no state; no program calls it.
#include "olvo/types.h"

class VirelleApp {
 public:
  virtual ~VirelleApp() = default;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
};

VirelleApp* GetVirelleApp();
