// The rules of the add and delete roads: files that lie on an earbud's
// volume (symbolic links resolved, at any depth), the earbuds' room, the
// refusal text, which keys a finished delete removes and the record of a
// delete that waits for an earbud.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/MusicRoads.h"
#include "devicecontroller/DeviceJobEvent.h"
#include "devicecontroller/DriveSpace.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/StrRes.h"

namespace {

namespace fs = std::filesystem;

// Two volume folders and a PC folder, with files and links among them.
class MusicRoadsVolumes : public ::testing::Test {
 protected:
  MusicRoadsVolumes() {
    for (const char* dir : {"MAIN/Music/Sub/Deeper", "SUB/Music", "MAIN2", "pc/Music"}) fs::create_directories(temp / dir);
    for (const char* file : {"MAIN/a.mp3", "MAIN/Music/Sub/Deeper/b.mp3", "SUB/Music/c.mp3", "MAIN2/d.mp3",
                             "pc/Music/e.mp3"}) {
      std::ofstream(temp / file) << "x";
    }
    fs::create_directory_symlink(temp / "SUB/Music", temp / "pc/into-sub");
    fs::create_directory_symlink(temp / "MAIN", temp / "main-link");
    fs::create_symlink(temp / "pc/Music/e.mp3", temp / "MAIN/Music/link-out.mp3");
  }
  CString At(const char* relative) const { return CString::FromUtf8(temp / relative); }
  std::vector<CString> Roots() const { return {At("MAIN"), At("SUB/")}; }

  tarnic_test::LogSandbox sandbox{1};
  olvotest::TempFolder temp{"music-roads"};
};

TEST_F(MusicRoadsVolumes, WhichFilesLieOnAnEarbud) {
  struct Case {
    const char* what;
    const char* path;
    bool onVolume;
  };
  const Case cases[] = {
      {"a file in a volume's root", "MAIN/a.mp3", true},
      {"a file in a subfolder, any depth", "MAIN/Music/Sub/Deeper/b.mp3", true},
      {"the other earbud's volume (root given with a slash)", "SUB/Music/c.mp3", true},
      {"a link on the PC into a volume", "pc/into-sub/c.mp3", true},
      {"a path with .. that leads into a volume", "pc/../MAIN/a.mp3", true},
      {"a file of a folder whose name starts like a volume's", "MAIN2/d.mp3", false},
      {"a PC file", "pc/Music/e.mp3", false},
      {"a link on a volume to a PC file", "MAIN/Music/link-out.mp3", false},
      {"a missing file below a volume", "MAIN/gone.mp3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(musicroads::LiesOnVolume(At(c.path), Roots()), c.onVolume) << c.what;
  }
  // A volume root reached through a link is the same volume.
  EXPECT_TRUE(musicroads::LiesOnVolume(At("MAIN/a.mp3"), {At("main-link")}));
  EXPECT_FALSE(musicroads::LiesOnVolume(At("MAIN/a.mp3"), {CString()}));  // an earbud without a mounted volume
  EXPECT_TRUE(musicroads::AnyLiesOnVolume({At("pc/Music/e.mp3"), At("MAIN/a.mp3")}, Roots()));
  EXPECT_FALSE(musicroads::AnyLiesOnVolume({At("pc/Music/e.mp3")}, Roots()));
}

TEST_F(MusicRoadsVolumes, TheSmallestRoomAndTheFit) {
  const CString main = At("MAIN");
  const CString sub = At("SUB");
  struct Case {
    const char* what;
    std::vector<CString> roots;
    std::optional<UINT64> mainFree, subFree;
    UINT64 smallest;
  };
  const Case cases[] = {
      {"no earbud", {}, {}, {}, musicroads::kNoEarbudFreeSpace},
      {"the smaller of two", {main, sub}, 5000, 3000, 3000},
      {"more than with no earbud", {main}, 2 * musicroads::kNoEarbudFreeSpace, {}, musicroads::kNoEarbudFreeSpace},
      {"an unreadable volume has none", {main, At("missing")}, 5000, {}, 0},
      {"an earbud without a volume has none", {main, CString()}, 5000, {}, 0},
  };
  for (const Case& c : cases) {
    SetDriveSpaceFigures(main, {c.mainFree, UINT64{1} << 40});
    SetDriveSpaceFigures(sub, {c.subFree, UINT64{1} << 40});
    EXPECT_EQ(musicroads::SmallestFreeSpace(c.roots), c.smallest) << c.what;
  }
  ClearDriveSpaceFigures(main);
  ClearDriveSpaceFigures(sub);
  // Strictly less than the room fits; equal does not.
  EXPECT_TRUE(musicroads::Fits(2999, 3000));
  EXPECT_FALSE(musicroads::Fits(3000, 3000));
  EXPECT_FALSE(musicroads::Fits(1, 0));
  EXPECT_TRUE(musicroads::Fits(musicroads::kNoEarbudFreeSpace - 1, musicroads::kNoEarbudFreeSpace));
}

TEST(MusicRoadsText, TheRefusalNamesTheTool) {
  const CString text = musicroads::NotAvailableText();
  EXPECT_EQ(text.Find(AfxGetStrRes(L"MSG_InvalidDrive") + L" "), 0);
  EXPECT_EQ(text.Find(L"ZVQ"), -1);
  EXPECT_NE(text.Find(AfxGetNameRes(L"MNU_PCToolName")), -1);
}

TEST(MusicRoadsDelete, WhichKeysAreGoneFromEveryEarbud) {
  const CString a = L"/Music/A/song.mp3";
  const CString b = L"/Music/B/song.mp3";
  const CString c = L"/Music/c.mp3";
  struct Case {
    const char* what;
    std::map<std::pair<CString, CString>, int> results;  // (earbud, key) -> error
    std::vector<CString> deleted;
    // Settled with the pair there throughout: a failure is final, a file
    // never tried (cancelled, or no result) is still owed.
    std::vector<CString> settled;
  };
  const Case cases[] = {
      {"four results of 0", {{{L"R", a}, 0}, {{L"L", a}, 0}, {{L"R", b}, 0}, {{L"L", b}, 0}}, {a, b}, {a, b}},
      {"8: the file was not there", {{{L"R", a}, 8}, {{L"L", a}, 0}, {{L"R", b}, 0}, {{L"L", b}, 8}}, {a, b}, {a, b}},
      {"a failure keeps its row only", {{{L"R", a}, 0}, {{L"L", a}, 2}, {{L"R", b}, 0}, {{L"L", b}, 0}}, {b}, {a, b}},
      {"a time-out is a failure", {{{L"R", a}, 14}, {{L"L", a}, 0}, {{L"R", b}, 0}, {{L"L", b}, 0}}, {b}, {a, b}},
      {"a missing result keeps the row", {{{L"R", a}, 0}, {{L"R", b}, 0}, {{L"L", b}, 0}}, {b}, {b}},
      {"a cancel: the file was never tried", {{{L"R", a}, 0}, {{L"L", a}, 1}, {{L"R", b}, 0}, {{L"L", b}, 0}}, {b}, {b}},
      {"one name in two folders stays apart",
       {{{L"R", a}, 0}, {{L"L", a}, 0}, {{L"R", b}, 2}, {{L"L", b}, 0}},
       {a},
       {a, b}},
  };
  for (const Case& k : cases) {
    const auto resultOf = [&](const CString& id, const CString& key) -> std::optional<int> {
      const auto found = k.results.find({id, key});
      return found == k.results.end() ? std::nullopt : std::optional<int>(found->second);
    };
    EXPECT_EQ(musicroads::DeletedKeys({a, b}, {L"R", L"L"}, resultOf), k.deleted) << k.what;
    EXPECT_EQ(musicroads::DeletedKeys({a, b}, {L"R", L"L"}, resultOf, true), k.settled) << k.what;
  }
  // Without earbuds no delete was reported: every row stays.
  EXPECT_TRUE(musicroads::DeletedKeys({c}, {}, [](const CString&, const CString&) { return std::optional<int>(0); })
                  .empty());
}

}  // namespace
