#include "core/UpdateServiceGlue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "UiHandoff.h"
#include "olvo/debug_output.h"
#include "olvo/mutex.h"
#include "olvo/settings_store.h"
#include "tarnic/Log.h"
#include "tarnic/RegistryManager.h"

namespace {

constexpr wchar_t kTraceKey[] = L"Software\\Pellarin\\Hopline PC\\FUS";
constexpr wchar_t kTraceValue[] = L"encrypt";
constexpr int kTraceUnknown = 0, kTraceOff = 1, kTraceOn = 2;
constexpr int kTraceMaxChars = 24575;

olvo::Mutex g_creationLock;
std::atomic<FUSManager*> g_manager{nullptr};
// Held by a menu thread for its whole run; never taken by the
// user-interface thread, so it may be held across the notices.
olvo::Mutex g_menuLock;
unsigned char g_menuFlag OLVO_GUARDED_BY(g_menuLock) = 0;
std::atomic<int> g_traceSwitch{kTraceUnknown};

olvo::Mutex g_threadLock;
// Never destroyed: a thread of a program that ends without joining them
// (an early exit) may still add to the list while the statics go.
std::vector<std::thread>& Threads() OLVO_REQUIRES(g_threadLock) {
  static auto* threads = new std::vector<std::thread>;
  return *threads;
}

void StartOwnedThread(std::function<void()> body) OLVO_EXCLUDES(g_threadLock) {
  olvo::MutexLock hold(g_threadLock);
  Threads().emplace_back(std::move(body));
}

// The switch as the settings store says; 0 (unknown) without the key.
int ReadTraceSwitch() {
  if (!olvo::SettingsStore::ForCurrentUser().KeyExists(olvo::RegHive::CurrentUser, kTraceKey)) return kTraceUnknown;
  wchar_t text[64] = {};
  long result = 0;
  // noCreate 1: a missing value must not be written by this read.
  const unsigned long read =
      RegistryManager::GetValue(CString(kTraceKey), CString(kTraceValue), text, sizeof(text) - sizeof(wchar_t), 1,
                                &result);
  if (read == 0 || result != ERROR_SUCCESS) return kTraceOff;
  CString value(text);
  value.MakeUpper();
  return value == L"FALSE" ? kTraceOn : kTraceOff;
}

}  // namespace

FUSManager* getFUSInstance() {
  if (FUSManager* manager = g_manager.load()) return manager;
  olvo::MutexLock hold(g_creationLock);
  if (g_manager.load() == nullptr) {
    try {
      g_manager = new FUSManager();
    } catch (const std::bad_alloc&) {
      FUSTrace(L"getFUSInstance Error (Exception)");
      return nullptr;
    }
  }
  return g_manager.load();
}

unsigned ThreadFunc_FUSMenu(FUSRequest* request) {
  std::unique_ptr<FUSRequest> owned(request);  // freed on every path
  olvo::MutexLock hold(g_menuLock);
  if (owned == nullptr || owned->manager == nullptr) {
    FUSTrace(L"ThreadFunc_FUSMenu ; pFUSMgr is  NULL!");
    return 0;
  }
  if (g_menuFlag == 0) {
    g_menuFlag = 1;
    olvo::core::SendUpdateServiceNotice(0, 0);
  }
  // The commands of this program have no action.
  TLOG(1, L"update service command %u (kind %d)", static_cast<unsigned>(owned->command), owned->kind);
  if (g_menuFlag == 1) {
    g_menuFlag = 0;
    olvo::core::SendUpdateServiceNotice(1, 0);
  }
  return 0;
}

void StartUpdateServiceCheck() {
  StartOwnedThread([] {
    FUSManager* manager = getFUSInstance();
    auto* request = new FUSRequest{manager, kFUSCommandMenu, kFUSRequestKind, CString()};
    StartOwnedThread([request] { ThreadFunc_FUSMenu(request); });
  });
}

void JoinUpdateServiceThreads() {
  // A thread joined here may start another: take them until none is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      olvo::MutexLock hold(g_threadLock);
      threads.swap(Threads());
    }
    if (threads.empty()) return;
    for (auto& t : threads) t.join();
  }
}

void FUSTraceText(const CString& text) {
  int state = g_traceSwitch.load();
  if (state == kTraceUnknown) {
    state = ReadTraceSwitch();
    if (state != kTraceUnknown) g_traceSwitch = state;
  }
  if (state != kTraceOn) return;
  CString line;
  line.Format(L"NativeFUS(Dapra3) : %s\n", text.Left(kTraceMaxChars));
  olvo::DebugOutput(line.str());
}

int GetFUSTraceSwitch() { return g_traceSwitch.load(); }

void ResetFUSTraceSwitch() { g_traceSwitch = kTraceUnknown; }
