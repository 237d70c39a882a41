// The music view at scale: the real program on the simulated pair (volumes
// on the local disk), each case in a fresh program, at 100, 1,000 and 10,000
// tracks per earbud (OLVO_SCALE_TRACKS="100,1000,3000" picks others):
//   list:    from the pair's plug-in to every track a row of the table, in
//            OLVO_SCALE_LIST_ROUNDS fresh programs (3 unless set): the
//            median, the least and the most printed with the load;
//   delete:  every row selected (Control+A) and deleted (Delete, OK) until
//            the table is empty and both volumes' music folders are,
//            against one process unlinking as many files of their own on
//            both volumes at once (a thread each) and then flushing each
//            folder once: what the program must do before it reports the
//            files gone (a flush of the whole file system would also flush
//            whatever else the machine wrote);
//   delete_links: the same with every file a hard link to one kept copy,
//            so that an unlink frees nothing and the per-file cost shows;
//   balance: the main earbud holds the tracks, the other none; from the OK
//            on the balance question that was taken to the transfer
//            popup's going (every file reported durable), against one
//            process copying the same files to a folder beside the other
//            volume, each file fsync'd before the next. Beside it, the work
//            alone: from the same click until every file is on the other
//            earbud and the popup has asked to close (its close, a fixed
//            delay and zoom-out, follows), with its own ratio to the peer.
// Delete and balance run OLVO_SCALE_REPEAT times (3 unless set), the
// program and its peer taking turns at going first, each after a `sync`;
// the figures are the median with the min and max, the ratio the median of
// the rounds' ratios, and the load average is printed beside them.
// For each case also the share of the time the program's user-interface
// thread spent on a CPU, and the window's answer to a ping every 20 ms
// meanwhile (p95 and the longest). At the end, each operation's figure at
// the largest count over its figure at 1,000 (goal: at most 12 for 10,000).
// OLVO_SCALE_PROGRAM runs another build of the program instead (an earlier
// one, to compare); OLVO_SCALE_PEER_MAX skips the balance's peer above that
// many files; OLVO_SCALE_PERF=<folder> samples each operation with perf
// (OLVO_SCALE_PERF_FREQ samples a second, 499 unless set; with
// OLVO_SCALE_PERF_UI set, only the user-interface thread; with
// OLVO_SCALE_PERF_SCHED=<processors>, the threads' switches and wake-ups
// there instead); OLVO_SCALE_LOG=<folder> keeps the program's full log of
// each operation in <folder>/<what>.log, headed by the click's and the
// end's times on the steady clock (the log slows the program: never for
// the figures).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FloorPeers.h"
#include "FloorWindow.h"
#include "MusicRoadSteps.h"
#include "earbudsim/Mp3Writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kScaleWaitMs = 30 * 60 * 1000;
// How long a click holds the button down: a hand's click lasts some 60-120 ms.
constexpr int kHoldMs = 60;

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

// A time the program tells (the monotonic clock in microseconds, which is
// this clock; 0 when it has none yet).
Clock::time_point ProgramTime(long long us) { return Clock::time_point{std::chrono::microseconds(us)}; }

// A count of rounds from the environment variable `name`, 3 unless set.
int Repeats(const char* name = "OLVO_SCALE_REPEAT") {
  const char* env = std::getenv(name);
  const int n = env != nullptr ? std::atoi(env) : 3;
  return n > 0 ? n : 3;
}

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
  double workSeconds = -1;  // the balance's work, without the popup's close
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
  // The click the measured time runs from.
  Clock::time_point Started() const { return m_t0; }

  // Starts the program (product settings: no log) and plugs both earbuds.
  bool LaunchAndPlug(std::string* error) {
    const char* other = std::getenv("OLVO_SCALE_PROGRAM");
    if (!m_road.Launch(other != nullptr && *other != 0 ? other : OLVO_NUVIK_PROGRAM, error, LogFolder() != nullptr)) {
      return false;
    }
    for (earbudsim::SimulatedEarbud* bud : m_road.Pair()) {
      if (!m_road.Plug(*bud)) {
        *error = "cannot plug an earbud in";
        return false;
      }
    }
    return true;
  }

  // The folder for the logs, or null.
  static const char* LogFolder() {
    const char* dir = std::getenv("OLVO_SCALE_LOG");
    return dir != nullptr && *dir != 0 ? dir : nullptr;
  }
  // With OLVO_SCALE_PERF set to a folder, each measured operation is
  // sampled by `perf record` into <folder>/<what>.data.
  void BeginMeasure(const std::string& what = "") {
    m_what = what;
    if (const char* dir = std::getenv("OLVO_SCALE_PERF"); dir != nullptr && !what.empty()) {
      const std::string pid = std::to_string(Session().Pid());
      const std::string out = std::string(dir) + "/" + what + ".data";
      // OLVO_SCALE_PERF_UI: only the user-interface thread, its stacks
      // unwound from their debug information (the drawing libraries keep
      // no frame pointers).
      const bool ui = std::getenv("OLVO_SCALE_PERF_UI") != nullptr;
      // OLVO_SCALE_PERF_SCHED=<processors>: the switches and wake-ups on
      // those processors (the ones the program is pinned to) instead of
      // samples, for where its threads wait; threads started later are
      // seen too.
      std::vector<std::string> argv = {"perf", "record", "-q", "-o", out};
      if (const char* cpus = std::getenv("OLVO_SCALE_PERF_SCHED"); cpus != nullptr && *cpus != 0) {
        argv.insert(argv.end(), {"-e", "sched:sched_switch", "-e", "sched:sched_wakeup", "-C", cpus});
      } else {
        argv.insert(argv.end(), {"-F", std::getenv("OLVO_SCALE_PERF_FREQ") ? std::getenv("OLVO_SCALE_PERF_FREQ") : "499"});
        for (const char* a : ui ? std::vector<const char*>{"--call-graph", "dwarf,16384", "-t"}
                                : std::vector<const char*>{"-g", "-p"}) {
          argv.push_back(a);
        }
        argv.push_back(pid);
      }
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
  // Pings the window every 20 ms until `done` holds; false on the time
  // limit. `done` is asked every 20 ms, and every 2 ms once it has said
  // (through its argument) that the end is near: a check every 20 ms alone
  // would add up to 20 ms to a case that takes a few tens, while checking a
  // folder of thousands of names every 2 ms would take the program's
  // processor time.
  bool MeasureUntil(const std::function<bool(bool* near)>& done) {
    const auto limit = Clock::now() + std::chrono::milliseconds(kScaleWaitMs);
    auto nextPing = Clock::now();
    bool near = false;
    for (;;) {
      auto now = Clock::now();
      if (now >= nextPing) {
        const auto p0 = now;
        if (Session().Request("ping") != "ok") return false;
        now = Clock::now();
        m_pings.push_back(Seconds(now - p0) * 1000);
        nextPing = p0 + std::chrono::milliseconds(20);
      }
      if (now >= m_nextCheck) {
        if (done(&near)) break;
        m_nextCheck = Clock::now() + std::chrono::milliseconds(near ? 2 : 20);
      }
      if (now > limit || !Session().IsRunning()) return false;
      std::this_thread::sleep_until(std::min(nextPing, m_nextCheck));
    }
    m_end = Clock::now();
    return true;
  }
  // Answers the question that shows `path` with clicks on it until one is
  // taken (a click while it still fades in is not): the question goes, or
  // `started` says the work has begun, which may be well before the
  // question has faded out. The measured time runs from the release of the
  // click that was taken, and so does the user-interface thread's processor
  // time: the fade-in before it is not the operation's, nor is the look-up
  // of the button's place, the pointer's move and the press. The button is
  // held as a hand holds it (kHoldMs) before the release: a press and a
  // release sent together would time the press's own repaint, which a
  // user's click has long shown by its release. The look whether the click
  // was taken comes every 10 ms: more often, it would take the processors
  // the program's work runs on (its time is the release's, whenever it is
  // seen).
  bool AnswerTimed(const std::string& path, const std::function<bool()>& started) {
    if (!Session().WaitFor(path, musicroad::Shown, 60000)) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const guitest::WidgetState w = Session().Find(path);
      if (!musicroad::Shown(w)) return false;
      m_input.MoveTo(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                     static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
      m_input.Button(1, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      const long long cpu = floorwindow::ThreadCpuNs(Session().Pid(), Session().Pid());
      const auto clicked = Clock::now();
      m_input.Button(1, false);
      for (const auto limit = clicked + std::chrono::seconds(3); Clock::now() < limit;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (started() || !Session().Find(path).found) {
          m_t0 = clicked;
          m_cpu0 = cpu;
          return true;
        }
      }
    }
    return false;
  }
  // The program's own word on when the operation ended (its clock is this
  // one), when it has one: the end then is exact, whenever the polling
  // sees it.
  void EndAt(long long programUs) {
    const Clock::time_point at = ProgramTime(programUs);
    if (programUs > 0 && at > m_t0 && at <= m_end) m_end = at;
  }
  void EndMeasure(Figures* f) {
    if (m_perf > 0) {
      ::kill(m_perf, SIGINT);
      int status = 0;
      waitpid(m_perf, &status, 0);
      m_perf = -1;
    }
    if (const char* dir = LogFolder(); dir != nullptr && !m_what.empty()) {
      const auto us = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
      };
      std::ofstream(std::string(dir) + "/" + m_what + ".log")
          << "clicked " << us(m_t0) << " ended " << us(m_end) << "\n"
          << Session().ErrorOutput();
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
  std::string m_what;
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
  state.counters["ui_busy_pct"] = f.uiBusyPct;
  state.counters["ping_p95_ms"] = f.pingP95Ms;
  state.counters["ping_max_ms"] = f.pingMaxMs;
}

// The rounds of one case against its peer: medians with their spread.
void ReportRounds(benchmark::State& state, const std::string& op, int n, const std::vector<Figures>& rounds) {
  std::vector<double> ours, peers, ratios, ui, p95, longest, work, workRatios;
  for (const Figures& f : rounds) {
    ours.push_back(f.seconds);
    if (f.workSeconds > 0) {
      work.push_back(f.workSeconds);
      if (f.peerSeconds > 0) workRatios.push_back(f.workSeconds / f.peerSeconds);
    }
    ui.push_back(f.uiBusyPct);
    p95.push_back(f.pingP95Ms);
    longest.push_back(f.pingMaxMs);
    if (f.peerSeconds > 0) {
      peers.push_back(f.peerSeconds);
      ratios.push_back(f.seconds / f.peerSeconds);
    }
  }
  const floorpeers::Spread o = floorpeers::SpreadOf(ours), p = floorpeers::SpreadOf(peers),
                           r = floorpeers::SpreadOf(ratios), u = floorpeers::SpreadOf(ui);
  Figures median;
  median.seconds = o.median;
  median.peerSeconds = p.median;
  median.uiBusyPct = u.median;
  median.pingP95Ms = floorpeers::SpreadOf(p95).median;
  median.pingMaxMs = floorpeers::SpreadOf(longest).max;
  Report(state, op, n, median);
  state.counters["s_min"] = o.min;
  state.counters["s_max"] = o.max;
  if (!ratios.empty()) {
    state.counters["peer_s"] = p.median;
    state.counters["vs_peer"] = r.median;
    state.counters["vs_peer_min"] = r.min;
    state.counters["vs_peer_max"] = r.max;
  }
  std::printf("%-12s %6d tracks, %zu rounds (min / median / max): ours %s s, peer %s s, ratio %s; "
              "ui thread %s %%; load %s\n",
              op.c_str(), n, rounds.size(), floorpeers::Spelled(o).c_str(), floorpeers::Spelled(p).c_str(),
              floorpeers::Spelled(r).c_str(), floorpeers::Spelled(u).c_str(), floorpeers::LoadAverage().c_str());
  if (!work.empty()) {
    const floorpeers::Spread w = floorpeers::SpreadOf(work), wr = floorpeers::SpreadOf(workRatios);
    state.counters["work_s"] = w.median;
    if (!workRatios.empty()) state.counters["work_vs_peer"] = wr.median;
    std::printf("%-12s %6d tracks, the work alone (the click to the close asked, without the popup's close): "
                "ours %s s, ratio %s\n",
                op.c_str(), n, floorpeers::Spelled(w).c_str(), floorpeers::Spelled(wr).c_str());
  }
  std::fflush(stdout);
}

bool Prepare(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

enum class Case { kList, kDelete, kDeleteLinks };

// One round of a listing or a delete of `n` tracks on each earbud (the same
// names: no balance question); with `peerFirst` the delete's peer goes
// before the program's delete. False (with `error`) when a step failed.
bool ListOrDeleteOnce(Case what, int n, bool peerFirst, Figures* out, std::string* error) {
  ScaleRun run;
  const std::string right = run.MusicOf(run.Road().Right()), left = run.MusicOf(run.Road().Left());
  // With links, every file of both volumes and of the peer is a name of
  // one kept copy.
  const std::string keep = run.Road().Right().VolumeDir() + "-keep";
  const bool linked = what == Case::kDeleteLinks;
  const std::vector<std::string> made = WriteTracks(linked ? keep : right, n);
  fs::create_directories(left);
  fs::create_directories(right);
  for (const std::string& path : made) {
    const std::string name = fs::path(path).filename().string();
    if (linked) {
      fs::create_hard_link(path, right + "/" + name);
      fs::create_hard_link(path, left + "/" + name);
    } else {
      fs::copy_file(path, left + "/" + name);
    }
  }
  if (!run.LaunchAndPlug(error)) return false;
  run.BeginMeasure(what == Case::kList ? "list" + std::to_string(n) : "");
  if (!run.MeasureUntil([&](bool*) { return run.Road().Rows() == n; })) {
    *error = "the listing did not end: " + run.Session().Probe("music-rows");
    return false;
  }
  if (what == Case::kList) {
    run.EndMeasure(out);
    return true;
  }
  // The peer's files beside each volume.
  const std::string peerRoot[2] = {run.Road().Right().VolumeDir() + "-rm", run.Road().Left().VolumeDir() + "-rm"};
  std::vector<std::string> peerFiles[2];
  for (int side = 0; side < 2; ++side) {
    fs::create_directories(peerRoot[side]);
    for (const std::string& path : made) {
      peerFiles[side].push_back(peerRoot[side] + "/" + fs::path(path).filename().string());
      if (linked) fs::create_hard_link(path, peerFiles[side].back());
      else fs::copy_file(path, peerFiles[side].back());
    }
  }
  // Every row selected and the Delete key pressed, as the roads do it, once
  // the view has slid in (the table's place is known then): the first row
  // clicked until the click is taken, then the question faded in. A click
  // or a key that comes while the view still moves is lost, and the Delete
  // key then reaches no table. Also once the listing has ended on both
  // earbuds: the table is whole when the main earbud's listing ends, but
  // the other earbud's may still run (on a loaded machine, seconds longer),
  // and a delete confirmed meanwhile begins only after it, one task at a
  // time; its figure would be the listing's rest.
  run.Session().WaitForIdle();
  if (!run.Session().WaitForProbe("music-listed", "1", kScaleWaitMs) ||
      !run.Session().WaitForProbe("music-shown", "1", 60000) || !run.Road().AskToDeleteAll()) {
    *error = "no question before the delete: " + run.Session().Probe("music-rows");
    return false;
  }
  // The peer: both volumes' files unlinked at once, each folder flushed.
  const auto peer = [&]() -> bool {
    ::sync();
    const auto p0 = Clock::now();
    bool ok[2] = {false, false};
    std::thread other([&] { ok[1] = floorpeers::UnlinkAllFlushed(peerFiles[1]); });
    ok[0] = floorpeers::UnlinkAllFlushed(peerFiles[0]);
    other.join();
    out->peerSeconds = Seconds(Clock::now() - p0);
    return ok[0] && ok[1];
  };
  if (peerFirst && !peer()) {
    *error = "the peer's unlink failed";
    return false;
  }
  ::sync();
  run.BeginMeasure((linked ? "delete_links" : "delete") + std::to_string(n));
  // Begun once a row has gone (both earbuds' rows go as their files do).
  // Ended when the table took the last rows away, as the program tells it,
  // once the polling (every 20 ms) sees both folders empty and no row.
  if (!run.AnswerTimed("SMessageButtonPanel/OK", [&] { return run.Road().Rows() < n; }) ||
      !run.MeasureUntil([&](bool*) { return Entries(right) + Entries(left) == 0 && run.Road().Rows() == 0; })) {
    *error = "the delete did not end: " + run.Session().Probe("music-rows");
    return false;
  }
  run.EndAt(std::atoll(run.Session().Probe("music-delete-shown-us").c_str()));
  run.EndMeasure(out);
  if (!peerFirst && !peer()) {
    *error = "the peer's unlink failed";
    return false;
  }
  return true;
}

void ListAndDelete(benchmark::State& state, Case what) {
  const int n = static_cast<int>(state.range(0));
  if (!Prepare(state)) return;
  const char* op = what == Case::kList ? "list" : what == Case::kDelete ? "delete" : "delete_links";
  for (auto _ : state) {
    std::vector<Figures> rounds;
    const int repeats = what == Case::kList ? Repeats("OLVO_SCALE_LIST_ROUNDS") : Repeats();
    for (int round = 0; round < repeats; ++round) {
      Figures f;
      std::string error;
      if (!ListOrDeleteOnce(what, n, round % 2 == 1, &f, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      rounds.push_back(f);
    }
    ReportRounds(state, op, n, rounds);
    if (what == Case::kList && n >= 10000) {
      std::printf("list goal: the user-interface thread at most 15 %% busy: %s\n",
                  Results()[op][n].uiBusyPct <= 15 ? "met" : "NOT met");
    }
  }
}

void BM_List(benchmark::State& state) { ListAndDelete(state, Case::kList); }
void BM_Delete(benchmark::State& state) { ListAndDelete(state, Case::kDelete); }
void BM_DeleteLinks(benchmark::State& state) { ListAndDelete(state, Case::kDeleteLinks); }

// One round of the balance of `n` tracks; with `peerFirst` the peer copies
// before the program starts.
bool BalanceOnce(int n, bool peerFirst, Figures* out, std::string* error) {
  ScaleRun run;
  const std::vector<std::string> made = WriteTracks(run.MusicOf(run.Road().Right()), n);
  fs::create_directories(run.MusicOf(run.Road().Left()));
  // The peer: each file copied to a folder beside the other volume and
  // fsync'd before the next (up to OLVO_SCALE_PEER_MAX files).
  const char* peerMax = std::getenv("OLVO_SCALE_PEER_MAX");
  const bool withPeer = peerMax == nullptr || n <= std::atoi(peerMax);
  const std::string target = run.Road().Left().VolumeDir() + "-cp";
  const auto peer = [&]() -> bool {
    fs::remove_all(target);
    fs::create_directories(target);
    ::sync();
    const auto p0 = Clock::now();
    for (const std::string& file : made) {
      if (!floorpeers::CopyFlushed(file, target, false)) return false;
    }
    out->peerSeconds = Seconds(Clock::now() - p0);
    fs::remove_all(target);
    return true;
  };
  if (withPeer && peerFirst && !peer()) {
    *error = "the peer's copy failed";
    return false;
  }
  ::sync();
  if (!run.LaunchAndPlug(error)) return false;
  if (!run.Session().WaitFor("SMessageButtonPanel/OK", musicroad::Shown, kScaleWaitMs)) {
    *error = "no balance question";
    return false;
  }
  run.BeginMeasure("balance" + std::to_string(n));
  const std::string other = run.MusicOf(run.Road().Left());
  // Every file there: the work's end for a program that does not tell when
  // its popup asked to close (an earlier build), as seen by the polling.
  Clock::time_point allThere{};
  if (!run.AnswerTimed("SMessageButtonPanel/OK", [&] { return Entries(other) > 0; }) ||
      !run.MeasureUntil([&](bool* near) {
        // Once every file is there only the popup's going is asked for.
        if (!*near && Entries(other) >= n) {
          allThere = Clock::now();
          *near = true;
        }
        return *near && !run.Session().Find(musicroad::MusicRoad::kPopupPanel).found;
      })) {
    *error = "the balance did not end: " + std::to_string(Entries(other));
    return false;
  }
  run.EndMeasure(out);
  // The program's own word when it has one (its clock is this one): every
  // file is reported durable, and so on the other earbud, before the popup
  // asks to close.
  const long long askedUs = std::atoll(run.Session().Probe("transfer-close-asked-us").c_str());
  const Clock::time_point asked = ProgramTime(askedUs);
  out->workSeconds = Seconds((askedUs > 0 && asked > run.Started() ? asked : allThere) - run.Started());
  if (withPeer && !peerFirst && !peer()) {
    *error = "the peer's copy failed";
    return false;
  }
  return true;
}

void BM_Balance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!Prepare(state)) return;
  for (auto _ : state) {
    std::vector<Figures> rounds;
    for (int round = 0; round < Repeats(); ++round) {
      Figures f;
      std::string error;
      if (!BalanceOnce(n, round % 2 == 1, &f, &error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      rounds.push_back(f);
    }
    ReportRounds(state, "balance", n, rounds);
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
BENCHMARK(BM_DeleteLinks)->Apply(Counted);
BENCHMARK(BM_Balance)->Apply(Counted);
BENCHMARK(BM_Growth)->UseManualTime()->Iterations(1);

}  // namespace
