#pragma once
// The clickable widget every button of the framework derives from. It turns
// the widget base's mouse events into a few button states (pressed, hover,
// selected, a cycle of visual states) and reports them to one owner through
// IButtonDelegate. Four kinds: push, two toggle kinds (treated alike here)
// and drag; a push button may repeat while held (long press). Toggle buttons
// can be made exclusive through SButtonGroup.
//
// SBoardButton adds the classic bevelled face the text button paints.
//
// User-interface thread only.
#include <vector>

#include "framework/SEvent.h"
#include "framework/SWindowBase.h"
#include "olvo/types.h"

class SButton;
class SButtonGroup;
class SDC;

// The owner's side of a button. Every operation has an empty body, so an
// owner overrides only what it needs.
class IButtonDelegate {
 public:
  virtual ~IButtonDelegate() = default;
  // A member of a group that selects on press went down, before the
  // group's selection changes.
  virtual void Button_Pressed(SButton* button) { (void)button; }
  // A click completed: release inside a push button, a toggle, a group
  // selection, or a long press that reached its end.
  virtual void Button_Clicked(SButton* button) { (void)button; }
  // A drag button or a button that reports holds went down; again on every
  // long-press tick of a push button that reports holds.
  virtual void Button_Down(SButton* button, SEvent* event) {
    (void)button;
    (void)event;
  }
  virtual void Button_Entered(SButton* button) { (void)button; }
  virtual void Button_Exited(SButton* button) { (void)button; }
  // A pressed drag button was released, wherever the pointer is.
  virtual void Button_Up(SButton* button, SEvent* event) {
    (void)button;
    (void)event;
  }
  // The pointer moved while a drag button is pressed.
  virtual void Button_Dragged(SButton* button, SEvent* event) {
    (void)button;
    (void)event;
  }
  // Reserved for owners that need more; no button raises them.
  virtual void Button_Reserved1(SButton* button) { (void)button; }
  virtual void Button_Reserved2(SButton* button) { (void)button; }
  virtual void Button_Reserved3(SButton* button) { (void)button; }
  virtual void Button_Reserved4(SButton* button) { (void)button; }
};

class SButton : public SWindowBase {
 public:
  static constexpr int kPush = 0;
  static constexpr int kToggle = 1;
  static constexpr int kToggleStrip = 2;
  static constexpr int kDrag = 3;

  SButton();
  // Leaves its group, so neither outlives the other with a stale pointer.
  ~SButton() override;
  SButton(const SButton&) = delete;
  SButton& operator=(const SButton&) = delete;

  CString GetBaseClassName() const override { return L"SButton"; }
  CString GetClassName() const override { return L"SButton"; }

  // Equal to the current value: nothing. In a group, selecting deselects
  // the other members silently; outside a group `notify` raises
  // Button_Clicked.
  void SetSelected(BOOL selected, BOOL notify);
  // Counts below 1 are ignored.
  virtual void SetStateCount(int count);
  // Accepted only from 0 to below the state count.
  virtual void SetStateIndex(int index);
  // A press from the keyboard (Enter or Space on the button, a dialog's
  // default or cancel key): what a click completed on the button does.
  // FALSE, doing nothing, when the button is hidden or disabled.
  BOOL Click();

  BOOL OnMouseMove(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  void OnCaptureLost() override;
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnLButtonDblClk(SEvent* event) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnTimer(UINT id) override;
  void OnClose() override;

  // ---- set by owners and subclasses directly
  int type = kPush;
  BOOL pressed = FALSE;
  BOOL released = FALSE;  // set by every release; ends the long-press ticks
  BOOL hover = FALSE;
  BOOL selected = FALSE;
  BOOL redrawOnHover = FALSE;
  BOOL doubleClickActsAsPress = FALSE;
  BOOL reportHolds = FALSE;  // Button_Down on press and on every long-press tick
  BOOL longPress = FALSE;
  int longPressDelay = 500;  // ms from the press to the first tick
  UINT timerId = 0;          // the running long-press timer, 0 when none
  int tickCount = 0;
  int maxTicks = 30;  // the tick at which a held push button clicks by itself
  SButtonGroup* group = nullptr;    // set by the group; not owned
  IButtonDelegate* owner = nullptr;  // not owned; null silences the button
  int stateCount = 1;
  int stateIndex = 0;
  SEvent lastEvent;

 protected:
  // Whether the button shows the keyboard focus: it has it, and a key was
  // pressed in its frame.
  BOOL ShowsFocusCue() const;
  // The focus mark: a frame of `colour` one design unit wide, `inset`
  // units inside `area` (design units; the button draws only within its
  // own area); nothing unless ShowsFocusCue.
  void DrawFocusCue(SDC* dc, const SRect& area, COLORREF colour, int inset) const;

 private:
  // A completed click on a toggle: selects it (in a group) or flips it.
  void ToggleByClick();
  bool InSelectOnPressGroup() const;
  // Selected = TRUE, redraw, and the group deselects the others.
  void SelectInGroup();
  void StopLongPressTimer();
};

// Exclusive selection among toggle buttons. The group does not own them.
class SButtonGroup {
 public:
  static constexpr int kSelectOnRelease = 0;
  static constexpr int kSelectOnPress = 1;

  SButtonGroup() = default;
  virtual ~SButtonGroup();
  SButtonGroup(const SButtonGroup&) = delete;
  SButtonGroup& operator=(const SButtonGroup&) = delete;

  // FALSE for null, a push or drag button, or a member; otherwise appends
  // it and makes this its group.
  BOOL AddButton(SButton* button);
  // Every member in order: selected = (member is `button`), notifying.
  void SelectButton(SButton* button);
  // Every selected member unselected and redrawn, without notification.
  void ClearSelection();
  const std::vector<SButton*>& Members() const { return m_members; }
  // A member going away.
  void Forget(SButton* button);

  int mode = kSelectOnRelease;
  // Set by a press in select-on-press mode, cleared by the release, so a
  // later hover with no button held neither selects nor clicks.
  BOOL pressFlag = FALSE;

 private:
  std::vector<SButton*> m_members;
};

// The bevelled face: twenty colours in four sets (normal, hover, pressed,
// disabled) of five (outer border, upper inner line, lower inner line,
// gradient second colour, gradient first colour).
class SBoardButton : public SButton {
 public:
  static constexpr int kNormalSet = 0;
  static constexpr int kHoverSet = 5;
  static constexpr int kPressedSet = 10;
  static constexpr int kDisabledSet = 15;

  SBoardButton();
  // The face in the set of the button's state, over the own area.
  void DrawBackground(SDC* dc);

  COLORREF colors[20];
};
