#include "framework/SHost.h"

#include <atomic>
#include <chrono>
#include <deque>

#include "olvo/mutex.h"

namespace {

// The services are installed at start-up, but also swapped while other
// threads read them (the test driver puts its own file chooser in and takes
// it out while the program's workers run). Each install publishes a copy of
// its own; the copies are kept to the end of the process, so that a reader
// holding one (SHost::Get) never sees it change or go. Installs are few.
olvo::Mutex g_installLock;
std::deque<SHostServices>& Copies() OLVO_REQUIRES(g_installLock) {
  static std::deque<SHostServices> copies;
  return copies;
}
std::atomic<const SHostServices*>& Current() {
  static const SHostServices none;  // until the first install
  static std::atomic<const SHostServices*> current{&none};
  return current;
}

void Publish(const SHostServices& services) OLVO_EXCLUDES(g_installLock) {
  olvo::MutexLock hold(g_installLock);
  Copies().push_back(services);
  Current().store(&Copies().back());
}

}  // namespace

void SHost::Install(const SHostServices& services) { Publish(services); }
void SHost::Uninstall() { Publish(SHostServices()); }
const SHostServices& SHost::Get() { return *Current().load(); }

DWORD SHost::GetTickCount() {
  if (IClock* clock = Get().clock) return clock->GetTickCount();
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL SHost::IsKeyDown(UINT vk) {
  IHostQueries* queries = Get().queries;
  return queries != nullptr ? queries->IsKeyDown(vk) : FALSE;
}

SPoint SHost::GetCursorPos() {
  IHostQueries* queries = Get().queries;
  return queries != nullptr ? queries->GetCursorPos() : SPoint();
}
