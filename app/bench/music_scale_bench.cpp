// The music view at scale: the real program on the simulated pair (volumes
// on the local disk), each case in a fresh program, at 100, 1,000 and 10,000
// tracks per earbud (OLVO_SCALE_TRACKS="100,1000,3000" picks others):
//   list:    from the pair's plug-in to every track a row of the table, in
//            OLVO_SCALE_LIST_ROUNDS fresh programs (3 unless set): the
//            median, the least and the most printed with the load;
//   delete:  every row selected (Control+A) and deleted (Delete, OK) until
//            the table is empty and both volumes' music folders are, against
//            `rm` of the same number of files on both volumes at once and
//            `sync -f` of each;
//   balance: the main earbud holds the tracks, the other none; from the OK
//            on the balance question to the transfer popup's going (every
//            file reported durable), against `cp` of the same files to a
//            folder on the same disk with each file flushed (`sync FILE`)
//            before the next.
// For each case: the time, the share of it the program's user-interface
// thread spent on a CPU, and the window's answer to a ping every 20 ms
// meanwhile (p95 and the longest). At the end, each operation's figure at
// the largest count over its figure at 1,000 (goal: at most 12 for 10,000).
// OLVO_SCALE_PROGRAM runs another build of the program instead (an earlier
// one, to compare); OLVO_SCALE_PEER_MAX skips the balance's peer above that
// many files; OLVO_SCALE_PERF=<folder> samples each operation with perf
// (with OLVO_SCALE_PERF_UI set, only the user-interface thread).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FloorWindow.h"
#include "MusicRoadSteps.h"
#include "earbudsim/Mp3Writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kScaleWaitMs = 30 * 60 * 1000;

std::vector<int> Counts() {
  const char* env = std::getenv("OLVO_SCALE_TRACKS");
  std::vector<int> counts;
  std::stringstream in(env != nullptr && *env != 0 ? env : "100,1000,10000");
  for (std::string part; std::getline(in, part, ',');) {
    if (const int n = std::atoi(part.c_str()); n > 0) counts.push_back(n);
  }
  return counts;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Regular entries of a folder (readdir only: cheap enough to poll).
int Entries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int n = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n;
}

std::string TrackName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "track%05d.mp3", i);
  return name;
}

// `n` small MP3 files (tags and a few frames) in `folder`; their paths.
std::vector<std::string> WriteTracks(const std::string& folder, int n) {
  fs::create_directories(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    paths.push_back(folder + "/" + TrackName(i));
    earbudsim::WriteFile(paths.back(), earbudsim::MakeMp3("Album " + std::to_string(i % 50), "Artist", 30, 8));
  }
  return paths;
}

// What one case measured.
struct Figures {
  double seconds = -1;
  double peerSeconds = -1;
  double uiBusyPct = -1;
  double pingP95Ms = -1;
  double pingMaxMs = -1;
};

// The program with the pair, measured while an operation runs: the window
// pinged every 20 ms (the answer's latency kept), the user-interface
// thread's CPU time read from /proc.
class ScaleRun {
 public:
  ScaleRun() : m_road(m_input) {}
  musicroad::MusicRoad& Road() { return m_road; }
  guitest::ProgramSession& Session() { return m_road.Session(); }
  std::string MusicOf(earbudsim::SimulatedEarbud& bud) {
    return bud.VolumeDir() + "/" + musicroad::MusicRoad::kMusicFolder;
  }
  guitest::XInput& Input() { return m_input; }

  // Starts the program (product settings: no log) and plugs both earbuds.
  bool LaunchAndPlug(std::string* error) {
    const char* other = std::getenv("OLVO_SCALE_PROGRAM");
    if (!m_road.Launch(other != nullptr && *other != 0 ? other : OLVO_NUVIK_PROGRAM, error, false)) return false;
    for (earbudsim::SimulatedEarbud* bud : m_road.Pair()) {
      if (!m_road.Plug(*bud)) {
        *error = "cannot plug an earbud in";
        return false;
      }
    }
    return true;
  }

  // With OLVO_SCALE_PERF set to a folder, each measured operation is
  // sampled by `perf record` into <folder>/<what>.data.
  void BeginMeasure(const std::string& what = "") {
    if (const char* dir = std::getenv("OLVO_SCALE_PERF"); dir != nullptr && !what.empty()) {
      const std::string pid = std::to_string(Session().Pid());
      const std::string out = std::string(dir) + "/" + what + ".data";
      // OLVO_SCALE_PERF_UI: only the user-interface thread, its stacks
      // unwound from their debug information (the drawing libraries keep
      // no frame pointers).
      const bool ui = std::getenv("OLVO_SCALE_PERF_UI") != nullptr;
      std::vector<std::string> argv = {"perf", "record", "-q", "-F", "499"};
      for (const char* a : ui ? std::vector<const char*>{"--call-graph", "dwarf,16384", "-t"}
                              : std::vector<const char*>{"-g", "-p"}) {
        argv.push_back(a);
      }
      argv.insert(argv.end(), {pid, "-o", out});
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      if (posix_spawnp(&m_perf, args[0], nullptr, nullptr, args.data(), environ) != 0) m_perf = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    m_pings.clear();
    m_cpu0 = floorwindow::ThreadCpuNs(Session().Pid(), Session().Pid());
    m_t0 = Clock::now();
    m_nextCheck = m_t0;
  }
  // Pings until `done` (asked every 100 ms) holds; false on the time limit.
  bool MeasureUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::milliseconds(kScaleWaitMs);
    for (;;) {
      const auto p0 = Clock::now();
      if (Session().Request("ping") != "ok") return false;
      const auto p1 = Clock::now();
      m_pings.push_back(Seconds(p1 - p0) * 1000);
      if (p1 >= m_nextCheck) {
        if (done()) break;
        m_nextCheck = Clock::now() + std::chrono::milliseconds(100);
      }
      if (p1 > limit || !Session().IsRunning()) return false;
      std::this_thread::sleep_until(p0 + std::chrono::milliseconds(20));
    }
    m_end = Clock::now();
    return true;
  }
  void EndMeasure(Figures* f) {
    if (m_perf > 0) {
      ::kill(m_perf, SIGINT);
      int status = 0;
      waitpid(m_perf, &status, 0);
      m_perf = -1;
    }
    const long long cpu1 = floorwindow::ThreadCpuNs(Session().Pid(), Session().Pid());
    f->seconds = Seconds(m_end - m_t0);
    if (m_cpu0 >= 0 && cpu1 >= m_cpu0 && f->seconds > 0) {
      f->uiBusyPct = 100.0 * static_cast<double>(cpu1 - m_cpu0) / (f->seconds * 1e9);
    }
    std::vector<double> pings = m_pings;
    std::sort(pings.begin(), pings.end());
    if (!pings.empty()) {
      f->pingP95Ms = pings[std::min(pings.size() - 1, pings.size() * 95 / 100)];
      f->pingMaxMs = pings.back();
    }
  }

 private:
  guitest::XInput m_input;
  musicroad::MusicRoad m_road;
  std::vector<double> m_pings;
  long long m_cpu0 = -1;
  pid_t m_perf = -1;
  Clock::time_point m_t0, m_end, m_nextCheck;
};

std::map<std::string, std::map<int, Figures>>& Results() {
  static std::map<std::string, std::map<int, Figures>> results;
  return results;
}

void Report(benchmark::State& state, const std::string& op, int n, const Figures& f) {
  Results()[op][n] = f;
  state.SetIterationTime(f.seconds);
  state.counters["s"] = f.seconds;
  state.counters["ms_per_track"] = f.seconds * 1000 / n;
  if (f.peerSeconds > 0) {
    state.counters["peer_s"] = f.peerSeconds;
    state.counters["vs_peer"] = f.seconds / f.peerSeconds;
  }
  state.counters["ui_busy_pct"] = f.uiBusyPct;
  state.counters["ping_p95_ms"] = f.pingP95Ms;
  state.counters["ping_max_ms"] = f.pingMaxMs;
}

bool Prepare(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

// A fresh program with `n` tracks on each earbud (the same names: no
// balance question), measured from the plug-in until every track is a row.
bool ListTracks(benchmark::State& state, ScaleRun& run, int n, const std::string& perfName, Figures* listing) {
  {
    const std::vector<std::string> made = WriteTracks(run.MusicOf(run.Road().Right()), n);
    fs::create_directories(run.MusicOf(run.Road().Left()));
    for (const std::string& path : made) {
      fs::copy_file(path, run.MusicOf(run.Road().Left()) + "/" + fs::path(path).filename().string());
    }
  }
  std::string error;
  if (!run.LaunchAndPlug(&error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  run.BeginMeasure(perfName);
  if (!run.MeasureUntil([&] { return run.Road().Rows() == n; })) {
    state.SkipWithError(("the listing did not end: " + run.Session().Probe("music-rows")).c_str());
    return false;
  }
  run.EndMeasure(listing);
  return true;
}

// The machine's load average over the last minute, as `uptime` gives it.
double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The listing, OLVO_SCALE_LIST_ROUNDS times (3 unless set), each in a fresh
// program: the median round's figures, and the spread of the time and of
// the user-interface thread's share printed (goal: at most 15 % at
// 10,000 tracks).
void BM_List(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!Prepare(state)) return;
  const char* env = std::getenv("OLVO_SCALE_LIST_ROUNDS");
  const int rounds = std::max(1, env != nullptr && *env != 0 ? std::atoi(env) : 3);
  for (auto _ : state) {
    std::vector<Figures> all;
    std::vector<double> loads;
    for (int round = 0; round < rounds; ++round) {
      ScaleRun run;
      Figures listing;
      loads.push_back(LoadAverage());
      if (!ListTracks(state, run, n, "list" + std::to_string(n) + "-" + std::to_string(round), &listing)) return;
      loads.push_back(LoadAverage());
      all.push_back(listing);
    }
    const auto spread = [&all](double Figures::*field) {
      std::vector<double> v;
      for (const Figures& f : all) v.push_back(f.*field);
      std::sort(v.begin(), v.end());
      return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
    };
    const auto busy = spread(&Figures::uiBusyPct);
    const auto secs = spread(&Figures::seconds);
    const auto p95 = spread(&Figures::pingP95Ms);
    std::sort(loads.begin(), loads.end());
    std::printf("list %6d tracks, %d rounds, load %.1f-%.1f: user-interface thread %.1f %% busy (min %.1f, max %.1f)%s; "
                "%.2f s (min %.2f, max %.2f); ping p95 %.0f ms (min %.0f, max %.0f)\n",
                n, rounds, loads.front(), loads.back(), busy[1], busy[0], busy[2],
                n >= 10000 ? (busy[1] <= 15 ? ", goal at most 15 %: met" : ", goal at most 15 %: NOT met") : "",
                secs[1], secs[0], secs[2], p95[1], p95[0], p95[2]);
    // The round whose share is the median stands for the case.
    Figures median = all.front();
    for (const Figures& f : all) {
      if (f.uiBusyPct == busy[1]) median = f;
    }
    Report(state, "list", n, median);
    state.counters["ui_busy_pct_min"] = busy[0];
    state.counters["ui_busy_pct_max"] = busy[2];
    state.counters["load_min"] = loads.front();
    state.counters["load_max"] = loads.back();
  }
}

// Lists `n` tracks on each earbud, then deletes them all.
void ListAndDelete(benchmark::State& state, bool andDelete) {
  const int n = static_cast<int>(state.range(0));
  if (!Prepare(state)) return;
  for (auto _ : state) {
    ScaleRun run;
    std::vector<std::string> peerFiles[2];
    Figures listing;
    if (!ListTracks(state, run, n, andDelete ? "" : "list" + std::to_string(n), &listing)) return;
    if (!andDelete) {
      Report(state, "list", n, listing);
      continue;
    }
    // The peer's files: copies of the tracks beside each volume.
    const std::string peerRoot[2] = {run.Road().Right().VolumeDir() + "-rm", run.Road().Left().VolumeDir() + "-rm"};
    for (int side = 0; side < 2; ++side) {
      fs::create_directories(peerRoot[side]);
      for (int i = 0; i < n; ++i) {
        peerFiles[side].push_back(peerRoot[side] + "/" + TrackName(i));
        fs::copy_file(run.MusicOf(run.Road().Right()) + "/" + TrackName(i), peerFiles[side].back());
      }
    }
    ::sync();
    // A click on the first row takes the focus; Control+A selects every
    // row; Delete asks; OK deletes.
    run.Session().WaitForIdle();
    const guitest::WidgetState table = run.Session().Find("Music View/Music Table View");
    run.Input().Click(static_cast<int>(table.rect.left + 250), static_cast<int>(table.rect.top + 23));
    run.Input().Key(XK_Control_L, true);
    run.Input().Key(XK_a, true);
    run.Input().Key(XK_a, false);
    // The program reads the modifier's state as it takes the key up.
    run.Session().WaitForIdle();
    run.Input().Key(XK_Control_L, false);
    const std::string allSelected = std::to_string(n) + " " + std::to_string(n) + " ";
    const auto selectUntil = Clock::now() + std::chrono::seconds(60);
    while (run.Session().Probe("music-rows").rfind(allSelected, 0) != 0 && Clock::now() < selectUntil) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (run.Session().Probe("music-rows").rfind(allSelected, 0) != 0) {
      state.SkipWithError(("not every row was selected: " + run.Session().Probe("music-rows")).c_str());
      return;
    }
    run.Input().Key(XK_Delete, true);
    run.Input().Key(XK_Delete, false);
    if (!run.Session().WaitFor("SMessageButtonPanel/OK", musicroad::Shown, 60000)) {
      state.SkipWithError("no question before the delete");
      return;
    }
    Figures deleting;
    run.BeginMeasure("delete" + std::to_string(n));
    if (!run.Road().Answer({"SMessageButtonPanel/OK"}) ||
        !run.MeasureUntil([&] {
          return Entries(run.MusicOf(run.Road().Right())) == 0 && Entries(run.MusicOf(run.Road().Left())) == 0 &&
                 run.Road().Rows() == 0;
        })) {
      state.SkipWithError(("the delete did not end: " + run.Session().Probe("music-rows")).c_str());
      return;
    }
    run.EndMeasure(&deleting);
    // The peer: rm of the same number of files on both volumes at once,
    // then each volume flushed.
    std::vector<std::vector<std::string>> removes;
    for (int side = 0; side < 2; ++side) {
      removes.push_back({"rm", "-f"});
      removes.back().insert(removes.back().end(), peerFiles[side].begin(), peerFiles[side].end());
    }
    const auto p0 = Clock::now();
    if (!floorwindow::RunAll(removes) ||
        !floorwindow::RunAll({{"sync", "-f", peerRoot[0]}, {"sync", "-f", peerRoot[1]}})) {
      state.SkipWithError("rm or sync -f failed");
      return;
    }
    deleting.peerSeconds = Seconds(Clock::now() - p0);
    Report(state, "delete", n, deleting);
  }
}

void BM_Delete(benchmark::State& state) { ListAndDelete(state, true); }

void BM_Balance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!Prepare(state)) return;
  for (auto _ : state) {
    ScaleRun run;
    const std::vector<std::string> made = WriteTracks(run.MusicOf(run.Road().Right()), n);
    fs::create_directories(run.MusicOf(run.Road().Left()));
    ::sync();
    std::string error;
    if (!run.LaunchAndPlug(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (!run.Session().WaitFor("SMessageButtonPanel/OK", musicroad::Shown, kScaleWaitMs)) {
      state.SkipWithError("no balance question");
      return;
    }
    Figures balance;
    run.BeginMeasure("balance" + std::to_string(n));
    const std::string other = run.MusicOf(run.Road().Left());
    if (!run.Road().Answer({"SMessageButtonPanel/OK"}) ||
        !run.MeasureUntil([&] {
          return Entries(other) >= n && !run.Session().Find(musicroad::MusicRoad::kPopupPanel).found;
        })) {
      state.SkipWithError(("the balance did not end: " + std::to_string(Entries(other))).c_str());
      return;
    }
    run.EndMeasure(&balance);
    // The peer: cp of each file to a folder on the same disk, flushed
    // before the next (up to OLVO_SCALE_PEER_MAX files: it grows linearly,
    // and a flush may take tens of milliseconds on a loaded disk).
    const char* peerMax = std::getenv("OLVO_SCALE_PEER_MAX");
    if (peerMax != nullptr && n > std::atoi(peerMax)) {
      Report(state, "balance", n, balance);
      continue;
    }
    const std::string target = run.Road().Left().VolumeDir() + "-cp";
    fs::create_directories(target);
    std::vector<std::string> loop = {"sh", "-c",
                                     "t=$1; shift; for f; do cp \"$f\" \"$t/\" && sync \"$t/${f##*/}\" || exit 1; done",
                                     "sh", target};
    loop.insert(loop.end(), made.begin(), made.end());
    ::sync();
    const auto p0 = Clock::now();
    if (!floorwindow::RunAll({loop})) {
      state.SkipWithError("cp or sync failed");
      return;
    }
    balance.peerSeconds = Seconds(Clock::now() - p0);
    Report(state, "balance", n, balance);
  }
}

// Each operation's figure at its largest count over its figure at 1,000.
void BM_Growth(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& [op, byCount] : Results()) {
      const auto base = byCount.find(1000);
      if (base == byCount.end() || byCount.empty() || base->second.seconds <= 0) continue;
      const auto& [top, figures] = *byCount.rbegin();
      const double ratio = figures.seconds / base->second.seconds;
      state.counters[op + "_" + std::to_string(top) + "_over_1000"] = ratio;
      std::printf("%-8s %6d tracks: %.2f x the 1,000-track figure (%.2f s against %.2f s)\n", op.c_str(), top,
                  ratio, figures.seconds, base->second.seconds);
    }
    state.SetIterationTime(1e-6);
  }
}

void Counted(benchmark::internal::Benchmark* b) {
  for (int n : Counts()) b->Arg(n);
  b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_List)->Apply(Counted);
BENCHMARK(BM_Delete)->Apply(Counted);
BENCHMARK(BM_Balance)->Apply(Counted);
BENCHMARK(BM_Growth)->UseManualTime()->Iterations(1);

}  // namespace
