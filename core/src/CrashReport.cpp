/*
 * Turns crash facts into a report: an exception code, a frame-by-frame trace, a dump file name and
 * a filled record. WalkStack has to run before FillReport, because the first frame it adds also
 * sets firstLine and faultMethod, from which the hash and several record fields are made. Text is
 * built in local or caller-owned buffers.
 */
#include "CrashReport.h"

#include <signal.h>

#include "tarnic/Md5.h"

namespace crash {

// The two flags split signals that are ambiguous alone: SIGSEGV may be a stack overflow, and
// SIGABRT may come from an uncaught C++ exception.
uint32_t ExceptionCodeOf(int signal, int signalCode, bool stackGuard, bool uncaughtCxx) {
  switch (signal) {
    case SIGSEGV:
      return stackGuard ? kStackOverflow : kAccessViolation;
    case SIGBUS:
      return kInPageError;
    case SIGILL:
      return kIllegalInstruction;
    case SIGFPE:
      if (signalCode == FPE_INTDIV) return kIntegerDivideByZero;
      if (signalCode == FPE_INTOVF) return kIntegerOverflow;
      return kFloatingPoint;
    case SIGTRAP:
      return kBreakpoint;
    case SIGABRT:
      return uncaughtCxx ? kCxxException : kAbort;
    default:
      // Keeps the signal number in the low bits: signal 31 gives 0xE000001F.
      return 0xE0000000u | static_cast<uint32_t>(signal);
  }
}

// An address outside any module is still printed, with section 0, offset 0 and the blank default
// module.
void FormatTraceLine(TextBuf& out, uint64_t address, const LogicalAddress& where) {
  out.Hex(address, 8).Add("   \t ").Hex(where.section, 4).Char(':').Hex(where.offset, 8);
  out.Add(" \t ").Add(where.module).Char('\n');
}

namespace {

// Appends one frame's line when it fits both limits; false ends the walk.
bool AddFrame(const ProcMaps& maps, uint64_t address, Trace& trace) {
  LogicalAddress where;
  const bool inModule = GetLogicalAddress(maps, address, where);
  char lineBuffer[4200];
  TextBuf line(lineBuffer, sizeof lineBuffer);
  FormatTraceLine(line, address, where);
  // Done before the limits are tested, so the fault's own line and method are recorded even if the
  // line does not fit the trace.
  if (trace.lines == 0) {
    trace.firstInModule = inModule;
    TextBuf first(trace.firstLine, sizeof trace.firstLine);
    first.Add(line.Str(), Utf8Cut(line.Str(), line.Length(), sizeof trace.firstLine - 1));
    TextBuf method(trace.faultMethod, sizeof trace.faultMethod);
    method.Hex(where.section, 4).Char(':').Hex(where.offset, 8);
  }
  const size_t units = Utf16Length(line.Str(), line.Length());
  // A line is added whole or not at all. The byte limit leaves room for the terminator; UTF-16
  // units are counted apart because the record stores the trace as char16_t.
  if (line.Full() || trace.length + line.Length() > kTraceBytes - 1 || trace.units + units > kTraceUnits) return false;
  for (size_t i = 0; i < line.Length(); ++i) trace.text[trace.length++] = line.Str()[i];
  trace.text[trace.length] = '\0';
  trace.units += units;
  ++trace.lines;
  return true;
}

// A frame needs two aligned words inside the stack. With high 0x1010, fp 0x1000 passes and 0x1008
// fails, having only 8 bytes left. Testing fp < high first keeps high - fp from wrapping.
bool FrameInStack(uint64_t fp, uint64_t low, uint64_t high) {
  return fp % sizeof(uint64_t) == 0 && fp >= low && fp < high && high - fp >= 2 * sizeof(uint64_t);
}

}  // namespace

// Follows the frame-pointer chain: frame[0] is the caller's fp and frame[1] the return address.
// Frames are loaded directly, so the range from stackLow to stackHigh must be readable. Code built
// without frame pointers can end the chain early.
void WalkStack(const ProcMaps& maps, uint64_t pc, uint64_t fp, uint64_t stackLow, uint64_t stackHigh, Trace& trace) {
  trace = Trace{};
  if (!AddFrame(maps, pc, trace)) return;
  while (FrameInStack(fp, stackLow, stackHigh)) {
    const auto* frame = reinterpret_cast<const uint64_t*>(fp);
    const uint64_t next = frame[0];
    if (!AddFrame(maps, frame[1], trace)) return;
    // Callers' frames lie at higher addresses, so a link that does not climb marks the end of the
    // chain or a loop. This check makes the walk finite.
    if (next <= fp) return;
    fp = next;
  }
}

void FormatDumpFileName(TextBuf& out, const char* hiddenVersion, const CivilTime& t, long pid, long tid) {
  out.Char('v').Add(hiddenVersion).Char('-');
  out.Dec(t.year, 4).Dec(t.month, 2).Dec(t.day, 2).Char('-');
  out.Dec(t.hour, 2).Dec(t.minute, 2).Dec(t.second, 2).Dec(t.millisecond, 2);
  // The two ids keep apart the names of dumps made at the same moment by different threads or
  // processes.
  out.Char('-').Dec(pid).Char('-').Dec(tid).Add(".dmp");
}

// Crashes that agree in these three texts share a hash, whatever their time or deeper frames.
// Order matters, as the texts are joined without separators. The 16 digest bytes become 32 digits
// plus a terminator, hence 33.
void ReportHash(const char* codeText, const char* firstLine, const char* faultMethod, char (&hex)[33]) {
  tarnic::Md5 md5;
  md5.Update(codeText, TextLength(codeText));
  md5.Update(firstLine, TextLength(firstLine));
  md5.Update(faultMethod, TextLength(faultMethod));
  const auto digest = md5.Final();
  TextBuf out(hex, sizeof hex);
  for (uint8_t byte : digest) out.Hex(byte, 2, false);
}

void FillReport(_BUGREPORT& record, const CrashFacts& facts) {
  const Trace& trace = *facts.trace;
  const CivilTime& t = facts.time;
  char buffer[300];
  TextBuf text(buffer, sizeof buffer);

  text.Dec(t.year, 4).Char('-').Dec(t.month, 2).Char('-').Dec(t.day, 2).Char(' ');
  text.Dec(t.hour, 2).Char(':').Dec(t.minute, 2).Char(':').Dec(t.second, 2);
  PutNarrow(record.Date, text.Str());

  char code[16];
  TextBuf codeText(code, sizeof code);
  codeText.Add("0x").Hex(facts.code, 8, false);
  PutNarrow(record.ExceptionType, code);
  PutWide(record.LastCallStack, trace.firstLine);
  PutNarrow(record.FaultMethod, trace.faultMethod);
  PutWide(record.StackTrace, sizeof record.StackTrace / sizeof(char16_t), trace.text, trace.length);

  char hash[33];
  ReportHash(code, trace.firstLine, trace.faultMethod, hash);
  char stamp[20];
  TextBuf stampText(stamp, sizeof stamp);
  stampText.Dec(t.year, 4).Dec(t.month, 2).Dec(t.day, 2).Dec(t.hour, 2).Dec(t.minute, 2).Dec(t.second, 2);
  const char* extensions[2] = {".txt", ".dmp"};
  char* fields[2] = {record.ReportFile, record.DumpFile};
  // Both names come from the same parts and differ only in extension, so a report and its dump can
  // be matched by name.
  for (int i = 0; i < 2; ++i) {
    text.Clear();
    text.Add("pcsw#").Add(code).Add("#Unknowned#OlvoNuvik#").Add(facts.softwareVersion).Char('#');
    text.Add(hash).Char('#').Add(stamp).Add(extensions[i]);
    PutNarrow(fields[i], sizeof record.ReportFile, text.Str());
  }
  PutWide(record.DumpPath, facts.dumpPath);
}

}  // namespace crash
