#pragma once
// The main program's application object: brings the process-wide services
// up in InitInstance and down in ExitInstance in a fixed order, owns the
// main window, the single-instance lock and the device controller.
//
// The steps that reach outside the process (the crash handler, the lock's
// folder, the device source) are virtual so that tests run the whole order
// on the fake host.
#include <atomic>
#include <memory>
#include <string>

#include "app/SWindowMainFrame.h"
#include "app/SingleInstance.h"
#include "framework/SGUIApp.h"

class DeviceController;
class IDeviceLink;
struct DeviceLinkTimings;

class SGUIMain : public SGUIApp {
 public:
  static constexpr const wchar_t* kTitle = L"OlvoNuvik";
  static constexpr double kWidth = 918;
  static constexpr double kHeight = 718;

  SGUIMain();
  ~SGUIMain() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // The single-instance check: FALSE (with a log line) when another
  // instance holds the lock.
  BOOL CanOlvoNuvikRun();
  // Stops what could call into the windows: device detection, the tasks,
  // web requests and the program's workers. Run by the main window's
  // WM_CLOSE before any window goes; safe to run twice.
  void StopServices();
  // Asked as the main window closes: while a task that must not be cut
  // short runs (a delete the user confirmed, which would leave the earbuds
  // holding different tracks), the window stays, showing that work, and
  // closes itself once it has ended or after kFinishWaitMs. True while the
  // close waits.
  bool DelayClose();
  static constexpr unsigned kFinishWaitMs = 60000;
  // True while a close waits for that work (user-interface thread).
  bool IsCloseWaiting() const { return m_closeDelayed && !m_finishWaitOver.load(); }
  // Closes the main window as the desktop's close does (the same wait for
  // a delete under way): the road of every other way out the user takes,
  // such as a logout or Ctrl+C. Nothing once the window has gone.
  void RequestClose();

  SWindowMainFrame& GetMainFrame() { return m_mainFrame; }
  DeviceController* GetDeviceController() const { return m_controller.get(); }
  int GetDumpType() const { return m_dumpType; }
  // InitInstance failed for a reason other than another running instance.
  bool StartFailed() const { return m_startFailed; }

  // The device link's waits (shortened in test runs that ask for it).
  static DeviceLinkTimings LinkTimings();

 protected:
  // Each step's name goes here first (tests record the order).
  virtual void Step(const char* name) { (void)name; }
  virtual BOOL InstallCrashHandler(int dumpType);
  virtual std::string LockFolder();
  // The controller over the desktop's device source (null: none).
  virtual std::unique_ptr<DeviceController> MakeDeviceController();

 private:
  // Stores the settings' held defaults beside the user-interface thread.
  static void WriteHeldDefaults();
  // Stores the program's version as the installed one, once per start.
  void RecordInstalledVersion();

  // Holds the settings' defaults from before the window's views, made
  // with it, store theirs (see InitInstance).
  struct DefaultsHeld {
    DefaultsHeld();
  } m_defaultsHeld;
  SWindowMainFrame m_mainFrame;
  olvoapp::SingleInstanceLock m_lock;
  std::unique_ptr<DeviceController> m_controller;
  std::unique_ptr<IDeviceLink> m_link;
  int m_dumpType = 0;
  bool m_servicesStopped = false;
  bool m_closeDelayed = false;                  // user-interface thread
  std::atomic<bool> m_finishWaitOver{false};  // the delayed close may go on
  bool m_startFailed = false;
  // What InitInstance brought up, so that the exit touches nothing else.
  bool m_localeSet = false;
  bool m_fontsMade = false;
  bool m_settingsLoaded = false;
  bool m_versionRecorded = false;
};
