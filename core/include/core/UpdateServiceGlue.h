#pragma once
// The attachment point for the firmware-update service agent: a process-wide
// manager record, a trace function with its own switch, and the menu thread
// that the program-update check starts. The one request the program makes
// has no action, so the thread's visible effect is its two notices to the
// main window (start: 0, 0; end: 1, 0).
//
// Threads started here are owned: JoinUpdateServiceThreads waits for them
// (the application calls it at exit, before its main window goes).
#include <cstdint>

#include "olvo/cstring.h"

struct FUSInformation {
  CString model;
  CString version;
  CString serial;
  unsigned char flag = 0;
  int state = 255;
};

// Created on first use and never destroyed.
struct FUSManager {
  unsigned char (*agentEntry)() = nullptr;  // nothing in this program sets it
  CString text;
  FUSInformation info;
};

// A request handed to a menu thread, which owns it.
struct FUSRequest {
  FUSManager* manager = nullptr;
  uint16_t command = 0;
  int kind = 0;
  CString text;
};

inline constexpr uint16_t kFUSCommandMenu = 41003;
inline constexpr int kFUSRequestKind = 2;
// The notice the menu thread sends the main window.
inline constexpr int kFUSNoticeMessage = 3124;

// The process's manager record; null when it could not be made.
FUSManager* getFUSInstance();

// The menu thread's body: sends the start notice, acts on the command (no
// command of this program has an action), sends the end notice, and frees
// the request on every path. Menu threads run one after another.
unsigned ThreadFunc_FUSMenu(FUSRequest* request);

// The program-update check's worker: starts a menu thread with the
// program's request. Returns at once; both threads are owned.
void StartUpdateServiceCheck();
// Waits for every thread started by StartUpdateServiceCheck so far.
void JoinUpdateServiceThreads();

// Writes "NativeFUS(Dapra3) : <text>\n" to the debug output when the trace
// switch is on. While the switch is unknown, each call reads it from the
// settings store first.
void FUSTraceText(const CString& text);
template <typename... A>
void FUSTrace(const wchar_t* format, const A&... args) {
  CString text;
  text.Format(format, args...);
  FUSTraceText(text);
}
// The trace switch: 0 not yet known, 1 off, 2 on.
int GetFUSTraceSwitch();
// Forgets the switch, so that the next trace reads it again (tests).
void ResetFUSTraceSwitch();
