/*
 * Writes small music, video and picture files to a temporary folder and checks what the readers
 * get out of them, from single property texts up to the media record of a file entry. The first
 * tests call SMediaInfo directly with a path and a set of values, including damaged files and
 * several threads at once. The later ones go through FillMediaInfo, which picks the reader by
 * media kind and, when given a file's identity, can reuse properties it read earlier. Those tests
 * depend on the order of their calls, as the first fill is what leaves something to reuse.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "JobTestSupport.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/SMediaInfo.h"

namespace {

// Each test gets its own folder with freshly written files, so a test may add or overwrite files
// without affecting another.
class MediaPropertiesTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can rely on all four
  // files being there.
  void SetUp() override {
    ASSERT_TRUE(fixtures::WriteFile(m_dir / "song.mp3", fixtures::MakeMp3("Blue Hour", "Zoë Tarn", 225)));
    ASSERT_TRUE(fixtures::WriteFile(m_dir / "clip.avi", fixtures::MakeAvi(64, 48, 125)));
    ASSERT_TRUE(fixtures::WritePicture(m_dir / "photo.png", 40, 30, "png"));
    ASSERT_TRUE(fixtures::WritePicture(m_dir / "photo.jpg", 33, 21, "jpeg"));
  }
  CString Path(const std::string& name) const { return CString::FromUtf8(m_dir / name); }

  dctest::TempFolder m_dir;
};

TEST_F(MediaPropertiesTest, MusicGivesAlbumArtistAndPlayLength) {
  MediaProperties props;
  props.filePath = Path("song.mp3");
  ASSERT_TRUE(SMediaInfo::ReadMusicProperties(props));
  EXPECT_EQ(props.Get(L"Album"), L"Blue Hour");
  // The tag is written from UTF-8 text and must come back as the single wide character U+00EB, not
  // as its two bytes.
  EXPECT_EQ(props.Get(L"Artist"), L"Zo\u00EB Tarn");
  // 225 seconds are 3 * 60 + 45.
  EXPECT_EQ(props.Get(L"PlayLength"), L"03:45");
}

TEST_F(MediaPropertiesTest, MusicKeepsValuesAlreadyInTheRecord) {
  MediaProperties props;
  props.filePath = Path("song.mp3");
  // Wins over the file's own "Blue Hour": the music reader fills in only what the record lacks, as
  // the artist below shows.
  props.Insert(L"Album", L"Mine");
  props.Insert(L"Other", L"kept");
  ASSERT_TRUE(SMediaInfo::ReadMusicProperties(props));
  EXPECT_EQ(props.Get(L"Album"), L"Mine");
  EXPECT_EQ(props.Get(L"Other"), L"kept");
  EXPECT_EQ(props.Get(L"Artist"), L"Zo\u00EB Tarn");
}

TEST_F(MediaPropertiesTest, VideoGivesFrameSizeAndResolutionText) {
  MediaProperties props;
  props.filePath = Path("clip.avi");
  // Unlike the music reader, the picture and video reader clears the record on success, so this
  // value must not survive.
  props.Insert(L"Album", L"dropped");
  ASSERT_TRUE(SMediaInfo::ReadPictureVideoProperties(props));
  EXPECT_EQ(props.Get(L"Width"), L"64");
  EXPECT_EQ(props.Get(L"Height"), L"48");
  // The separator is the multiplication sign U+00D7, not the letter x.
  EXPECT_EQ(props.Get(L"Resolution"), L"64 \u00D7 48");
  EXPECT_EQ(props.Get(L"PlayLength"), L"02:05");
  EXPECT_EQ(props.values.count(L"Album"), 0u);  // the values were emptied first
}

TEST_F(MediaPropertiesTest, PictureGivesItsSize) {
  for (const auto& [name, w, h] : {std::tuple{"photo.png", 40, 30}, std::tuple{"photo.jpg", 33, 21}}) {
    SCOPED_TRACE(name);
    MediaProperties props;
    props.filePath = Path(name);
    ASSERT_TRUE(SMediaInfo::ReadPictureVideoProperties(props));
    EXPECT_EQ(props.Get(L"Width"), CString(std::to_wstring(w)));
    EXPECT_EQ(props.Get(L"Height"), CString(std::to_wstring(h)));
    // A picture has no length, yet the entry is present and reads as zero, since both kinds share
    // one reader.
    EXPECT_EQ(props.Get(L"PlayLength"), L"00:00");
  }
}

// Covers a missing file, one of 3000 equal bytes, an empty one and a folder with a music file's
// name, each through both readers.
TEST_F(MediaPropertiesTest, UnreadableFilesLeaveTheRecordUnchanged) {
  ASSERT_TRUE(fixtures::WriteFile(m_dir / "noise.mp3", fixtures::Bytes(3000, 0x5A)));
  ASSERT_TRUE(fixtures::WriteFile(m_dir / "empty.mp3", fixtures::Bytes()));
  ASSERT_EQ(mkdir((m_dir / "folder.mp3").c_str(), 0700), 0);
  for (const char* name : {"missing.mp3", "noise.mp3", "empty.mp3", "folder.mp3"}) {
    SCOPED_TRACE(name);
    for (bool music : {true, false}) {
      MediaProperties props;
      props.filePath = Path(name);
      // A value to lose: the picture and video reader empties the record when it succeeds, so this
      // shows that a failed read leaves it alone.
      props.Insert(L"Width", L"7");
      const MediaProperties before = props;
      EXPECT_FALSE(music ? SMediaInfo::ReadMusicProperties(props) : SMediaInfo::ReadPictureVideoProperties(props));
      EXPECT_EQ(props.values, before.values);
    }
  }
  MediaProperties props;  // an empty path
  EXPECT_FALSE(SMediaInfo::ReadMusicProperties(props));
  EXPECT_TRUE(props.values.empty());
}

TEST_F(MediaPropertiesTest, TruncatedFilesNeverCrashTheReader) {
  const fixtures::Bytes song = fixtures::MakeMp3("A", "B", 225);
  const fixtures::Bytes clip = fixtures::MakeAvi(64, 48, 125);
  for (const auto* whole : {&song, &clip}) {
    // Cuts from a single byte up to one byte short of the whole, so that the data ends inside the
    // headers as well as inside the content.
    for (size_t cut : {size_t{1}, size_t{10}, size_t{40}, whole->size() / 3, whole->size() - 1}) {
      fixtures::Bytes part(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(cut));
      // The same name is overwritten for each cut, and its ending gives no hint of the kind of
      // media.
      ASSERT_TRUE(fixtures::WriteFile(m_dir / "cut.bin", part));
      MediaProperties props;
      props.filePath = Path("cut.bin");
      // Either nothing is read, or what is read is well formed.
      if (SMediaInfo::ReadPictureVideoProperties(props)) {
        // Width, Height, Resolution and PlayLength: a read sets all four or none.
        EXPECT_EQ(props.values.size(), 4u);
      } else {
        EXPECT_TRUE(props.values.empty());
      }
    }
  }
}

TEST_F(MediaPropertiesTest, ReadersRunOnManyThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. Odd threads
    // read the song and even ones the clip, so both readers run at once on shared files, each with
    // a record of its own.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        MediaProperties props;
        props.filePath = Path(t % 2 ? "song.mp3" : "clip.avi");
        const BOOL ok = t % 2 ? SMediaInfo::ReadMusicProperties(props) : SMediaInfo::ReadPictureVideoProperties(props);
        if (ok && !props.Get(L"PlayLength").IsEmpty()) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads with 10 reads each; the joins above make the count final.
  EXPECT_EQ(good.load(), 40);
}

TEST(MediaPropertiesFormat, PlayLengthIsMinutesAndSeconds) {
  // Minutes are not carried into hours: 3725 s is 62 * 60 + 5, giving "62:05". Two digits are a
  // minimum, so 6000 s gives "100:00", and a negative length counts as zero.
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"00:00"}, {5, L"00:05"}, {245, L"04:05"}, {225, L"03:45"}, {3725, L"62:05"}, {-3, L"00:00"}, {6000, L"100:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(SMediaInfo::FormatPlayLength(seconds), text) << seconds;
}

// A byte copy of a file whose properties were read takes them without
// reading the copy (here a path with no file at all shows it); a changed
// source, another name or another kind is read again.
TEST_F(MediaPropertiesTest, ACopyOfAFileReadBeforeTakesItsProperties) {
  DirEntryInfo entry;
  ASSERT_TRUE(ReadDirEntryInfo(Path("song.mp3"), entry));
  const FileIdentity source = entry.identity;
  // Path and identity are passed separately, so a path can be presented as holding another file's
  // content. "(none)" marks a missing media record, as distinct from one whose album is empty.
  const auto fill = [&](const CString& path, int kind, const FileIdentity& content) {
    DeviceFileInfo record;
    record.fullPath = path;
    record.name = GetFileNameOfPath(path);
    record.mediaKind = kind;
    FillMediaInfo(&record, &content);
    return record.media ? record.media->album : CString(L"(none)");
  };
  const CString copy = Path("elsewhere") + L"/song.mp3";  // never written
  // Has to come first: this call reads the real file, and the next one can only succeed with what
  // it left behind.
  EXPECT_EQ(fill(Path("song.mp3"), kMediaKindMusic, source), L"Blue Hour");
  EXPECT_EQ(fill(copy, kMediaKindMusic, source), L"Blue Hour");

  FileIdentity changed = source;
  // Flips the lowest bit of the nanoseconds, so the identity differs by a single nanosecond.
  // Nothing kept matches it, the path has no file to read, and the album stays empty.
  changed.modifiedNsec ^= 1;
  EXPECT_EQ(fill(copy, kMediaKindMusic, changed), L"");
  // Back to the original first, so that only the size differs in this case.
  changed = source;
  changed.size += 1;
  EXPECT_EQ(fill(copy, kMediaKindMusic, changed), L"");
  // The identity is the true one here and in the next check; the file name alone, then the kind
  // alone, is enough to prevent reuse.
  EXPECT_EQ(fill(Path("elsewhere") + L"/other.mp3", kMediaKindMusic, source), L"");
  EXPECT_EQ(fill(copy, kMediaKindVideo, source), L"");
}

// Tags kept for a file are read again after an edit in place that keeps
// the size and puts the modification time back, as a tag editor set to keep
// file times does (or `touch -r`): the change time tells the edit, which no
// tool can set back. On the disk and on tmpfs, whose clocks differ.
TEST(MediaPropertiesKept, AnEditInPlaceWithItsTimePutBackIsReadAgain) {
  // Reads the identity from the disk on every call, so the second call sees the file as it is
  // after the edit.
  const auto album = [](const std::string& path) {
    DirEntryInfo entry;
    EXPECT_TRUE(ReadDirEntryInfo(CString::FromUtf8(path), entry)) << path;
    DeviceFileInfo record;
    record.fullPath = CString::FromUtf8(path);
    record.name = GetFileNameOfPath(record.fullPath);
    record.mediaKind = kMediaKindMusic;
    FillMediaInfo(&record, &entry.identity);
    return record.media ? record.media->album : CString(L"(none)");
  };
  for (const dctest::FolderOn& on : dctest::FoldersOnEachFileSystem("media-kept-tags")) {
    SCOPED_TRACE(on.kind);
    const std::string path = *on.folder / "song.mp3";
    const fixtures::Bytes before = fixtures::MakeMp3("Blue Hour", "Zo\u00EB Tarn", 225);
    // "Gold" is as long as "Blue", which keeps the file size the same; otherwise the size alone
    // would reveal the edit.
    const fixtures::Bytes after = fixtures::MakeMp3("Gold Hour", "Zo\u00EB Tarn", 225);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_TRUE(fixtures::WriteFile(path, before));
    EXPECT_EQ(album(path), L"Blue Hour");
    // Taken after the first read of the tags, so these are the times to put back and the change
    // time to compare with.
    struct stat read {};
    ASSERT_EQ(::stat(path.c_str(), &read), 0);

    // The same file, rewritten, its times put back; the change time moves
    // with the next tick of the file system's clock at the latest.
    ASSERT_TRUE(fixtures::WriteFile(path, after));
    struct stat edited {};
    // Setting the times itself updates the change time to the current clock. With a coarse clock
    // that can still be the old value, so the step is repeated until the change time differs.
    do {
      const timespec times[2] = {read.st_atim, read.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      ASSERT_EQ(::stat(path.c_str(), &edited), 0);
    } while (edited.st_ctim.tv_sec == read.st_ctim.tv_sec && edited.st_ctim.tv_nsec == read.st_ctim.tv_nsec);
    // The same inode shows that the file was rewritten in place and not replaced. With size and
    // modification time equal too, the change time is what is left to tell the two states apart.
    ASSERT_EQ(edited.st_ino, read.st_ino);
    ASSERT_EQ(edited.st_size, read.st_size);
    ASSERT_EQ(edited.st_mtim.tv_sec, read.st_mtim.tv_sec);
    ASSERT_EQ(edited.st_mtim.tv_nsec, read.st_mtim.tv_nsec);
    EXPECT_EQ(album(path), L"Gold Hour");
  }
}

TEST_F(MediaPropertiesTest, FillMediaInfoByKind) {
  DeviceFileInfo music;
  music.fullPath = Path("song.mp3");
  music.mediaKind = kMediaKindMusic;
  // Called without an identity, so this test covers the plain choice of reader by kind.
  FillMediaInfo(&music);
  ASSERT_TRUE(music.media);
  EXPECT_EQ(music.media->album, L"Blue Hour");
  EXPECT_EQ(music.media->artist, L"Zo\u00EB Tarn");
  EXPECT_EQ(music.media->playLength, L"03:45");
  // The song is made with an album, an artist and a length only, so the track number stays at 0.
  EXPECT_EQ(music.media->trackNo, 0);

  DeviceFileInfo video;
  video.fullPath = Path("clip.avi");
  video.mediaKind = kMediaKindVideo;
  FillMediaInfo(&video);
  ASSERT_TRUE(video.media);
  EXPECT_EQ(video.media->width, 64u);
  EXPECT_EQ(video.media->height, 48u);
  EXPECT_EQ(video.media->playLengthNumber, 2);  // the leading minutes of "02:05"

  DeviceFileInfo picture;
  picture.fullPath = Path("photo.jpg");
  picture.mediaKind = kMediaKindPicture;
  FillMediaInfo(&picture);
  ASSERT_TRUE(picture.media);
  EXPECT_EQ(picture.media->width, 33u);
  EXPECT_EQ(picture.media->height, 21u);

  DeviceFileInfo broken;  // a picture that cannot be loaded keeps size 0
  broken.fullPath = Path("song.mp3");
  broken.mediaKind = kMediaKindPicture;
  FillMediaInfo(&broken);
  // The media record is created even when the load fails, so a caller has to look at the size to
  // know whether there is a picture.
  ASSERT_TRUE(broken.media);
  EXPECT_EQ(broken.media->width, 0u);

  DeviceFileInfo missing;  // a music file that is gone leaves the media record empty
  missing.fullPath = Path("gone.mp3");
  FillMediaInfo(&missing);
  ASSERT_TRUE(missing.media);
  EXPECT_TRUE(missing.media->album.IsEmpty());
  EXPECT_TRUE(missing.media->playLength.IsEmpty());

  DeviceFileInfo other;
  other.fullPath = Path("song.mp3");
  other.mediaKind = kMediaKindOther;
  FillMediaInfo(&other);
  ASSERT_TRUE(other.media);
  // The file does have an album tag: for this kind the record is created but the file's tags are
  // not put in it.
  EXPECT_TRUE(other.media->album.IsEmpty());

  FillMediaInfo(nullptr);  // ignored
}

}  // namespace
