#pragma once
// The texts of a crash report: the exception code of a signal, the stack
// trace, the fault method, the hash and the file names, and the record that
// carries them to the crash-report sender. Fixed storage only: this runs
// inside the signal handler.
#include <cstddef>
#include <cstdint>

#include "CrashModules.h"
#include "CrashText.h"
#include "tarnic/BugReport.h"

namespace crash {

// Exception codes of the report, in the codes the collection service groups by.
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kStackOverflow = 0xC00000FD;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kIntegerOverflow = 0xC0000095;
constexpr uint32_t kFloatingPoint = 0xC0000090;
constexpr uint32_t kBreakpoint = 0x80000003;
constexpr uint32_t kCxxException = 0xE06D7363;
constexpr uint32_t kAbort = 0x40000015;

// The code of a signal. `stackGuard`: a SIGSEGV at the stack's guard page;
// `uncaughtCxx`: a SIGABRT after an uncaught C++ exception.
uint32_t ExceptionCodeOf(int signal, int signalCode, bool stackGuard, bool uncaughtCxx);

// The stack text keeps whole lines within both limits: 4095 bytes, and what
// fits the record's 4000 UTF-16 units with the final zero.
constexpr size_t kTraceBytes = 4096;
constexpr size_t kTraceUnits = 3999;

struct Trace {
  char text[kTraceBytes] = {};
  size_t length = 0;
  size_t units = 0;  // UTF-16 length of text
  size_t lines = 0;
  bool firstInModule = false;  // the faulting address lies in a module
  char firstLine[1100] = {};
  char faultMethod[32] = {};  // "%04X:%08X"
};

// One trace line: "%08X   \t %04X:%08X \t %s\n".
void FormatTraceLine(TextBuf& out, uint64_t address, const LogicalAddress& where);

// Walks the frame-pointer chain from (pc, fp) on the stack [stackLow,
// stackHigh). A frame pointer goes on only when aligned, strictly above the
// last one and with its two words inside the stack, so no read can fault.
void WalkStack(const ProcMaps& maps, uint64_t pc, uint64_t fp, uint64_t stackLow, uint64_t stackHigh, Trace& trace);

// The dump file's name: "v<hidden version>-YYYYMMDD-HHMMSSms-<pid>-<tid>.dmp",
// milliseconds with at least two digits.
void FormatDumpFileName(TextBuf& out, const char* hiddenVersion, const CivilTime& time, long pid, long tid);

// 32 lower-case hexadecimal digits of the MD5 of code text, first line and
// fault method, as the service expects in the report's file names.
void ReportHash(const char* codeText, const char* firstLine, const char* faultMethod, char (&hex)[33]);

// Fills the crash fields of `record`, which holds the constant ones already.
struct CrashFacts {
  uint32_t code = 0;
  CivilTime time{};
  const Trace* trace = nullptr;
  const char* softwareVersion = "";
  const char* dumpPath = "";
};
void FillReport(_BUGREPORT& record, const CrashFacts& facts);

}  // namespace crash
