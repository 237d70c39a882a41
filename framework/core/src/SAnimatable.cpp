/*
 * Runs an object's timed animations and turns elapsed ticks into progress and eased values.
 * StartAnimation adds a record and registers the object with SAnimationScheduler, whose tick calls
 * StepAnimations. A step stores progress and value in each record and passes the value to
 * OnAnimate; the draw methods later read the stored numbers. StopAnimation unregisters the object
 * when the last record goes. Callbacks may restart or stop animations or destroy the object, so
 * the code holds the shared m_alive flag across them and finds records again by serial number.
 */
#include "framework/SAnimatable.h"

#include <vector>

#include "framework/SAnimationScheduler.h"
#include "framework/SDC.h"
#include "framework/SHost.h"
#include "tarnic/SUtil.h"

namespace {

using EaseFunction = double (*)(double t, double b, double c, double d);

// Types 1 to 20. Type 18 is the cubic in-out curve once more.
constexpr EaseFunction kCurves[] = {
    &SUtil::easeInQuad,  &SUtil::easeOutQuad,  &SUtil::easeInOutQuad,  &SUtil::easeInCubic,
    &SUtil::easeOutCubic, &SUtil::easeInOutCubic, &SUtil::easeInQuart,  &SUtil::easeOutQuart,
    &SUtil::easeInOutQuart, &SUtil::easeInQuint, &SUtil::easeOutQuint, &SUtil::easeInOutQuint,
    &SUtil::easeInSine,  &SUtil::easeOutSine,  &SUtil::easeInExpo,     &SUtil::easeOutExpo,
    &SUtil::easeInOutExpo, &SUtil::easeInOutCubic, &SUtil::easeInCirc, &SUtil::easeOutCirc,
};
// EaseValue indexes the table with type - 1 for types 1 to 20, so a missing entry would read past
// its end.
static_assert(sizeof(kCurves) / sizeof(kCurves[0]) == 20);

UINT64 g_nextSerial = 0;  // user-interface thread only

}  // namespace

double EaseValue(int easingType, double progress) {
  // Types outside the table run linearly. The curves get start 0, change 1 and duration 1, so
  // progress serves directly as the time.
  if (easingType < 1 || easingType > 20) return progress;
  return kCurves[easingType - 1](progress, 0.0, 1.0, 1.0);
}

STransition::~STransition() {
  delete m_from;
  delete m_to;
}

AnimationInfo::~AnimationInfo() { delete transition; }

SAnimatable::SAnimatable() : m_alive(std::make_shared<bool>(true)) {}

SAnimatable::~SAnimatable() {
  *m_alive = false;
  // Forget, unlike Unregister, also takes the object out of ticks in progress, which may be
  // stepping it at this moment.
  SAnimationScheduler::Forget(this);
  m_animations.clear();
}

BOOL SAnimatable::IsAnimationRunning(int id) const { return FindAnimation(id) != nullptr ? TRUE : FALSE; }

const AnimationInfo* SAnimatable::FindAnimation(int id) const {
  for (const auto& a : m_animations) {
    if (a->id == id) return a.get();
  }
  return nullptr;
}

BOOL SAnimatable::HasTransition() const {
  for (const auto& a : m_animations) {
    if (a->transition != nullptr) return TRUE;
  }
  return FALSE;
}

BOOL SAnimatable::HasEndingAnimation() const {
  for (const auto& a : m_animations) {
    // A negative repeat count runs until it is stopped, so it does not count as ending.
    if (a->repeatCount >= 0) return TRUE;
  }
  return FALSE;
}

void SAnimatable::StartAnimation(int id, DWORD duration, int repeatCount, int easingType, STransition* transition,
                                 BOOL inputDuringTransition) {
  // Owned from the start, so that the early return below deletes the transition.
  std::unique_ptr<STransition> owned(transition);
  std::shared_ptr<bool> alive = m_alive;
  StopAnimation(id);
  OnAnimationStart(id);
  if (!*alive) return;  // the callbacks destroyed this object; the transition goes with `owned`
  if (owned) {
    m_inputDuringTransition = inputDuringTransition;
    owned->SetTarget(this);
  }
  auto info = std::make_unique<AnimationInfo>();
  info->id = id;
  info->repeatCount = repeatCount;
  // A duration of 0 has no cycles to count: the first step finishes it.
  info->duration = duration == 0 ? 1 : duration;
  // A negative count stays as it is, and the animation then runs in cycles of one tick. The
  // duration of 1 keeps StepAnimations from dividing by zero or counting cycles forever.
  if (duration == 0 && repeatCount >= 0) info->repeatCount = 0;
  info->startTick = SHost::GetTickCount();
  info->easingType = easingType;
  info->transition = owned.release();
  // Tells this record from an earlier one with the same id after a restart.
  info->serial = ++g_nextSerial;
  m_animations.push_back(std::move(info));
  SAnimationScheduler::Register(this);
}

void SAnimatable::StopAnimation(int id) {
  // An empty list skips the callback too; otherwise it runs even if no record had this id.
  if (m_animations.empty()) return;
  m_animations.remove_if([id](const std::unique_ptr<AnimationInfo>& a) { return a->id == id; });
  if (m_animations.empty()) SAnimationScheduler::Unregister(this);
  OnAnimationStop(id);
}

BOOL SAnimatable::StepAnimations() {
  const DWORD now = SHost::GetTickCount();
  // The callbacks may start and stop animations of this object (or destroy
  // it): the records are visited by a snapshot of their serial numbers and
  // looked up again before each is handled.
  std::vector<UINT64> serials;
  serials.reserve(m_animations.size());
  for (const auto& a : m_animations) serials.push_back(a->serial);
  std::shared_ptr<bool> alive = m_alive;
  for (UINT64 serial : serials) {
    AnimationInfo* info = nullptr;
    for (const auto& a : m_animations) {
      if (a->serial == serial) info = a.get();
    }
    if (info == nullptr) continue;
    // Whole durations elapsed, counted on from the last step.
    while (static_cast<int32_t>(now - info->startTick - info->duration * static_cast<DWORD>(info->cycle + 1)) >= 0) {
      // The signed difference survives a wrap of the tick count. With start 1000 and duration 100,
      // a step at 1250 passes 1100 and 1200 and leaves cycle at 2.
      ++info->cycle;
    }
    if (info->repeatCount >= 0 && info->cycle >= info->repeatCount) {
      // The end is set to exactly 1.0 without asking the curve, so a late step still lands on the
      // final state.
      info->progress = 1.0;
      info->value = 1.0;
      // Copied because OnAnimate may delete the record.
      const int id = info->id;
      OnAnimate(id, 1.0);
      if (!*alive) return TRUE;
      // The callback may have restarted the id: only this record ends.
      bool same = false;
      for (const auto& a : m_animations) same = same || a->serial == serial;
      if (same) StopAnimation(id);
    } else {
      // Time within the current cycle: in the example above 1250 - 200 - 1000 = 50, a progress of
      // 0.5.
      const DWORD elapsed = now - static_cast<DWORD>(info->cycle) * info->duration - info->startTick;
      info->progress = static_cast<double>(elapsed) / static_cast<double>(info->duration);
      info->value = EaseValue(info->easingType, info->progress);
      OnAnimate(info->id, info->value);
    }
    if (!*alive) return TRUE;
  }
  m_frameCount = (m_frameCount + 1) % kFrameCountModulo;
  return TRUE;
}

void SAnimatable::DrawAnimations(SDC* dc) {
  // The numbers are copied first, since a draw callback may change the list.
  std::vector<std::pair<int, std::pair<double, double>>> draws;
  for (const auto& a : m_animations) {
    if (a->transition == nullptr) draws.push_back({a->id, {a->progress, a->value}});
  }
  std::shared_ptr<bool> alive = m_alive;
  for (const auto& [id, pv] : draws) {
    OnDrawAnimation(dc, id, pv.first, pv.second);
    if (!*alive) return;
  }
}

void SAnimatable::DrawTransition(SDC* dc) {
  for (const auto& a : m_animations) {
    if (a->transition != nullptr) {
      a->transition->Draw(dc, a->progress, a->value);
      // Only the first record with a transition is drawn.
      return;
    }
  }
}
