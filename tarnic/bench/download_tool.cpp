// The web-service client's download as a program of its own, so that it
// can be timed as a whole process (start-up, library loading and exit
// included) against the curl program:
//   download_tool URL FILE
// Exits 0 once the body is in FILE, 1 when the download failed.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "tarnic/SWebApi.h"

namespace {

std::mutex g_lock;
std::condition_variable g_done;
bool g_finished = false;
uint32_t g_type = 0;

bool OnReport(WEBAPI_DATA* data) {
  if (data->type == WEBAPI_RES_PROGRESS) return true;
  std::lock_guard guard(g_lock);
  g_finished = true;
  g_type = data->type;
  g_done.notify_all();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_tool URL FILE\n");
    return 2;
  }
  SWebApi client(&OnReport, true);
  client.GetDownLoad(CString::FromUtf8(argv[1]), CString::FromUtf8(argv[2]));
  std::unique_lock guard(g_lock);
  g_done.wait(guard, [] { return g_finished; });
  return g_type == WEBAPI_RES_DOWNLOADED ? 0 : 1;
}
