// The music view listing 2,000 tracks on a simulated pair of earbuds (the
// real device link over pseudo-terminals, folders as volumes): the time
// from the ready status to the full table, and the longest single turn of
// the user-interface loop meanwhile (goal: under 50 ms), which includes
// every table refresh the listing waits for. Beside it (argument 0) the same
// listing with no view, only a listener that waits for its end: what the
// file services and the device link take alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "MusicSimPair.h"
#include "SimPairTimings.h"
#include "app/SMusicManagerView.h"
#include "core/CoreTimings.h"
#include "core/SDeviceHost.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "devicecontroller/DeviceController.h"
#include "devicecontroller/DeviceNotifier.h"
#include "devicecontroller/SimDeviceSource.h"
#include "framework/SDisplayScale.h"
#include "framework/SFont.h"
#include "framework/SGUIApp.h"
#include "framework/SItemList.h"
#include "framework/SNotificationCenter.h"
#include "framework/SPanel.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"
#include "olvo/testing/UserSandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both volumes get the same names, and the view's table counts as full at exactly this many rows,
// so a track held by both earbuds has to show as one row.
constexpr int kTracks = 2000;

SimUsbDevice Usb(const earbudsim::SimulatedEarbud& bud) {
  SimUsbDevice d;
  d.serial = bud.State().serial;
  d.tty = bud.TtyPath();
  d.volume = bud.VolumeDir();
  return d;
}

// Volumes are filled before the earbuds start and are plugged in, so writing the files never falls
// into the measured time.
void FillVolume(const std::string& volume) {
  std::filesystem::create_directories(volume + "/music");
  for (int i = 0; i < kTracks; ++i) {
    std::ofstream(volume + "/music/track" + std::to_string(i) + ".mp3") << "ID3 not much of a song";
  }
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Hears the end of the listing.
class ListingEndListener : public IFileServiceManager {
 public:
  // Other task kinds end too; only kind 1 sets the flag that the run without a view waits for.
  void OnDeviceTaskEnd(int taskKind) override {
    if (taskKind == 1) ended = true;
  }
  // Atomic, so the callback may come on another thread than the loop that polls the flag.
  std::atomic<bool> ended{false};
};

void BM_MusicViewListing2000(benchmark::State& state) {
  const bool withView = state.range(0) == 1;
  for (auto _ : state) {
    olvotest::UserSandbox user;
    fwtest::FakeHost host;
    SGUIApp app;
    SetUIScale(1.0);
    InitFonts(L"en-US");
    SNotificationCenter centre;
    earbudsim::SimulatedEarbud right(musicsim::MainBud());
    earbudsim::SimulatedEarbud left(musicsim::SubBud());
    FillVolume(right.VolumeDir());
    FillVolume(left.VolumeDir());
    auto source = std::make_unique<SimDeviceSource>();
    // Kept because the source itself moves into the notifier; the pointer is good only while the
    // controller lives and is used to plug the earbuds in.
    SimDeviceSource* sim = source.get();
    auto controller = std::make_unique<DeviceController>(
        std::make_unique<DeviceNotifier>(std::move(source), EarbudUsbIds{}), dctest::SimPairTimings());
    ControllerDeviceLink link(controller.get());
    CoreTimings timings;
    timings.jobThreadStopMs = 20;
    timings.removalPauseMs = 1;
    auto tasks = std::make_unique<STaskManager>(&centre, timings);
    // The host gets plain pointers; the link, controller, centre and task manager stay owned by
    // this function, which is why the teardown below has a fixed order.
    SDeviceHost::CreateInstance({&link, controller.get(), &centre, tasks.get()});
    SDeviceHost* deviceHost = SDeviceHost::GetInstance();
    deviceHost->SetDeviceStatus(0);
    auto mainController = std::make_unique<SMainController>();

    fwtest::TestFrame frame;
    frame.Create(nullptr, SSize(918, 718), L"bench");
    SPanel root;
    root.AttachToFrame(frame.GetAgent(), L"root");
    std::unique_ptr<SMusicManagerView> view;
    if (withView) {
      view = std::make_unique<SMusicManagerView>();
      const SMargin m(0, 0, 0, 0);
      const SSize s(0, 0);
      view->Create(&root, L"Music View", &m, &s, TRUE);
    }
    ListingEndListener listener;

    double longest = 0;
    // Runs the loop until `done` holds or five minutes pass. Only the pumping is timed: with turns
    // of 3, 41 and 7 ms `longest` ends at 41, whatever the checks and sleeps between them took.
    // The last call of `done` tells an end from a timeout.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
      const auto limit = Clock::now() + std::chrono::minutes(5);
      while (!done() && Clock::now() < limit) {
        const auto start = Clock::now();
        host.PumpUntilIdle(app.GetDispatcher());
        longest = std::max(longest, Ms(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return done();
    };

    if (!right.Start() || !left.Start()) {
      state.SkipWithError("the simulated earbuds did not start");
      break;
    }
    mainController->StartWith(controller.get(), deviceHost);
    sim->Plug(Usb(right));
    sim->Plug(Usb(left));
    if (!pumpUntil([&] { return deviceHost->GetDeviceStatus() == 12 && tasks->IsDeviceReady(); })) {
      state.SkipWithError("the pair never became ready");
      break;
    }
    // Drops the turns of the plug-in and connection, which went through the same lambda, so that
    // only the listing's turns count.
    longest = 0;
    const auto ready = Clock::now();
    bool full;
    if (withView) {
      view->ReloadDeviceTracks();
      // The row count alone is not enough: the loading display must be hidden as well before the
      // listing counts as over.
      full = pumpUntil([&] { return view->GetTable().GetItemCount() == kTracks && !view->GetLoading().GetOwnVisible(); });
    } else {
      // Set before the listing is asked for, so that its end cannot be missed.
      deviceHost->GetFileServiceManager()->SetListener(&listener);
      deviceHost->GetFileServiceManager()->ListDeviceFiles(deviceHost->GetDeviceIDList());
      full = pumpUntil([&] { return listener.ended.load(); });
    }
    const double total = Ms(Clock::now() - ready);
    if (!full) state.SkipWithError("the listing never ended");
    // Manual time is given in seconds: a total of 1500 ms is passed as 1.5.
    state.SetIterationTime(total / 1000.0);
    state.counters["ms to the end"] = total;
    state.counters["longest UI turn ms"] = longest;
    if (withView) {
      state.counters["rows"] = view->GetTable().GetItemCount();
      // Joined while the view still exists, since the workers are reached through it.
      view->GetDeviceInfoView().JoinStorageWorkers();
      view.reset();
    } else {
      // The listener is a local of this iteration, so the service must not keep its address.
      deviceHost->GetFileServiceManager()->SetListener(nullptr);
    }
    // Users go before what they use: the main controller first, then a pump for what is still
    // queued, the removal workers, the task manager and the host, and last the device controller
    // that the host was given.
    mainController.reset();
    host.PumpUntilIdle(app.GetDispatcher());
    deviceHost->JoinRemovalWorkers();
    tasks.reset();
    SDeviceHost::DestroyInstance();
    controller.reset();
    ReleaseFonts();
  }
}
// One listing for each argument, the view's first.
BENCHMARK(BM_MusicViewListing2000)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
