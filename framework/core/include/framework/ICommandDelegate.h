#pragma once
// Told of every WM_COMMAND a frame receives (menus, accelerators), in the
// order the delegates were added.
#include "olvo/types.h"

class ICommandDelegate {
 public:
  virtual ~ICommandDelegate() = default;
  virtual void Command_Executed(WPARAM wParam, LPARAM lParam) = 0;
};
