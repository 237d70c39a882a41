#pragma once
// The plain work the music benches set the program against, each done in
// this one process (starting a process per file would measure process
// starts, not the disk): copies flushed one by one, unlinks with their
// folders flushed; and the spread of repeated figures with the machine's
// load beside them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace floorpeers {

// Copies `source` into `folder` under its name (in the kernel where it
// can) and makes the copy durable with fsync, also the folder with
// `flushFolder`. False on any failure.
inline bool CopyFlushed(const std::string& source, const std::string& folder, bool flushFolder) {
  const size_t slash = source.rfind('/');
  const std::string target = folder + "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  while (ok) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    // No copy in the kernel between these two: read and write.
    char buffer[1 << 16];
    for (;;) {
      const ssize_t r = ::read(in, buffer, sizeof buffer);
      if (r <= 0) {
        ok = r == 0;
        break;
      }
      if (::write(out, buffer, static_cast<size_t>(r)) != r) {
        ok = false;
        break;
      }
    }
    break;
  }
  ok = ok && ::fsync(out) == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  if (ok && flushFolder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
  }
  return ok;
}

// Unlinks every file, then makes each folder that held one durable with
// one fsync: what a delete must do before it may report the files gone.
inline bool UnlinkAllFlushed(const std::vector<std::string>& files) {
  std::set<std::string> folders;
  bool ok = true;
  for (const std::string& file : files) {
    ok = ::unlink(file.c_str()) == 0 && ok;
    folders.insert(file.substr(0, file.rfind('/')));
  }
  for (const std::string& folder : folders) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0 && ok;
    if (dir >= 0) ::close(dir);
  }
  return ok;
}

// The smallest, the median and the largest of repeated figures.
struct Spread {
  double min = 0, median = 0, max = 0;
};
inline Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.min = v.front();
  s.max = v.back();
  s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// The load averages over 1, 5 and 15 minutes, as /proc tells them.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// "min / median / max" of repeated figures.
inline std::string Spelled(const Spread& s) {
  char out[96];
  std::snprintf(out, sizeof out, "%.3f / %.3f / %.3f", s.min, s.median, s.max);
  return out;
}

}  // namespace floorpeers
