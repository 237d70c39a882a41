#pragma once
// Milliseconds from an arbitrary start, 32 bits, wrapping: the tick count the
// animation and timer code compares with wrap-safe unsigned arithmetic.
#include "olvo/types.h"

class IClock {
 public:
  virtual ~IClock() = default;
  virtual DWORD GetTickCount() = 0;
};
