#include "framework/SAnimationScheduler.h"

#include <algorithm>

#include "framework/SAnimatable.h"
#include "framework/SHost.h"

namespace {

// One tick's walk over the animating objects. Ticks nest: a step's callback
// may run a nested loop (a modal frame opened at an animation's end, or by
// a record answered while the step waits), and that loop's own ticks must
// go on, or what opens in it (the frame's zoom) would never end.
struct TickWalk {
  std::vector<SAnimatable*> stepping;  // the tick's copy of `animating`
  std::vector<SAnimatable*> roots;     // render roots collected by this tick
  std::vector<SAnimatable*> changed;   // objects whose look this tick changed
  SAnimatable* current = nullptr;      // the object whose step is under way
};

// User-interface thread only, like the animations themselves.
struct SchedulerState {
  std::vector<SAnimatable*> animating;  // registration order, each once
  std::vector<TickWalk*> walks;         // the ticks in progress, outermost first
  DWORD lastFrame = 0;
  // When a due tick last found nothing to draw (all hidden, or all inside
  // a step under way): the idle loop sleeps a frame from then on instead
  // of finding the frame due again at once.
  DWORD lastEmptyLook = 0;
  bool emptyLook = false;
  bool running = false;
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
  for (TickWalk* walk : s.walks) {
    Erase(walk->roots, object);
    Erase(walk->changed, object);
    // Kept in place (nulled) so that the tick's walk over its copy goes on.
    std::replace(walk->stepping.begin(), walk->stepping.end(), object, static_cast<SAnimatable*>(nullptr));
    if (walk->current == object) walk->current = nullptr;
  }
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
  TickWalk walk;
  walk.stepping = s.animating;
  s.walks.push_back(&walk);
  struct Leave {
    SchedulerState& s;
    ~Leave() { s.walks.pop_back(); }
  } leave{s};
  // An object whose step is under way in an outer tick (its callback runs
  // this nested loop) is left alone until that step returns: its records
  // are in the middle of being handled.
  const auto midStep = [&s](const SAnimatable* object) {
    return std::any_of(s.walks.begin(), s.walks.end(), [object](const TickWalk* w) { return w->current == object; });
  };
  for (size_t i = 0; i < walk.stepping.size(); ++i) {
    SAnimatable* object = walk.stepping[i];
    // Gone, or no longer animating, since the copy was taken.
    if (object == nullptr || !IsRegistered(object)) continue;
    if (!object->GetVisible() || midStep(object)) continue;
    walk.current = object;
    object->StepAnimations();
    walk.current = nullptr;
    if (walk.stepping[i] == nullptr) continue;  // destroyed by its own step
    if (!object->LookChangedByStep()) continue;
    if (SAnimatable* root = object->GetRenderRoot()) {
      MergeRoot(walk.roots, root);
      walk.changed.push_back(object);
    }
  }
  walk.stepping.clear();
  BOOL result = walk.roots.empty() ? FALSE : TRUE;
  if (result && !stepOnly) {
    // Rendering may destroy widgets too: Forget takes them out of the
    // roots, so each root is looked for again before it is used.
    const std::vector<SAnimatable*> roots = walk.roots;
    auto collected = [&walk](SAnimatable* root) {
      return std::find(walk.roots.begin(), walk.roots.end(), root) != walk.roots.end();
    };
    for (SAnimatable* root : roots) {
      if (!collected(root)) continue;
      // A frame that repaints parts of its window paints just what the
      // steps changed.
      std::vector<SAnimatable*> inside;
      for (SAnimatable* object : walk.changed) {
        if (object->IsWithin(root)) inside.push_back(object);
      }
      if (root->RepaintStepped(inside)) continue;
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
    // Each stepped object is marked: a frame that repaints parts of its
    // window repaints just those.
    for (SAnimatable* object : walk.changed) object->MarkForRepaint();
  } else if (!stepOnly) {
    NoteEmptyLook(s);
  }
  return result;
}
