#pragma once
// The auto-repeats of a held key, for every frame of the program. A held
// key repeats what its press did, and only there: its repeats act on
// nothing that appeared after the press began (a widget, panel or button
// shown since, a window shown or given the keyboard since), and on nothing
// at all when the press began outside the program (in another program's
// window, before one of ours had the keyboard). So an Enter held on a
// button never answers the question or warning that the button shows, in
// this window or the next, nor in the program started by it.
//
// Moments are counted, not timed: each appearance takes the next number,
// and a press notes the number of the latest one.
//
// User-interface thread only.
#include <cstdint>
#include <map>

#include "framework/SWindowMessages.h"

class SHeldKeys {
 public:
  // Something became visible, or a window took the keyboard: its moment.
  static uint64_t Appeared();
  // Each key message the loop dispatches, before any window sees it: a
  // press (no KEY_WASDOWN) begins now, a release ends it.
  static void NoteDispatched(const SMSG& msg);
  // Whether the key message may act on what appeared at `appearedAt`:
  // presses, releases and other messages always; an auto-repeat (a key or
  // character message with KEY_WASDOWN) only when its key's press began in
  // this program, not before that moment.
  static bool MayReach(const SMSG& msg, uint64_t appearedAt);
  static bool MayReach(UINT message, WPARAM wParam, LPARAM lParam, uint64_t appearedAt);
  // Forgets every press (a test's fresh start).
  static void Reset();

 private:
  static uint64_t s_now;
  static std::map<UINT, uint64_t> s_pressed;  // virtual key -> its press's moment
  static UINT s_lastDown;                      // the key of the latest key-down, for its characters
};
