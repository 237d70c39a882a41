#include "framework/SItemsView.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/STemporaryItemVector.h"

SItemsView::SItemsView() { SetFocusable(TRUE); }

CString SItemsView::GetItemKey(const SItem* item) const {
  // Read without adding the field: a worker may be sorting the row's list.
  return item != nullptr ? item->GetText(m_keyField) : CString();
}

int SItemsView::GetItemCount() { return m_list != nullptr ? m_list->GetCount() : 0; }

void SItemsView::TellOwner(int count) {
  // Every change of the selection comes this way, whoever made it (a click,
  // a key, a command, the owner's code): the rows it changed are marked
  // here, since a window repaints only what was marked and a row left
  // unmarked would go on showing its old state.
  Invalidate();
  if (delegate != nullptr) delegate->ListView_Selected(this, count);
  OnSelectionChanged();
}

void SItemsView::SetItemList(SItemList* list, const CString& keyField) {
  // The same list again with nothing selected, and rows only added since:
  // the selection is already empty, and the new rows' keys are all that is
  // missing (a list refreshed every few rows while it fills is not walked
  // whole each time).
  const bool again = list != nullptr && list == m_list && keyField == m_keyField &&
                     m_selection.selectedCount == 0 && m_anchorKey.IsEmpty();
  const bool onlyAdded =
      again && list->VisitAddedSince(m_listMark, [this](SItem* row) { m_selection.AddKey(GetItemKey(row)); });
  if (!onlyAdded) {
    m_list = list;
    m_keyField = keyField;
    m_selection.flags.clear();
    m_selection.selectedCount = 0;
    m_anchorKey.Empty();
    if (m_list != nullptr) {
      m_listMark = m_list->WithLocked([this](SItemList::Locked& rows) {
        for (SItem* row = rows.Begin(); row != nullptr; row = rows.Next()) m_selection.AddKey(GetItemKey(row));
        return rows.GetAppendMark();
      });
    }
  }
  // The scroll bars follow the layout on their own; the rows in view are
  // repainted when rows were only added and those in view show the same.
  Layout(FALSE);
  if (!onlyAdded) {
    Invalidate();
  } else if (ShownRowsChanged()) {
    RowsArrived();
  }
}

void SItemsView::AddItem(const SItem& item) {
  if (m_list == nullptr) return;
  SItem* copy = m_list->AddItem(item);
  m_selection.AddKey(GetItemKey(copy));
  Invalidate();
}

void SItemsView::AddItems(SItemList* other) {
  if (m_list == nullptr || other == nullptr) return;
  // Copied under the other list's lock, then added under this one's: the
  // two are never held together (another view may be copying the other
  // way), and a list added to itself copies each row once. The rows copied
  // stay held until their copies are in: a copy shares its row's picture.
  STemporaryItemVector held;
  std::vector<std::unique_ptr<SItem>> copies;
  other->WithLocked([&](SItemList::Locked& rows) {
    for (int i = 0; SItem* row = rows.GetAt(i); ++i) {
      held.Add(row);
      copies.push_back(std::make_unique<SItem>());
      copies.back()->CopyFrom(*row);
    }
  });
  m_list->WithLocked([&](SItemList::Locked& rows) {
    for (const auto& copy : copies) m_selection.AddKey(GetItemKey(rows.AddItem(*copy)));
  });
  Invalidate();
}

void SItemsView::RemoveSelectedItems() {
  if (m_list == nullptr || m_list->GetCount() == 0) return;
  std::vector<CString> keys;
  m_selection.GetSelectedKeys(keys);
  // Found and removed under one hold, so no worker can take the row away
  // between the lookup and the removal.
  m_list->WithLocked([&](SItemList::Locked& rows) {
    for (const CString& key : keys) {
      m_selection.RemoveKey(key);
      if (SItem* row = rows.FindItem(m_keyField, key)) (void)rows.RemoveItem(row);
    }
  });
  OnItemsRemoved();
  Invalidate();
  if (delegate != nullptr) delegate->ListView_Selected(this, 0);
}

void SItemsView::SelectAll() {
  if (!HasRows() || m_selection.selectedCount >= GetItemCount()) return;
  m_selection.SetAll(1);
  m_selection.selectedCount = static_cast<int>(m_selection.flags.size());
  Invalidate();
  TellOwner(m_selection.selectedCount);
}

void SItemsView::DeselectAll() {
  if (m_selection.selectedCount <= 0) return;
  m_selection.SetAll(0);
  m_selection.selectedCount = 0;
  Invalidate();
  TellOwner(0);
}

void SItemsView::SelectItem(SItem* item, int clearOthers) {
  if (item == nullptr || !HasRows()) return;
  BOOL changed = FALSE;
  if (clearOthers == 1 && m_selection.selectedCount > 0) {
    m_selection.SetAll(0);
    m_selection.selectedCount = 0;
    changed = TRUE;
  }
  if (m_selection.SetSelected(GetItemKey(item), 1)) {
    ++m_selection.selectedCount;
    changed = TRUE;
  }
  if (!changed) return;
  Invalidate();
  TellOwner(m_selection.selectedCount);
}

BOOL SItemsView::SelectItemByKey(const CString& key, int select, int clearOthers) {
  BOOL changed = FALSE;
  if (clearOthers != 0) {
    m_selection.SetAll(0);
    m_selection.selectedCount = 0;
    changed = TRUE;
  }
  if (select == 1) {
    if (m_selection.SetSelected(key, 1)) {
      ++m_selection.selectedCount;
      m_anchorKey = key;
      changed = TRUE;
    }
  } else if (m_selection.SetSelected(key, 0)) {
    --m_selection.selectedCount;
    m_anchorKey = key;
    changed = TRUE;
  }
  if (changed) TellOwner(m_selection.selectedCount);
  return changed;
}

BOOL SItemsView::SelectRange(const CString& key) {
  BOOL changed = FALSE;
  if (m_selection.selectedCount > 0) {
    m_selection.SetAll(0);
    m_selection.selectedCount = 0;
    changed = TRUE;
  }
  auto select = [this, &changed](const CString& k) {
    if (m_selection.SetSelected(k, 1)) {
      ++m_selection.selectedCount;
      changed = TRUE;
    }
  };
  if (m_list != nullptr) {
    m_list->WithLocked([&](SItemList::Locked& rows) {
      const BOOL noAnchor = m_anchorKey.IsEmpty();
      BOOL started = FALSE;
      for (SItem* row = rows.Begin(); row != nullptr; row = rows.Next()) {
        const CString k = GetItemKey(row);
        if (!started) {
          if (!noAnchor && k != m_anchorKey && k != key) continue;
          started = TRUE;
          select(k);
          // One row alone: anchor and key are the same row, or without an
          // anchor the key's row is the first row.
          if (m_anchorKey == key || (noAnchor && k == key)) break;
          continue;
        }
        select(k);
        if (k == m_anchorKey || k == key) break;
      }
    });
  }
  if (changed) TellOwner(m_selection.selectedCount);
  return changed;
}

BOOL SItemsView::SelectAlone(int index) {
  SItem* row = m_list->GetAt(index);
  if (row == nullptr) return FALSE;
  return SelectItemByKey(GetItemKey(row), 1, 1);
}

BOOL SItemsView::SelectNextItem() {
  if (!HasRows()) return FALSE;
  const int last = GetItemCount() - 1;
  const int anchor = m_anchorKey.IsEmpty() ? -1 : m_list->IndexOf(m_keyField, m_anchorKey);
  return SelectAlone(anchor < 0 ? 0 : std::min(anchor + 1, last));
}

BOOL SItemsView::SelectPreviousItem() {
  if (!HasRows()) return FALSE;
  const int last = GetItemCount() - 1;
  const int anchor = m_anchorKey.IsEmpty() ? -1 : m_list->IndexOf(m_keyField, m_anchorKey);
  return SelectAlone(anchor < 0 ? last : std::max(anchor - 1, 0));
}
