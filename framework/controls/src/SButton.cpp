/*
 * Turns mouse, timer and programmatic input into button events for an owner, for push, toggle and
 * drag buttons. A press is remembered in `pressed` and ends in a release, a lost capture or, with
 * long press on, repeated timer ticks that finish in a click. Toggles may share a group, which
 * keeps one member selected and acts either on press or on release; button and group hold plain
 * pointers to each other, and each clears the other's on destruction. The board button at the end
 * only adds a painted background that follows the same state.
 */
#include "framework/controls/SButton.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/SDC.h"
#include "framework/SWindowAgent.h"
#include "olvo/debug_output.h"

namespace {

// Ticks after the first: the pace of a held push button.
constexpr UINT kTickMs = 50;

}  // namespace

// ------------------------------------------------------------------ SButton

SButton::SButton() { SetFocusable(TRUE); }

SButton::~SButton() {
  // Without this the group would keep a pointer to a destroyed button.
  if (group != nullptr) group->Forget(this);
}

bool SButton::InSelectOnPressGroup() const {
  return group != nullptr && group->mode == SButtonGroup::kSelectOnPress;
}

// The group must not be null; callers test InSelectOnPressGroup first. `selected` is set before
// the group is told, so its call back into SetSelected returns early for this button and only the
// others change.
void SButton::SelectInGroup() {
  if (selected) return;
  selected = TRUE;
  Invalidate();
  group->SelectButton(this);
}

void SButton::StopLongPressTimer() {
  if (timerId != 0) KillTimer(timerId);
  timerId = 0;
}

void SButton::SetSelected(BOOL value, BOOL notify) {
  // Brought to TRUE or FALSE first, as the next line compares by value: a 2 would differ from a
  // selected TRUE.
  value = value ? TRUE : FALSE;
  if (value == selected) return;
  selected = value;
  Invalidate();
  if (group != nullptr) {
    // The recursion through the group ends here: this member is already
    // selected. A group reports only through the button acted on.
    if (selected) group->SelectButton(this);
    // `notify` has no effect for a group member; the caller that handled the click tells the
    // owner.
    return;
  }
  if (notify && owner != nullptr) owner->Button_Clicked(this);
}

void SButton::SetStateCount(int count) {
  if (count < 1) return;
  // stateIndex is left alone, and the next click brings it back in range: index 2 with a new count
  // of 2 wraps to 0.
  stateCount = count;
}

void SButton::SetStateIndex(int index) {
  if (index < 0 || index >= stateCount) return;
  stateIndex = index;
}

// In a select-on-press group the owner hears Button_Pressed before the selection changes and
// Button_Clicked after it. Button_Down follows for drag buttons and reported holds, and only then
// does the long-press timer start.
BOOL SButton::OnLButtonDown(SEvent* event) {
  if (event != nullptr) lastEvent = *event;
  released = FALSE;
  pressed = TRUE;
  SetCapture();
  const bool selectOnPress = InSelectOnPressGroup();
  if (selectOnPress && owner != nullptr) owner->Button_Pressed(this);
  Invalidate();
  if (selectOnPress) {
    // While this is set, entering another member of the group selects that one as well; see
    // OnMouseEnter.
    group->pressFlag = TRUE;
    SelectInGroup();
    if (owner != nullptr) owner->Button_Clicked(this);
  }
  if (longPress) {
    StopLongPressTimer();
    tickCount = 0;
  }
  if ((reportHolds || type == kDrag) && owner != nullptr) owner->Button_Down(this, &lastEvent);
  // Outside a frame no timer starts (id 0), so the button never ticks.
  if (longPress) timerId = StartTimer(static_cast<UINT>(longPressDelay));
  return TRUE;
}

BOOL SButton::OnLButtonUp(SEvent* event) {
  if (event != nullptr) lastEvent = *event;
  released = TRUE;
  // A press already ended by OnCaptureLost gives no click here.
  if (!pressed) return TRUE;
  if (longPress) StopLongPressTimer();
  // Cleared before the capture is released: should that lead to OnCaptureLost, it finds no press
  // and does not end it a second time.
  pressed = FALSE;
  ReleaseCapture();
  if (InSelectOnPressGroup()) group->pressFlag = FALSE;
  if (type == kDrag) {
    if (owner != nullptr) owner->Button_Up(this, &lastEvent);
    Invalidate();
    return TRUE;
  }
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  // Dragging off the button before letting go cancels the click and leaves the state as it was.
  if (!area.Contains(lastEvent.point)) {
    Invalidate();
    return TRUE;
  }
  if (type == kPush) {
    // With 3 states the index runs 0, 1, 2, 0. It moves before the owner is called, so the handler
    // sees the new state.
    stateIndex = stateIndex + 1 >= stateCount ? 0 : stateIndex + 1;
    // A long press that reached its end has clicked already.
    const bool clickedByHold = longPress && tickCount >= maxTicks;
    if (!clickedByHold && owner != nullptr) owner->Button_Clicked(this);
    Invalidate();
  } else {
    ToggleByClick();
  }
  return TRUE;
}

// Alone, the button flips and SetSelected reports it. In a select-on-release group it can only
// become selected, and the click is reported here, even if it was selected before. A
// select-on-press group needs nothing, as the press did the work.
void SButton::ToggleByClick() {
  if (group == nullptr) {
    SetSelected(!selected, TRUE);
  } else if (group->mode == SButtonGroup::kSelectOnRelease) {
    SetSelected(TRUE, TRUE);
    if (owner != nullptr) owner->Button_Clicked(this);
  }
}

// A click without the mouse, so no press, capture or timer is involved. FALSE means nothing
// happened: the button is hidden, disabled or of the drag type.
BOOL SButton::Click() {
  if (!GetVisible() || !GetEnabled() || type == kDrag) return FALSE;
  if (type == kPush) {
    stateIndex = stateIndex + 1 >= stateCount ? 0 : stateIndex + 1;
    Invalidate();
    if (owner != nullptr) owner->Button_Clicked(this);
    return TRUE;
  }
  if (InSelectOnPressGroup()) {
    // A press selects here; there is no release to wait for.
    SelectInGroup();
    if (owner != nullptr) owner->Button_Clicked(this);
    return TRUE;
  }
  ToggleByClick();
  return TRUE;
}

BOOL SButton::ShowsFocusCue() const {
  const SWindowAgent* agent = GetFrameAgent();
  return IsFocused() && agent != nullptr && agent->ShowsKeyboardCues() && agent->GetFocusedWidget() == this;
}

void SButton::DrawFocusCue(SDC* dc, const SRect& area, COLORREF colour, int inset) const {
  if (dc == nullptr || !ShowsFocusCue()) return;
  // Four filled lines of one design unit, so that the edges stay sharp at
  // every scale.
  const double l = std::floor(area.left) + inset;
  const double t = std::floor(area.top) + inset;
  const double r = std::floor(area.right) - inset;
  const double b = std::floor(area.bottom) - inset;
  // Below 3 units the four lines would leave no open middle.
  if (r - l < 3 || b - t < 3) return;
  const SRect lines[] = {SRect::FromEdges(l, t, r, t + 1), SRect::FromEdges(l, b - 1, r, b),
                         SRect::FromEdges(l, t + 1, l + 1, b - 1), SRect::FromEdges(r - 1, t + 1, r, b - 1)};
  for (const SRect& line : lines) dc->FillRoundRect(&line, colour, 0);
}

BOOL SButton::OnMouseMove(SEvent* event) {
  if (event != nullptr) lastEvent = *event;
  if (type == kDrag && pressed) {
    if (owner != nullptr) owner->Button_Dragged(this, &lastEvent);
    Invalidate();
  }
  return TRUE;
}

BOOL SButton::OnLButtonDblClk(SEvent* event) {
  // The second press of a quick pair comes as this message, so without the flag it starts no
  // press.
  if (!doubleClickActsAsPress) return FALSE;
  return OnLButtonDown(event);
}

void SButton::OnMouseEnter() {
  if (InSelectOnPressGroup() && group->pressFlag) {
    SelectInGroup();
    if (owner != nullptr) owner->Button_Clicked(this);
  }
  if (owner != nullptr) owner->Button_Entered(this);
  hover = TRUE;
  if (redrawOnHover) Invalidate();
}

void SButton::OnCaptureLost() {
  // No release will come: the press ends as one dragged off the button, no
  // click and no held-down ticks after it.
  released = TRUE;
  if (!pressed) return;
  if (longPress) StopLongPressTimer();
  pressed = FALSE;
  if (InSelectOnPressGroup()) group->pressFlag = FALSE;
  // A drag ends where the pointer was last seen, as a release there would.
  if (type == kDrag && owner != nullptr) owner->Button_Up(this, &lastEvent);
  Invalidate();
}

void SButton::OnMouseLeave() {
  if (owner != nullptr) owner->Button_Exited(this);
  hover = FALSE;
  if (redrawOnHover) Invalidate();
}

void SButton::OnTimer(UINT id) {
  olvo::DebugOutput("SButton::OnTimer - IN \n");
  if (id == timerId && id != 0) {
    // Each tick uses a fresh timer, since the first wait is longPressDelay and the later ones
    // kTickMs.
    StopLongPressTimer();
    if (type == kPush && !released) {
      // With maxTicks at 3 the first three timers count up and the fourth clicks, 150 ms after the
      // initial delay; no timer follows, so one hold clicks once.
      if (tickCount < maxTicks) {
        ++tickCount;
        if (reportHolds && owner != nullptr) owner->Button_Down(this, &lastEvent);
        timerId = StartTimer(kTickMs);
      } else if (owner != nullptr) {
        owner->Button_Clicked(this);
      }
    }
  }
  olvo::DebugOutput("SButton::OnTimer - OUT \n");
}

void SButton::OnClose() {
  StopLongPressTimer();
  SWindowBase::OnClose();
}

// ------------------------------------------------------------- SButtonGroup

SButtonGroup::~SButtonGroup() {
  // Buttons may outlive the group and must not call into it afterwards.
  for (SButton* button : m_members) button->group = nullptr;
  m_members.clear();
}

BOOL SButtonGroup::AddButton(SButton* button) {
  if (button == nullptr) return FALSE;
  // Push and drag buttons have no lasting selection for a group to manage.
  if (button->type != SButton::kToggle && button->type != SButton::kToggleStrip) return FALSE;
  if (std::find(m_members.begin(), m_members.end(), button) != m_members.end()) return FALSE;
  m_members.push_back(button);
  button->group = this;
  return TRUE;
}

void SButtonGroup::SelectButton(SButton* button) {
  if (button == nullptr) return;
  // A copy: a member's handler may change the list.
  const std::vector<SButton*> members = m_members;
  // Selecting the target calls back into this method, but by then each SetSelected in the inner
  // pass that would repeat a value returns at once, which ends the recursion.
  for (SButton* member : members) member->SetSelected(member == button, TRUE);
}

void SButtonGroup::ClearSelection() {
  for (SButton* member : m_members) {
    if (!member->selected) continue;
    // Written directly, so no handler runs while the loop walks the live list.
    member->selected = FALSE;
    member->Invalidate();
  }
}

void SButtonGroup::Forget(SButton* button) {
  std::erase(m_members, button);
}

// ------------------------------------------------------------- SBoardButton

namespace {

// Each row is one set of five; DrawBackground adds a set's offset to the start of the array and
// reads five colours from there, so the order of rows and columns matters.
constexpr COLORREF kDefaultBoardColors[20] = {
    0x918880, 0xF8F7F5, 0xC5C3BC, 0xE9E6E0, 0xD1CFC8,  // normal
    0x918880, 0xFCFCFB, 0xC6C5C3, 0xDED3D0, 0xE9E8E4,  // hover
    0x918880, 0xA8A7A4, 0xE6E5E1, 0xB6B5B1, 0xE9E8E4,  // pressed
    0xB5B0AA, 0xF3F2F0, 0xD4D3CE, 0xEAE8E3, 0xDBDAD5,  // disabled
};

}  // namespace

// Copied, so that changing one button's colours leaves the others alone.
SBoardButton::SBoardButton() { std::copy(std::begin(kDefaultBoardColors), std::end(kDefaultBoardColors), colors); }

void SBoardButton::DrawBackground(SDC* dc) {
  if (dc == nullptr) return;
  // Pressed wins over hover, and hover over disabled.
  int set = kNormalSet;
  if (pressed) {
    set = kPressedSet;
  } else if (hover) {
    set = kHoverSet;
  } else if (!GetEnabled()) {
    set = kDisabledSet;
  }
  const COLORREF* c = colors + set;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  // The whole area is filled first; the later boxes leave one unit of it uncovered on each side as
  // the border.
  dc->FillRoundRect(&r, c[0], 4);
  // The two inner boxes overlap: one line of the upper colour shows along
  // the top and one of the lower colour along the bottom, around the
  // gradient.
  const SRect upper = SRect::FromEdges(r.left + 1, r.top + 1, r.right - 1, r.bottom - 2);
  dc->FillRoundRect(&upper, c[1], 3);
  const SRect lower = SRect::FromEdges(r.left + 1, r.top + 2, r.right - 1, r.bottom - 1);
  dc->FillRoundRect(&lower, c[2], 3);
  // For a button from 0 to 24 high, the upper box covers 1 to 22, the lower 2 to 23 and the
  // gradient 2 to 22, which leaves one line at 1 and one at 22.
  const SRect gradient = SRect::FromEdges(r.left + 1, r.top + 2, r.right - 1, r.bottom - 2);
  dc->FillGradient(&gradient, c[4], c[3], 1, 3);
}
