/*
 * Drives the web-service client against a local service and keeps what its callbacks report, so
 * that a test can check it afterwards. Setting up a test clears the four shared recorders, resets
 * the HTTP settings and writes the service addresses into the settings store. A client reports
 * through RecordingCallback, which copies each report into the Slot of the same number, often on a
 * request's thread, while the test's thread waits on that recorder. Reports stay until Reset, so a
 * second request on the same slot needs one first. Tear-down lets running requests end before it
 * restores the HTTP settings.
 */
#pragma once
// A fixture for the web-service client: its own settings store whose
// service addresses lead to the local web service, and callbacks that record
// what they receive, one recorder per callback function.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"
#include "tarnic/testing/LocalWebService.h"

namespace tarnic_test {

// Holds copies of what the report pointed to, so it can be read after the callback has returned.
// An empty optional means the pointer was null.
struct RecordedReport {
  uint32_t type = 0;
  uint32_t error = 0;
  uint32_t systemError = 0;
  std::optional<WEBAPI_VERSIONINFO> info;
  std::optional<WEBAPI_PROGRESS> progress;
};

class Recorder {
 public:
  bool Record(const WEBAPI_DATA& data) {
    RecordedReport r;
    r.type = data.type;
    r.error = data.error;
    r.systemError = data.systemError;
    if (data.result != nullptr) r.info = *data.result;
    if (data.progress != nullptr) r.progress = *data.progress;
    std::lock_guard guard(m_lock);
    m_reports.push_back(r);
    m_changed.notify_all();
    if (data.type == WEBAPI_RES_PROGRESS) {
      ++m_progressCount;
      // The count includes this report: with StopAfter(1) the first one gives 1 < 1 and answers
      // false, with StopAfter(3) the third is the first refused.
      return m_stopAfter == 0 || m_progressCount < m_stopAfter;
    }
    return true;
  }

  // The first report that is not progress, waiting up to `seconds`.
  std::optional<RecordedReport> WaitFinal(int seconds = 30) {
    std::unique_lock guard(m_lock);
    std::optional<RecordedReport> found;
    // The predicate runs before the first wait, so a report that came earlier is found at once and
    // a wait of 0 seconds just looks.
    m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] {
      for (const auto& r : m_reports) {
        if (r.type != WEBAPI_RES_PROGRESS) {
          found = r;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Waits until at least `count` progress reports arrived.
  bool WaitProgress(size_t count, int seconds = 30) {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return m_progressCount >= count; });
  }

  std::vector<WEBAPI_PROGRESS> Progress() const {
    std::lock_guard guard(m_lock);
    std::vector<WEBAPI_PROGRESS> out;
    for (const auto& r : m_reports) {
      if (r.progress) out.push_back(*r.progress);
    }
    return out;
  }

  size_t Count() const {
    std::lock_guard guard(m_lock);
    return m_reports.size();
  }

  // The callback answers false from the n-th progress report on (0: never).
  void StopAfter(size_t n) {
    std::lock_guard guard(m_lock);
    m_stopAfter = n;
  }

  void Reset() {
    std::lock_guard guard(m_lock);
    m_reports.clear();
    m_progressCount = 0;
    m_stopAfter = 0;
  }

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<RecordedReport> m_reports;
  size_t m_progressCount = 0;
  size_t m_stopAfter = 0;
};

inline Recorder& Slot(int n) {
  static Recorder recorders[4];
  return recorders[n];
}

// The callback receives no context pointer, so the recorder's number is compiled into the
// function; N must be 0 to 3.
template <int N>
bool RecordingCallback(WEBAPI_DATA* data) {
  return Slot(N).Record(*data);
}

class WebApiFixture : public olvotest::EnvSandbox {
 protected:
  void SetUp() override {
    EnvSandbox::SetUp();
    for (int i = 0; i < 4; ++i) Slot(i).Reset();
    HttpClient::SetTimeouts(HttpTimeouts{});
    HttpClient::SetOnlineProbe(nullptr);
    const CString base = CString::FromUtf8(LocalWebService::Get().Base());
    SetAddress(L"UpdateServerURL", base + L"/update/hoplinepc");
    SetAddress(L"VersionListServerURL", base);
    SetAddress(L"VersionListTestServerURL", base);
    SetAddress(L"WhiteListServerURL", base);
  }

  void TearDown() override {
    // Comes first because a request still running could report into a recorder or use the settings
    // changed below.
    EXPECT_TRUE(SWebApi::WaitForRequests(60000)) << "a request did not end";
    HttpClient::SetTimeouts(HttpTimeouts{});
    HttpClient::SetOnlineProbe(nullptr);
    HttpClient::SetTickSource(nullptr);
    HttpClient::SetCertificateAuthorities("");
    EnvSandbox::TearDown();
  }

  static void SetAddress(const wchar_t* name, const CString& value) {
    ASSERT_GT(RegistryManager::SetValue(L"Software\\Pellarin\\Olvo Nuvik", name, value), 0u);
  }

  static CString Url(const std::string& path) { return CString::FromUtf8(LocalWebService::Get().Base() + path); }
  static std::string Base() { return LocalWebService::Get().Base(); }

  // How many requests the service has answered so far.
  static int RequestCount() {
    HttpClient client;
    EXPECT_TRUE(client.getInternetResponse(Url("/request-count")));
    return std::atoi(client.body.c_str());
  }

  // The body the service recorded for the last POST.
  static std::string LastPost() {
    HttpClient client;
    EXPECT_TRUE(client.getInternetResponse(Url("/last-post")));
    return client.body;
  }
};

}  // namespace tarnic_test
