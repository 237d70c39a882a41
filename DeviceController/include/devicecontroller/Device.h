#pragma once
// One connected earbud. It brings up the earbud's two sides, each on a
// thread of its own: the volume (mass storage, holding the music) and the
// COM port (the modem interface that carries text commands, over which the
// earbud is identified). A connection thread waits for both sides, starts
// the earbud's job thread and reports Ready, or reports ConnectTimeOut.
//
// The device controller owns each Device through a shared pointer; whoever
// found it keeps it alive while using it. Shutdown (on removal) ends every
// thread of the earbud; afterwards the object stays valid but its commands
// fail at once.
//
// Used from many threads: the controller starts and shuts it down (from the
// detector's hand-off thread, or any thread removing every earbud), the
// application sends commands from its own, and each side runs on a thread
// of its own. The lifecycle is serialised by the thread lock, commands by
// the exchange lock, and the shared fields are under the field lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "devicecontroller/CDeviceJobController.h"
#include "devicecontroller/DeviceEvents.h"
#include "devicecontroller/DeviceInterface.h"
#include "devicecontroller/DeviceLinkTimings.h"
#include "devicecontroller/Event.h"
#include "devicecontroller/IJobDevice.h"
#include "olvo/cstring.h"
#include "olvo/mutex.h"

class CDCSerialPort;
class CUMSFileService;
class ISerialPort;

class Device final : public IJobDevice {
 public:
  // How the earbud reports its device events (the controller's
  // InvokeDeviceEvent).
  using EventSink = std::function<void(const CString& deviceID, int event)>;

  // `info` (not owned) outlives the device. Starts no thread.
  Device(CString deviceID, DeviceInfo* info, EventSink events, const DeviceLinkTimings& timings);
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Starts the connection thread (after ending an earlier one).
  void StartConnectingThread() OLVO_EXCLUDES(m_threadLock, m_lock);
  // Brings up the side of this interface on its own thread: a modem starts
  // the COM-port side, a volume the mass-storage side; anything else nothing.
  void StartService(const DeviceInterface& iface) OLVO_EXCLUDES(m_threadLock, m_lock);
  // Ends everything: no event is reported from now on, a running command is
  // cancelled, the threads are joined, the job thread is stopped (its jobs
  // complete as cancelled) and the earbud's store entries are removed.
  // Idempotent. Not from a thread of this device.
  void Shutdown() OLVO_EXCLUDES(m_threadLock, m_lock, m_exchangeLock);

  // The value of a command reply: the text after the first "," up to the
  // "OK", unchanged; from the start without a comma; empty without an "OK"
  // after the comma.
  static CString ParseReply(const CString& reply);

  // Commands for a ready earbud, on the calling thread.
  // The battery level in volts; 0.0 after three failed reads.
  double GetBatteryLevel();
  // Writes the Bluetooth id of the other earbud. 1 on success. An id that
  // holds a double quote, a CR or an LF is refused (0) and nothing is sent.
  int SetBtPeerId(CString peerId);
  // 1 main role, 2 sub role, 3 restart. 1 when the earbud accepted it.
  // Other modes send nothing and give 1; 0 without a COM port.
  int SendModeCommand(int mode);

  CDeviceJobController* GetJobController() { return &m_jobs; }
  DeviceInfo* GetInfo() const { return m_info; }
  // Whether the COM-port side created its port (for tests).
  bool HasComPort() const;

  // IJobDevice.
  CString GetDeviceID() const override { return m_deviceID; }
  CString GetVolumeRoot() const override;
  IVolumeFileService* GetUMSFileService() override;
  const DeviceLinkTimings& GetTimings() const override { return m_timings; }
  // Its sizes; null while the volume is not up.
  CUMSFileService* GetFileService();

 private:
  struct CommandResult {
    bool ok = false;  // the exchange ended with status 0
    CString reply;
    int status = 0;
  };

  void ConnectingThread();
  int InitUMSService(CString volumeRoot);
  int InitCDCService(CString ttyPath);
  // One exchange on the current port; a failure status without a port or
  // once the device shuts down. One exchange at a time per earbud: the
  // identification, the battery read and the application's commands come
  // from different threads, and an earbud answers one command at a time.
  CommandResult Exchange(const CString& command) OLVO_EXCLUDES(m_exchangeLock, m_lock);
  // Up to three tries of one identification command.
  bool IdentifyStep(const wchar_t* command, const wchar_t* errorText, CString& reply);
  void ReportFailure() OLVO_EXCLUDES(m_threadLock, m_lock);  // ConnectTimeOut, at most once
  void Raise(int event) OLVO_EXCLUDES(m_threadLock, m_lock, m_exchangeLock);
  // Pauses `ms`; false at once when the device shuts down.
  bool Pause(DWORD ms);
  std::shared_ptr<ISerialPort> Port() const OLVO_EXCLUDES(m_lock);

  const CString m_deviceID;
  DeviceInfo* const m_info;
  const EventSink m_events;
  const DeviceLinkTimings m_timings;

  CDeviceJobController m_jobs;

  mutable olvo::Mutex m_lock;
  CString m_volumeRoot OLVO_GUARDED_BY(m_lock);
  std::unique_ptr<CUMSFileService> m_fileService OLVO_GUARDED_BY(m_lock);
  std::shared_ptr<CDCSerialPort> m_port OLVO_GUARDED_BY(m_lock);

  std::atomic<int> m_connecting{0};
  std::atomic<bool> m_shutDown{false};
  Event m_umsReady{true};
  Event m_cdcReady{true};
  Event m_stopEvent{true};

  olvo::Mutex m_exchangeLock;  // one command exchange at a time
  // Serialises starting and joining the threads, and is held across the
  // joins on purpose: a side restarted by a new interface must not run
  // beside its predecessor, and Shutdown must not return before every
  // thread ended. The earbud's threads never take it (nor does anything
  // they report to), so a join under it cannot wait for its holder.
  olvo::Mutex m_threadLock;
  std::thread m_connectThread OLVO_GUARDED_BY(m_threadLock);
  std::thread m_umsThread OLVO_GUARDED_BY(m_threadLock);
  std::thread m_cdcThread OLVO_GUARDED_BY(m_threadLock);
};
