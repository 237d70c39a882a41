#pragma once
// Drives the running animations from the user-interface loop: the list of
// objects that animate, a frame clock of one frame per 30 ms, and the tick
// that steps them and repaints each changed render root once.
#include <vector>

#include "olvo/types.h"

class SAnimatable;

class SAnimationScheduler {
 public:
  static constexpr DWORD kFrameInterval = 30;
  static constexpr DWORD kNoFrameDue = 0xFFFFFFFF;

  static void Register(SAnimatable* object);
  static void Unregister(SAnimatable* object);
  static bool IsRegistered(const SAnimatable* object);
  // An object that is going away: it leaves the list and the roots of the
  // ticks in progress.
  static void Forget(SAnimatable* object);

  // More than the frame interval has passed since the last rendered frame.
  static BOOL ShouldRunFrame();
  // TRUE when this tick animated something. Steps every visible animating
  // object, then renders and presents each changed render root once (nested
  // roots merged into the outermost). Step-only advances the animations
  // without painting and leaves the frame clock alone: the changed roots
  // are marked for repainting, and the loop repaints the dirty frames.
  // A loop nested in a step's callback (a modal frame) ticks on: every
  // object but the one whose step runs that loop.
  static BOOL Tick(BOOL stepOnly);
  // Milliseconds until the next frame is due, kNoFrameDue when nothing
  // animates: how long an idle loop may sleep.
  static DWORD GetNextFrameDelay();
  // True while a shown object runs an animation that ends by itself: the
  // screen is still on its way to a state. Hidden objects are not stepped,
  // and endless animations never end, so neither counts.
  static bool HasEndingAnimation();

  // Set by the dispatcher's Run.
  static void SetLoopRunning(bool running);
  static bool IsLoopRunning();
  static void SetLastFrameTime(DWORD tick);
  static DWORD GetLastFrameTime();
};
