#pragma once
// Steps of the music roads on the real program and a simulated pair of
// earbuds (pseudo-terminals and volume folders in the test's process,
// announced through description files): generated audio files, the start
// up to the music view, the add through the dock's open-files dialog (the
// test driver answers it), a drop on the track table, the transfer popup's
// end, and the comparison of both volumes with the files added.
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MusicSimPair.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"

namespace musicroad {

// Earbuds come up in seconds with the program's shortened waits, copies of
// a few hundred megabytes take seconds; a loaded machine gets generous
// bounds.
constexpr int kRoadWaitMs = 90000;

inline bool Shown(const guitest::WidgetState& w) { return w.found && w.visible; }

// A mono 16-bit PCM WAV file of about `bytes` bytes: a tone of `pitch` Hz,
// so that files of different pitches differ all along.
inline bool WriteTone(const std::string& path, size_t bytes, int pitch) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  constexpr uint32_t kRate = 44100;
  const uint32_t samples = static_cast<uint32_t>((bytes > 44 ? bytes - 44 : 2) / 2);
  const uint32_t data = samples * 2;
  auto u32 = [&](uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.write(b, 4);
  };
  auto u16 = [&](uint16_t v) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.write(b, 2);
  };
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data);
  // One period of the tone, repeated (large files are written quickly).
  const uint32_t period = kRate / static_cast<uint32_t>(pitch);
  std::string wave(period * 2, '\0');
  for (uint32_t i = 0; i < period; ++i) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * i / period));
    wave[2 * i] = static_cast<char>(v & 0xFF);
    wave[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  std::string block;
  while (block.size() < (1u << 20)) block += wave;
  for (uint64_t left = data; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  return static_cast<bool>(out);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("<missing>");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether two files hold the same bytes (read in large blocks: the files
// may be hundreds of megabytes).
inline bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (std::memcmp(bx.data(), by.data(), static_cast<size_t>(x.gcount())) != 0) return false;
  }
}

// Every file named `name` below `volume`.
inline std::vector<std::string> FindOnVolume(const std::string& volume, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(volume, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().filename() == name) found.push_back(it->path().string());
  }
  return found;
}

// Every regular file below `volume` (names relative to it).
inline std::vector<std::string> VolumeFiles(const std::string& volume) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(volume, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(std::filesystem::relative(it->path(), volume).string());
  }
  return files;
}

// The program with the simulated pair plugged in and its music view shown.
// The program runs in a session of its own, or in `session` (kept by the
// caller, who ends it before this road goes: the program goes before the
// earbuds it holds open).
class MusicRoad {
 public:
  // The steps that only drive the program (Answer, Click) work on
  // `session` at once, before or without Launch.
  explicit MusicRoad(guitest::XInput& input, guitest::ProgramSession* session = nullptr)
      : m_input(input), m_external(session) {
    m_session = session;
  }
  ~MusicRoad() {
    // The program goes before the earbuds it holds open.
    m_owned.reset();
  }

  // Further variables of the program's environment; set before Start.
  std::map<std::string, std::string> environment;

  earbudsim::SimulatedEarbud& Right() { return m_right; }
  earbudsim::SimulatedEarbud& Left() { return m_left; }
  guitest::ProgramSession& Session() { return *m_session; }
  std::vector<earbudsim::SimulatedEarbud*> Pair() { return {&m_right, &m_left}; }
  // The folder tracks land in on each volume.
  static constexpr const char* kMusicFolder = "music";

  // Starts both earbuds with `tracks` (name, content) on each volume, the
  // program at `program`, and waits until the table lists the tracks. False
  // with the reason in `error`.
  // With `verboseLog` false, the program logs as a user's would.
  bool Start(const std::string& program, const std::vector<std::pair<std::string, std::string>>& tracks,
             std::string* error, bool verboseLog = true) {
    for (earbudsim::SimulatedEarbud* bud : Pair()) {
      for (const auto& [name, content] : tracks) PutTrack(*bud, name, content);
    }
    if (!Launch(program, error, verboseLog)) return false;
    for (earbudsim::SimulatedEarbud* bud : Pair()) {
      if (!Plug(*bud)) return Fail(error, "cannot plug an earbud in");
    }
    if (!WaitForRows(static_cast<int>(tracks.size()))) {
      return Fail(error, "the table lists " + m_session->Probe("music-rows") + ", the device status is " +
                             m_session->Probe("device-status") + "\n" + m_session->ErrorOutput());
    }
    return m_session->WaitForProbe("music-shown", "1", kRoadWaitMs) || Fail(error, "the music view is not shown");
  }
  // Starts the program at `program` watching the announce folder, with no
  // earbud plugged in yet; with `verboseLog` false, it logs as a user's
  // would (nothing). False with the reason in `error`.
  bool Launch(const std::string& program, std::string* error, bool verboseLog = true) {
    if (m_external != nullptr) {
      m_session = m_external;
    } else {
      m_owned = std::make_unique<guitest::ProgramSession>();
      m_session = m_owned.get();
    }
    if (verboseLog) {
      m_session->Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"LogLevel", olvo::RegValue::Number(1));
    }
    std::map<std::string, std::string> env = environment;
    env["OLVO_SIMULATED_EARBUDS"] = m_announce.Path();
    if (!m_language.empty()) {
      m_session->Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"Language",
                                  olvo::RegValue::Text(std::wstring(m_language.begin(), m_language.end())));
    }
    if (m_scale != 1) env["GDK_SCALE"] = std::to_string(m_scale);
    if (!m_session->Start(program, {}, error, env)) return false;
    return m_session->WaitForDriver() || Fail(error, "no driver: " + m_session->ErrorOutput());
  }
  // The language and display scale of the launches from here on (the
  // program's own language and scale 1 unless set).
  void SetLanguageAndScale(const std::string& language, int scale) {
    m_language = language;
    m_scale = scale;
  }
  // Starts the program again in `session` (the last one has ended) with
  // the earbuds still plugged in. False with the reason in `error`.
  bool Relaunch(guitest::ProgramSession* session, const std::string& program, std::string* error) {
    m_external = session;
    return Launch(program, error);
  }
  // Writes a track into `bud`'s music folder.
  static void PutTrack(const earbudsim::SimulatedEarbud& bud, const std::string& name, const std::string& content) {
    const std::string path = bud.VolumeDir() + "/" + kMusicFolder + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // Plugs `bud` in (again): its terminal answers and the program hears of it.
  bool Plug(earbudsim::SimulatedEarbud& bud) { return bud.Start() && Announce(bud); }
  // Pulls `bud`'s cable: the program hears of the removal, and the terminal
  // hangs up.
  void Unplug(earbudsim::SimulatedEarbud& bud) {
    std::filesystem::remove(m_announce.Path() + "/" + bud.State().serial + ".earbud");
    bud.Unplug();
  }
#ifdef OLVO_NUVIK_PROGRAM
  // The program of this build tree.
  bool Start(const std::vector<std::pair<std::string, std::string>>& tracks, std::string* error) {
    return Start(OLVO_NUVIK_PROGRAM, tracks, error);
  }
#endif

  // The table's row count.
  int Rows() {
    const std::string rows = m_session->Probe("music-rows");
    return rows.empty() || rows[0] == '<' ? -1 : std::atoi(rows.c_str());
  }
  // Waits until the table has `rows` rows, for as long as its count keeps
  // changing: a large listing on a loaded machine may take longer than a
  // road waits, and gets on all the while; kRoadWaitMs without a change
  // ends the wait.
  bool WaitForRows(int rows) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadWaitMs);
    for (int seen = Rows(); seen != rows; seen = Rows()) {
      if (std::chrono::steady_clock::now() >= end || !m_session->IsRunning()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Rows() != seen) end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadWaitMs);
    }
    return true;
  }

  // A click in the middle of the widget at `path`; false when it is not shown.
  bool Click(const std::string& path) {
    const guitest::WidgetState w = m_session->Find(path);
    if (!Shown(w)) return false;
    m_input.Click(static_cast<int>(std::floor(w.rect.left + w.rect.Width() / 2)),
                  static_cast<int>(std::floor(w.rect.top + w.rect.Height() / 2)));
    return true;
  }
  bool WaitAndClick(const std::string& path) {
    return m_session->WaitFor(path, Shown, kRoadWaitMs) && Click(path);
  }

  // Answers the question that shows `clicks[0]`: clicks each widget in turn
  // until the question is gone. A click that comes while the question still
  // fades in is not taken, so the clicks are repeated (the same answer for
  // a question that follows at the same place). False when it stays.
  bool Answer(const std::vector<std::string>& clicks) {
    if (!m_session->WaitFor(clicks[0], Shown, kRoadWaitMs)) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      for (const std::string& path : clicks) Click(path);
      if (m_session->WaitFor(clicks[0], [](const guitest::WidgetState& w) { return !w.found; }, 3000)) return true;
    }
    return false;
  }

  // Answers each same-name question of the open transfer with the radio
  // button `radio` and OK (each earbud may ask) until the transfer popup
  // has gone: how many were answered, -1 when a question stayed or the
  // popup neither asked nor went.
  int AnswerEachSameNameQuestion(const std::string& radio) {
    int asked = 0;
    for (;;) {
      guitest::WidgetState shown;
      const bool seen = m_session->WaitFor(
          radio,
          [&](const guitest::WidgetState& w) {
            shown = w;
            return Shown(w) || !m_session->Find(kPopupPanel).found;
          },
          kRoadWaitMs);
      if (!seen) return -1;
      if (!Shown(shown)) return asked;
      ++asked;
      if (!Answer({radio, "SMessageButtonPanel/OK"})) return -1;
    }
  }

  // The dock's add button with the open-files dialog answering `paths`.
  bool AddThroughDialog(const std::vector<std::string>& paths) {
    std::string request = "files";
    for (const std::string& p : paths) request += "\t" + p;
    return m_session->Request(request) == "ok" && WaitAndClick("Music View/Button Add");
  }
  // Files and folders dropped on the track table: the driver's reply,
  // "ok\t1" when the table took them.
  std::string DropOnTable(const std::vector<std::string>& paths) {
    std::string request = "drop\tMusic View/Music Table View";
    for (const std::string& p : paths) request += "\t" + p;
    return m_session->Request(request);
  }

  // Selects two rows of the table (counted from 0, sorted by name; the
  // second with Control held) and deletes them with the Delete key, the
  // question answered OK. False when a step is not taken.
  bool DeleteTwoRows(int first, int second) {
    constexpr int kRowHeight = 46;
    const guitest::WidgetState table = m_session->Find("Music View/Music Table View");
    if (!Shown(table)) return false;
    const int rows = Rows();
    const int x = static_cast<int>(table.rect.left + 250);
    const int top = static_cast<int>(table.rect.top + kRowHeight / 2);
    m_input.Click(x, top + first * kRowHeight);
    m_input.Key(XK_Control_L, true);
    m_input.Click(x, top + second * kRowHeight);
    m_input.Key(XK_Control_L, false);
    if (!m_session->WaitForProbe("music-rows", std::to_string(rows) + " 2 0")) return false;
    m_input.Key(XK_Delete, true);
    m_input.Key(XK_Delete, false);
    return Answer({"SMessageButtonPanel/OK"});
  }

  // Selects one row (counted from 0, sorted by name), presses the Delete
  // key and waits until the question has faded in and takes a click: its
  // OK is the caller's. A click that comes while the table still fades in
  // is not taken, so it is repeated. False when a step is not taken.
  bool AskToDeleteRow(int row) {
    constexpr int kRowHeight = 46;
    const guitest::WidgetState table = m_session->Find("Music View/Music Table View");
    if (!Shown(table)) return false;
    const std::string selected = std::to_string(Rows()) + " 1 0";
    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
      m_input.Click(static_cast<int>(table.rect.left + 250),
                    static_cast<int>(table.rect.top + kRowHeight / 2) + row * kRowHeight);
      taken = m_session->WaitForProbe("music-rows", selected, 3000);
    }
    if (!taken) return false;
    m_input.Key(XK_Delete, true);
    m_input.Key(XK_Delete, false);
    return m_session->WaitFor(kQuestionOk, Shown, kRoadWaitMs) && m_session->WaitForTransitions();
  }
  static constexpr const char* kQuestionOk = "SMessageButtonPanel/OK";

  // Selects every row (a click on the first, then Control+A's command),
  // presses the Delete key and waits until the question has faded in: its
  // OK is the caller's. False when a step is not taken.
  bool AskToDeleteAll() {
    constexpr int kRowHeight = 46;
    const guitest::WidgetState table = m_session->Find("Music View/Music Table View");
    if (!Shown(table)) return false;
    const int rows = Rows();
    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
      m_input.Click(static_cast<int>(table.rect.left + 250), static_cast<int>(table.rect.top + kRowHeight / 2));
      taken = m_session->WaitForProbe("music-rows", std::to_string(rows) + " 1 0", 3000);
    }
    if (!taken) return false;
    // Control+A's command, given through the driver: pressed through XTest,
    // the keys were not taken in some runs, twenty tries in a row.
    if (m_session->Request("act\tmusic-select-all") != "ok") return false;
    if (!m_session->WaitForProbe("music-rows", std::to_string(rows) + " " + std::to_string(rows) + " 0")) return false;
    m_input.Key(XK_Delete, true);
    m_input.Key(XK_Delete, false);
    return m_session->WaitFor(kQuestionOk, Shown, kRoadWaitMs) && m_session->WaitForTransitions();
  }

  // The transfer popup on the screen, and gone.
  bool WaitForPopup() { return m_session->WaitFor(kPopupPanel, Shown, kRoadWaitMs); }
  // Gone, and the main window's dim layer faded out (it takes input again).
  bool WaitForPopupEnd() {
    return m_session->WaitFor(kPopupPanel, [](const guitest::WidgetState& w) { return !w.found; }, kRoadWaitMs) &&
           m_session->WaitForProbe("frame-animating", "0", kRoadWaitMs);
  }
  static constexpr const char* kPopupPanel = "Transfer Main View Panel";

  // Where `pcFile`'s copy lies on `bud`'s volume ("" when nowhere).
  std::string CopyOn(earbudsim::SimulatedEarbud& bud, const std::string& pcFile) {
    return bud.VolumeDir() + "/" + kMusicFolder + "/" + std::filesystem::path(pcFile).filename().string();
  }
  // "" when every file lies byte-identical on both volumes; else what differs.
  std::string CompareVolumes(const std::vector<std::string>& pcFiles) {
    std::string differences;
    for (earbudsim::SimulatedEarbud* bud : Pair()) {
      for (const std::string& pc : pcFiles) {
        const std::string copy = CopyOn(*bud, pc);
        if (!SameContent(copy, pc)) differences += copy + " differs from " + pc + "\n";
      }
    }
    return differences;
  }

 private:
  bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }
  // Written under a temporary name and renamed, as the simulator does; room
  // for a few gigabytes.
  bool Announce(const earbudsim::SimulatedEarbud& bud) {
    const std::string final = m_announce.Path() + "/" + bud.State().serial + ".earbud";
    {
      std::ofstream out(final + ".tmp");
      out << "vid=1A2B\npid=3C4D\nserial=" << bud.State().serial << "\ntty=" << bud.TtyPath()
          << "\nvolume=" << bud.VolumeDir() << "\n";
      if (!out) return false;
    }
    return std::rename((final + ".tmp").c_str(), final.c_str()) == 0;
  }

  guitest::XInput& m_input;
  earbudsim::SimulatedEarbud m_right{musicsim::MainBud()};
  earbudsim::SimulatedEarbud m_left{musicsim::SubBud()};
  olvotest::TempFolder m_announce;
  std::string m_language;  // empty: the session's default
  int m_scale = 1;
  guitest::ProgramSession* m_external;
  std::unique_ptr<guitest::ProgramSession> m_owned;
  guitest::ProgramSession* m_session = nullptr;
};

}  // namespace musicroad
