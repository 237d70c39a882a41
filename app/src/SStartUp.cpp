#include "app/SStartUp.h"

#include "app/SUpdateDialogs.h"
#include "app/SUpdater.h"
#include "framework/SDispatcher.h"
#include "framework/SWindowFrame.h"
#include "framework/ThreadCheck.h"

SStartUp::SStartUp() = default;

SStartUp::~SStartUp() { Stop(); }

void SStartUp::StartCheckUpdate(SWindowFrame* window) {
  if (m_thread.joinable()) return;
  SCheckVersionDlg::ResetSilentWaits();
  // The window's handle is read here, on its own thread: the window may be
  // destroyed while the worker still runs, and a message posted to a gone
  // handle is dropped.
  const HWND hwnd = window != nullptr ? window->GetSafeHwnd() : HWND{};
  m_thread = std::thread([this, window, hwnd] { WorkThread(window, hwnd); });
}

void SStartUp::Stop() {
  if (m_thread.joinable()) {
    SCheckVersionDlg::CancelSilentWaits();
    m_thread.join();
  }
  std::unique_ptr<SUpdater> record;
  {
    olvo::MutexLock hold(m_lock);
    record = std::move(m_record);
  }
  // `record` goes here, without the lock.
}

std::unique_ptr<IUpdateRecord> SStartUp::Claim(IUpdateRecord* record) {
  olvo::MutexLock hold(m_lock);
  if (record == nullptr || record != m_record.get()) return nullptr;
  return std::unique_ptr<IUpdateRecord>(m_record.release());
}

bool SStartUp::HasPendingRecord() const {
  olvo::MutexLock hold(m_lock);
  return m_record != nullptr;
}

void SStartUp::WorkThread(SWindowFrame* window, HWND hwnd) {
  OLVO_ASSERT_NOT_UI_THREAD();
  auto record = std::make_unique<SUpdater>(window);
  record->automatic = TRUE;
  record->nextStep = SUpdater::Run(record.get(), 0);
  IUpdateRecord* posted = record.get();
  {
    olvo::MutexLock hold(m_lock);
    m_record = std::move(record);
  }
  SDispatcher* dispatcher = SDispatcher::GetInstance();
  if (dispatcher == nullptr || window == nullptr) return;
  // Both posted: the window runs the record's steps before it hears that
  // the work is over.
  dispatcher->PostMessage(hwnd, WM_USER + 125, 0, reinterpret_cast<LPARAM>(posted));
  dispatcher->PostMessage(hwnd, WM_USER + 125, 3, 0);
  m_reported = true;
}
