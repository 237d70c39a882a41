#pragma once
// The one tool-tip window of the process: a topmost popup that is never
// activated. A widget the cursor rests on hands it its content; after the
// content's show delay the window asks the content's panel where to go,
// moves there and shows itself. A widget the cursor leaves (or that is
// pressed or closed) starts the hide timer; the tip goes when it fires,
// unless the cursor is on the tip itself, in which case it goes once the
// cursor has left the tip.
//
//   idle -(SetContent)-> pending -(timer 1)-> placed -(timer 5100)-> shown
//   any -(timer 10, cursor off the tip)-> idle
//
// The window points at the content without owning it; a content that is
// deleted calls ForgetContent first.
//
// User-interface thread only.
#include <map>
#include <memory>

#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"

class SToolTipContent;
class SToolTipPanel;

class SToolTipWindow : public SWindowFrame, public IToolTipHost {
 public:
  static constexpr UINT kShowTimer = 1;
  static constexpr UINT kRevealTimer = 5100;
  static constexpr UINT kHideTimer = 10;
  static constexpr UINT kRevealMs = 10;
  static constexpr UINT kHideWithoutContentMs = 10;

  // The instance, made on first use; its window is made when a tip first
  // needs it.
  static SToolTipWindow* GetInstance();
  // The instance if there is one, without making it.
  static SToolTipWindow* PeekInstance();
  // Destroys the instance and its window; for the end of the program and
  // for tests, while the window host is still there.
  static void DestroyInstance();

  ~SToolTipWindow() override;

  // The hidden popup window; its size comes with each tip.
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override;
  BOOL Create() { return Create(nullptr, SSize(), L"ToolTip"); }

  // Begins a tip for the content (null: nothing).
  void SetContent(SToolTipContent* content);
  // (Re)starts the hide timer with the current content's hide delay.
  void StartHideTimer();
  // The content is going away: when it is being shown or pending, the tip
  // is hidden and its timers killed; no panel keeps pointing at it.
  void ForgetContent(SToolTipContent* content);

  SToolTipPanel* GetCurrentPanel() const { return m_current; }
  size_t GetPanelCount() const { return m_panels.size(); }
  BOOL IsCursorOnTip() const { return m_cursorOnTip; }
  BOOL IsHidePending() const { return m_hidePending; }
  UINT GetShowTimerId() const { return m_showTimer; }
  UINT GetHideTimerId() const { return m_hideTimer; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // ---- what widgets ask of it
  // The pointer entered the widget: its content's tip begins.
  void ShowToolTipOf(SWindowBase* widget) override;
  // The widget was left, pressed or closed: the hide timer restarts.
  void StartShowTimer() override { StartHideTimer(); }
  // The widget is going away: a tip whose content it owns goes with it.
  void ForgetWidget(SWindowBase* widget) override;

 protected:
  int OnCreate() override;
  void OnDestroy() override;

 private:
  SToolTipWindow();

  void OnTimer(UINT id);
  void ShowTip();
  void HideTip();
  void ArmTimer(UINT id, UINT elapseMs);
  void DisarmTimer(UINT id);
  void KillTimers();
  // Clears the current panel (hidden, without content).
  void DropCurrent();

  SWindowBase m_root;
  std::map<CString, std::unique_ptr<SToolTipPanel>> m_panels;  // children of m_root
  SToolTipPanel* m_current = nullptr;
  UINT m_showTimer = 0;
  UINT m_hideTimer = 0;
  BOOL m_revealArmed = FALSE;
  BOOL m_hidePending = FALSE;
  BOOL m_cursorOnTip = FALSE;
};
