#pragma once
// The view that fills the main window's content area. It holds the four
// views the user sees one at a time (welcome, connecting, failure, music)
// and switches between them whenever the device host reports a new device
// status; it keeps the window menu's device rows in step with the status,
// asks the user to recover the earbuds when their pairing records disagree,
// hooks the earbuds' music stores and relays stored files to the open
// transfer popup.
//
// User-interface thread, except the relays named below. Everything it
// registers with (the device host, the notification centre, the music
// stores) it leaves again in DetachFromDeviceHost, which the destructor
// runs too, so no late call reaches a view that is gone. A class deriving
// from it calls DetachFromDeviceHost in its own destructor, before its
// part of the object goes.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/HomeViews.h"
#include "app/IMainViewDelegate.h"
#include "app/SMusicManagerView.h"
#include "core/FileServiceDelegates.h"
#include "devicecontroller/FileStore.h"
#include "framework/SDispatcher.h"
#include "framework/SNotificationCenter.h"
#include "framework/SNotifyPropertyChanged.h"
#include "framework/SPanel.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

class DataStore;
class SDeviceHost;
class SMenu;
class SMenuHost;

namespace olvoapp {
struct RecoveryRelay;
}

// What the main view works with; a null entry means the process's own.
struct MainViewServices {
  SDeviceHost* host = nullptr;
  SNotificationCenter* centre = nullptr;
  DataStore* dataStore = nullptr;
};

class SMainView : public SPanel,
                  public IReceiverPropertyChanged,
                  public IMainViewDelegate,
                  public FileStoreEventDelegate,
                  public INotificationCenterDelegate,
                  public IFileServiceManager,
                  public IDispatcherInvokeDelegate {
 public:
  // The views of MainView_Changed.
  static constexpr int kHomeView = 0;
  static constexpr int kMusicView = 4;
  // The host's status values the view acts on.
  static constexpr int kStatusNone = 0;
  static constexpr int kStatusReady = 12;
  static constexpr int kStatusSeveral = 13;
  static constexpr int kStatusHidden = 20;
  // The notifications the view observes.
  static constexpr int kStoreNotification = 0;
  static constexpr int kDisconnectedNotification = 1;
  // The music store of an earbud.
  static constexpr int kMusicStoreType = 13;
  // The pause around a role command of the recovery.
  static constexpr unsigned kRecoveryPauseMs = 500;

  // Which of the four views is shown.
  enum class Shown { kNone, kHome, kConnecting, kFail, kMusic };

  using Services = MainViewServices;

  // A record change of the recovery on its way to the view (SMainView.cpp).
  struct RecoveryRecord;

  SMainView();
  ~SMainView() override;
  SMainView(const SMainView&) = delete;
  SMainView& operator=(const SMainView&) = delete;

  CString GetClassName() const override { return L"SMainView"; }

  // The window menu whose device rows follow the status, and the menu host
  // whose open marker is reset (either may be null).
  void SetWindowMenu(SMenu* menu, SMenuHost* menuHost);
  // Registers as the host's main view and property-change receiver and with
  // the notification centre (once). The process's own services also get
  // their task manager made here, so that it hears the earbuds become ready.
  void AttachToDeviceHost(const Services& services = {}) OLVO_EXCLUDES(m_relayLock);
  // Leaves the host, the notification centre and every hooked store, stops
  // the recovery worker's hand-offs; safe to run twice.
  void DetachFromDeviceHost() OLVO_EXCLUDES(m_relayLock);

  // ---- device status (user-interface thread)
  void OnPropertyChanged(int propertyType) override;
  void ChangeDeviceStatus(int status);
  void MainView_Changed(int view) override;
  // The recover-earbuds prompt of a ready pair whose records disagree. TRUE
  // when the user accepted: the commands then run on a worker, and the
  // earbuds' restart follows when it is done. Any other status meanwhile
  // ends the worker without a restart.
  BOOL CheckRecovery();
  // The earbuds' music lists again (the window menu's balance row).
  void ReloadDeviceTracks() { ReloadMusicLists(); }

  // ---- relays
  // A notification centre thread: notification 0 hooks the main earbud's
  // music store, on the user-interface thread.
  void Event_Notified(int id, intptr_t arg) override OLVO_EXCLUDES(m_relayLock);
  // A file store's thread: a stored file goes on to the open transfer popup,
  // posted to the user-interface thread, never waited for.
  void OnFileStoreEvent(int event, const std::shared_ptr<FileStoreItem>& item) override OLVO_EXCLUDES(m_relayLock);
  // The file services' threads: passed on to the music view.
  void OnDeviceTaskEnd(int taskKind) override;
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

  int GetDeviceStatus() const { return m_status; }
  int GetCurrentView() const { return m_currentView; }
  Shown GetShown() const { return m_shown; }
  BOOL AreChildrenCreated() const { return m_childrenCreated; }
  // The stores the view is hooked to, in hooking order.
  std::vector<FileStore*> GetHookedStores() const { return m_hookedStores; }
  // Whether a recovery's commands are still running.
  bool IsRecoveryRunning() const { return m_recoveryRunning; }
  SDummyView& GetHomeView() { return m_home; }
  SConnectingView& GetConnectingView() { return m_connecting; }
  SDeviceFailView& GetFailView() { return m_fail; }
  SMusicManagerView& GetMusicView() { return m_music; }

 protected:
  void OnCreate() override;

  // The calls into the views and the earbuds that the status brings; tests
  // replace them to see them made.
  virtual void ReloadMusicLists();
  virtual void StartFirmwareVersionQuery();
  // The recover question: the pressed button (1 OK).
  virtual int AskRecovery(const CString& title, const CString& message);
  virtual void StartModeCommandWorkers(const std::vector<CString>& deviceIds);

 private:
  SDeviceHost* Host() const;
  SNotificationCenter* Centre() const;
  DataStore* Stores() const;
  void CreateChildren();
  // Hides the others, then shows `view` (null: all hidden).
  void ShowOnly(SSlideView* view, Shown which);
  void SetDeviceRows(UINT settingsState, bool balanceToo);
  void CloseMenuMarker();
  bool ReadySteps();
  void HookStore(FileStore* store);
  void ApplyRecoveryRecord(const RecoveryRecord& record);
  // The recovery's worker sends nothing more and its record changes are
  // dropped (the pair it was for is gone, or the view is).
  void StopRecovery();

  SDummyView m_home;
  SConnectingView m_connecting;
  SDeviceFailView m_fail;
  SMusicManagerView m_music;
  BOOL m_childrenCreated = FALSE;
  int m_status = 0;
  int m_currentView = 0;
  Shown m_shown = Shown::kNone;

  Services m_services;
  bool m_attached = false;
  SMenu* m_windowMenu = nullptr;
  SMenuHost* m_menuHost = nullptr;
  std::vector<FileStore*> m_hookedStores;  // user-interface thread only

  // Guards the file-store relay: open from attaching until detaching.
  olvo::Mutex m_relayLock;
  bool m_relayOpen OLVO_GUARDED_BY(m_relayLock) = false;

  std::shared_ptr<olvoapp::RecoveryRelay> m_recovery;  // the running recovery's hand-offs
  bool m_recoveryRunning = false;
  bool m_askingRecovery = false;  // the recover question is open
};
