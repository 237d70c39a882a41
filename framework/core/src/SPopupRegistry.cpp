#include "framework/SPopupRegistry.h"

#include "framework/SWindowRegistry.h"
#include "tarnic/Log.h"

namespace {
SPopupRegistry* g_registry = nullptr;  // user-interface thread only
}

SPopupRegistry* SPopupRegistry::GetInstance() {
  if (g_registry == nullptr) g_registry = new SPopupRegistry();
  return g_registry;
}

void SPopupRegistry::Destroy() {
  delete g_registry;
  g_registry = nullptr;
}

void SPopupRegistry::Add(const SPopupEntry& entry) { m_entries.push_back(entry); }

BOOL SPopupRegistry::RemoveByWindow(IPopupDialog* dialog) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->dialog == dialog) {
      m_entries.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL SPopupRegistry::RemoveByHandle(HWND handle) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->handle == handle) {
      m_entries.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// Closes a dialog frame at once with a WM_CLOSE handled on this thread. The
// dialog is destroyed by the time the call returns; one that is not is
// logged, never waited for, so the program cannot freeze here.
void CloseAtOnce(IPopupDialog* dialog) {
  dialog->SetClosing();
  SendMessage(dialog->GetDialogHandle(), WM_CLOSE, 0, 0);
  if (!dialog->IsClosed()) TLOG(2, L"a dialog did not close on WM_CLOSE");
}

}  // namespace

BOOL SPopupRegistry::CloseAll(BOOL animate) {
  // By index from the last: closing a dialog removes its entry.
  for (size_t i = m_entries.size(); i-- > 0;) {
    if (i >= m_entries.size()) continue;
    const SPopupEntry entry = m_entries[i];
    if (entry.kind == SPopupEntry::kNativeWindow) {
      // The owner answers for itself when nothing is shown over it: closing
      // that would close the owner (the main window), not the dialog.
      HWND popup = GetWindow(entry.handle, GW_ENABLEDPOPUP);
      if (popup != nullptr && popup == entry.handle) {
        TLOG(2, L"a native dialog's owner has no popup to close: left open");
      } else if (popup != nullptr) {
        SendMessage(popup, WM_CLOSE, 0, 0);
      }
      continue;
    }
    if (entry.kind != SPopupEntry::kDialogFrame || entry.dialog == nullptr) continue;
    IPopupDialog* frame = entry.dialog;
    HWND popup = GetWindow(frame->GetDialogHandle(), GW_ENABLEDPOPUP);
    auto* over = popup != nullptr ? dynamic_cast<IPopupDialog*>(SWindowRegistry::Instance().Find(popup)) : nullptr;
    if (over != nullptr) {
      CloseAtOnce(over);
      if (over != frame) CloseAtOnce(frame);
    } else {
      frame->CloseDialog(animate);
    }
  }
  return TRUE;
}
