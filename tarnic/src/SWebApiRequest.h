#pragma once
// What the web-service client shares with its running requests.
#include <atomic>
#include <functional>
#include <memory>

#include "HttpClient.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"
#include "tarnic/SWebApi.h"

// Meant for many threads: the client's owner and each of its request
// threads (one per request, several may run at once) share it, so every
// field is reached under `lock`.
struct SWebApi::Shared {
  mutable olvo::Mutex lock;
  WEBAPI_CALLBACK callback OLVO_GUARDED_BY(lock) = nullptr;
  int busy OLVO_GUARDED_BY(lock) = 0;
  // Set when the client goes away: its running transfers stop.
  std::shared_ptr<std::atomic<bool>> cancel OLVO_GUARDED_BY(lock) = std::make_shared<std::atomic<bool>>(false);
  CString deviceName OLVO_GUARDED_BY(lock);

  // Hands `data` to the callback, if there still is one; never holds the
  // lock during the call, so withdrawing the callback never waits on it.
  bool Report(WEBAPI_DATA data) OLVO_EXCLUDES(lock) {
    WEBAPI_CALLBACK cb;
    {
      olvo::MutexLock guard(lock);
      cb = callback;
    }
    return cb != nullptr && cb(&data);
  }
  bool Report(WEBAPI_RES_TYPE type, WEBAPI_ERROR error, uint32_t systemError) OLVO_EXCLUDES(lock) {
    return Report(WEBAPI_DATA{type, error, systemError, nullptr, nullptr});
  }
  void Begin() OLVO_EXCLUDES(lock) {
    olvo::MutexLock guard(lock);
    ++busy;
  }
  void End() OLVO_EXCLUDES(lock) {
    olvo::MutexLock guard(lock);
    if (busy > 0) --busy;
  }
  // Busy from here to the end of the scope, however the scope is left.
  class BusyScope {
   public:
    explicit BusyScope(Shared& shared) : m_shared(shared) { m_shared.Begin(); }
    ~BusyScope() { m_shared.End(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    Shared& m_shared;
  };
};

// What a request takes with it: copies, and the block it shares with its
// client. Its request thread alone uses it.
struct SWebApi::Request {
  std::shared_ptr<Shared> shared;
  CString url;
  CString path;
  std::shared_ptr<const _BUGREPORT> report;
  // The client's stop flag when the request was made.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::function<void()> imageEvent;
  std::function<void()> deviceNameEvent;

  // A transfer client tied to the client's stop flag.
  std::unique_ptr<HttpClient> NewHttpClient() const {
    auto client = std::make_unique<HttpClient>();
    client->cancel = cancel;
    return client;
  }
};

