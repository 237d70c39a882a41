/*
 * Exercises SUtil's path, file and folder functions in two layers. The first tests pass literal
 * text and touch no disk; the fixture tests work below a sandbox folder, with the XDG folders
 * redirected into it, and check what is really there after each call. Tables of cases run through
 * loops, and some rows depend on what earlier rows left behind. The settings store, the
 * environment and the working directory are shared by the whole process, so a test that changes
 * the log level or the working directory has it put back at the end. The walking tests add a
 * prepared tree with links that loop, leave the tree or lead nowhere.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "olvo/debug_output.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

namespace fs = std::filesystem;

// LogFrom stores its level under this key and TearDown deletes the whole key, so any other value a
// test puts here goes with it.
constexpr const wchar_t* kProductKey = L"Software\\Pellarin\\Olvo Nuvik";

CString W(const std::string& utf8) { return CString::FromUtf8(utf8); }

// A folder walk returns names in no fixed order, so results are sorted before comparing. The order
// is by byte, with capitals before small letters, and the expected lists have to be written in
// that order.
std::vector<std::string> Sorted(const std::vector<CString>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.ToUtf8());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- Cutting paths (no file system) ----

TEST(SUtilPathText, FolderPart) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
  };
  // Outer blanks are trimmed first, then the text before the last slash is kept. A file directly
  // under the root gives an empty folder, exactly as a bare name does, so a caller cannot tell
  // "/a.mp3" from "a.mp3" by this result.
  const Case cases[] = {
      {L"/home/u/Music/a.mp3", L"/home/u/Music"},
      {L"  /home/u/a.mp3 \t", L"/home/u"},
      {L"/home/u/folder/", L"/home/u/folder"},
      {L"a.mp3", L""},
      {L"/a.mp3", L""},
      {L"dir\\name.mp3", L""},  // a backslash is part of the name
      {L"", L""},
  };
  for (const auto& c : cases) {
    // A narrow stream cannot show wchar_t text, so the path goes through PrintToString to be
    // readable in a failure message.
    EXPECT_EQ(SUtil::GetFolderPath(c.path), c.folder) << ::testing::PrintToString(std::wstring(c.path));
  }
}

TEST(SUtilPathText, NamePart) {
  struct Case {
    const wchar_t* path;
    // Not a plain yes or no: 1 keeps the extension, while 0 and 2 both drop it.
    int withExtension;
    const wchar_t* name;
  };
  // One extension at most is dropped, so "song.live.mp3" becomes "song.live". The dot in
  // "/v1.2/track" belongs to a folder and cuts nothing, and a path ending in a slash has an empty
  // name.
  const Case cases[] = {
      {L"/m/song.live.mp3", 0, L"song.live"},
      {L"/m/song.live.mp3", 1, L"song.live.mp3"},
      {L"/m/song", 0, L"song"},
      {L"/m/song", 1, L"song"},
      {L"/m/", 0, L""},
      {L"/m/", 1, L""},
      {L"name.txt", 1, L"name.txt"},
      {L"name.txt", 2, L"name"},
      {L"/m/a\\b.mp3", 1, L"a\\b.mp3"},
      {L"/v1.2/track", 0, L"track"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::GetFilename(c.path, c.withExtension), c.name)
        << ::testing::PrintToString(std::wstring(c.path)) << " flag " << c.withExtension;
  }
}

TEST(SUtilPathText, ExtensionComesFromTheFileNameOnly) {
  struct Case {
    const wchar_t* path;
    const wchar_t* extension;
  };
  // The result includes its dot and starts at the last one in the name, so "archive.tar.gz" gives
  // ".gz". A name that ends in a dot gives "." rather than an empty text.
  const Case cases[] = {
      {L"/m/song.mp3", L".mp3"},
      {L"/home/u/.cache/song", L""},  // the dotted folder lends no extension
      {L"/m/v1.2/track", L""},
      {L"archive.tar.gz", L".gz"},
      {L"noext", L""},
      {L"/m/a.", L"."},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::GetFileExtension(c.path), c.extension) << ::testing::PrintToString(std::wstring(c.path));
  }
}

TEST(SUtilPathText, LongPathsAreCutKeepingTheExtension) {
  CString longPath = L"/" + CString(L'a', 295) + L".mp3";  // 300 characters
  // The limit is 256 characters with the extension counted in: four go to ".mp3", which leaves the
  // first 252 of the path.
  CString cut = SUtil::MakePcFullPath(longPath);
  EXPECT_EQ(cut.GetLength(), 256);
  EXPECT_EQ(cut, longPath.Left(252) + L".mp3");

  // The two sides of the limit: 252 + 4 is exactly 256 and stays whole, while 253 + 4 is one too
  // many and loses one character before the extension.
  CString exact = CString(L'b', 252) + L".mp3";
  EXPECT_EQ(SUtil::MakePcFullPath(exact), exact);
  CString oneOver = CString(L'c', 253) + L".mp3";
  EXPECT_EQ(SUtil::MakePcFullPath(oneOver), CString(L'c', 252) + L".mp3");
  // The extension is taken from the name, not from a dotted folder.
  CString dottedFolder = L"/x.y/" + CString(L'd', 300);
  // The path has 5 + 300 characters and its name has no dot, so the first 256 are simply kept.
  // Searching the whole path for a dot would take ".y/ddd..." for the extension.
  EXPECT_EQ(SUtil::MakePcFullPath(dottedFolder), dottedFolder.Left(256));
}

TEST(SUtilPathText, NamesForTheEarbudVolume) {
  // Nine characters are replaced, each by one underscore, so the length stays the same. The slash
  // is among them, which means the function takes a bare name: a whole path would lose its
  // folders.
  EXPECT_EQ(SUtil::GetVaildFileName(L"a\\b/c:d*e?f\"g<h>i|j"), L"a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(SUtil::GetVaildFileName(L"plain name.mp3"), L"plain name.mp3");

  struct Case {
    const wchar_t* name;
    BOOL reserved;
  };
  // Folder, case and one extension are ignored before the name is compared. "nul.tar.gz" leaves
  // "nul.tar", which is not reserved, and COM takes a single digit from 1 up, so COM0 and COM10
  // are ordinary names.
  const Case cases[] = {
      {L"con.txt", TRUE},   {L"Com1.mp3", TRUE}, {L"/x/y/lpt9", TRUE},  {L"clock$", TRUE}, {L"aux", TRUE},
      {L"COM10", FALSE},    {L"COM0", FALSE},    {L"console", FALSE},   {L"nul.tar.gz", FALSE},
      {L"prn.", TRUE},      {L"", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::IsWindowsReservedFile(c.name), c.reserved) << ::testing::PrintToString(std::wstring(c.name));
  }
}

TEST(SUtilPathText, MediaKindIsDecidedByTheWholeExtension) {
  struct Case {
    const wchar_t* name;
    EMediaType type;
  };
  // The rows with "mp", "jp", "m" and "mp3;" guard against looking the extension up as a piece of
  // a joined list, where such fragments would be found. .asf and .mp4 also stand in the video
  // dialog filter tested below, yet here they count as audio.
  const Case cases[] = {
      {L"a.mp3", MEDIA_TYPE_AUDIO},
      {L"/m/A.MP3", MEDIA_TYPE_AUDIO},
      {L"a.flac", MEDIA_TYPE_AUDIO},
      {L"a.asf", MEDIA_TYPE_AUDIO},  // listed as audio first
      {L"a.mp4", MEDIA_TYPE_AUDIO},
      {L"a.jpeg", MEDIA_TYPE_IMAGE},
      {L"a.TIFF", MEDIA_TYPE_IMAGE},
      {L"a.mkv", MEDIA_TYPE_VIDEO},
      {L"a.m4v", MEDIA_TYPE_VIDEO},
      {L"a.swf", MEDIA_TYPE_VIDEO},
      {L"a.mp", MEDIA_TYPE_NONE},  // only the beginning of a listed extension
      {L"a.jp", MEDIA_TYPE_NONE},
      {L"a.m", MEDIA_TYPE_NONE},
      {L"noext", MEDIA_TYPE_NONE},
      {L"/m/.cache/noext", MEDIA_TYPE_NONE},
      {L"/music.mp3/noext", MEDIA_TYPE_NONE},
      {L"a.", MEDIA_TYPE_NONE},
      {L"a.mp3;", MEDIA_TYPE_NONE},
      {L"a.txt", MEDIA_TYPE_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SUtil::GetMultimediaType(c.name), c.type) << ::testing::PrintToString(std::wstring(c.name));
  }
}

TEST(SUtilPathText, FileDialogFilters) {
  // The tabs are part of the filter text and are compared exactly: eight before each entry for
  // audio and images, nine for video.
  const std::wstring t8(8, L'\t');
  const std::wstring t9(9, L'\t');
  // A filter is a chain of label and pattern pairs, each part closed by a bar. The caption labels
  // the first pair, which covers all extensions of the kind at once.
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"Albums", MEDIA_TYPE_ALBUM).str(),
            L"Albums|*.scc;*.ssf;|Tamsel Files (*.scc;*.ssf)|*.scc;*.ssf|");
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"All supported media types", MEDIA_TYPE_AUDIO).str(),
            L"All supported media types|*.mp3;*.wav;*.asf;*.aac;*.wma;*.m4a;*.mp4|" + t8 + L"MP3 Files (*.mp3)|*.mp3|" +
                t8 + L"WAV Files (*.wav)|*.wav|" + t8 + L"ASF Files (*.asf)|*.asf|" + t8 + L"AAC Files (*.aac)|*.aac|" +
                t8 + L"WMA Files (*.wma)|*.wma|" + t8 + L"M4A Files (*.m4a)|*.m4a|" + t8 + L"MP4 Files (*.mp4)|*.mp4|");
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"P", MEDIA_TYPE_IMAGE).str(),
            L"P|*.bmp;*.wbmp;*.gif;*.jpg;*.jpeg;*.png;*.tif;*.tiff|" + t8 + L"JPG Files (*.jpg,*jpeg)|*.jpg;*.jpeg|" + t8 +
                L"Bitmap Files (*.bmp)|*.bmp|" + t8 + L"Wireless Bitmap Files (*.wbmp)|*.wbmp|" + t8 +
                L"GIF Files (*.gif)|*.gif|" + t8 + L"PNG Files (*.png)|*.png|" + t8 +
                L"TIFF Files (*.tiff,*.tif)|*.tiff;*.tif||");
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"V", MEDIA_TYPE_VIDEO).str(),
            L"V|*.mpg;*.mpeg;*.avi;*.divx;*.svi;*.wmv;*.asf;*.pyv;*.mp4;" + t8 +
                L"   *.m4v;*.3gp;*.rm;*.rmvb;*.mov;*.mkv;*.skm;*.k3g;*.flv|" + t9 +
                L"Mpeg Files (*.mpg;*.mpeg)|*.mpg;*.mpeg|" + t9 + L"AVI Files (*.avi)|*.avi|" + t9 +
                L"DIVX Files(*.divx)|*.divx|" + t9 + L"SVI Files (*.svi)|*.svi|" + t9 + L"WMV Files (*.wmv)|*.wmv|" + t9 +
                L"ASF Files (*.asf)|*.asf|" + t9 + L"MP4 Files (*.mp4;*.m4v)|*.mp4;*.m4v|" + t9 +
                L"3GP Files (*.3gp)|*.3gp|" + t9 + L"Real Media Files (*.rm;*.rmvb)|*.rm;*.rmvb|" + t9 +
                L"MOV Files (*.mov)|*.mov|" + t9 + L"MKV Files (*.mkv)|*.mkv|" + t9 + L"SKM Files (*.skm)|*.skm|" + t9 +
                L"K3G Files (*.k3g)|*.k3g|" + t9 + L"FLV Files (*.flv)|*.flv|");
  // The caption is text, never a format.
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"100%s", MEDIA_TYPE_ALBUM).Left(6), L"100%s|");
  // Kinds without a filter give an empty text, without even the caption.
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"x", MEDIA_TYPE_TEXT), L"");
  EXPECT_EQ(SUtil::GetMultimediaFileFilter(L"x", MEDIA_TYPE_NONE), L"");
}

// ---- Files and folders ----

class SUtilPathTest : public olvotest::EnvSandbox {
 protected:
  std::string P(const std::string& relative) const { return Root() + "/" + relative; }
  // Tests pass nested names such as "dir/five.bin" without making the folder first, so they count
  // on WriteFile to create missing parents.
  void MakeFile(const std::string& relative, const std::string& content = "data") { WriteFile(P(relative), content); }
  // Lets log lines of `level` and above through, for the rest of the case.
  void LogFrom(uint32_t level) {
    // The value has to be stored before the reload, which is what makes the log take up the new
    // level.
    Store().SetValue(kProductKey, L"LogLevel", olvo::RegValue::Number(level));
    tarnic::logdetail::ReloadSettingsForTesting();
  }
  void TearDown() override {
    // The key goes first and the reload second, so the log returns to its level without the
    // setting. The base class comes last because the store and the folders used here belong to it.
    Store().DeleteKey(kProductKey);
    tarnic::logdetail::ReloadSettingsForTesting();
    EnvSandbox::TearDown();
  }
  void MakeLink(const std::string& target, const std::string& relative) {
    fs::create_directories(fs::path(P(relative)).parent_path());
    // The target is stored as given and need not exist, which is how the dangling links are made.
    // A relative target counts from the folder of the link, not from the sandbox.
    fs::create_symlink(target, P(relative));
  }
};

TEST_F(SUtilPathTest, ProductFoldersFollowTheXdgFolders) {
  EXPECT_EQ(SUtil::GetUserFolder(), W(P("config/Pellarin/Olvo Nuvik")));
  EXPECT_TRUE(fs::is_directory(P("config/Pellarin/Olvo Nuvik")));
  // The mask leaves the nine permission bits, which must be exactly 0700: full access for the
  // owner and none for group or others.
  EXPECT_EQ(fs::status(P("config/Pellarin/Olvo Nuvik")).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_EQ(SUtil::GetUserTempFolder(), W(P("cache/Pellarin/OlvoNuvik/TempFiles")));
  EXPECT_TRUE(fs::is_directory(P("cache/Pellarin/OlvoNuvik/TempFiles")));

  EXPECT_EQ(SUtil::GetUserTempFolder_Hopline(), W(P("config/Pellarin/Hopline")));
  EXPECT_FALSE(fs::exists(P("config/Pellarin/Hopline"))) << "not created";

  // Without the variable the XDG default applies, .config in the home folder. The variable is read
  // again on each call, otherwise the earlier answer would come back here.
  UnsetEnv("XDG_CONFIG_HOME");
  EXPECT_EQ(SUtil::GetUserFolder(), W(Home() + "/.config/Pellarin/Olvo Nuvik"));
  EXPECT_EQ(SUtil::UserFolderExist(), TRUE);
}

TEST_F(SUtilPathTest, TempSubFoldersStayInsideTheTempFolder) {
  struct Case {
    const wchar_t* sub;
    const char* expected;  // relative to the sandbox; null: refused
  };
  // Steps upward are judged on the whole path: in "a/../../escape" the first ".." only returns to
  // the temp folder and the second one leaves it. A leading slash does not make the path absolute.
  const Case cases[] = {
      {L"", "cache/Pellarin/OlvoNuvik/TempFiles"},
      {L"job", "cache/Pellarin/OlvoNuvik/TempFiles/job"},
      {L"a/b", "cache/Pellarin/OlvoNuvik/TempFiles/a/b"},
      {L"/lead", "cache/Pellarin/OlvoNuvik/TempFiles/lead"},
      {L"..", nullptr},
      {L"../escape", nullptr},
      {L"a/../../escape", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.sub)));
    CString folder = SUtil::GetUserTempFolder(c.sub);
    if (c.expected) {
      EXPECT_EQ(folder, W(P(c.expected)));
      EXPECT_TRUE(fs::is_directory(P(c.expected)));
    } else {
      EXPECT_EQ(folder, L"");
    }
  }
  // Both escaping rows would have landed here, one level above TempFiles, so this shows that a
  // refused name creates nothing either.
  EXPECT_FALSE(fs::exists(P("cache/Pellarin/OlvoNuvik/escape")));
}

TEST_F(SUtilPathTest, UserFolderMissingWhenItCannotBeMade) {
  // A regular file in place of the parent folder makes folder creation fail even for root, whom
  // missing permissions would not stop.
  MakeFile("blocker");
  SetEnv("XDG_CONFIG_HOME", P("blocker"));
  EXPECT_EQ(SUtil::UserFolderExist(), FALSE);
  SetEnv("XDG_CACHE_HOME", P("blocker/cache"));
  SUtil::CreateUserTempFolder();
  EXPECT_TRUE(fs::is_regular_file(P("blocker")));
}

TEST_F(SUtilPathTest, ExistenceAndSize) {
  MakeFile("dir/five.bin", "12345");
  MakeFile("dir/empty.bin", "");
  MakeLink("nowhere", "dir/dangling");
  // Opening a pipe without a writer for reading would hang, so existence and size have to come
  // from the file's status and not from opening it.
  ASSERT_EQ(::mkfifo(P("dir/pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    BOOL exists;
    UINT64 size;
  };
  // Size 0 also stands for folders, pipes and missing entries, so only FileExist tells an empty
  // file from no file. Links are followed, which is why a dangling one does not exist.
  const Case cases[] = {
      {P("dir/five.bin"), TRUE, 5},
      {P("dir/empty.bin"), TRUE, 0},
      {P("dir"), TRUE, 0},
      {P("dir/"), TRUE, 0},
      {P("dir/missing"), FALSE, 0},
      {P("dir/dangling"), FALSE, 0},
      {P("dir/pipe"), TRUE, 0},  // must not block
      {"/", TRUE, 0},
      {"", FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SUtil::FileExist(W(c.path)), c.exists);
    EXPECT_EQ(SUtil::GetFileSizeFromPath(W(c.path)), c.size);
  }
}

TEST_F(SUtilPathTest, CreatingUserFiles) {
  MakeFile("full.txt", "old content");
  EXPECT_EQ(SUtil::CreateUserFile(W(P("full.txt"))), TRUE);
  EXPECT_EQ(fs::file_size(P("full.txt")), 0u) << "an existing file is emptied";
  EXPECT_EQ(SUtil::CreateUserFile(W(P("new.txt"))), TRUE);
  EXPECT_TRUE(fs::is_regular_file(P("new.txt")));
  // Only the file itself is created; missing parent folders make the call fail.
  EXPECT_EQ(SUtil::CreateUserFile(W(P("no/such/folder.txt"))), FALSE);
}

TEST_F(SUtilPathTest, FileReleasedOnlyWithContent) {
  // Has to come before the calls, since the line for a released file is written at a low level
  // that this setting lets through.
  LogFrom(1);
  MakeFile("ready.bin", "x");
  MakeFile("empty.bin", "");
  {
    olvo::DebugOutputCapture out;
    EXPECT_EQ(SUtil::IsFileReleased(W(P("ready.bin"))), TRUE);
    EXPECT_EQ(SUtil::IsFileReleased(W(P("empty.bin"))), FALSE);
    EXPECT_EQ(SUtil::IsFileReleased(W(P("missing.bin"))), FALSE);
    auto lines = out.Lines();
    // Exactly one line per call is expected. The assertion also stops the test before the indexing
    // below could run past the end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("[SUtil::IsFileReleased-("), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("file released: " + P("ready.bin")), std::string::npos) << lines[0];
    // Both refusals log the same size and differ in the error code: 0 for a file that is there but
    // empty, 2 (no such file) for a missing one.
    EXPECT_NE(lines[1].find("file size == 0 KB, LastError: 0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("file size == 0 KB, LastError: 2"), std::string::npos) << lines[2];
  }
}

TEST_F(SUtilPathTest, CreatingFolderTrees) {
  MakeFile("afile");
  struct Case {
    std::string path;
    BOOL created;
  };
  // The rows run in order and build on each other: the second finds the folders made by the first.
  // Doubled and trailing slashes are accepted.
  const Case cases[] = {
      {P("new/a/b/c"), TRUE},
      {P("new/a/b/c"), TRUE},  // exists already
      {P("trail/x/"), TRUE},
      {P("new//double"), TRUE},
      {P("afile"), FALSE},        // a file is no folder
      {P("afile/sub/deeper"), FALSE},  // the walk upward ends at the file
      {"", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SUtil::CreateDirectoryRecursive(W(c.path).GetString()), c.created);
    if (c.created) {
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
  EXPECT_EQ(SUtil::CreateDirectoryRecursive(nullptr), FALSE);
}

TEST_F(SUtilPathTest, DeletingTrees) {
  // Gives each deletion files at three depths and one empty folder, so both the descent and the
  // removal of empty folders are covered.
  auto makeTree = [&](const std::string& at) {
    MakeFile(at + "/top.mp3");
    MakeFile(at + "/sub/inner.txt");
    MakeFile(at + "/sub/deeper/leaf.bin");
    fs::create_directories(P(at + "/emptysub"));
  };
  makeTree("tree1");
  // "*.*" means every name, as on Windows, even those without a dot such as "sub". The folder
  // holding the matches is removed as well.
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("tree1/*.*"))), TRUE);
  EXPECT_FALSE(fs::exists(P("tree1")));

  makeTree("tree2");
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("tree2"))), TRUE) << "a plain folder stands for all of it";
  EXPECT_FALSE(fs::exists(P("tree2")));

  // An empty folder counts as success although the pattern matches nothing in it, because the
  // folder itself goes. A folder with content and no match gives FALSE, as the next test shows.
  fs::create_directories(P("empty"));
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("empty/*.*"))), TRUE);
  EXPECT_FALSE(fs::exists(P("empty")));

  // The common data folder the firmware update clears when it is done.
  MakeFile("cache/Pellarin/OlvoNuvik/TempFiles/package.tar");
  MakeFile("cache/Pellarin/OlvoNuvik/unpack/fw.bin");
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("cache/Pellarin/OlvoNuvik/*.*"))), TRUE);
  EXPECT_FALSE(fs::exists(P("cache/Pellarin/OlvoNuvik")));
  EXPECT_TRUE(fs::is_directory(P("cache/Pellarin")));
}

TEST_F(SUtilPathTest, DeletingWithAPatternThatMatchesNothingDeletesNothing) {
  MakeFile("keep/a.mp3");
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("keep/*.xyz"))), FALSE);
  EXPECT_TRUE(fs::exists(P("keep/a.mp3")));
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("missing/*.*"))), FALSE);

  // Only the matches go; the folder stays because it is not empty.
  MakeFile("keep/b.tmp");
  // The result tells whether the folder is gone, not whether anything was deleted: b.tmp is
  // removed and the answer is still FALSE.
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("keep/*.tmp"))), FALSE);
  EXPECT_FALSE(fs::exists(P("keep/b.tmp")));
  EXPECT_TRUE(fs::exists(P("keep/a.mp3")));
}

TEST_F(SUtilPathTest, DeletingRefusesTheHomeFolderAndFoldersWithoutAName) {
  MakeFile("home/precious.txt");
  // Patterns without a folder would act on the working directory. Moving into the sandbox first
  // limits the damage of a failed refusal and lets cwdfile.txt reveal it.
  ASSERT_EQ(::chdir(Root().c_str()), 0);
  MakeFile("cwdfile.txt");
  // The last pattern reaches the home folder by way of "..", so comparing the text alone would
  // miss it; the guard has to compare resolved folders.
  const std::string cases[] = {
      "", "*.*", "*", Home() + "/*.*", Home(), Home() + "/", Root() + "/home/../home/*.*",
  };
  for (const auto& pattern : cases) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(SUtil::DeleteAllFolder(W(pattern)), FALSE);
  }
  EXPECT_TRUE(fs::exists(P("home/precious.txt")));
  EXPECT_TRUE(fs::exists(P("cwdfile.txt")));
  // The working directory belongs to the whole process, so it is moved out of the sandbox before
  // that folder is removed.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(SUtilPathTest, DeletingRefusesFileSystemRoots) {
  // The patterns match nothing, so even a broken guard deletes nothing
  // here; the refusal shows in the log line.
  LogFrom(3);
  // The second and third forms resolve to "/", and /proc is the root of a mounted file system of
  // its own, so comparing with the text "/" would not be enough.
  const std::string cases[] = {"/*.olvo-none", "//*.olvo-none", "/tmp/../*.olvo-none", "/proc/*.olvo-none"};
  for (const auto& pattern : cases) {
    SCOPED_TRACE(pattern);
    // A new capture for each pattern, so that the refusal of an earlier one cannot satisfy the
    // check.
    olvo::DebugOutputCapture out;
    EXPECT_EQ(SUtil::DeleteAllFolder(W(pattern)), FALSE);
    EXPECT_NE(out.Text().find("refused to delete"), std::string::npos);
  }
}

TEST_F(SUtilPathTest, DeletingNeverFollowsSymbolicLinks) {
  MakeFile("outside/keep.txt");
  MakeFile("tree/own.txt");
  MakeLink(P("outside"), "tree/to_outside");
  MakeLink(P("outside/keep.txt"), "tree/file_link");
  // This link points back at the tree being deleted; following it would lead round in a circle.
  MakeLink(P("tree"), "tree/sub/loop");
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("tree/*.*"))), TRUE);
  // symlink_status looks at the entry itself, so a leftover link at this place would be noticed
  // even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("tree"))));
  EXPECT_TRUE(fs::exists(P("outside/keep.txt")));

  // A folder that is itself a link is refused, and its target kept.
  MakeLink(P("outside"), "link_to_outside");
  EXPECT_EQ(SUtil::DeleteAllFolder(W(P("link_to_outside/*.*"))), FALSE);
  EXPECT_TRUE(fs::exists(P("outside/keep.txt")));
}

// An archive can leave a tree deeper than the process may open files (a
// long entry name makes one folder per part); the removal used to hold one
// descriptor per level, failed at the limit, and left the tree for good.
// Here the tree is far deeper than the limit set for the child that removes
// it, with files, side folders and links along the way.
TEST_F(SUtilPathTest, DeletingTreesDeeperThanTheOpenFilesLimit) {
  constexpr int kDepth = 1100;  // past the common limit of 1,024 too
  constexpr rlim_t kOpenFiles = 32;
  MakeFile("outside/keep.txt");
  fs::create_directories(P("deep"));
  // Each level is made and opened relative to its parent's descriptor, so no path grows with the
  // depth and the parent process holds just a few descriptors at a time.
  int at = ::open(P("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int level = 0; level < kDepth; ++level) {
    // True at levels 0, 100 and so on up to 1000, so eleven levels have more in them than the one
    // folder leading down.
    if (level % 100 == 0) {
      ASSERT_EQ(::mkdirat(at, "side", 0755), 0);
      const int file = ::openat(at, "side/file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
      ASSERT_EQ(::symlinkat(P("outside").c_str(), at, "to_outside"), 0);
    }
    ASSERT_EQ(::mkdirat(at, "d", 0755), 0);
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
  }
  ASSERT_EQ(::symlinkat(P("outside/keep.txt").c_str(), at, "bottom_link"), 0);
  ::close(at);

  // The limit is lowered in a child because it holds for the whole process, and an ordinary
  // process could not raise its hard limit again.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit limit = {kOpenFiles, kOpenFiles};
    // Code 2 tells a limit that could not be set from a failed deletion, code 1. _exit skips the
    // exit handlers and buffered output the child copied from the test program.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    ::_exit(SUtil::DeleteAllFolder(W(P("deep"))) == TRUE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails when the child was ended by a signal, for example after running out of stack, in which
  // case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("deep"))));
  EXPECT_TRUE(fs::exists(P("outside/keep.txt")));
}

class SUtilWalkTest : public SUtilPathTest {
 protected:
  void SetUp() override {
    SUtilPathTest::SetUp();
    MakeFile("a/1.mp3");
    MakeFile("a/noext");
    MakeFile("a/b/2.txt");
    MakeFile("a/b/c/3.jpg");
    MakeFile("a/b/c/4.MP3");
    MakeFile("outside/o.mp3");
    MakeFile("outside/o.png");
    // Four links, each a different trap: a loop to an ancestor, a folder outside the tree, a file
    // outside it, and a target that does not exist.
    MakeLink(P("a"), "a/b/loop");
    MakeLink(P("outside"), "a/to_outside");
    MakeLink(P("outside/o.mp3"), "a/link.mp3");
    MakeLink(P("gone"), "a/dangling.mp3");
  }
};

TEST_F(SUtilWalkTest, CollectsEveryFileOnceWithoutFollowingFolderLinks) {
  std::vector<CString> files;
  SUtil::FileSearchInFolder(W(P("a")).GetString(), files);
  // A link to a file is listed under its own name. The dangling link is left out, and nothing
  // below the two folder links appears, so each file comes up once.
  const std::vector<std::string> expected = {P("a/1.mp3"), P("a/b/2.txt"), P("a/b/c/3.jpg"), P("a/b/c/4.MP3"),
                                             P("a/link.mp3"), P("a/noext")};
  EXPECT_EQ(Sorted(files), expected);

  std::vector<CString> again;
  SUtil::FileSearchInFolder(W(P("a/")).GetString(), again);
  EXPECT_EQ(Sorted(again), expected) << "a trailing separator changes nothing";

  std::vector<CString> none;
  SUtil::FileSearchInFolder(W(P("missing")).GetString(), none);
  EXPECT_TRUE(none.empty());
}

TEST_F(SUtilWalkTest, CollectsMediaFilesByKind) {
  struct Case {
    // An int rather than a flag: 1 alone descends into subfolders, and 2 behaves like 0.
    int recurse;
    EMediaType type;
    std::vector<std::string> expected;
  };
  // As a filter, MEDIA_TYPE_NONE means no filtering: "noext" is listed next to the audio files. In
  // GetMultimediaType the same value means an unknown kind.
  const Case cases[] = {
      {1, MEDIA_TYPE_AUDIO, {P("a/1.mp3"), P("a/b/c/4.MP3"), P("a/link.mp3")}},
      {0, MEDIA_TYPE_AUDIO, {P("a/1.mp3"), P("a/link.mp3")}},
      {1, MEDIA_TYPE_IMAGE, {P("a/b/c/3.jpg")}},
      {0, MEDIA_TYPE_NONE, {P("a/1.mp3"), P("a/link.mp3"), P("a/noext")}},
      {2, MEDIA_TYPE_NONE, {P("a/1.mp3"), P("a/link.mp3"), P("a/noext")}},  // only 1 recurses
      {1, MEDIA_TYPE_VIDEO, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "recurse " << c.recurse << " type " << c.type);
    std::vector<CString> files = {L"kept"};
    SUtil::GetMultimediaFiles(W(P("a//")), files, c.recurse, c.type);
    // front() and erase() below are undefined on an empty vector, so the test has to stop here if
    // the list was cleared.
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), L"kept") << "the list is appended to";
    files.erase(files.begin());
    // The folder was passed with two trailing slashes, and the expected paths show that neither is
    // doubled in the results.
    EXPECT_EQ(Sorted(files), c.expected);
  }
}

}  // namespace
