#pragma once
// One download of the web-service client, waited for: what the in-process
// benchmark and the client's program of its own (download_tool) both do.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "tarnic/SWebApi.h"

namespace download_wait {

inline std::mutex g_lock;
inline std::condition_variable g_done;
inline bool g_finished = false;
inline uint32_t g_type = 0;

inline bool OnReport(WEBAPI_DATA* data) {
  if (data->type == WEBAPI_RES_PROGRESS) return true;
  std::lock_guard guard(g_lock);
  g_finished = true;
  g_type = data->type;
  g_done.notify_all();
  return true;
}

// Downloads `url` into `target` and waits for the client's last report;
// true when the body is in the file.
inline bool Download(const std::string& url, const std::string& target) {
  {
    std::lock_guard guard(g_lock);
    g_finished = false;
  }
  SWebApi client(&OnReport, true);
  client.GetDownLoad(CString::FromUtf8(url), CString::FromUtf8(target));
  std::unique_lock guard(g_lock);
  g_done.wait(guard, [] { return g_finished; });
  return g_type == WEBAPI_RES_DOWNLOADED;
}

}  // namespace download_wait
