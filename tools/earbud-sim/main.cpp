// Starts one or two simulated earbuds, prints their terminals and volume
// folders, and keeps answering until interrupted. With --announce DIR it
// also writes one description file per earbud into DIR, which the program
// reads when it runs on simulated devices (see the README), and removes
// them again on exit, as if the earbuds were unplugged.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "earbudsim/Mp3Writer.h"
#include "earbudsim/SimulatedEarbud.h"

namespace {

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the wait loop in main reads it, and the cleanup runs there as ordinary code.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: olvo-earbud-sim [--count 1|2] [--volumes DIR] [--announce DIR] [--tracks N]\n"
               "  --count     number of earbuds (default 2)\n"
               "  --volumes   folder that holds each earbud's volume folder (default: temporary)\n"
               "  --announce  folder in which the program looks for simulated earbuds\n"
               "  --tracks    N small tagged MP3 files in each volume's Music folder (default 0)\n");
}

// The text goes to a ".tmp" file in the same folder and is then renamed, so a program scanning for
// ".earbud" names finds a complete description or none. For serial SIM0001 the final name is
// SIM0001.earbud.
bool WriteDescription(const std::string& dir, const earbudsim::SimulatedEarbud& e, const earbudsim::Identity& id) {
  const std::string final = dir + "/" + id.serial + ".earbud";
  const std::string temp = final + ".tmp";
  {
    std::ofstream out(temp);
    out << "vid=1A2B\npid=3C4D\nserial=" << id.serial << "\ntty=" << e.TtyPath() << "\nvolume=" << e.VolumeDir()
        << "\n";
    if (!out) return false;
  }
  // The stream's block has ended by here, so the file is closed and its buffer written out before
  // it gets its final name.
  return std::rename(temp.c_str(), final.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2;
  int tracks = 0;
  std::string volumes, announce;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value fails the `i + 1 < argc` test and drops through to
    // the usage text. A count that is not a number becomes 0 and is refused by the range check
    // below.
    if (a == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--volumes" && i + 1 < argc) volumes = argv[++i];
    else if (a == "--announce" && i + 1 < argc) announce = argv[++i];
    else if (a == "--tracks" && i + 1 < argc) tracks = std::atoi(argv[++i]);
    else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  // 99 is the most that the two digits in "Track NN.mp3" can number.
  if (count < 1 || count > 2 || tracks < 0 || tracks > 99) {
    Usage();
    return 2;
  }
  std::error_code ec;
  // The error code is not looked at here; a folder that could not be made shows up when
  // WriteDescription fails.
  if (!announce.empty()) std::filesystem::create_directories(announce, ec);

  std::vector<std::unique_ptr<earbudsim::SimulatedEarbud>> earbuds;
  for (int i = 0; i < count; ++i) {
    earbudsim::Identity id;
    id.serial = "SIM000" + std::to_string(i + 1);
    id.role = i == 0 ? "MAIN" : "SUB";
    id.side = i == 0 ? "RIGHT" : "LEFT";
    // The two ids are crossed, so each earbud names the other as its peer. With --count 1 the peer
    // id belongs to no running earbud.
    id.btId = i == 0 ? "00:11:22:33:44:55" : "66:77:88:99:AA:BB";
    id.peerBtId = i == 0 ? "66:77:88:99:AA:BB" : "00:11:22:33:44:55";
    const std::string volume = volumes.empty() ? std::string() : volumes + "/" + id.serial;
    auto e = std::make_unique<earbudsim::SimulatedEarbud>(id, volume);
    // Start comes before the printing and the description, as both pass on the terminal's path.
    if (!e->Start()) {
      std::fprintf(stderr, "olvo-earbud-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
      return 1;
    }
    if (!earbudsim::WriteDemoTracks(e->VolumeDir(), tracks)) {
      std::fprintf(stderr, "olvo-earbud-sim: cannot write the tracks into %s\n", e->VolumeDir().c_str());
      return 1;
    }
    std::printf("earbud %s (%s, %s): tty %s volume %s\n", id.serial.c_str(), id.side.c_str(), id.role.c_str(),
                e->TtyPath().c_str(), e->VolumeDir().c_str());
    if (!announce.empty() && !WriteDescription(announce, *e, id)) {
      std::fprintf(stderr, "olvo-earbud-sim: cannot write into %s\n", announce.c_str());
      return 1;
    }
    earbuds.push_back(std::move(e));
  }
  // When stdout is a pipe it is fully buffered, and the process now sleeps; without the flush a
  // reader would wait for the paths until exit.
  std::fflush(stdout);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  while (!g_stop) pause();

  for (auto& e : earbuds) {
    // The description goes before the terminal hangs up, so it does not advertise a closed one.
    // The name must match the one WriteDescription built from the serial.
    if (!announce.empty()) std::filesystem::remove(announce + "/" + e->State().serial + ".earbud", ec);
    e->Unplug();
  }
  return 0;
}
