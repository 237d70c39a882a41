#pragma once
// The crash dump handler. Installed first thing by the program, it catches
// the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and
// SIGSYS) and an uncaught C++ exception, writes a dump file into the user's
// dump folder and, for a normal dump, hands the crash report record to the
// crash-report sender Faultpost in shared memory. The process then ends by
// the signal it got.
//
// Everything the handler needs is prepared at installation; in the handler
// only async-signal-safe calls are made and nothing is allocated.
#include <string>

#include "olvo/types.h"

class CMiniDumper {
 public:
  // Dump types: normal, or full memory (the program's "fulldump").
  static constexpr int kNormalDump = 0;
  static constexpr int kFullMemoryDump = 2;

  // The longest the crashing process waits for the sender to take the
  // record; it ends as soon as the sender has taken it or has ended. A
  // sender that a busy machine starts late must still find the record, and
  // a crashed process must not linger for ever on one that never reads it.
  static constexpr int kSenderWaitMs = 30000;

  // What tests point elsewhere; empty means the product's own.
  struct Options {
    std::string dumpFolder;  // default $XDG_CACHE_HOME/OlvoNuvikDumpFiles, else ~/.cache/OlvoNuvikDumpFiles
    std::string senderPath;  // default Faultpost in the running executable's folder
    std::string mapStem;     // default "BUGREPORTMAP_OlvoNuvik"
    int senderWaitMs = kSenderWaitMs;
  };

  virtual ~CMiniDumper() = default;

  // Prepares the handler and installs it, once per process (a second call
  // only changes nothing and answers FALSE). Also gives the calling thread
  // an alternate signal stack.
  static BOOL Install(int dumpType, const Options& options);
  static BOOL Install(int dumpType) { return Install(dumpType, Options{}); }

  // Gives the calling thread an alternate signal stack, so that an overflow
  // of its own stack is reported too. Thread bases call it at thread start.
  static void PrepareThread();

  // Re-reads the local-time offset (also done once a minute on a thread of
  // the handler's own): the handler cannot ask the time zone.
  static void RefreshTime();
};
