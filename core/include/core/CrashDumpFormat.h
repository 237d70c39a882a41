#pragma once
// The crash handler's dump file. Nothing but our own tools reads it, so it is
// a format of our own: the magic "OLVODMP1", then tagged sections, each a
// SectionHead followed by `length` bytes, ending with the End section. All
// numbers are little-endian, as the machine writes them.
#include <cstdint>

namespace crashdump {

constexpr char kMagic[8] = {'O', 'L', 'V', 'O', 'D', 'M', 'P', '1'};
constexpr uint32_t kFormatVersion = 1;

enum Section : uint32_t {
  kHeader = 1,    // HeaderRecord
  kContext = 2,   // the crashing thread's ucontext_t, then its FP state when there is one
  kStack = 3,     // uint64_t start address, then the bytes of the crashing thread's stack
  kMaps = 4,      // /proc/self/maps as read at the crash
  kBuildIds = 5,  // BuildIdHead records, each followed by its id bytes and its path
  kThreads = 6,   // one line per thread: "<tid>\t<comm>\t<stat>\n"
  kTrace = 7,     // the stack-trace text of the crash report
  kCmdLine = 8,   // /proc/self/cmdline
  kStatus = 9,    // /proc/self/status
  kMemory = 10,   // full dumps: uint64_t start address, then the bytes of one mapping
  kEnd = 0xFFFF,
};

struct SectionHead {
  uint32_t tag;
  uint32_t reserved;
  uint64_t length;  // of the payload that follows
};

struct HeaderRecord {
  uint32_t formatVersion;
  uint32_t dumpType;     // 0 normal, 2 full memory
  uint32_t machine;      // ELF e_machine of the process
  uint32_t pointerSize;
  int32_t pid;
  int32_t tid;
  char threadName[16];
  int32_t signal;
  int32_t signalCode;    // si_code
  uint64_t faultAddress;  // si_addr
  uint32_t exceptionCode;  // the code of the crash report
  int32_t utcOffsetSeconds;
  int64_t utcMilliseconds;  // since 1970
  char softwareVersion[40];
  char hiddenVersion[64];
};
static_assert(sizeof(HeaderRecord) == 176, "the header's layout is part of the format");

struct BuildIdHead {
  uint64_t base;  // load address of the module
  uint32_t idLength;
  uint32_t pathLength;
};

}  // namespace crashdump
