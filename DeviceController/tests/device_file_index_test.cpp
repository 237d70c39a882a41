/*
 * Checks an index that maps full paths on a volume to relative paths, and that also keeps a file
 * list per folder and a set of folders per storage. Tests fill it through AddFolder and AddFile,
 * then look entries up and remove them. An integer after the path picks the folder entry (1) or
 * the file entry (0). GoogleTest builds a new fixture for each test, so each one starts from its
 * own index.
 */
#include <gtest/gtest.h>

#include "devicecontroller/DeviceFileIndex.h"

namespace {

// A volume at /v with internal folders and a file in each.
class DeviceFileIndexTest : public ::testing::Test {
 protected:
  // The folder has to go in first, because AddFile drops a file whose folder is unknown. For
  // "/Music" this indexes folder "/v/Music" and file "/v/Music/a.mp3", whose relative path is
  // "/Music/a.mp3".
  void AddFolderWithFile(int storage, const CString& relative) {
    const CString full = L"/v" + relative;
    m_index.AddFolder(storage, full, relative);
    m_index.AddFile(full + L"/a.mp3", full, relative + L"/a.mp3");
  }
  // False as soon as either the folder or its file is gone, so a false result alone does not prove
  // that both were removed.
  bool Knows(const CString& relative) {
    const CString full = L"/v" + relative;
    return m_index.Contains(full, 1) && m_index.Contains(full + L"/a.mp3", 0);
  }

  DeviceFileIndex m_index;
};

TEST_F(DeviceFileIndexTest, AddingAFolderTwiceKeepsTheFirst) {
  m_index.AddFolder(0, L"/v/Music", L"/Music");
  m_index.AddFolder(1, L"/v/Music", L"/Other");
  // The second call is ignored as a whole: neither its storage nor its relative path replaces the
  // first.
  EXPECT_EQ(m_index.FolderCount(), 1u);
  CString relative;
  ASSERT_EQ(m_index.GetRelativePath(L"/v/Music", 1, relative), 1);
  EXPECT_EQ(relative, L"/Music");
  EXPECT_TRUE(m_index.HasStorageFolder(0, L"/Music"));
  EXPECT_FALSE(m_index.HasStorageFolder(1, L"/Other"));
  // A known folder without files has an empty list, while an unknown folder has no list at all and
  // gives nullptr.
  ASSERT_TRUE(m_index.GetFolderFiles(L"/v/Music"));
  EXPECT_TRUE(m_index.GetFolderFiles(L"/v/Music")->empty());
}

TEST_F(DeviceFileIndexTest, FilesNeedTheirFolder) {
  m_index.AddFile(L"/v/Nowhere/a.mp3", L"/v/Nowhere", L"/Nowhere/a.mp3");
  EXPECT_EQ(m_index.Contains(L"/v/Nowhere/a.mp3", 0), 0);
  EXPECT_EQ(m_index.GetFolderFiles(L"/v/Nowhere"), nullptr);
  // Filled beforehand to show that a failed lookup leaves the output string alone.
  CString relative = L"untouched";
  EXPECT_EQ(m_index.GetRelativePath(L"/v/Nowhere/a.mp3", 0, relative), 0);
  EXPECT_EQ(relative, L"untouched");
}

TEST_F(DeviceFileIndexTest, AddingAFileAgainOnlyChangesItsRelativePath) {
  AddFolderWithFile(0, L"/Music");
  // The answer is 1 only for a known file whose stored path differs, letter case included. The
  // unknown b.mp3 gives 0, not 1.
  EXPECT_EQ(m_index.IsRelativePathChanged(L"/v/Music/a.mp3", L"/Music/a.mp3"), 0);
  EXPECT_EQ(m_index.IsRelativePathChanged(L"/v/Music/a.mp3", L"/music/a.mp3"), 1);
  EXPECT_EQ(m_index.IsRelativePathChanged(L"/v/Music/b.mp3", L"/Music/b.mp3"), 0);
  // Added twice more so that a duplicate entry in the folder's list would show up in the size
  // check below.
  m_index.AddFile(L"/v/Music/a.mp3", L"/v/Music", L"/Music/A.mp3");
  m_index.AddFile(L"/v/Music/a.mp3", L"/v/Music", L"/Music/A.mp3");
  CString relative;
  ASSERT_EQ(m_index.GetRelativePath(L"/v/Music/a.mp3", 0, relative), 1);
  EXPECT_EQ(relative, L"/Music/A.mp3");
  EXPECT_EQ(m_index.GetFolderFiles(L"/v/Music")->size(), 1u);
  EXPECT_EQ(m_index.Contains(L"/v/Music/a.mp3", 1), 0);  // a file is not a folder
}

// Taking a file out gives what GetRelativePath gave and leaves the index as
// Remove does; anything but a known file (a folder, an unknown path, one
// taken already) is left as it is.
TEST_F(DeviceFileIndexTest, TakingAFileIsLookingItUpAndRemovingIt) {
  AddFolderWithFile(0, L"/Music");
  AddFolderWithFile(0, L"/Music/Pop");
  struct Case {
    const wchar_t* path;
    bool taken;
    const wchar_t* relative;
  };
  // Order matters: the second case repeats the first and must fail because the file is already
  // taken. The last one differs from a known file only in letter case.
  for (const Case& c : {Case{L"/v/Music/a.mp3", true, L"/Music/a.mp3"}, Case{L"/v/Music/a.mp3", false, L""},
                        Case{L"/v/Music", false, L""}, Case{L"/v/Music/b.mp3", false, L""},
                        Case{L"/v/music/pop/a.mp3", false, L""}}) {
    CString relative;
    EXPECT_EQ(m_index.TakeFile(c.path, relative), c.taken) << c.path;
    EXPECT_EQ(relative, CString(c.relative)) << c.path;
  }
  EXPECT_EQ(m_index.Contains(L"/v/Music/a.mp3", 0), 0);
  EXPECT_TRUE(Knows(L"/Music/Pop"));
  EXPECT_EQ(m_index.FolderCount(), 2u);
  EXPECT_EQ(m_index.FileCount(), 1u);
  // The folder forgets the rest, as after Remove.
  m_index.Remove(L"/v/Music", 1, 1, 1);
  // The removal also reaches "/v/Music/Pop/a.mp3", the one file left after the take.
  EXPECT_EQ(m_index.FileCount(), 0u);
}

TEST_F(DeviceFileIndexTest, RemovingAFolderForgetsOnlyWhatLiesUnderIt) {
  // "/Music2" and "/MusicBox" start with the removed folder's text but have no "/" after it, so a
  // plain prefix match would wrongly drop them.
  for (const wchar_t* folder : {L"/Music", L"/Music/Pop", L"/Music/Pop/Live", L"/Music2", L"/Old/Music", L"/MusicBox",
                                L"/music"}) {
    AddFolderWithFile(0, folder);
  }
  m_index.Remove(L"/v/Music", 1, 1, 1);
  const std::pair<const wchar_t*, bool> expected[] = {
      {L"/Music", false},   {L"/Music/Pop", false}, {L"/Music/Pop/Live", false},
      {L"/Music2", true},   {L"/Old/Music", true},  {L"/MusicBox", true},
      {L"/music", true},  // another folder on a case-sensitive volume
  };
  for (const auto& [folder, kept] : expected) {
    EXPECT_EQ(Knows(folder), kept) << CString(folder);
    EXPECT_EQ(m_index.HasStorageFolder(0, folder), kept) << CString(folder);
  }
  // Seven files were added and three lay under "/v/Music". The count catches a file left behind,
  // which Knows would hide once its folder is gone.
  EXPECT_EQ(m_index.FileCount(), 4u);
}

TEST_F(DeviceFileIndexTest, RemovingTheRootForgetsEveryInternalFolder) {
  m_index.AddFolder(0, L"/v", L"/");
  m_index.AddFile(L"/v/top.mp3", L"/v", L"/top.mp3");
  AddFolderWithFile(0, L"/Music");
  AddFolderWithFile(1, L"/Card");
  // "/v/Card" lies under the root by its path as well, so only its storage number keeps it.
  m_index.Remove(L"/v", 1, 1, 1);
  EXPECT_EQ(m_index.Contains(L"/v/top.mp3", 0), 0);
  EXPECT_FALSE(Knows(L"/Music"));
  EXPECT_TRUE(Knows(L"/Card"));  // external folders are not swept by an internal removal
}

TEST_F(DeviceFileIndexTest, AnInternalRemovalLeavesExternalEntries) {
  AddFolderWithFile(1, L"/Card");
  m_index.Remove(L"/v/Card", 1, 1, 1);
  EXPECT_FALSE(Knows(L"/Card"));
  // After this call the path lookup and the storage's folder set disagree about "/Card", which is
  // the expected state.
  EXPECT_TRUE(m_index.HasStorageFolder(1, L"/Card"));
}

TEST_F(DeviceFileIndexTest, WithoutStorageFoldersSubfoldersStay) {
  AddFolderWithFile(0, L"/Music");
  AddFolderWithFile(0, L"/Music/Pop");
  // The last argument is 0 here, which limits the removal to the folder itself and leaves
  // "/v/Music/Pop" known.
  m_index.Remove(L"/v/Music", 1, 1, 0);
  EXPECT_FALSE(Knows(L"/Music"));
  EXPECT_TRUE(Knows(L"/Music/Pop"));
}

TEST_F(DeviceFileIndexTest, RemovingFilesAndUnknownPaths) {
  AddFolderWithFile(0, L"/Music");
  m_index.Remove(L"/v/Music/none.mp3", 0, 1, 1);
  m_index.Remove(L"/v/None", 1, 1, 1);
  m_index.Remove(L"/v/Music/a.mp3", 1, 1, 1);  // a file named as a folder
  EXPECT_TRUE(Knows(L"/Music"));
  EXPECT_EQ(m_index.FolderCount(), 1u);

  m_index.Remove(L"/v/Music/a.mp3", 0, 1, 1);
  EXPECT_EQ(m_index.Contains(L"/v/Music/a.mp3", 0), 0);
  EXPECT_EQ(m_index.Contains(L"/v/Music", 1), 1);
  EXPECT_EQ(m_index.GetFolderFiles(L"/v/Music")->size(), 1u);  // the folder's list keeps the name
  m_index.Remove(L"/v/Music", 1, 1, 1);
  EXPECT_EQ(m_index.FolderCount(), 0u);
  // The list goes away with its folder, including the name of the file removed earlier.
  EXPECT_EQ(m_index.GetFolderFiles(L"/v/Music"), nullptr);
}

}  // namespace
