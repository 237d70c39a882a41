#pragma once
// The firmware road's steps for tests of the real program: the simulated
// pair announced to it, the local web service offering a package made of
// the given entries under a newer firmware version, the offer accepted
// (Update, then Confirm), the transfer popup's end screen and its OK, and
// what the earbuds and the product folder hold afterwards.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppGuiSupport.h"
#include "earbudsim/SimulatedEarbud.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LocalWebService.h"

namespace firmwareroad {

// Generous: the earbuds come up and the package travels on a loaded machine.
constexpr int kRoadWaitMs = 60000;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The transfer popup's one button: Cancel while it works, OK at the end.
inline const char* const kPopupButton = "Transfer Main View Panel/Button Cancel";

inline bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Road {
 public:
  // The pair (the right earbud the main one), its earbuds at firmware
  // 1.2.0 and these battery levels.
  explicit Road(const std::string& rightBattery = "3.9V", const std::string& leftBattery = "3.9V") {
    earbudsim::Identity r = earbudsim::PairIdentity("FWR", "MAIN", "RIGHT", "00:11:22:33:44:55", "00:11:22:33:44:66");
    earbudsim::Identity l = earbudsim::PairIdentity("FWL", "SUB", "LEFT", "00:11:22:33:44:66", "00:11:22:33:44:55");
    r.battery = rightBattery;
    l.battery = leftBattery;
    right = std::make_unique<earbudsim::SimulatedEarbud>(r);
    left = std::make_unique<earbudsim::SimulatedEarbud>(l);
  }
  ~Road() {
    // The program goes before the earbuds it holds open.
    session.reset();
  }

  // The service offers firmware 9.9.9: a package of `entries` made by the
  // service. `name` gives the package another file name (a name that does
  // not spell its checksum); `fault` is a one-time fault of the package
  // ("reset:<bytes>" or "status:<code>"); `options` are more start options
  // of the service ("--hold-firmware-list").
  void Serve(const Entries& entries, const std::string& name = "", const std::string& fault = "",
             const std::vector<std::string>& options = {}) {
    for (const auto& [file, bytes] : entries) std::ofstream(source.Path() + "/" + file, std::ios::binary) << bytes;
    // A first start makes the package into the files folder.
    service = tarnic_test::LocalWebService::StartWith({"--files", files.Path(), "--package", source.Path()});
    service.reset();
    for (const auto& entry : std::filesystem::directory_iterator(files.Path())) package = entry.path().filename();
    if (!name.empty()) {
      std::filesystem::rename(files.Path() + "/" + package, files.Path() + "/" + name);
      package = name;
    }
    std::vector<std::string> start = {"--files", files.Path(), "--firmware-version", "9.9.9", "--firmware-url",
                                      "{base}/files/" + package};
    start.insert(start.end(), options.begin(), options.end());
    service = tarnic_test::LocalWebService::StartWith(start);
    // Armed once the offer shows: the program's size query before the
    // offer is a request for the package too, and would take the fault.
    pendingFault = fault;
  }

#ifdef OLVO_NUVIK_PROGRAM
  bool Start(std::string* error, const std::string& language = "en-US", int scale = 1) {
    return Start(OLVO_NUVIK_PROGRAM, error, language, scale);
  }
#endif
  // The program at `program` in `language` at the display scale `scale`
  // with the pair plugged in; true once its music view shows.
  bool Start(const std::string& program, std::string* error, const std::string& language = "en-US",
             int scale = 1) {
    session = std::make_unique<guitest::ProgramSession>();
    const std::string announce = session->Folder() + "/announce";
    std::filesystem::create_directories(announce);
    const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
    session->Store().SetValue(key, L"Language", olvo::RegValue::Text(std::wstring(language.begin(), language.end())));
    session->Store().SetValue(key, L"LogLevel", olvo::RegValue::Number(1));
    // The service's program version is newer too: its offer stays away.
    session->Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(0));
    session->Store().SetValue(key, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
    if (!right->Start() || !left->Start()) {
      *error = "the simulated earbuds did not start";
      return false;
    }
    for (const earbudsim::SimulatedEarbud* bud : {right.get(), left.get()}) {
      const std::string file = announce + "/" + bud->State().serial + ".earbud";
      std::ofstream(file + ".tmp") << "vid=1A2B\npid=3C4D\nserial=" << bud->State().serial
                                   << "\ntty=" << bud->TtyPath() << "\nvolume=" << bud->VolumeDir() << "\n";
      std::filesystem::rename(file + ".tmp", file);
    }
    if (!session->Start(program, {}, error,
                        {{"OLVO_SIMULATED_EARBUDS", announce}, {"GDK_SCALE", std::to_string(scale)}})) {
      return false;
    }
    if (!session->WaitForDriver()) {
      *error = "no driver: " + session->ErrorOutput();
      return false;
    }
    return session->WaitFor("Main View/Music View", Shown, kRoadWaitMs);
  }

#ifdef OLVO_NUVIK_PROGRAM
  // The service offering a package of `entries` and holding the firmware
  // list until POST /firmware-list-release, `tracks` in both earbuds' music
  // folders, then the program started as Start does; true once it has
  // asked for the list.
  bool StartWithTheListHeld(const Entries& entries, const Entries& tracks, std::string* error) {
    Serve(entries, "", "", {"--hold-firmware-list"});
    for (const earbudsim::SimulatedEarbud* bud : {right.get(), left.get()}) {
      for (const auto& [name, content] : tracks) {
        std::filesystem::create_directories(bud->VolumeDir() + "/music");
        std::ofstream(bud->VolumeDir() + "/music/" + name, std::ios::binary) << content;
      }
    }
    if (!Start(error)) return false;
    if (WaitForListState("1 0")) return true;
    *error = "the firmware list was not asked for: " + Get("/firmware-list-state");
    return false;
  }
#endif

  // Waits for the widget at `path` to show enabled and clicks its middle
  // once its dialog's opening transition is over.
  bool Click(const std::string& path) {
    if (!session->WaitFor(path, [](const guitest::WidgetState& w) { return Shown(w) && w.enabled; }, kRoadWaitMs)) {
      return false;
    }
    // Dialogs open, and the notice's panels slide in, with transitions.
    if (!session->WaitForIdle()) return false;
    const guitest::WidgetState w = session->Find(path);
    input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
    return true;
  }
  // Clicks the widget at `path` until the widget at `next` shows: on a
  // loaded machine a dialog's opening may outlast the wait in Click, and a
  // click before it ends is not taken (the widget then still shows). Once
  // the widget has gone the click was taken: `next` is awaited the whole
  // road's wait, however slowly the machine brings it.
  bool ClickUntil(const std::string& path, const std::string& next) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!Click(path)) return false;
      if (session->WaitFor(next, Shown, kRoadWaitMs / 4)) return true;
      if (!Shown(session->Find(path))) return session->WaitFor(next, Shown, kRoadWaitMs);
    }
    return false;
  }
  // The notice's Update, then the precautions' Confirm.
  bool AcceptOffer() {
    if (!session->WaitFor("UpdateNow Button", Shown, kRoadWaitMs)) return false;
    if (!pendingFault.empty() && !ArmFault()) return false;
    return ClickUntil("UpdateNow Button", "Ok Button") && Click("Ok Button");
  }
  // The transfer popup's end screen: its button reads OK.
  bool WaitForEndScreen() {
    const bool shown = session->WaitFor(kPopupButton, [](const guitest::WidgetState& w) { return Shown(w) && w.text == "OK"; },
                            kRoadWaitMs);
    if (!shown) {
      const guitest::WidgetState button = session->Find(kPopupButton);
      ADD_FAILURE() << "no end screen: the button reads \"" << button.text << "\", the bar shows "
                    << session->Find("Label Percent").text;
    }
    return shown;
  }
  // The screen around the widget at `path`, saved as `name`.
  void Screenshot(const std::string& path, const std::string& name) {
    if (!session->WaitForIdle()) ADD_FAILURE() << "the program did not settle before " << name;
    const guitest::WidgetState w = session->Find(path);
    if (!w.found) {
      ADD_FAILURE() << "no " << path << " to take a picture of";
      return;
    }
    appgui::SaveScreen(w.rect, name);
  }

  static size_t Nines(const earbudsim::SimulatedEarbud& bud) {
    size_t n = 0;
    for (const std::string& l : bud.ReceivedLines()) n += l == "9999" ? 1 : 0;
    return n;
  }
  // Waits until each earbud has received "9999" `count` times (0: the
  // count is read once the program has settled).
  bool WaitForNines(size_t count) {
    if (count == 0) return session->WaitForIdle() && Nines(*right) == 0 && Nines(*left) == 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Nines(*right) >= count && Nines(*left) >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Nines(*right) == count && Nines(*left) == count;
  }
  // The package's one-time fault ("reset:<bytes>") handed to the running
  // service (its "<name> reset <bytes>" line), through the curl tool.
  bool ArmFault() {
    std::string line = package + " " + pendingFault;
    std::replace(line.begin(), line.end(), ':', ' ');
    pendingFault.clear();
    return Post("/file-faults", line);
  }
  // POSTs `body` to the running service's `path`, through the curl tool.
  bool Post(const std::string& path, const std::string& body) {
    const std::string command = "curl -s -f --data-binary @- '" + service->Base() + path + "' >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) return false;
    std::fwrite(body.data(), 1, body.size(), pipe);
    return ::pclose(pipe) == 0;
  }
  // The body of the running service's GET `path` ("" on failure).
  std::string Get(const std::string& path) {
    const std::string command = "curl -s -f '" + service->Base() + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string body;
    char block[256];
    for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) body.append(block, n);
    return ::pclose(pipe) == 0 ? body : "";
  }
  // Waits until the service's firmware list requests are `state` ("<held>
  // <answered>", with --hold-firmware-list).
  bool WaitForListState(const std::string& state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadWaitMs);
    while (Get("/firmware-list-state") != state) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string ProductFolder() const { return session->Folder() + "/cache/Pellarin/OlvoNuvik"; }
  // Each entry on both volume roots, byte for byte.
  void ExpectOnBothVolumes(const Entries& entries) const {
    for (const earbudsim::SimulatedEarbud* bud : {right.get(), left.get()}) {
      for (const auto& [file, bytes] : entries) {
        EXPECT_TRUE(ReadAll(bud->VolumeDir() + "/" + file) == bytes) << bud->VolumeDir() << "/" << file;
      }
    }
  }
  void ExpectOnNoVolume(const Entries& entries) const {
    for (const earbudsim::SimulatedEarbud* bud : {right.get(), left.get()}) {
      for (const auto& entry : entries) {
        EXPECT_FALSE(std::filesystem::exists(bud->VolumeDir() + "/" + entry.first)) << entry.first;
      }
    }
  }

  olvotest::TempFolder source, files;
  std::string pendingFault;
  std::unique_ptr<tarnic_test::LocalWebService> service;
  std::string package;
  std::unique_ptr<earbudsim::SimulatedEarbud> right, left;
  std::unique_ptr<guitest::ProgramSession> session;
  guitest::XInput input;
};

}  // namespace firmwareroad
