/*
 * Shows and hides a view with a delayed, animated transition. A show request only starts a timer;
 * when it fires, OnFadingIn makes the window visible and animates it. A hide starts the fade-out,
 * and OnAnimate hides the window once that animation reaches 1. The flags m_waiting, m_fadingIn
 * and m_fadingOut record the stage and decide whether a request is acted on or just logged.
 */
#include "framework/SSlideView.h"

#include "framework/SBasicTransition.h"
#include "framework/SDC.h"
#include "framework/SWindowAgent.h"
#include "tarnic/Log.h"

SSlideView::~SSlideView() { KillDelayTimer(); }

void SSlideView::KillDelayTimer() {
  if (SWindowAgent* agent = GetFrameAgent()) agent->KillTimer(m_delayTimerId);
}

void SSlideView::LogIgnored(BOOL show) {
  _Log(1, L"SSlideView::SetVisible", __LINE__,
       L"DON'T HANDLE: [%s], visible[%d], GetVisible() [%d], _isFadingOut[%d], _isFadingIn[%d]",
       GetClassName().GetString(), show, GetVisible(), m_fadingOut, m_fadingIn);
}

void SSlideView::SetVisible(BOOL show) {
  const CString name = GetClassName();
  if (show == FALSE) {
    // A fade-out already under way is not started again by a second hide.
    if ((GetVisible() || m_fadingIn) && !m_fadingOut) {
      OnFadingOut();
      KillDelayTimer();
      m_waiting = FALSE;
      _Log(1, L"SSlideView::SetVisible", __LINE__, L"Fading out so kill delay timer [%s]", name.GetString());
      m_fadingIn = FALSE;
    } else if (m_waiting) {
      // A show still waiting for its delay is cancelled without animation; the base class hides
      // the window directly.
      _Log(1, L"SSlideView::SetVisible", __LINE__, L"[%s] Force Hide ", name.GetString());
      KillDelayTimer();
      m_waiting = FALSE;
      SWindowBase::SetVisible(FALSE);
      m_fadingIn = FALSE;
    } else {
      LogIgnored(show);
      m_fadingIn = FALSE;
    }
    return;
  }
  if (show == TRUE) {
    if (m_waiting) {
      _Log(1, L"SSlideView::SetVisible", __LINE__, L"DON'T HANDLE: [%s], Waiting timer !!!!!!", name.GetString());
    } else if (GetVisible() && !m_fadingOut) {
      LogIgnored(show);
    } else {
      _Log(1, L"SSlideView::SetVisible", __LINE__, L"========>> Set timer for visible [%s]", name.GetString());
      // A timer that cannot be set leaves the view waiting until a hide.
      if (SWindowAgent* agent = GetFrameAgent()) agent->SetTimer(this, m_delayTimerId, kDelayMs);
      m_waiting = TRUE;
    }
    m_fadingOut = FALSE;
    return;
  }
  // Reached only by a BOOL that is neither FALSE nor TRUE, such as 2; it is logged and changes no
  // visibility.
  LogIgnored(show);
  m_fadingOut = FALSE;
}

void SSlideView::OnTimer(UINT id) {
  if (id != m_delayTimerId) return;
  _Log(1, L"SSlideView::OnTimer", __LINE__, L"Recevice timer [%d] of class [%s]", id, GetClassName().GetString());
  // Killed on its first tick, so each delay leads to one fade-in.
  KillDelayTimer();
  m_waiting = FALSE;
  OnFadingIn();
}

// The snapshot is the second argument when fading in and the first when fading out. With neither
// slide nor fade set no transition takes it, so it is deleted here and the animation runs with a
// null transition.
STransition* SSlideView::MakeTransition(BOOL in) {
  SDC* snapshot = PaintSnapshot();
  if (!m_slide && !m_fade) {
    delete snapshot;
    return nullptr;
  }
  return in ? new SSlideTransition(nullptr, snapshot, m_slide, m_fade)
            : new SSlideTransition(snapshot, nullptr, m_slide, m_fade);
}

void SSlideView::OnFadingIn() {
  _Log(1, L"SSlideView::OnFadingIn", __LINE__, L"[%s]", GetClassName().GetString());
  m_fadingIn = TRUE;
  // Must precede MakeTransition, so that the snapshot is taken of a window already made visible.
  if (!GetOwnVisible()) SWindowBase::SetVisible(TRUE);
  StopAnimation(kFadeInAnimation);
  StartAnimation(kFadeInAnimation, kFadeMs, 1, 5, MakeTransition(TRUE), FALSE);
}

void SSlideView::OnFadingOut() {
  _Log(1, L"SSlideView::OnFadingOut", __LINE__, L"[%s]", GetClassName().GetString());
  m_fadingOut = TRUE;
  StopAnimation(kFadeOutAnimation);
  StartAnimation(kFadeOutAnimation, kFadeMs, 1, 4, MakeTransition(FALSE), FALSE);
}

void SSlideView::OnAnimate(int id, double value) {
  if (id == kFadeInAnimation) {
    m_fadingIn = value < 1.0 ? TRUE : FALSE;
  } else if (id == kFadeOutAnimation) {
    m_fadingOut = value < 1.0 ? TRUE : FALSE;
    if (value >= 1.0) SWindowBase::SetVisible(FALSE);
  }
}
