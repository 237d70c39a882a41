/*
 * Keeps auto-repeat of a held key away from whatever appeared after the key went down. Appeared
 * hands out rising stamps, NoteDispatched records the current stamp with each fresh press, and
 * MayReach compares the two.
 */
#include "framework/SHeldKeys.h"

#include "framework/ThreadCheck.h"

uint64_t SHeldKeys::s_now = 0;
std::map<UINT, uint64_t> SHeldKeys::s_pressed;
UINT SHeldKeys::s_lastDown = 0;

uint64_t SHeldKeys::Appeared() {
  OLVO_ASSERT_UI_THREAD();
  return ++s_now;
}

void SHeldKeys::NoteDispatched(const SMSG& msg) {
  OLVO_ASSERT_UI_THREAD();
  const UINT key = static_cast<UINT>(msg.wParam);
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      s_lastDown = key;
      // Repeats must not renew the stamp, or a held key would soon count as pressed after the
      // newcomer appeared.
      if ((msg.lParam & KEY_WASDOWN) == 0) s_pressed[key] = s_now;
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      s_pressed.erase(key);
      return;
    default:
      return;
  }
}

bool SHeldKeys::MayReach(UINT message, WPARAM wParam, LPARAM lParam, uint64_t appearedAt) {
  OLVO_ASSERT_UI_THREAD();
  if ((lParam & KEY_WASDOWN) == 0) return true;
  UINT key = 0;
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      key = static_cast<UINT>(wParam);
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      // A character follows the key-down it was typed with.
      key = s_lastDown;
      break;
    default:
      return true;
  }
  const auto found = s_pressed.find(key);
  // A key pressed at stamp 4 is refused to a receiver stamped 5; released and pressed again, it
  // passes. A repeat without a recorded press is refused too.
  return found != s_pressed.end() && found->second >= appearedAt;
}

bool SHeldKeys::MayReach(const SMSG& msg, uint64_t appearedAt) {
  return MayReach(msg.message, msg.wParam, msg.lParam, appearedAt);
}

void SHeldKeys::Reset() {
  OLVO_ASSERT_UI_THREAD();
  // s_now is kept, so stamps already handed out stay comparable.
  s_pressed.clear();
  s_lastDown = 0;
}
