#include "framework/SAnimationScheduler.h"

#include <algorithm>

#include "framework/SAnimatable.h"
#include "framework/SHost.h"

namespace {

// User-interface thread only, like the animations themselves.
struct SchedulerState {
  std::vector<SAnimatable*> animating;  // registration order, each once
  std::vector<SAnimatable*> roots;      // render roots collected by the tick in progress
  std::vector<SAnimatable*> stepping;   // the tick's copy of `animating`
  DWORD lastFrame = 0;
  // When a due tick last found nothing to draw (all hidden, or a tick
  // refused inside another): the idle loop sleeps a frame from then on
  // instead of finding the frame due again at once.
  DWORD lastEmptyLook = 0;
  bool emptyLook = false;
  bool running = false;
  bool inTick = false;
};

// Never destroyed: animatables with static storage unregister at exit,
// possibly after it would have gone.
SchedulerState& State() {
  static auto* state = new SchedulerState;
  return *state;
}

void Erase(std::vector<SAnimatable*>& list, const SAnimatable* object) {
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

// Adds `root` to the roots to repaint unless a collected root covers it; a
// collected root inside it gives way to it.
void MergeRoot(std::vector<SAnimatable*>& roots, SAnimatable* root) {
  for (SAnimatable* r : roots) {
    if (r == root || root->IsWithin(r)) return;
  }
  for (SAnimatable*& r : roots) {
    if (r->IsWithin(root)) {
      r = root;
      return;
    }
  }
  roots.push_back(root);
}

void NoteEmptyLook(SchedulerState& s) {
  s.lastEmptyLook = SHost::GetTickCount();
  s.emptyLook = true;
}

}  // namespace

void SAnimationScheduler::Register(SAnimatable* object) {
  auto& list = State().animating;
  if (object != nullptr && std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

void SAnimationScheduler::Unregister(SAnimatable* object) { Erase(State().animating, object); }

void SAnimationScheduler::Forget(SAnimatable* object) {
  auto& s = State();
  Erase(s.animating, object);
  Erase(s.roots, object);
  // Kept in place (nulled) so that the tick's walk over its copy goes on.
  std::replace(s.stepping.begin(), s.stepping.end(), object, static_cast<SAnimatable*>(nullptr));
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
  const DWORD now = SHost::GetTickCount();
  DWORD elapsed = now - s.lastFrame;
  if (s.emptyLook) elapsed = std::min(elapsed, now - s.lastEmptyLook);
  return elapsed > kFrameInterval ? 0 : kFrameInterval + 1 - elapsed;
}

bool SAnimationScheduler::HasEndingAnimation() {
  for (SAnimatable* object : State().animating) {
    if (object->GetVisible() && object->HasEndingAnimation()) return true;
  }
  return false;
}

void SAnimationScheduler::SetLoopRunning(bool running) { State().running = running; }
bool SAnimationScheduler::IsLoopRunning() { return State().running; }
void SAnimationScheduler::SetLastFrameTime(DWORD tick) {
  State().lastFrame = tick;
  State().emptyLook = false;
}
DWORD SAnimationScheduler::GetLastFrameTime() { return State().lastFrame; }

BOOL SAnimationScheduler::Tick(BOOL stepOnly) {
  auto& s = State();
  if (!s.running || s.animating.empty() || !ShouldRunFrame()) return FALSE;
  // A callback that runs a nested loop must not start a second tick over
  // the same lists.
  if (s.inTick) {
    NoteEmptyLook(s);
    return FALSE;
  }
  s.inTick = true;
  s.stepping = s.animating;
  s.roots.clear();
  for (size_t i = 0; i < s.stepping.size(); ++i) {
    SAnimatable* object = s.stepping[i];
    // Gone, or no longer animating, since the copy was taken.
    if (object == nullptr || !IsRegistered(object)) continue;
    if (!object->GetVisible()) continue;
    object->StepAnimations();
    if (s.stepping[i] == nullptr) continue;  // destroyed by its own step
    if (!object->LookChangedByStep()) continue;
    if (SAnimatable* root = object->GetRenderRoot()) MergeRoot(s.roots, root);
  }
  s.stepping.clear();
  BOOL result = s.roots.empty() ? FALSE : TRUE;
  if (result && !stepOnly) {
    // Rendering may destroy widgets too: Forget takes them out of s.roots,
    // so each root is looked for again before it is used.
    const std::vector<SAnimatable*> roots = s.roots;
    auto collected = [&s](SAnimatable* root) {
      return std::find(s.roots.begin(), s.roots.end(), root) != s.roots.end();
    };
    for (SAnimatable* root : roots) {
      if (!collected(root)) continue;
      // What the loop would repaint of this root is painted here: an
      // animation that ends by marking its widget (a dialog's zoom) is not
      // painted twice.
      root->TakePendingRepaint();
      SDC* dc = root->Render();
      if (dc != nullptr && collected(root)) root->Present(dc);
    }
    s.lastFrame = SHost::GetTickCount();
    s.emptyLook = false;
  } else if (result) {
    // The loop repaints only the frames marked dirty: a root stepped here
    // must be among them, or the picture of an animation that ended in
    // this step (hidden, shown, faded in) would never reach its window.
    for (SAnimatable* root : s.roots) root->MarkForRepaint();
  } else if (!stepOnly) {
    NoteEmptyLook(s);
  }
  s.roots.clear();
  s.inTick = false;
  return result;
}
