#pragma once
// The base of the full-window views: shown after a short delay, sliding up
// into place (and/or fading in), and hidden by sliding down out of place.
//
//   hidden -(show)-> waiting -(300 ms)-> fading in -(end)-> shown
//   shown -(hide)-> fading out -(end)-> hidden
//
// A hide while waiting cancels the show at once; a show while waiting, or
// of a view that is shown, is ignored; a show while fading out waits again
// and fades in after the fade-out has hidden the view.
//
// User-interface thread only.
#include "framework/SWindowBase.h"

class SSlideView : public SWindowBase {
 public:
  static constexpr UINT kDelayTimerId = 8000;
  static constexpr int kFadeInAnimation = 7010;
  static constexpr int kFadeOutAnimation = 7020;
  static constexpr UINT kDelayMs = 300;
  static constexpr DWORD kFadeMs = 300;

  SSlideView() = default;
  ~SSlideView() override;

  // The delayed, animated show and hide (not the immediate base one, which
  // the view uses itself at the end of a hide).
  void SetVisible(BOOL show) override;
  CString GetBaseClassName() const override { return L"SSlideView"; }
  CString GetClassName() const override { return L"SSlideView"; }

  void SetFade(BOOL fade) { m_fade = fade; }
  void SetSlide(BOOL slide) { m_slide = slide; }
  BOOL IsFadingIn() const { return m_fadingIn; }
  BOOL IsFadingOut() const { return m_fadingOut; }
  BOOL IsWaiting() const { return m_waiting; }

 protected:
  virtual void OnFadingIn();
  virtual void OnFadingOut();
  void OnAnimate(int id, double value) override;
  void OnTimer(UINT id) override;

 private:
  void KillDelayTimer();
  void LogIgnored(BOOL show);
  // The view painted as it looks shown, owned by the caller.
  STransition* MakeTransition(BOOL in);

  UINT m_delayTimerId = kDelayTimerId;
  BOOL m_fade = FALSE;
  BOOL m_slide = TRUE;
  BOOL m_fadingIn = FALSE;
  BOOL m_fadingOut = FALSE;
  BOOL m_waiting = FALSE;
};
