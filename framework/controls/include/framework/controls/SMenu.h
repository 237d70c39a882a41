#pragma once
// The model of a drop-down or context menu: an ordered list of entries
// (commands and separators, and pop-up entries whose sub-entries sit in a
// second list) that Build turns into a menu handle. The built menu is a
// one-entry bar whose pop-up "SMenu" holds the entries; the popup menu
// window shows that pop-up. A rebuild or the destructor destroys the
// previous menu, and handles of it then read as invalid.
//
// User-interface thread only.
#include <vector>

#include "framework/controls/CMenu.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

struct _SMenuItemInfo {
  UINT parentId = 0;  // a sub-entry: the command id of its pop-up entry
  UINT flags = 0;     // MF_STRING, MF_SEPARATOR, MF_POPUP and state bits
  UINT id = 0;        // command id; 1000 for separators
  CString text;       // empty for separators
  BOOL hidden = FALSE;
};

class SMenu : public CMenu {
 public:
  static constexpr UINT kSeparatorId = 1000;

  explicit SMenu(const wchar_t* menuName);
  ~SMenu() override;

  // Fill `record` as a command / a separator; the caller appends it to
  // `items` (or `subItems`).
  static _SMenuItemInfo* AddItem(_SMenuItemInfo* record, UINT id, const wchar_t* text);
  static _SMenuItemInfo* AddSeparator(_SMenuItemInfo* record);

  // A fresh menu from the lists; the previous one is destroyed. FALSE for
  // no entries (the menu is then an empty bar).
  BOOL Build();
  // The first record with the id (entries, then sub-entries) takes the
  // flags and is no longer hidden; effective at the next Build. FALSE when
  // no record has the id.
  BOOL SetItemState(UINT id, UINT flags);

  std::vector<_SMenuItemInfo> items;
  std::vector<_SMenuItemInfo> subItems;
  CString name;

 private:
  // A pop-up of the visible sub-entries of that pop-up entry; null when none.
  HMENU BuildSubMenu(UINT parentId);
};
