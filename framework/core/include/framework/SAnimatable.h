#pragma once
#include <vector>
// The animation base of every widget: the running animations of one object,
// each a number going from 0 to 1 over a duration, shaped by an easing
// curve and optionally drawn as a transition between two snapshots. The
// animation scheduler steps registered objects once per animation frame;
// nothing here uses a timer.
//
// User-interface thread only.
#include <list>
#include <memory>

#include "framework/SGeometry.h"
#include "olvo/types.h"

class SDC;
class SAnimatable;

// Draws a widget from two snapshots while an animation carries it; the
// concrete kinds (zoom, dissolve, slide) derive from it.
class STransition {
 public:
  // The old and the new picture, either may be null; the transition owns
  // both from here on.
  STransition(SDC* from = nullptr, SDC* to = nullptr) : m_from(from), m_to(to) {}
  virtual ~STransition();
  STransition(const STransition&) = delete;
  STransition& operator=(const STransition&) = delete;

  virtual void Draw(SDC* dc, double progress, double value) {
    (void)dc;
    (void)progress;
    (void)value;
  }
  void SetTarget(SAnimatable* target) { m_target = target; }
  SAnimatable* GetTarget() const { return m_target; }
  SDC* GetFromPicture() const { return m_from; }
  SDC* GetToPicture() const { return m_to; }

 private:
  SDC* m_from = nullptr;  // owned
  SDC* m_to = nullptr;    // owned
  SAnimatable* m_target = nullptr;
};

// Easing curves 1 to 20 at progress p (0 to 1); any other type is linear.
double EaseValue(int easingType, double progress);

// One running animation.
struct AnimationInfo {
  AnimationInfo() = default;
  ~AnimationInfo();
  AnimationInfo(const AnimationInfo&) = delete;
  AnimationInfo& operator=(const AnimationInfo&) = delete;

  int id = 0;
  double progress = 0.0;  // time into the current cycle / duration; 1.0 at the last step
  double value = 0.0;     // the eased progress
  int repeatCount = 1;    // cycles to run; negative: endless
  int cycle = 0;          // whole durations elapsed since the start
  DWORD duration = 1;     // milliseconds, at least 1
  DWORD startTick = 0;
  int easingType = 0;
  STransition* transition = nullptr;  // owned
  UINT64 serial = 0;                  // tells records apart while stepping
};

class SAnimatable {
 public:
  static constexpr int kFrameCountModulo = 100000;

  SAnimatable();
  virtual ~SAnimatable();
  SAnimatable(const SAnimatable&) = delete;
  SAnimatable& operator=(const SAnimatable&) = delete;

  virtual SAnimatable* GetRenderRoot() = 0;
  virtual SDC* Render() = 0;
  virtual BOOL GetVisible() = 0;
  virtual BOOL IsFrameAnimating() = 0;
  virtual void GetRect(SRect& out, int space, BOOL prepare) = 0;
  virtual void OnAnimate(int id, double value) {
    (void)id;
    (void)value;
  }
  virtual void OnDrawAnimation(SDC* dc, int id, double progress, double value) {
    (void)dc;
    (void)id;
    (void)progress;
    (void)value;
  }
  virtual void OnAnimationStart(int id) { (void)id; }
  virtual void OnAnimationStop(int id) { (void)id; }
  virtual void Present(SDC* dc) { (void)dc; }
  // False when the step just taken left the object's picture as it was (a
  // flip-book between two of its pictures): the tick renders no frame for
  // it then. A frame costs a repaint of the whole window.
  virtual bool LookChangedByStep() { return true; }
  // Asks for this render root to be painted with the frames that are
  // repainted anyway (a tick that only steps leaves the painting to them).
  virtual void MarkForRepaint() {}
  // For a frame's root: paints and shows what these stepped objects of its
  // tree changed, with whatever else the frame has pending, where the frame
  // can repaint parts of its window; FALSE when the whole root must be
  // rendered instead (nothing done then).
  virtual bool RepaintStepped(const std::vector<SAnimatable*>& stepped) {
    (void)stepped;
    return false;
  }
  // The tick is about to render and present this render root: a repaint
  // its frame has pending for it, or for anything inside it, is done by
  // that and need not be painted again.
  virtual void TakePendingRepaint() {}
  // TRUE when this object is `other` or lies inside it (a widget inside
  // another widget's tree). The scheduler merges render roots with it.
  virtual BOOL IsWithin(const SAnimatable* other) const { return other == this ? TRUE : FALSE; }

  // Starts (or restarts) animation `id`. A duration of 0 finishes it at the
  // first step. The transition, when given, becomes the animation's.
  void StartAnimation(int id, DWORD duration, int repeatCount, int easingType, STransition* transition = nullptr,
                      BOOL inputDuringTransition = FALSE);
  void StopAnimation(int id);
  BOOL StepAnimations();
  void DrawAnimations(SDC* dc);
  void DrawTransition(SDC* dc);

  BOOL IsAnimating() const { return m_animations.empty() ? FALSE : TRUE; }
  BOOL IsAnimationRunning(int id) const;
  BOOL HasTransition() const;
  // TRUE while an animation runs that ends by itself (a transition, a fade);
  // an endless one (a loading mark) is a steady state.
  BOOL HasEndingAnimation() const;
  // The record of a running animation, null when none runs under the id.
  const AnimationInfo* FindAnimation(int id) const;
  int GetFrameCount() const { return m_frameCount; }
  BOOL GetInputDuringTransition() const { return m_inputDuringTransition; }

 private:
  std::list<std::unique_ptr<AnimationInfo>> m_animations;  // in start order
  int m_frameCount = 0;
  BOOL m_inputDuringTransition = TRUE;
  // Cleared by the destructor: a step whose callback destroyed this object
  // stops at once.
  std::shared_ptr<bool> m_alive;
};
