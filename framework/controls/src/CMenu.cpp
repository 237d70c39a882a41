/*
 * Keeps menus as plain data in one process-wide table and offers the Win32-style menu functions on
 * top of it. An HMENU is a key into that table, not a pointer, so a dead or foreign handle simply
 * finds no node. The free functions go to the registry, which takes its lock once per call;
 * queries pass a small lambda to With and get a value back, so no pointer into the table leaves
 * the lock. CMenu, at the end, holds one handle and can hand it over or destroy it.
 */
#include "framework/controls/CMenu.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "olvo/mutex.h"

namespace {

// One of three kinds: a separator carries only flags, a popup entry carries text and subMenu with
// id 0, and a command carries text and id with a null subMenu.
struct MenuEntry {
  UINT flags = 0;
  UINT id = 0;
  CString text;
  HMENU subMenu = nullptr;  // owned through the registry
};

struct MenuNode {
  bool popup = false;
  // Nothing clears this again, since entries are not removed one by one; an adopted popup cannot
  // be appended a second time.
  bool adopted = false;  // appended to another menu, which owns it now
  std::vector<MenuEntry> entries;
};

// Handles are keys of this table, counted up from a base above every
// 16-bit command id, so that an id passed where a handle belongs never
// names a menu.
class MenuRegistry {
 public:
  static MenuRegistry& Instance() {
    static MenuRegistry registry;
    return registry;
  }

  HMENU Create(bool popup) OLVO_EXCLUDES(m_lock) {
    olvo::MutexLock lock(m_lock);
    // Keys count up and are not reused after Destroy, so a stale handle does not come to name a
    // newer menu.
    const uintptr_t key = m_next++;
    auto node = std::make_unique<MenuNode>();
    node->popup = popup;
    m_menus.emplace(key, std::move(node));
    return reinterpret_cast<HMENU>(key);
  }

  BOOL Destroy(HMENU menu) OLVO_EXCLUDES(m_lock) {
    olvo::MutexLock lock(m_lock);
    return DestroyLocked(Key(menu)) ? TRUE : FALSE;
  }

  // Runs `read` on the live node under the lock; `fallback` otherwise.
  // A `read` that calls the *Locked lookups says first that it runs under
  // the lock (AssertHeld).
  template <class R, class F>
  R With(HMENU menu, R fallback, F&& read) OLVO_EXCLUDES(m_lock) {
    // The lock is held for the whole of `read`, which must therefore use the *Locked helpers and
    // not the methods marked OLVO_EXCLUDES.
    olvo::MutexLock lock(m_lock);
    MenuNode* node = FindLocked(Key(menu));
    return node != nullptr ? read(*node) : fallback;
  }

  // The flags decide what idOrSubMenu means: ignored for a separator, a handle with MF_POPUP,
  // otherwise a command id. A refused append returns before anything is changed in either menu.
  BOOL Append(HMENU menu, UINT flags, uintptr_t idOrSubMenu, const wchar_t* text) OLVO_EXCLUDES(m_lock) {
    olvo::MutexLock lock(m_lock);
    MenuNode* node = FindLocked(Key(menu));
    if (node == nullptr) return FALSE;
    MenuEntry entry;
    entry.flags = flags;
    if ((flags & MF_SEPARATOR) != 0) {
      node->entries.push_back(entry);
      return TRUE;
    }
    entry.text = CString(text);
    if ((flags & MF_POPUP) != 0) {
      MenuNode* sub = FindLocked(idOrSubMenu);
      // A sub-menu has one owner, and a menu cannot hold itself.
      if (sub == nullptr || !sub->popup || sub->adopted || sub == node) return FALSE;
      sub->adopted = true;
      entry.subMenu = reinterpret_cast<HMENU>(idOrSubMenu);
    } else {
      entry.id = static_cast<UINT>(idOrSubMenu);
    }
    node->entries.push_back(entry);
    return TRUE;
  }

  // The node and the entry of a command id, searched depth first.
  const MenuEntry* FindCommandLocked(const MenuNode& node, UINT id) OLVO_REQUIRES(m_lock) {
    for (const MenuEntry& e : node.entries) {
      if (e.subMenu == nullptr && (e.flags & MF_SEPARATOR) == 0 && e.id == id) return &e;
      if (e.subMenu != nullptr) {
        if (const MenuNode* sub = FindLocked(Key(e.subMenu))) {
          if (const MenuEntry* found = FindCommandLocked(*sub, id)) return found;
        }
      }
    }
    return nullptr;
  }

  // A dead handle counts as 0 here, where GetMenuItemCount reports -1.
  int CountLocked(HMENU menu) OLVO_REQUIRES(m_lock) {
    const MenuNode* node = FindLocked(Key(menu));
    return node != nullptr ? static_cast<int>(node->entries.size()) : 0;
  }

  // Inside a `read` of With, which holds the lock.
  void AssertHeld() const OLVO_ASSERT_CAPABILITY(m_lock) { m_lock.AssertHeld(); }

 private:
  // One above 0xFFFF, the highest 16-bit value; a null handle lies below it too and finds nothing.
  static constexpr uintptr_t kFirstHandle = 0x10000;

  static uintptr_t Key(HMENU menu) { return reinterpret_cast<uintptr_t>(menu); }

  MenuNode* FindLocked(uintptr_t key) OLVO_REQUIRES(m_lock) {
    auto it = m_menus.find(key);
    return it != m_menus.end() ? it->second.get() : nullptr;
  }

  bool DestroyLocked(uintptr_t key) OLVO_REQUIRES(m_lock) {
    auto it = m_menus.find(key);
    if (it == m_menus.end()) return false;
    // The node is taken out of the map before the recursion, which erases from the same map and
    // would otherwise work on a table still holding this entry. A key met again finds nothing and
    // returns false.
    std::unique_ptr<MenuNode> node = std::move(it->second);
    m_menus.erase(it);
    for (const MenuEntry& e : node->entries) {
      if (e.subMenu != nullptr) DestroyLocked(Key(e.subMenu));
    }
    return true;
  }

  olvo::Mutex m_lock;
  std::unordered_map<uintptr_t, std::unique_ptr<MenuNode>> m_menus OLVO_GUARDED_BY(m_lock);
  uintptr_t m_next OLVO_GUARDED_BY(m_lock) = kFirstHandle;
};

// GetMenuState and GetMenuStringW cast an unsigned item to int, so a huge position arrives
// negative and is turned away by the first test.
const MenuEntry* EntryAt(const MenuNode& node, int position) {
  if (position < 0 || static_cast<size_t>(position) >= node.entries.size()) return nullptr;
  return &node.entries[static_cast<size_t>(position)];
}

}  // namespace

HMENU CreateMenu() { return MenuRegistry::Instance().Create(false); }
HMENU CreatePopupMenu() { return MenuRegistry::Instance().Create(true); }
BOOL DestroyMenu(HMENU menu) { return MenuRegistry::Instance().Destroy(menu); }

BOOL IsMenu(HMENU menu) {
  return MenuRegistry::Instance().With(menu, FALSE, [](const MenuNode&) { return TRUE; });
}

BOOL AppendMenuW(HMENU menu, UINT flags, uintptr_t idOrSubMenu, const wchar_t* text) {
  return MenuRegistry::Instance().Append(menu, flags, idOrSubMenu, text);
}

int GetMenuItemCount(HMENU menu) {
  return MenuRegistry::Instance().With(menu, -1, [](const MenuNode& n) { return static_cast<int>(n.entries.size()); });
}

// A popup entry gives kMenuNoId, the same as a bad position or a dead menu, while a separator
// gives 0.
UINT GetMenuItemID(HMENU menu, int position) {
  return MenuRegistry::Instance().With(menu, kMenuNoId, [position](const MenuNode& n) {
    const MenuEntry* e = EntryAt(n, position);
    if (e == nullptr || e->subMenu != nullptr) return kMenuNoId;
    return (e->flags & MF_SEPARATOR) != 0 ? 0u : e->id;
  });
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  MenuRegistry& registry = MenuRegistry::Instance();
  return registry.With(menu, kMenuNoId, [&](const MenuNode& n) {
    registry.AssertHeld();
    const MenuEntry* e = (flags & MF_BYPOSITION) != 0 ? EntryAt(n, static_cast<int>(item))
                                                       : registry.FindCommandLocked(n, item);
    if (e == nullptr) return kMenuNoId;
    if (e->subMenu == nullptr) return e->flags;
    const UINT count = static_cast<UINT>(registry.CountLocked(e->subMenu));
    // For a popup the entry count goes in the second byte and the low flag byte stays below it: 3
    // entries with flags 0x10 give 0x0310. Only eight bits of the count are kept, so 256 entries
    // read as 0.
    return ((count & 0xFF) << 8) | (e->flags & 0xFF);
  });
}

int GetMenuStringW(HMENU menu, UINT item, CString& text, UINT flags) {
  MenuRegistry& registry = MenuRegistry::Instance();
  // The caller's text is always overwritten: a dead menu or missing item leaves it empty and
  // returns 0, just as an entry without text does.
  text = registry.With(menu, CString(), [&](const MenuNode& n) {
    registry.AssertHeld();
    const MenuEntry* e = (flags & MF_BYPOSITION) != 0 ? EntryAt(n, static_cast<int>(item))
                                                       : registry.FindCommandLocked(n, item);
    return e != nullptr ? e->text : CString();
  });
  return text.GetLength();
}

// The handle still belongs to the parent, whose destruction takes the sub-menu along.
HMENU GetSubMenu(HMENU menu, int position) {
  return MenuRegistry::Instance().With(menu, static_cast<HMENU>(nullptr), [position](const MenuNode& n) {
    const MenuEntry* e = EntryAt(n, position);
    return e != nullptr ? e->subMenu : nullptr;
  });
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  const BOOL destroyed = ::DestroyMenu(m_hMenu);
  // Cleared whatever the result, so a second call returns FALSE without touching the table.
  m_hMenu = nullptr;
  return destroyed;
}

BOOL CMenu::Attach(HMENU menu) {
  // Refuses to replace a held handle, which would otherwise be lost without being destroyed.
  if (menu == nullptr || m_hMenu != nullptr) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

// The menu stays alive; destroying it is now up to whoever takes the handle.
HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  m_hMenu = nullptr;
  return menu;
}
