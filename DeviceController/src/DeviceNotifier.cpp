/*
 * Takes reports of USB interfaces coming and going from a device source, queues them, and lets one
 * hand-off thread pass those of matching earbuds to the delegate, one call at a time and in order.
 * The delegate should be set before Start, as reports handled without one are not repeated. The
 * interface map and the device list belong to the hand-off thread and have no lock; Shutdown
 * clears them after joining it. If more than two earbuds are present at the start, their
 * announcement is held back until removals leave two.
 */
#include "devicecontroller/DeviceNotifier.h"

#include <algorithm>
#include <utility>

#include "olvo/signal_stack.h"
#include "tarnic/Log.h"

DeviceNotifier::DeviceNotifier(std::unique_ptr<IDeviceSource> source, EarbudUsbIds ids)
    : m_source(std::move(source)), m_ids(ids) {}

DeviceNotifier::~DeviceNotifier() { Shutdown(); }

void DeviceNotifier::SetDelegate(DeviceNotifierDelegate* delegate) {
  olvo::MutexLock hold(m_delegateLock);
  m_delegate = delegate;
  // Inside a call (on the hand-off thread) the call under way is the
  // caller's own: it would wait for itself.
  if (std::this_thread::get_id() == m_handOffId.load()) return;
  // Once this returns, no call to the earlier delegate is running, so its owner may destroy it.
  // The caller must not hold a lock that the delegate needs to finish its call.
  hold.Wait(m_callEnded, [&]() OLVO_REQUIRES(m_delegateLock) { return !m_calling; });
}

bool DeviceNotifier::Start() {
  // Cleared on a repeated call too, so that arrivals are passed on again after a stop.
  m_stop.store(false);
  olvo::MutexLock hold(m_startLock);
  if (m_shutDown) return false;
  if (m_started) return true;
  m_started = true;
  // The thread runs before the source starts, so reports made during the source's start are
  // already served. If the source fails, the thread stays until Shutdown joins it.
  m_handOff = std::thread(&DeviceNotifier::HandOffThread, this);
  if (!m_source || !m_source->Start(this)) {
    TLOG(3, L"the device source did not start: no earbud will be detected");
    return false;
  }
  return true;
}

// Final: a later Start returns false. The start lock is held through the join, so the delegate
// must not call Start or Shutdown from inside a call, where the hand-off thread would wait for
// itself.
void DeviceNotifier::Shutdown() {
  olvo::MutexLock hold(m_startLock);
  if (m_shutDown) return;
  m_shutDown = true;
  m_stop.store(true);
  if (m_source) m_source->Stop();  // no report comes in after this
  {
    olvo::MutexLock queue(m_queueLock);
    m_quit = true;
    // Dropped reports count as handled, which keeps m_handled in step with m_posted.
    m_handled += m_queue.size();
    m_queue.clear();
  }
  m_queueChanged.notify_all();
  if (m_handOff.joinable()) m_handOff.join();
  m_interfaces.clear();
  m_deviceList.clear();
}

// Waits for the reports posted so far, not for later ones: with 5 posted and 3 handled, it returns
// once 5 are handled, or at shutdown. It must not be called from the delegate, whose current
// report is counted after the call returns.
void DeviceNotifier::Flush() {
  olvo::MutexLock queue(m_queueLock);
  const uint64_t target = m_posted;
  queue.Wait(m_queueChanged, [&]() OLVO_REQUIRES(m_queueLock) { return m_handled >= target || m_quit; });
}

int DeviceNotifier::IsTargetDevice(CString usbID) const {
  usbID.MakeUpper();
  return m_ids.Matches(usbID) ? 1 : 0;
}

void DeviceNotifier::OnPresent(std::vector<DeviceInterface> interfaces) {
  Report r;
  r.type = Report::Type::Present;
  r.interfaces = std::move(interfaces);
  Post(std::move(r));
}

void DeviceNotifier::OnAdded(DeviceInterface iface) {
  Report r;
  r.type = Report::Type::Added;
  r.iface = std::move(iface);
  Post(std::move(r));
}

void DeviceNotifier::OnRemoved(CString usbId) {
  Report r;
  r.type = Report::Type::Removed;
  r.usbId = std::move(usbId);
  Post(std::move(r));
}

void DeviceNotifier::Post(Report report) {
  {
    olvo::MutexLock queue(m_queueLock);
    if (m_quit) return;
    m_queue.push_back(std::move(report));
    ++m_posted;
  }
  // Wakes all waiters because the hand-off thread and Flush wait on the same condition; waking one
  // might reach the wrong one.
  m_queueChanged.notify_all();
}

void DeviceNotifier::HandOffThread() {
  olvo::PrepareSignalStack();
  // Stored before the first report is handled, so that SetDelegate can recognise a call made from
  // inside the delegate.
  m_handOffId.store(std::this_thread::get_id());
  olvo::MutexLock queue(m_queueLock);
  for (;;) {
    queue.Wait(m_queueChanged, [&]() OLVO_REQUIRES(m_queueLock) { return m_quit || !m_queue.empty(); });
    if (m_quit) {
      OLVO_DETACH_SEQUENCE(m_handOffSequence);  // Shutdown clears the state after the join
      return;
    }
    Report report = std::move(m_queue.front());
    m_queue.pop_front();
    // The queue is unlocked during handling, so the source can go on posting while the delegate is
    // busy.
    queue.Unlock();
    switch (report.type) {
      case Report::Type::Present: HandlePresent(std::move(report.interfaces)); break;
      case Report::Type::Added: HandleArrival(report.iface); break;
      case Report::Type::Removed: HandleRemoval(report.usbId); break;
    }
    queue.Lock();
    ++m_handled;
    m_queueChanged.notify_all();
  }
}

// The interfaces present at the start: count the earbuds among them; more
// than two are reported once and none of them is announced.
void DeviceNotifier::HandlePresent(std::vector<DeviceInterface> interfaces) {
  OLVO_CHECK_SEQUENCE(m_handOffSequence);
  m_interfaces.clear();
  m_deviceList.clear();
  for (auto& iface : interfaces) {
    iface.usbId.MakeUpper();
    TLOG(1, L"usbID is: %s", iface.usbId);
    if (IsTargetDevice(iface.usbId)) m_interfaces[iface.key] = iface;
  }
  // An earbud may show several interfaces, so distinct USB ids are counted: a device, a modem and
  // a volume with one id make one entry.
  for (const auto& [key, iface] : m_interfaces) {
    if (std::find(m_deviceList.begin(), m_deviceList.end(), iface.usbId) == m_deviceList.end()) {
      m_deviceList.push_back(iface.usbId);
    }
  }
  TLOG(1, L"deviceList: %d/%d", static_cast<int>(m_deviceList.size()), static_cast<int>(m_interfaces.size()));
  if (m_deviceList.size() > 2) {
    CallArrival(kMultiDeviceId, DeviceInterface{});
    return;
  }
  // Each earbud's interfaces together, the USB device first, then its modem
  // and its volume.
  std::vector<DeviceInterface> ordered;
  for (auto& [key, iface] : m_interfaces) ordered.push_back(std::move(iface));
  m_interfaces.clear();
  std::stable_sort(ordered.begin(), ordered.end(), [](const DeviceInterface& a, const DeviceInterface& b) {
    if (a.usbId != b.usbId) return a.usbId < b.usbId;
    return static_cast<int>(a.kind) < static_cast<int>(b.kind);
  });
  for (const auto& iface : ordered) HandleArrival(iface);
}

void DeviceNotifier::HandleArrival(const DeviceInterface& reported) {
  OLVO_CHECK_SEQUENCE(m_handOffSequence);
  DeviceInterface iface = reported;
  iface.usbId.MakeUpper();
  TLOG(1, L"deviceInstancePath is: %s (%s)", iface.path, DeviceInterfaceKindName(iface.kind));
  TLOG(1, L"usbID is: %s", iface.usbId);
  if (!IsTargetDevice(iface.usbId)) return;
  // The list is filled from the interfaces present at the start and shrinks with removals;
  // arrivals do not extend it.
  if (m_deviceList.size() > 2) {
    TLOG(1, L"connect Multi Device");
    // An earbud counted at the start keeps its interfaces that come up
    // meanwhile (a volume mounted late), to announce them with the rest.
    if (std::find(m_deviceList.begin(), m_deviceList.end(), iface.usbId) != m_deviceList.end()) {
      m_interfaces[iface.key] = iface;
    }
    return;
  }
  if (m_stop.load()) return;
  CallArrival(iface.usbId, iface);
}

void DeviceNotifier::HandleRemoval(const CString& reported) {
  OLVO_CHECK_SEQUENCE(m_handOffSequence);
  CString usbId = reported;
  usbId.MakeUpper();
  TLOG(1, L"usbID is: %s (removed)", usbId);
  if (!IsTargetDevice(usbId)) return;
  if (!usbId.IsEmpty()) CallRemove(usbId);  // even while stopped
  const size_t before = m_deviceList.size();
  std::erase(m_deviceList, usbId);
  std::erase_if(m_interfaces, [&](const auto& entry) { return entry.second.usbId == usbId; });
  // The announcement comes on the step from three to two: with four earbuds at the start, the
  // first removal announces nothing and the second announces the two left.
  if (before > 2 && m_deviceList.size() == 2) {
    // The start-up excess is gone: the earbuds left are announced now.
    std::vector<DeviceInterface> left;
    for (auto& [key, iface] : m_interfaces) left.push_back(std::move(iface));
    m_interfaces.clear();
    for (const auto& iface : left) HandleArrival(iface);
  }
}

// Reading the delegate and marking the call happen under one lock, so SetDelegate either swaps
// first or sees the call and waits. The lock is free during the call itself, which lets the
// delegate call SetDelegate. EndCall must follow when the result is not null.
DeviceNotifierDelegate* DeviceNotifier::BeginCall() {
  olvo::MutexLock hold(m_delegateLock);
  m_calling = m_delegate != nullptr;
  return m_delegate;
}

void DeviceNotifier::EndCall() {
  {
    olvo::MutexLock hold(m_delegateLock);
    m_calling = false;
  }
  m_callEnded.notify_all();
}

void DeviceNotifier::CallArrival(const CString& usbId, const DeviceInterface& iface) {
  OLVO_CHECK_SEQUENCE(m_handOffSequence);
  if (DeviceNotifierDelegate* delegate = BeginCall()) {
    delegate->Arrival(usbId, iface);
    EndCall();
  }
}

void DeviceNotifier::CallRemove(const CString& usbId) {
  OLVO_CHECK_SEQUENCE(m_handOffSequence);
  if (DeviceNotifierDelegate* delegate = BeginCall()) {
    delegate->Remove(usbId);
    EndCall();
  }
}
