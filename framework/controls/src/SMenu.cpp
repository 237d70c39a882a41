/*
 * Builds a native menu from two lists of records: items for the pop-up and subItems for the
 * entries beneath them, matched by parentId. Build starts afresh each time and wraps the pop-up in
 * a new menu. SetItemState changes records only, so the native menu follows at the next Build.
 */
#include "framework/controls/SMenu.h"

SMenu::SMenu(const wchar_t* menuName) : name(menuName) {}

SMenu::~SMenu() {
  items.clear();
  subItems.clear();
  DestroyMenu();
}

// Fills the caller's record and hands it back; it is not put into a list here.
_SMenuItemInfo* SMenu::AddItem(_SMenuItemInfo* record, UINT id, const wchar_t* text) {
  if (record == nullptr) return nullptr;
  *record = _SMenuItemInfo{0, MF_STRING, id, CString(text), FALSE};
  return record;
}

_SMenuItemInfo* SMenu::AddSeparator(_SMenuItemInfo* record) {
  if (record == nullptr) return nullptr;
  *record = _SMenuItemInfo{0, MF_SEPARATOR, kSeparatorId, CString(), FALSE};
  return record;
}

BOOL SMenu::Build() {
  DestroyMenu();
  Attach(::CreateMenu());
  // With no items the object is left holding an empty menu.
  if (items.empty()) return FALSE;
  HMENU popup = ::CreatePopupMenu();
  for (const _SMenuItemInfo& record : items) {
    if (record.flags == MF_SEPARATOR) {
      ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    } else if (record.flags == MF_POPUP) {
      if (subItems.empty() || record.hidden) continue;
      HMENU sub = BuildSubMenu(record.id);
      if (sub == nullptr) continue;
      // A successful append makes the pop-up the owner of the sub-menu; after a failure it must be
      // destroyed here.
      if (!::AppendMenuW(popup, record.flags, reinterpret_cast<uintptr_t>(sub), record.text)) ::DestroyMenu(sub);
    } else if (!record.hidden) {
      // A pop-up entry with state bits names no sub-menu: it is refused
      // and left out.
      ::AppendMenuW(popup, record.flags, record.id, record.text);
    }
  }
  if (!::AppendMenuW(m_hMenu, MF_POPUP, reinterpret_cast<uintptr_t>(popup), L"SMenu")) ::DestroyMenu(popup);
  return TRUE;
}

HMENU SMenu::BuildSubMenu(UINT parentId) {
  HMENU sub = nullptr;
  for (const _SMenuItemInfo& record : subItems) {
    if (record.parentId != parentId || record.hidden) continue;
    // Made at the first visible match, so a parent without any yields null and Build leaves it
    // out.
    if (sub == nullptr) sub = ::CreatePopupMenu();
    ::AppendMenuW(sub, record.flags, record.id, record.text);
  }
  return sub;
}

// The first match wins, items before subItems. The flags are replaced, not merged, and a hidden
// entry becomes visible.
BOOL SMenu::SetItemState(UINT id, UINT flags) {
  for (std::vector<_SMenuItemInfo>* list : {&items, &subItems}) {
    for (_SMenuItemInfo& record : *list) {
      if (record.id != id) continue;
      record.flags = flags;
      record.hidden = FALSE;
      return TRUE;
    }
  }
  return FALSE;
}
