// The transfer popup's firmware mode with a 100 MB package (four files of
// random bytes) served from loopback by the local web service: from opening
// the popup to its end screen (download, checksum, unpacking, the copy to
// both volumes of the simulated pair on the real device link, each file
// flushed), in this process, against the fastest plain way to the same
// result with whole programs: `curl` to a file, then GNU tar, tuned as in
// the archive bench (1 MiB blocks, no owners, modes or times restored),
// extracting the package straight into both folders at once, then the
// download removed and the two folders' volumes flushed with `sync -f`.
// The two alternate in the same run, which side goes first alternating too
// (goal: median ratio, our time over the peer's, at most 1.5).
//
// Each phase's share of the popup's time: the download ends when the
// install phase starts; the checksum and unpacking are timed again alone on
// the same package after each run (the popup does them on the download's
// thread, out of sight); the copy is the rest. The peer's steps are timed
// one by one. Beside the goal's ratio, the ratio against the peer without
// its flush and the one with a machine-wide sync after the popup too. Each
// side starts after a sync, so neither flushes what the other wrote.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FirmwarePackageMaker.h"
#include "FirmwarePopupRuntime.h"
#include "SimPairKit.h"
#include "app/FirmwarePackage.h"
#include "app/ProgramWorkers.h"
#include "app/SFilePopup.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LocalWebService.h"
#include "virelle/StrRes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Files = std::vector<std::pair<std::string, std::string>>;

constexpr int kPackageFiles = 4;
constexpr size_t kFileBytes = 25u << 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Files RandomEntries() {
  std::mt19937_64 random(20261213);
  Files files;
  for (int i = 0; i < kPackageFiles; ++i) {
    std::string bytes(kFileBytes, '\0');
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + at, &word, 8);
    }
    files.emplace_back("fw" + std::to_string(i) + ".bin", std::move(bytes));
  }
  return files;
}

void ClearEntries(const std::string& folder, const Files& entries) {
  std::error_code ignored;
  for (const auto& entry : entries) fs::remove(folder + "/" + entry.first, ignored);
}

bool HoldsEntries(const std::string& folder, const Files& entries) {
  std::error_code error;
  for (const auto& [name, bytes] : entries) {
    if (fs::file_size(folder + "/" + name, error) != bytes.size() || error) return false;
  }
  return true;
}

struct PopupTimes {
  double totalMs = -1;  // negative: the popup did not reach its end screen
  double downloadMs = 0;
};

// The popup's program side: the simulated pair, the fonts and pictures the
// popup draws with, and the popup run to its end screen and OK.
class FirmwareBenchProgram {
 public:
  PopupTimes Install(const std::string& url) {
    PopupTimes times;
    SFilePopup popup(nullptr, {pair.deviceHost.get(), &pair.centre});
    popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
    popup.SetMode(SFilePopup::kFirmware);
    popup.SetDownloadUrl(CString::FromUtf8(url));
    const CString ok = AfxGetStrRes(L"MNU_Tovanta_OK");
    const auto start = Clock::now();
    Clock::time_point downloaded{}, ended{};
    bool pressed = false;
    // Looks at the popup on each turn of its loop until the end screen,
    // then presses OK; the fake clock moves 10 ms per look and the close
    // delay is fired when it runs. A popup stuck for a minute is closed.
    std::function<void()> look = [&] {
      if (popup.IsClosed()) return;
      if (popup.IsCloseTimerRunning()) {
        if (fwtest::FakeHostWindow* w = pair.host.WindowOf(popup.GetSafeHwnd())) w->FireTimer(SFilePopup::kCloseTimer);
      }
      const auto now = Clock::now();
      if (downloaded == Clock::time_point{} && popup.GetPhase() == SFilePopup::kPhaseInstall) downloaded = now;
      if (!pressed && popup.GetPanel().GetCancelButton().GetText() == ok) {
        ended = now;
        pressed = true;
        SRect r;
        popup.GetPanel().GetCancelButton().GetRect(r, kSpaceWindow, TRUE);
        pair.host.Click(popup.GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2),
                        static_cast<int>((r.top + r.bottom) / 2));
      } else if (!pressed && now - start > std::chrono::minutes(1)) {
        popup.CloseDialog(FALSE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      pair.host.AdvanceClock(10);
      pair.host.Script(look);
    };
    pair.host.Script(look);
    popup.RunModal();
    pair.host.PumpUntilIdle(pair.dispatcher);
    // The OK's restart of each earbud.
    olvoapp::ProgramWorkers::Instance().StopAndJoinAll();
    if (!pressed || downloaded == Clock::time_point{}) return times;
    times.totalMs = Ms(ended - start);
    times.downloadMs = Ms(downloaded - start);
    return times;
  }

  coretest::SimPair pair{true};
  firmwaretest::PopupRuntime runtime{pair.host};
};

void FirmwareInstallAgainstCurlTarCp(benchmark::State& state) {
  const Files entries = RandomEntries();
  const std::string tar = firmwaretest::Tar(entries);
  const std::string name = firmwaretest::PackageName("T700_0900_AB", tar);
  olvotest::TempFolder served("olvo-fw-bench-served");
  olvotest::TempFolder work("olvo-fw-bench-peer");
  std::ofstream(served.Path() + "/" + name, std::ios::binary) << tar;
  std::unique_ptr<tarnic_test::LocalWebService> web;
  try {
    web = tarnic_test::LocalWebService::StartWith({"--files", served.Path()});
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::string url = web->Base() + "/files/" + name;

  FirmwareBenchProgram program;
  if (!program.pair.PlugBoth()) {
    state.SkipWithError("the simulated earbuds did not come up");
    return;
  }
  const std::string& right = program.pair.right.VolumeDir();
  const std::string& left = program.pair.left.VolumeDir();
  const std::string peerRight = work.Path() + "/right", peerLeft = work.Path() + "/left";
  const std::string download = work.Path() + "/" + name;
  fs::create_directories(peerRight);
  fs::create_directories(peerLeft);
  // The peer's steps, each timed: curl to a file, tar into both folders at
  // once, and the download removed and the two folders' volumes flushed (a
  // flush of the whole machine would write the download out too, on the
  // same file system).
  const std::string tarInto = "tar -b 2048 -m --no-same-owner --no-same-permissions -xf '" + download + "' -C ";
  const std::vector<std::string> peerSteps = {
      "curl -sS -o '" + download + "' '" + url + "'",
      "(" + tarInto + "'" + peerRight + "') & right=$!; " + tarInto + "'" + peerLeft +
          "'; left=$?; wait $right && [ $left -eq 0 ]",
      "rm -f '" + download + "' && sync -f '" + peerRight + "' '" + peerLeft + "'",
  };
  const std::string package = served.Path() + "/" + name;
  const std::string checkFolder = work.Path() + "/checked";

  std::vector<double> programMs, peerMs, ratios, ratiosNoSync, ratiosBothSync, downloadShare, checkShare, copyShare;
  std::vector<double> peerShares[3];
  bool programFirst = true;
  for (auto _ : state) {
    ClearEntries(right, entries);
    ClearEntries(left, entries);
    ClearEntries(peerRight, entries);
    ClearEntries(peerLeft, entries);
    fs::remove(download);
    PopupTimes popup;
    double popupSyncMs = 0;
    std::vector<double> peerStepMs;
    // Each side starts with nothing of the other's left to write out.
    auto runPopup = [&] {
      sync();
      popup = program.Install(url);
      const auto s0 = Clock::now();
      sync();
      popupSyncMs = Ms(Clock::now() - s0);
    };
    auto runPeer = [&] {
      sync();
      for (const std::string& step : peerSteps) {
        const auto t0 = Clock::now();
        if (std::system(step.c_str()) != 0) return;
        peerStepMs.push_back(Ms(Clock::now() - t0));
      }
    };
    if (programFirst) {
      runPopup();
      runPeer();
    } else {
      runPeer();
      runPopup();
    }
    programFirst = !programFirst;
    if (popup.totalMs < 0 || !HoldsEntries(right, entries) || !HoldsEntries(left, entries)) {
      state.SkipWithError("the popup did not copy the package's entries to both volumes");
      return;
    }
    if (peerStepMs.size() != peerSteps.size() || !HoldsEntries(peerRight, entries) || !HoldsEntries(peerLeft, entries)) {
      state.SkipWithError("the curl, tar and sync commands failed");
      return;
    }
    // The checksum and unpacking alone, on the package served.
    fs::remove_all(checkFolder);
    const auto c0 = Clock::now();
    const bool checked = firmwarepackage::ChecksumMatches(CString::FromUtf8(package)) &&
                         firmwarepackage::Unpack(CString::FromUtf8(package), CString::FromUtf8(checkFolder)).has_value();
    const double checkMs = Ms(Clock::now() - c0);
    if (!checked) {
      state.SkipWithError("the package did not pass its checksum or unpacking");
      return;
    }
    const double peerMsNoSync = peerStepMs[0] + peerStepMs[1];
    const double peerTime = peerMsNoSync + peerStepMs[2];
    programMs.push_back(popup.totalMs);
    peerMs.push_back(peerTime);
    ratios.push_back(popup.totalMs / peerTime);
    ratiosNoSync.push_back(popup.totalMs / peerMsNoSync);
    ratiosBothSync.push_back((popup.totalMs + popupSyncMs) / peerTime);
    for (size_t i = 0; i < peerStepMs.size(); ++i) peerShares[i].push_back(peerStepMs[i] / peerTime);
    downloadShare.push_back(popup.downloadMs / popup.totalMs);
    checkShare.push_back(checkMs / popup.totalMs);
    copyShare.push_back(std::max(0.0, popup.totalMs - popup.downloadMs - checkMs) / popup.totalMs);
    state.SetIterationTime(popup.totalMs / 1000);
  }
  ClearEntries(right, entries);
  ClearEntries(left, entries);
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  state.counters["load_avg_1min"] = load;
  state.counters["popup_ms"] = Median(programMs);
  state.counters["curl_tar_both_sync_f_ms"] = Median(peerMs);
  state.counters["median_ratio"] = Median(ratios);
  state.counters["share_download"] = Median(downloadShare);
  state.counters["share_check_unpack"] = Median(checkShare);
  state.counters["share_copy"] = Median(copyShare);
  // Beside the goal: the peer without its sync, and both sides with one.
  state.counters["ratio_peer_no_sync"] = Median(ratiosNoSync);
  state.counters["ratio_both_sync"] = Median(ratiosBothSync);
  const char* peerShareNames[] = {"peer_share_curl", "peer_share_tar_to_both", "peer_share_rm_sync_f"};
  for (size_t i = 0; i < 3; ++i) state.counters[peerShareNames[i]] = Median(peerShares[i]);
}
BENCHMARK(FirmwareInstallAgainstCurlTarCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
