#include "framework/SAnimationScheduler.h"

#include <algorithm>

#include "framework/SHost.h"

namespace {

// User-interface thread only, like the animations themselves.
struct SchedulerState {
  std::vector<SAnimatable*> animating;  // registration order, each once
  DWORD lastFrame = 0;
  bool running = false;
};

SchedulerState& State() {
  static SchedulerState state;
  return state;
}

}  // namespace

void SAnimationScheduler::Register(SAnimatable* object) {
  auto& list = State().animating;
  if (object != nullptr && std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

void SAnimationScheduler::Unregister(SAnimatable* object) {
  auto& list = State().animating;
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

bool SAnimationScheduler::IsRegistered(const SAnimatable* object) {
  const auto& list = State().animating;
  return std::find(list.begin(), list.end(), object) != list.end();
}

BOOL SAnimationScheduler::ShouldRunFrame() {
  const DWORD elapsed = SHost::GetTickCount() - State().lastFrame;
  return elapsed > kFrameInterval ? TRUE : FALSE;
}

DWORD SAnimationScheduler::GetNextFrameDelay() {
  const auto& s = State();
  if (!s.running || s.animating.empty()) return kNoFrameDue;
  const DWORD elapsed = SHost::GetTickCount() - s.lastFrame;
  return elapsed > kFrameInterval ? 0 : kFrameInterval + 1 - elapsed;
}

void SAnimationScheduler::SetLoopRunning(bool running) { State().running = running; }
bool SAnimationScheduler::IsLoopRunning() { return State().running; }
void SAnimationScheduler::SetLastFrameTime(DWORD tick) { State().lastFrame = tick; }
DWORD SAnimationScheduler::GetLastFrameTime() { return State().lastFrame; }

BOOL SAnimationScheduler::Tick(BOOL stepOnly) {
  (void)stepOnly;
  const auto& s = State();
  if (!s.running || s.animating.empty() || !ShouldRunFrame()) return FALSE;
  return FALSE;
}
