#pragma once
// Writes the crash handler's dump file (core/CrashDumpFormat.h) with
// write(2) alone.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "CrashModules.h"
#include "CrashReport.h"
#include "core/CrashDumpFormat.h"

namespace crash {

struct DumpInput {
  int fd = -1;
  int dumpType = 0;
  const crashdump::HeaderRecord* header = nullptr;
  const ucontext_t* context = nullptr;
  uint64_t stackPointer = 0;
  const Region* stack = nullptr;  // the mapping that holds the stack, when known
  const ProcMaps* maps = nullptr;
  const Trace* trace = nullptr;
};

// Writes the whole dump; false when a write failed.
bool WriteDump(const DumpInput& input);

}  // namespace crash
