#pragma once
// Menus as handles: our own tree of menus and entries in place of the
// desktop's, read by position the way the popup menu window reads a menu
// (item count, item id, text, state, sub-menu). Every menu lives in one
// process-wide registry under a handle that is never reused, so a handle
// kept after its menu was destroyed reads as an invalid menu (count -1,
// no sub-menu) instead of reaching freed memory.
//
// User-interface thread only, like the windows that show menus; the
// registry is locked all the same.
#include <cstdint>

#include "olvo/cstring.h"
#include "olvo/types.h"

struct SMenuHandle;
using HMENU = SMenuHandle*;

// Entry flags, with their customary values.
constexpr UINT MF_BYCOMMAND = 0x0;
constexpr UINT MF_STRING = 0x0;
constexpr UINT MF_GRAYED = 0x1;
constexpr UINT MF_DISABLED = 0x2;
constexpr UINT MF_CHECKED = 0x8;
constexpr UINT MF_POPUP = 0x10;
constexpr UINT MF_BYPOSITION = 0x400;
constexpr UINT MF_SEPARATOR = 0x800;

// The id a sub-menu entry answers, and what a failed read answers.
constexpr UINT kMenuNoId = static_cast<UINT>(-1);

// A new empty menu bar / pop-up menu.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and, as the desktop does, every sub-menu appended to
// it. FALSE for a handle that is not a live menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// Appends an entry. With MF_POPUP, `idOrSubMenu` is the handle of a live
// pop-up menu that belongs to no other menu yet; it then belongs to this one.
// MF_SEPARATOR appends a separator. FALSE, with nothing appended, for a dead
// menu or a pop-up handle that does not qualify.
BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrSubMenu, const wchar_t* text);
// -1 for a handle that is not a live menu.
int GetMenuItemCount(HMENU menu);
// The command id at the position; kMenuNoId for a sub-menu entry or a bad
// position or handle; 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// The entry's state flags (by position with MF_BYPOSITION, else by command
// id, searching sub-menus); for a sub-menu entry its item count is in the
// high byte. kMenuNoId when there is no such entry.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The entry's text and its length; 0 and an empty text when there is none.
int GetMenuStringW(HMENU menu, UINT item, CString& text, UINT flags);
// The sub-menu at the position, or null.
HMENU GetSubMenu(HMENU menu, int position);

// Holds one menu handle and destroys it with itself.
class CMenu {
 public:
  CMenu() = default;
  virtual ~CMenu() { DestroyMenu(); }
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU GetSafeHmenu() const { return m_hMenu; }
  // Destroys the held menu, if any; FALSE when none was held.
  BOOL DestroyMenu();
  // Takes over a handle (the held one must have been released first).
  BOOL Attach(HMENU menu);
  HMENU Detach();

  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  int GetMenuString(UINT item, CString& text, UINT flags) const {
    return ::GetMenuStringW(m_hMenu, item, text, flags);
  }
  HMENU GetSubMenu(int position) const { return ::GetSubMenu(m_hMenu, position); }

 protected:
  HMENU m_hMenu = nullptr;
};
