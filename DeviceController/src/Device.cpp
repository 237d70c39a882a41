#include "devicecontroller/Device.h"

#include <cwchar>
#include <utility>

#include "devicecontroller/CDCSerialPort.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/CommandExchange.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/DriveSpace.h"
#include "olvo/signal_stack.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

constexpr int kCommandTries = 3;

// An exchange can end with status 0 on a reply that says the earbud refused
// the command; for a command that changes the earbud that is a failure.
bool IsRefusal(const CString& reply) {
  return reply.Find(L"ERROR") >= 0 || reply.Find(L"BUSY") >= 0 || reply.Find(L"busy") >= 0;
}

// 1 when `word` stands in the upper-cased reply after its first character.
int FlagFromReply(CString reply, const wchar_t* word) {
  reply.MakeUpper();
  return reply.Find(word) > 0 ? 1 : 0;
}

// A stored value without the line end that closes the reply line before
// its "OK". The Bluetooth ids are written back to the other earbud as its
// peer id, and a line end inside a command would split it.
CString StoredValue(const CString& reply) {
  CString value = Device::ParseReply(reply);
  value.TrimRight(L"\r\n");
  return value;
}

void JoinIfRunning(std::thread& t) {
  if (t.joinable()) t.join();
}

}  // namespace

Device::Device(CString deviceID, DeviceInfo* info, EventSink events, const DeviceLinkTimings& timings)
    : m_deviceID(std::move(deviceID)), m_info(info), m_events(std::move(events)), m_timings(timings) {}

Device::~Device() { Shutdown(); }

CString Device::ParseReply(const CString& reply) {
  const int comma = reply.Find(L',');
  const int ok = reply.Find(L"OK");
  const int length = ok - comma - 1;
  if (length <= 0) return CString();
  return reply.Mid(comma + 1, length);
}

void Device::Raise(int event) {
  if (m_events) m_events(m_deviceID, event);
}

void Device::ReportFailure() {
  if (m_connecting.exchange(0) != 0) Raise(kDeviceConnectTimeOut);
}

bool Device::Pause(DWORD ms) { return !m_stopEvent.Wait(ms); }

void Device::StartConnectingThread() {
  olvo::MutexLock hold(m_threadLock);
  if (m_shutDown.load()) return;
  if (m_connectThread.joinable()) {
    m_connecting.store(0);
    m_connectThread.join();
  }
  m_connecting.store(1);
  m_connectThread = std::thread([this] { ConnectingThread(); });
}

void Device::StartService(const DeviceInterface& iface) {
  olvo::MutexLock hold(m_threadLock);
  if (m_shutDown.load()) return;
  const CString path = iface.path;
  switch (iface.kind) {
    case DeviceInterfaceKind::Modem:
      TLOG(1, L"StartService %s", path);
      JoinIfRunning(m_cdcThread);
      m_cdcThread = std::thread([this, path] { InitCDCService(path); });
      break;
    case DeviceInterfaceKind::Volume:
      TLOG(1, L"StartService %s", path);
      JoinIfRunning(m_umsThread);
      m_umsThread = std::thread([this, path] { InitUMSService(path); });
      break;
    case DeviceInterfaceKind::UsbDevice:
      break;
  }
}

void Device::ConnectingThread() {
  olvo::PrepareSignalStack();
  TLOG(1, L"ConnectingThread start");
  Raise(kDeviceConnecting);
  if (!m_umsReady.Wait(m_timings.sideWaitMs)) {
    TLOG(3, L"Timeout connect UMS device");
    ReportFailure();
    return;
  }
  if (!m_cdcReady.Wait(m_timings.sideWaitMs)) {
    TLOG(3, L"Timeout connect CDC device");
    ReportFailure();
    return;
  }
  // A shut-down device has its ready events set too; its flag is clear.
  if (m_connecting.load() != 0 && !m_shutDown.load()) {
    const bool started = m_jobs.StartJobThread();
    if (!started) TLOG(3, L"the job thread of %s did not start", m_deviceID);
    if (m_connecting.load() != 0) Raise(kDeviceReady);
  }
  TLOG(1, L"ConnectingThread end");
}

int Device::InitUMSService(CString volumeRoot) {
  olvo::PrepareSignalStack();
  TLOG(1, L"InitUMSService start");
  TLOG(1, L"Driver Letter is %s", volumeRoot);
  if (volumeRoot.IsEmpty()) {
    ReportFailure();
    return 0;
  }
  CUMSFileService* service = nullptr;
  bool create = false;
  {
    olvo::MutexLock hold(m_lock);
    service = m_fileService.get();
    if (!service) {
      m_volumeRoot = volumeRoot;
      create = true;
    } else if (!(m_volumeRoot == volumeRoot)) {
      TLOG(3, L"volume of %s now at %s; the service stays on %s", m_deviceID, volumeRoot, m_volumeRoot);
    }
  }
  if (create) {
    // Made outside the lock: the service asks this device for its root.
    // Only this side's thread (one at a time) creates it.
    auto made = std::make_unique<CUMSFileService>(this);
    olvo::MutexLock hold(m_lock);
    m_fileService = std::move(made);
    service = m_fileService.get();
  }
  StorageMemoryInfo sizes;
  service->GetStorageMemoryInfo(&sizes);  // both 0 when unreadable; the side still counts as up
  if (m_info) {
    m_info->totalBytes = sizes.totalBytes;
    m_info->freeBytes = sizes.freeBytes;
  }
  CString total, free;
  SUtil::GetStringSizeFromByte(sizes.totalBytes, total);
  SUtil::GetStringSizeFromByte(sizes.freeBytes, free);
  TLOG(1, L"total size:%s", total);
  TLOG(1, L"free size:%s", free);
  m_umsReady.Set();
  TLOG(1, L"InitUMSService end");
  return 1;
}

std::shared_ptr<ISerialPort> Device::Port() const {
  olvo::MutexLock hold(m_lock);
  return m_port;
}

bool Device::HasComPort() const { return Port() != nullptr; }

Device::CommandResult Device::Exchange(const CString& command) {
  CommandResult result;
  olvo::MutexLock one(m_exchangeLock);
  // A shut-down device sends nothing more: the port's cancel ended the
  // exchange this one waited for, and a new send would clear it.
  if (m_shutDown.load()) {
    result.status = kSerialCancelled;
    return result;
  }
  const std::shared_ptr<ISerialPort> port = Port();
  const CommandReply reply = ExchangeCommand(port.get(), command, m_timings.exchangeTimeoutMs);
  result.status = reply.status;
  result.ok = reply.status == kSerialOk;
  result.reply = reply.text;
  return result;
}

bool Device::IdentifyStep(const wchar_t* command, const wchar_t* errorText, CString& reply) {
  for (int attempt = 1; attempt <= kCommandTries; ++attempt) {
    if (m_shutDown.load()) return false;
    CommandResult r = Exchange(command);
    if (r.ok) {
      reply = r.reply;
      return Pause(m_timings.commandPauseMs);
    }
    TLOG(3, errorText, attempt);
  }
  return false;
}

int Device::InitCDCService(CString ttyPath) {
  olvo::PrepareSignalStack();
  TLOG(1, L"InitCDCService start");
  auto port = std::make_shared<CDCSerialPort>(m_timings);
  std::shared_ptr<CDCSerialPort> previous;
  {
    olvo::MutexLock hold(m_lock);
    if (m_shutDown.load()) return 0;
    previous = std::exchange(m_port, port);
  }
  if (previous) previous->Close();
  if (port->Open(ttyPath) != 0) {
    TLOG(3, L"Error open CDC serial port %s", ttyPath);
    return 0;
  }

  // Each value is stored as soon as its command succeeded; values of an
  // earlier connection stay until then.
  struct Step {
    const wchar_t* command;
    const wchar_t* errorText;
    bool logReply;
    void (*store)(DeviceInfo&, const CString&);
  };
  static const Step kSteps[] = {
      {L"0006\r\n", L"Command Error 0x0006: Get sw version, try = %d ", true,
       [](DeviceInfo& i, const CString& r) { i.softwareVersion = StoredValue(r); }},
      {L"0004\r\n", L"Command Error 0x0004: Model name, try = %d ", true,
       [](DeviceInfo& i, const CString& r) { i.modelName = StoredValue(r); }},
      {L"0142\r\n", L"Command Error 0x0142: get bt role[M/S], try = %d ", true,
       [](DeviceInfo& i, const CString& r) {
         i.mainFlag = FlagFromReply(r, L"MAIN");
         if (i.mainFlag) TLOG(1, L" MAIN ");
       }},
      {L"0143\r\n", L"Command Error 0x0143: get Left/Right Device, try = %d ", true,
       [](DeviceInfo& i, const CString& r) {
         i.rightFlag = FlagFromReply(r, L"RIGHT");
         if (i.rightFlag) TLOG(1, L" RIGHT ");
       }},
      {L"0031\r\n", L"Command Error 0x0031: bt id read, try = %d ", false,
       [](DeviceInfo& i, const CString& r) { i.btId = StoredValue(r); }},
      {L"0048\r\n", L"Command Error 0x0048: peer bt id read, try = %d ", false,
       [](DeviceInfo& i, const CString& r) { i.peerBtId = StoredValue(r); }},
  };
  for (const Step& step : kSteps) {
    CString reply;
    if (!IdentifyStep(step.command, step.errorText, reply)) return 0;
    if (step.logReply) TLOG(1, L"%s", reply);
    if (m_info) step.store(*m_info, reply);
  }
  m_cdcReady.Set();
  TLOG(1, L"InitCDCService end");
  return 1;
}

double Device::GetBatteryLevel() {
  for (int attempt = 1; attempt <= kCommandTries; ++attempt) {
    CommandResult r = Exchange(L"0050\r\n");
    if (r.ok) {
      TLOG(1, L"Get battery level success : %s", r.reply);
      CString value = ParseReply(r.reply);
      value.Remove(L'V');
      return std::wcstod(value.GetString(), nullptr);
    }
    TLOG(3, L"Command Error 0x0050: bt battery read, try = %d ", attempt);
    if (attempt < kCommandTries && !Pause(m_timings.commandPauseMs)) break;
  }
  return 0.0;
}

int Device::SetBtPeerId(CString peerId) {
  // The id goes between double quotes on one command line: a quote or a line
  // end inside it would end the command early and send the rest as another.
  if (peerId.FindOneOf(L"\"\r\n") >= 0) {
    TLOG(3, L"peer bt id refused: it holds a quote or a line end");
    return 0;
  }
  const CString command = CString(L"0047\"") + peerId + L"\"\r\n";
  for (int attempt = 1; attempt <= kCommandTries; ++attempt) {
    if (m_shutDown.load()) break;
    CommandResult r = Exchange(command);
    if (r.ok && !IsRefusal(r.reply)) return 1;
    TLOG(3, L"Command Error 0x0047 : peer bt id write, try = %d ", attempt);
  }
  return 0;
}

int Device::SendModeCommand(int mode) {
  if (!Port()) return 0;
  const wchar_t* command = nullptr;
  switch (mode) {
    case 1: command = L"0140\r\n"; break;
    case 2: command = L"0141\r\n"; break;
    case 3: command = L"9999\r\n"; break;
    default: return 1;
  }
  CommandResult r = Exchange(command);
  if (r.ok && !IsRefusal(r.reply)) return 1;
  TLOG(3, L"mode command %d failed: status %d", mode, r.status);
  return 0;
}

CString Device::GetVolumeRoot() const {
  olvo::MutexLock hold(m_lock);
  return m_volumeRoot;
}

IVolumeFileService* Device::GetUMSFileService() { return GetFileService(); }

CUMSFileService* Device::GetFileService() {
  olvo::MutexLock hold(m_lock);
  return m_fileService.get();
}

void Device::Shutdown() {
  olvo::MutexLock threads(m_threadLock);
  if (m_shutDown.exchange(true)) return;
  TLOG(1, L"+");
  m_connecting.store(0);
  // Ends a running exchange and the retries of an open; further tries fail.
  if (auto port = Port()) port->Cancel();
  m_stopEvent.Set();
  m_umsReady.Set();
  m_cdcReady.Set();
  JoinIfRunning(m_cdcThread);
  JoinIfRunning(m_umsThread);
  JoinIfRunning(m_connectThread);
  // Only now: the connection thread can no longer start the job thread.
  TLOG(1, L" Wait for 3sec");
  m_jobs.StopJobController();
  std::shared_ptr<CDCSerialPort> port;
  {
    olvo::MutexLock hold(m_lock);
    port = std::move(m_port);
  }
  if (port) port->Close();
  DataStore::GetInstance()->RemoveAllOfDevice(m_deviceID, 0);
  TLOG(1, L"-");
}
