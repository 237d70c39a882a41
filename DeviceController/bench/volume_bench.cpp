// The volume file service against the system's own tools, in the same run,
// pair by pair.
//
// Copies: files of random bytes onto a volume folder, each one on the
// device before it counts (through a temporary name, flushed, renamed, its
// folder flushed), against
//   cp + sync -f          one flush of the whole volume at the end,
//   cp + sync per file    each file and its folder flushed after its copy,
//   rsync --fsync         each file flushed, through a temporary name.
// Ours is measured twice: copies queued back to back on the earbud's job
// thread (the pipeline overlaps one file's flush with the next one's
// writing), and one copy at a time, each waited for (no overlap).
// 50 files of 8 MB and 500 of 256 KB, the sources on another file system
// than the volume (a tmpfs and a disk) and on the same one. The sources are
// written and flushed before any timing; each run copies into a new empty
// folder, starts from a flushed volume, and ends with its data on the disk.
// Ours runs in this process; the peers are whole programs started through
// sh (their start-up counts, a few milliseconds against hundreds).
// Every round runs each contender once, the first one changing from round
// to round; a ratio is taken within a round, ours over the row's time (under
// 1: ours is faster), and the median over the rounds is printed.
//
// Listing: a whole-volume listing of 10,000 files (without media, and as
// music files whose tags are read) against find, alternating; printed as
// ours over find.
//
// Cancel: how long a cancel takes to end a copy of 1 GiB under way.
//
//   devicevolume_bench [--rounds N] [--busy] [--disk DIR] [--memory DIR]
//                      [--only copy|list|cancel|large-across|small-across|large-same|small-same]
// --busy keeps every processor busy with memory-heavy work during the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchVolume.h"
#include "MediaFixtures.h"
#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/CDeviceJobController.h"
#include "devicecontroller/CDeviceJobFactory.h"
#include "devicecontroller/CUMSFileService.h"
#include "devicecontroller/IJobDevice.h"
#include "devicecontroller/MountTable.h"

namespace {

namespace fs = std::filesystem;

constexpr int kListFiles = 10000;
using devicebench::BenchEarbud;
using devicebench::BenchVolume;
using devicebench::EndCounter;
using devicebench::kDeviceID;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Flushes the whole file system that holds `path`.
void SyncFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

std::string FileSystemOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "?";
  const auto mount = MountTable::Read("/proc/self/mountinfo").Find(st.st_dev);
  return mount ? mount->fsType : "?";
}

// The machine's load over the last minute: other work skews every figure.
double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

struct Folder {
  Folder(const std::string& base, const char* tag) {
    std::string tmpl = base + "/olvo-volbench-" + tag + "-XXXXXX";
    path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string path;
};

// Source files of random bytes, written and on the disk before any timing.
struct Sources {
  Sources(const std::string& base, int count, size_t bytes) : folder(base, "pc"), count(count), bytes(bytes) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(bytes / sizeof(uint64_t));
    for (int i = 0; i < count; ++i) {
      for (auto& w : block) w = random();
      char name[32];
      std::snprintf(name, sizeof name, "/track%03d.dat", i);
      paths.push_back(folder.path + name);
      const int fd = ::open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes) || ::fsync(fd) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", paths.back().c_str(), std::strerror(errno));
        std::exit(1);
      }
      ::close(fd);
    }
    SyncFileSystem(folder.path);
  }
  Folder folder;
  int count;
  size_t bytes;
  std::vector<std::string> paths;
};

bool HoldsCopies(const std::string& target, const Sources& sources) {
  int files = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target, ec)) {
    if (!entry.is_regular_file() || entry.file_size() != sources.bytes) return false;
    ++files;
  }
  return !ec && files == sources.count;
}

struct Contender {
  const char* name;
  // Copies every source into `target` (which does not exist yet) and
  // returns once each copy is on the disk; false on failure.
  std::function<bool(const Sources&, const std::string& target)> copy;
};

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<Contender> Contenders(BenchVolume& volume) {
  return {
      {"ours, queued",
       [&volume](const Sources& sources, const std::string& target) {
         EndCounter ends(sources.count);
         for (const std::string& source : sources.paths) {
           volume.Queue(CDeviceJobFactory::CreateTransferJob(0, kDeviceID, CString::FromUtf8(source),
                                                             CString::FromUtf8(target), &ends, 1, 0));
         }
         return ends.WaitForEnds();
       }},
      {"ours, one at a time",
       [&volume](const Sources& sources, const std::string& target) {
         for (const std::string& source : sources.paths) {
           if (volume.Service().TransferFile(1, nullptr, 0, CString::FromUtf8(source), CString::FromUtf8(target),
                                             L"") != kUmsSuccess) {
             return false;
           }
         }
         return true;
       }},
      {"cp + sync -f",
       [](const Sources& sources, const std::string& target) {
         return RunShell("mkdir -p " + Quote(target) + " && cp " + Quote(sources.folder.path) + "/*.dat " +
                         Quote(target) + "/ && sync -f " + Quote(target));
       }},
      {"cp + sync per file",
       [](const Sources& sources, const std::string& target) {
         return RunShell("mkdir -p " + Quote(target) + " && for f in " + Quote(sources.folder.path) +
                         "/*.dat; do cp \"$f\" " + Quote(target) + "/ && sync \"" + target +
                         "/${f##*/}\" " + Quote(target) + " || exit 1; done");
       }},
      {"rsync --fsync",
       [](const Sources& sources, const std::string& target) {
         return RunShell("rsync -a --fsync " + Quote(sources.folder.path) + "/ " + Quote(target) + "/");
       }},
  };
}

void CopyCase(const char* label, const std::string& sourceBase, const std::string& diskBase, int count, size_t bytes,
              int rounds) {
  Sources sources(sourceBase, count, bytes);
  Folder volumeFolder(diskBase, "volume");
  BenchVolume volume(volumeFolder.path);
  std::vector<Contender> contenders = Contenders(volume);
  const size_t n = contenders.size();
  std::vector<std::vector<double>> times(n);
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      const size_t c = (k + static_cast<size_t>(round)) % n;
      const std::string target = volumeFolder.path + "/r" + std::to_string(round) + "-" + std::to_string(c);
      SyncFileSystem(volumeFolder.path);
      const double start = Seconds();
      const bool ok = contenders[c].copy(sources, target);
      const double took = Seconds() - start;
      if (!ok || !HoldsCopies(target, sources)) {
        std::fprintf(stderr, "%s: %s failed\n", label, contenders[c].name);
        std::exit(1);
      }
      times[c].push_back(took);
      std::error_code ec;
      fs::remove_all(target, ec);
      SyncFileSystem(volumeFolder.path);
    }
  }
  const double megabytes = static_cast<double>(count) * static_cast<double>(bytes) / 1e6;
  std::printf("\n%s: %d x %zu KB, %s -> %s, %d rounds, load average %.1f at the end\n", label, count,
              bytes >> 10, FileSystemOf(sources.folder.path).c_str(), FileSystemOf(volumeFolder.path).c_str(), rounds,
              LoadAverage());
  // Each row's column: our queued (one at a time) copies' time over the
  // row's, in the same round.
  std::printf("  %-22s %10s %16s %18s\n", "", "MB/s", "queued / this", "one-by-one / this");
  for (size_t c = 0; c < n; ++c) {
    std::vector<double> queued, single;
    for (int r = 0; r < rounds; ++r) {
      queued.push_back(times[0][static_cast<size_t>(r)] / times[c][static_cast<size_t>(r)]);
      single.push_back(times[1][static_cast<size_t>(r)] / times[c][static_cast<size_t>(r)]);
    }
    std::printf("  %-22s %10.0f %16.2f %18.2f\n", contenders[c].name, megabytes / Median(times[c]), Median(queued),
                Median(single));
  }
  std::fflush(stdout);
}

// A volume of 10,000 files in 100 folders: music files whose tags the
// listing reads, or files of no media kind.
void MakeListingVolume(const std::string& root, bool music) {
  const fixtures::Bytes song = fixtures::MakeMp3("Blue Hour", "Zoe Tarn", 225);
  for (int i = 0; i < kListFiles; ++i) {
    const std::string dir = root + "/Music/Album" + std::to_string(i / 100);
    if (i % 100 == 0) fs::create_directories(dir);
    const std::string file = dir + "/file" + std::to_string(i) + (music ? ".mp3" : ".dat");
    if (music) fixtures::WriteFile(file, song);
    else std::ofstream(file) << "x";
  }
}

void ListCase(const std::string& diskBase, bool music, int rounds) {
  Folder volume(diskBase, music ? "music" : "plain");
  MakeListingVolume(volume.path, music);
  SyncFileSystem(volume.path);
  auto earbud = std::make_shared<BenchEarbud>(volume.path);
  std::vector<double> ours, find;
  const std::string findCommand = "find " + Quote(volume.path) + " -type f > /dev/null";
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const double start = Seconds();
      if ((k + round) % 2 == 0) {
        CUMSFileService service(earbud.get());  // starts from empty stores
        if (service.ListFile(CString::FromUtf8(volume.path), 1, nullptr, 1) != kUmsSuccess) std::exit(1);
        ours.push_back(Seconds() - start);
      } else {
        if (!RunShell(findCommand)) std::exit(1);
        find.push_back(Seconds() - start);
      }
    }
  }
  std::vector<double> ratios;
  for (size_t r = 0; r < ours.size(); ++r) ratios.push_back(ours[r] / find[r]);
  std::printf("\nlisting %d files%s: ours %.0f ms, find %.0f ms, ours/find median %.2f (%d rounds)\n", kListFiles,
              music ? " (music, tags read)" : "", Median(ours) * 1e3, Median(find) * 1e3, Median(ratios), rounds);
  std::fflush(stdout);
}

void CancelCase(const std::string& sourceBase, const std::string& diskBase, int rounds) {
  Folder pc(sourceBase, "big");
  const std::string source = pc.path + "/big.dat";
  {
    std::ofstream(source, std::ios::binary).put('x');
    fs::resize_file(source, 1ull << 30);  // sparse
  }
  Folder volumeFolder(diskBase, "cancel");
  BenchVolume volume(volumeFolder.path);
  std::vector<double> took;
  for (int round = 0; round < rounds; ++round) {
    EndCounter ends(1);
    const int id = volume.Queue(CDeviceJobFactory::CreateTransferJob(
        0, kDeviceID, CString::FromUtf8(source), CString::FromUtf8(volumeFolder.path + "/Music"), &ends, 1, 0));
    ends.WaitForProgress();
    const double start = Seconds();
    volume.Cancel(id);  // returns once the job has ended
    took.push_back(Seconds() - start);
    ends.WaitForEnds();
  }
  std::printf("\ncancel of a 1 GiB copy under way: median %.1f ms, worst %.1f ms (%d rounds)\n", Median(took) * 1e3,
              *std::max_element(took.begin(), took.end()) * 1e3, rounds);
}

// Keeps every processor busy with memory-heavy work until it goes.
class Load {
 public:
  Load() {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) {
      m_threads.emplace_back([this] {
        std::vector<char> a(32u << 20, 'a'), b(32u << 20);
        while (!m_stop.load(std::memory_order_relaxed)) std::memcpy(b.data(), a.data(), a.size());
      });
    }
  }
  ~Load() {
    m_stop = true;
    for (auto& t : m_threads) t.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool busy = false;
  std::string only, disk = "/var/tmp", memory = "/dev/shm";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--busy") busy = true;
    else if (arg == "--only" && i + 1 < argc) only = argv[++i];
    else if (arg == "--disk" && i + 1 < argc) disk = argv[++i];
    else if (arg == "--memory" && i + 1 < argc) memory = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--busy] [--disk DIR] [--memory DIR] [--only copy|list|cancel|"
                   "large-across|small-across|large-same|small-same]\n",
                   argv[0]);
      return 2;
    }
  }
  std::printf("load average %.1f on %u processors%s\n", LoadAverage(), std::thread::hardware_concurrency(),
              busy ? ", every processor kept busy by the bench" : "");
  std::unique_ptr<Load> load;
  if (busy) load = std::make_unique<Load>();
  const auto copies = [&](const std::string& what) { return only.empty() || only == "copy" || only == what; };
  if (copies("large-across")) CopyCase("large tracks, across file systems", memory, disk, 50, 8u << 20, rounds);
  if (copies("small-across")) CopyCase("small tracks, across file systems", memory, disk, 500, 256u << 10, rounds);
  if (copies("large-same")) CopyCase("large tracks, same file system", disk, disk, 50, 8u << 20, rounds);
  if (copies("small-same")) CopyCase("small tracks, same file system", disk, disk, 500, 256u << 10, rounds);
  if (only.empty() || only == "list") {
    ListCase(disk, false, rounds);
    ListCase(disk, true, rounds);
  }
  if (only.empty() || only == "cancel") CancelCase(disk, disk, rounds);
  return 0;
}
