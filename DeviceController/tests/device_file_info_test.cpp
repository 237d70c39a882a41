/*
 * Checks the helpers that classify files by extension, cut paths apart, convert Unix times to OLE
 * dates and build a file record. ReadDirEntryInfo fills a DirEntryInfo from disk, and
 * MakeDeviceFileInfo turns such an entry plus a root and a full path into a record. Most record
 * tests fill the entry by hand, so only the ReadDirEntryInfo test needs real files, which it makes
 * in a temporary folder. Local time depends on the TZ variable, so tests that compare dates pin it
 * first.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "devicecontroller/DeviceFileInfo.h"

namespace {

TEST(GetMediaKind, ClassifiesByExtension) {
  // Letter case is ignored and only the text after the last dot counts, so "a.mp3.txt" is judged
  // by "txt". Dots in folder names, as in ".thumbs", play no part.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"a.MP3", kMediaKindMusic},
      {L"clip.mp4", kMediaKindMusic},  // music is looked up before video
      {L"x.tiff", kMediaKindPicture},
      {L"x.tif", kMediaKindPicture},
      {L"y.JPEG", kMediaKindPicture},
      {L"movie.rmvb", kMediaKindVideo},
      {L"movie.mkv", kMediaKindVideo},
      {L".mp3", kMediaKindOther},  // the dot is the first character
      {L"README", kMediaKindOther},
      {L"a.mp3.txt", kMediaKindOther},
      {L"a.", kMediaKindOther},
      {L"a.mp", kMediaKindOther},  // a piece of an extension is not one
      {L"a.peg", kMediaKindOther},
      {L"/media/u/NUVIK/Music/b.wma", kMediaKindMusic},
      {L"/media/u/NUVIK/.thumbs/c.png", kMediaKindPicture},
      {L"", kMediaKindOther},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(GetMediaKind(name), kind) << CString(name);
}

TEST(DevicePaths, PathWithoutDrive) {
  struct Case {
    const wchar_t* root;
    const wchar_t* path;
    const wchar_t* relative;
  };
  // The root must match up to a whole path component, and a path outside it comes back unchanged.
  // The root itself gives an empty string, not "/".
  const Case cases[] = {
      {L"/media/u/NUVIK", L"/media/u/NUVIK", L""},
      {L"/media/u/NUVIK", L"/media/u/NUVIK/Music", L"/Music"},
      {L"/media/u/NUVIK", L"/media/u/NUVIK/Music/a.mp3", L"/Music/a.mp3"},
      {L"/media/u/NUVIK/", L"/media/u/NUVIK/Music", L"/Music"},  // a trailing "/" of the root is ignored
      {L"/media/u/NUVIK", L"/media/u/NUVIK2/Music", L"/media/u/NUVIK2/Music"},  // not under the root
      {L"/media/u/NUVIK", L"/home/u/a.mp3", L"/home/u/a.mp3"},
      {L"/media/u/NUVIK", L"", L""},
      {L"", L"/Music", L"/Music"},
      {L"/", L"/Music", L"/Music"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPathWithoutDrive(c.root, c.path), c.relative) << CString(c.path);
}

TEST(DevicePaths, FileNameOfPath) {
  // The name is what follows the last "/", unless that slash is the first character. A path ending
  // in "/" therefore has an empty name.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"/home/u/Music/a.mp3", L"a.mp3"},
      {L"a/b.mp3", L"b.mp3"},
      {L"/a.mp3", L"/a.mp3"},  // the only "/" is the first character
      {L"a.mp3", L"a.mp3"},
      {L"Music/", L""},
      {L"a\\b.mp3", L"a\\b.mp3"},  // a backslash is part of a name here
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(GetFileNameOfPath(path), name) << CString(path);
}

TEST(DevicePaths, FolderPrefix) {
  // The result ends in exactly one "/", so a prefix test with it finds
  // "/media/u/NUVIK/Music/a.mp3" but not "/media/u/NUVIK/Music2".
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"/media/u/NUVIK/Music", L"/media/u/NUVIK/Music/"},
      {L"/media/u/NUVIK", L"/media/u/NUVIK/"},  // the volume root
      {L"/media/u/NUVIK/", L"/media/u/NUVIK/"},
      {L"/", L"/"},
  };
  for (const auto& [folder, prefix] : cases) EXPECT_EQ(GetFolderPrefix(folder), prefix) << CString(folder);
}

TEST(MakeDeviceFileInfo, SplitsThePathIntoFolderAndName) {
  const CString root = L"/media/u/NUVIK";
  struct Case {
    const wchar_t* full;
    const wchar_t* folder;
    const wchar_t* name;
  };
  // The root is cut off before the split, so "/Music/Pop/b.wav" becomes "/Music/Pop" and "b.wav".
  // An entry directly under the root gets "/" as its folder, not an empty string.
  const Case cases[] = {
      {L"/media/u/NUVIK/a.mp3", L"/", L"a.mp3"},
      {L"/media/u/NUVIK/Music/Pop/b.wav", L"/Music/Pop", L"b.wav"},
      {L"/media/u/NUVIK/Music", L"/", L"Music"},
  };
  for (const auto& c : cases) {
    auto record = MakeDeviceFileInfo(root, c.full, DirEntryInfo());
    // Stops the test here if there is no record, since the checks below dereference it.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->relativeFolder, c.folder);
    EXPECT_EQ(record->name, c.name);
    EXPECT_EQ(record->fullPath, c.full);
    EXPECT_EQ(record->playPath, c.full);
    EXPECT_EQ(record->built, 1);
    EXPECT_EQ(record->storage, kStorageInternal);
    // Music even for the path "/media/u/NUVIK/Music", which has no extension, so this is a preset
    // value and not a result of GetMediaKind.
    EXPECT_EQ(record->mediaKind, kMediaKindMusic);  // the caller sets it
    EXPECT_FALSE(record->media);
  }
}

TEST(MakeDeviceFileInfo, SizesAndFolders) {
  DirEntryInfo folder;
  folder.isFolder = true;
  // Deliberately not zero: a folder's record must report size 0 whatever the entry says.
  folder.identity.size = 4096;
  auto f = MakeDeviceFileInfo(L"/v", L"/v/Music", folder);
  EXPECT_EQ(f->isFolder, 1);
  EXPECT_EQ(f->size, 0u);

  DirEntryInfo big;
  // 2^32 + 1 would shrink to 1 if the size passed through 32 bits anywhere.
  big.identity.size = (UINT64{1} << 32) + 1;
  auto b = MakeDeviceFileInfo(L"/v", L"/v/big.mkv", big);
  EXPECT_EQ(b->isFolder, 0);
  EXPECT_EQ(b->size, 4294967297u);
}

// Pins the time zone for the duration of a test.
class ScopedTimeZone : public dctest::ScopedEnv {
 public:
  explicit ScopedTimeZone(const char* tz) : ScopedEnv("TZ", tz) {}
};

TEST(OleDates, LocalTimeAsDaysSince1899) {
  {
    // The braces end this zone's scope before the next one is set.
    ScopedTimeZone utc("UTC0");
    // Day 0 is 30 December 1899, which puts 1 January 1970 at day 25569.
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(0), 25569.0);
    // 86400 + 43200 seconds is one and a half days, hence 25569 + 1.5.
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(86400 + 43200), 25570.5);
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(-2209161600), 0.0);            // 30 December 1899, midnight
    // Before day 0 the whole part counts days backwards, but the fraction still counts forward
    // from midnight. One day back at 06:00 is thus -1 and 0.25 written as -1.25, not the
    // arithmetic sum -0.75.
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(-2209161600 - 86400 + 21600), -1.25);  // 29 December 1899, 06:00
    // An out-of-range time gives 0.0, the same value as midnight on day 0, so the result alone
    // cannot tell the two apart.
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(int64_t{1} << 50), 0.0);       // beyond year 9999
  }
  {
    // POSIX zone strings give the offset to add to local time to reach UTC, which is why east is
    // negative.
    ScopedTimeZone plusTwo("XST-2");  // two hours east of UTC
    EXPECT_DOUBLE_EQ(UnixTimeToOleDate(0), 25569.0 + 2.0 / 24.0);
  }
}

TEST(ReadDirEntryInfo, ReadsFilesFoldersAndTimes) {
  dctest::TempFolder dir;
  const std::string file = dir / "a.mp3";
  {
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    // The access time comes first, then the modification time. They are set after the write, which
    // would otherwise update the modification time, and they differ so that swapped fields would
    // be noticed.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  DirEntryInfo info;
  ASSERT_TRUE(ReadDirEntryInfo(CString::FromUtf8(file), info));
  EXPECT_FALSE(info.isFolder);
  EXPECT_EQ(info.identity.size, 5u);
  EXPECT_EQ(info.accessedSec, 1000000000);
  EXPECT_EQ(info.identity.modifiedSec, 1200000000);
  // futimens cannot set a creation time, so no exact value is expected.
  EXPECT_GT(info.createdSec, 0);  // the birth time, or the modification time without one

  // The same info is reused, so each call has to overwrite isFolder: it goes from false to true
  // and back to false for the link.
  ASSERT_TRUE(ReadDirEntryInfo(CString::FromUtf8(dir.Path()), info));
  EXPECT_TRUE(info.isFolder);

  // A link to a folder is not a folder: a listing must not leave the volume through it.
  ASSERT_EQ(symlink("/", (dir / "link").c_str()), 0);
  // The link points to "/", a real folder, so following it would report true.
  ASSERT_TRUE(ReadDirEntryInfo(CString::FromUtf8(dir / "link"), info));
  EXPECT_FALSE(info.isFolder);

  EXPECT_FALSE(ReadDirEntryInfo(CString::FromUtf8(dir / "missing"), info));
}

TEST(MakeDeviceFileInfo, TimesComeFromTheEntry) {
  ScopedTimeZone utc("UTC0");
  DirEntryInfo entry;
  entry.createdSec = 0;
  entry.identity.modifiedSec = 86400;
  entry.accessedSec = 2 * 86400;
  // The entry times are 0, 1 and 2 days after the Unix epoch, so each record field must come from
  // its own entry field to match.
  auto r = MakeDeviceFileInfo(L"/v", L"/v/a.mp3", entry);
  EXPECT_DOUBLE_EQ(r->created, 25569.0);
  EXPECT_DOUBLE_EQ(r->modified, 25570.0);
  EXPECT_DOUBLE_EQ(r->accessed, 25571.0);
}

}  // namespace
