// The simulated volumes' music (olvo-earbud-sim --tracks): tagged tracks the
// device link's media reader reads, the same bytes on both volumes, and a
// track already on the volume left alone.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "JobTestSupport.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/SMediaInfo.h"
#include "earbudsim/Mp3Writer.h"

namespace {

std::filesystem::path DemoTracksMusic(const dctest::TempFolder& volume) { return volume / "Music"; }

// Reads the bytes unchanged: binary mode, and a stream buffer iterator that does not skip
// whitespace. A file that cannot be opened gives an empty string, not an error.
std::string DemoTracksRead(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DemoTracks, TracksAreTaggedMusicWithAPlayingTime) {
  dctest::TempFolder volume;
  ASSERT_TRUE(earbudsim::WriteDemoTracks(volume.Path(), 4));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DemoTracksMusic(volume))) {
    names.push_back(entry.path().filename());
  }
  // A directory iterator gives entries in no specified order, so the names are sorted before the
  // comparison. The exact list also fails on a stray extra file in the folder.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Track 01.mp3", "Track 02.mp3", "Track 03.mp3", "Track 04.mp3"}));
  for (const std::string& name : names) {
    MediaProperties props;
    // The path goes in first: ReadMusicProperties gets only this object, and the tags are read
    // back from it.
    props.filePath = CString::FromUtf8((DemoTracksMusic(volume) / name).string());
    EXPECT_EQ(GetMediaKind(props.filePath), kMediaKindMusic) << name;
    ASSERT_TRUE(SMediaInfo::ReadMusicProperties(props)) << name;
    EXPECT_FALSE(props.Get(L"Album").IsEmpty()) << name;
    EXPECT_FALSE(props.Get(L"Artist").IsEmpty()) << name;
    EXPECT_NE(props.Get(L"PlayLength"), L"00:00") << name;
    // An empty PlayLength also differs from "00:00", so the check above would pass without a
    // value; this one rules that out.
    EXPECT_FALSE(props.Get(L"PlayLength").IsEmpty()) << name;
  }
}

TEST(DemoTracks, BothVolumesHoldTheSameBytesAndAnExistingTrackStays) {
  dctest::TempFolder right, left;
  std::filesystem::create_directories(DemoTracksMusic(left));
  // The folder is made first because ofstream creates no directories. The temporary stream closes
  // at the end of the statement, so the text is on disk before the tracks are written.
  std::ofstream(DemoTracksMusic(left) / "Track 02.mp3") << "the user's own";
  ASSERT_TRUE(earbudsim::WriteDemoTracks(right.Path(), 3));
  ASSERT_TRUE(earbudsim::WriteDemoTracks(left.Path(), 3));
  EXPECT_EQ(DemoTracksRead(DemoTracksMusic(right) / "Track 01.mp3"), DemoTracksRead(DemoTracksMusic(left) / "Track 01.mp3"));
  EXPECT_EQ(DemoTracksRead(DemoTracksMusic(right) / "Track 03.mp3"), DemoTracksRead(DemoTracksMusic(left) / "Track 03.mp3"));
  EXPECT_EQ(DemoTracksRead(DemoTracksMusic(left) / "Track 02.mp3"), "the user's own");
  // Different tracks must differ, which also shows that the equal reads above were not all of
  // empty files.
  EXPECT_NE(DemoTracksRead(DemoTracksMusic(right) / "Track 01.mp3"), DemoTracksRead(DemoTracksMusic(right) / "Track 03.mp3"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DemoTracksMusic(right)), {}), 3);
}

TEST(DemoTracks, AVolumeThatCannotHoldMusicIsReported) {
  dctest::TempFolder volume;
  // A regular file takes the name Music, so no folder of that name can be created.
  std::ofstream(volume / "Music") << "a file where the folder goes";
  EXPECT_FALSE(earbudsim::WriteDemoTracks(volume.Path(), 2));
}

}  // namespace
