/*
 * Checks how file lists are packed into a drop block, put on a clipboard and read back filtered by
 * media type. A manager built with flag 0 just builds its block, while a default one also offers
 * it to the installed backend. Reading goes to that backend, or to a data object passed in, and
 * not to the manager's own block. Each test gets a fresh MemoryClipboard and real files, because
 * ordinary paths must exist to pass the filter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "olvo/testing/TempFolder.h"
#include "tarnic/ClipboardManager.h"

namespace fs = std::filesystem;

namespace {

// A private in-memory clipboard per test and a folder with a few real files.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_clipboard = std::make_shared<MemoryClipboard>();
    // Must come before a test uses its managers, so that they reach the clipboard the test can
    // inspect through m_clipboard.
    SetClipboardBackend(m_clipboard);
    for (const char* name : {"a.mp3", "B.MP3", "c.jpg", "Grüße ♫.mp3", "d.m4a"}) {
      // One byte of content is enough, since the cases differ in existence and extension.
      std::ofstream(m_dir / name) << "x";
    }
  }
  void TearDown() override { SetClipboardBackend(nullptr); }
  CString PathOf(const char* name) const { return CString::FromUtf8((m_dir / name).string()); }

  std::shared_ptr<MemoryClipboard> m_clipboard;
  olvotest::TempFolder m_temp{"olvo-clip"};
  // Initialised from m_temp, so it has to stay declared after it.
  const fs::path m_dir = m_temp.Path();
};

TEST_F(ClipboardTest, BlockLayoutForTwoPaths) {
  ClipboardManager manager(0);
  const std::list<CString> paths = {L"/m/123.mp3", L"/music/abcdefghi.mp3"};  // 10 and 20 characters
  ASSERT_EQ(paths.front().GetLength(), 10);
  ASSERT_EQ(paths.back().GetLength(), 20);
  EXPECT_EQ(manager.SetFileList(paths, L""), TRUE);
  EXPECT_EQ(manager.GetFormat(), CF_HDROP);
  // The entries take 11 + 21 = 32 bytes with their zeros; (32 + 22) / 32 + 1 = 2 units of 32 give
  // 64.
  EXPECT_EQ(manager.GetBufferSize(), 64);
  ASSERT_TRUE(manager.GetHGlobal());

  std::vector<BYTE> expected(64, 0);
  // The first header field is the offset of the list, 20, which is also the size of the header.
  expected[0] = 20;
  const std::string list = std::string("/m/123.mp3") + '\0' + "/music/abcdefghi.mp3" + '\0';
  // The list fills bytes 20 to 51; the zeros left behind it close the list.
  std::copy(list.begin(), list.end(), expected.begin() + 20);
  EXPECT_EQ(*manager.GetHGlobal(), expected);
  EXPECT_FALSE(m_clipboard->IsDataAvailable(CF_HDROP)) << "flag 0 leaves the clipboard alone";
}

TEST_F(ClipboardTest, BlockSizeAlwaysLeavesRoomForHeaderAndClosingZero) {
  // L is the UTF-8 length of the entries with their zeros, and the size is 32 * ((L + 22) / 32 +
  // 1) in whole numbers. L = 9 gives 31 / 32 = 0, so 32 bytes; L = 10 gives 32 / 32 = 1, so 64,
  // although 31 bytes would hold it.
  const struct {
    std::vector<CString> paths;
    int size;
  } cases[] = {
      {{}, 32},
      {{L"a"}, 32},                // L = 2
      {{CString(L'x', 8)}, 32},    // L = 9
      {{CString(L'x', 9)}, 64},    // L = 10
      {{CString(L'é', 4)}, 32},    // L counts UTF-8 bytes: 9
      {{CString(L'é', 5)}, 64},    // 11
      {{CString(L'x', 40)}, 64},   // L = 41
      {{CString(L'x', 41)}, 96},   // L = 42
  };
  for (const auto& c : cases) {
    ClipboardManager manager(0);
    manager.SetFileList(c.paths, L"");
    SCOPED_TRACE(c.paths.empty() ? std::string("none") : c.paths[0].ToUtf8());
    EXPECT_EQ(manager.GetBufferSize(), c.size);
    // 20 bytes of header and the one zero that closes the list.
    size_t used = 20 + 1;
    for (const auto& p : c.paths) used += p.ToUtf8().size() + 1;
    EXPECT_LE(used, static_cast<size_t>(c.size));
  }
}

TEST_F(ClipboardTest, SecondListOnTheSameObjectStartsAfresh) {
  ClipboardManager manager;
  manager.SetFileList(std::vector<CString>{PathOf("a.mp3"), PathOf("B.MP3")}, L"");
  manager.SetFileList(std::vector<CString>{PathOf("c.jpg")}, L"");
  std::list<CString> files;
  CString marker;
  ASSERT_EQ(manager.GetFileList(files, marker, MEDIA_TYPE_NONE), TRUE);
  EXPECT_EQ(files, std::list<CString>{PathOf("c.jpg")});
  // The size follows the one new entry; a block that kept the first two would be larger.
  EXPECT_EQ(manager.GetBufferSize(), 32 * ((PathOf("c.jpg").ToUtf8().size() + 1 + 22) / 32 + 1));
}

TEST_F(ClipboardTest, ReadingBackFiltersByMediaTypeAndExistence) {
  ClipboardManager writer;
  // Mixes existing files, a missing one and device paths that no local file backs; the results
  // must keep this order.
  const std::list<CString> paths = {PathOf("a.mp3"),         PathOf("c.jpg"),  PathOf("missing.mp3"),
                                    PathOf("B.MP3"),         PathOf("Grüße ♫.mp3"), L"EXTERNAL:\\Music\\Café.mp3",
                                    L"INTERNAL:\\Pictures\\x.jpg", PathOf("d.m4a")};
  ASSERT_EQ(writer.SetFileList(paths, L""), TRUE);
  ASSERT_TRUE(m_clipboard->IsDataAvailable(CF_HDROP));

  const struct {
    const char* why;
    EMediaType type;
    std::list<CString> expected;
  } cases[] = {
      {"audio keeps existing audio files and virtual earbud paths",
       MEDIA_TYPE_AUDIO,
       {PathOf("a.mp3"), PathOf("B.MP3"), PathOf("Grüße ♫.mp3"), L"EXTERNAL:\\Music\\Café.mp3", PathOf("d.m4a")}},
      {"image", MEDIA_TYPE_IMAGE, {PathOf("c.jpg"), L"INTERNAL:\\Pictures\\x.jpg"}},
      {"video: nothing passes, still a list", MEDIA_TYPE_VIDEO, {}},
      {"none keeps every existing or virtual entry",
       MEDIA_TYPE_NONE,
       {PathOf("a.mp3"), PathOf("c.jpg"), PathOf("B.MP3"), PathOf("Grüße ♫.mp3"), L"EXTERNAL:\\Music\\Café.mp3",
        L"INTERNAL:\\Pictures\\x.jpg", PathOf("d.m4a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ClipboardManager reader;
    // The list form replaces what the caller passes in, so this entry must vanish even when no
    // file matches.
    std::list<CString> files = {L"stale"};
    // The block carries no marker, so the caller's value has to survive the call.
    CString marker = L"untouched";
    EXPECT_EQ(reader.GetFileList(files, marker, c.type), TRUE);
    EXPECT_EQ(files, c.expected);
    EXPECT_EQ(marker, L"untouched");
    // Reading does not give the reader a format; that describes a block it built itself.
    EXPECT_EQ(reader.GetFormat(), 0u);
  }
}

TEST_F(ClipboardTest, VectorFormsAppend) {
  ClipboardManager manager;
  manager.SetFileList(std::list<CString>{PathOf("a.mp3")}, L"");
  // Unlike the list form, the vector form keeps what is there and adds behind it.
  std::vector<CString> files = {L"earlier"};
  CString marker;
  ASSERT_EQ(manager.GetFileList(files, marker, MEDIA_TYPE_AUDIO), TRUE);
  EXPECT_EQ(files, (std::vector<CString>{L"earlier", PathOf("a.mp3")}));
}

TEST_F(ClipboardTest, MarkerTravelsFirstInItsOwnFormat) {
  ClipboardManager writer;
  writer.SetFileList(std::list<CString>{PathOf("a.mp3"), PathOf("B.MP3")}, L"device:ABC");
  // With its own format the marker is not offered as CF_HDROP, where a reader would take it for a
  // path.
  EXPECT_EQ(writer.GetFormat(), CF_HDROP_WITH_MARKER);
  EXPECT_TRUE(m_clipboard->IsDataAvailable(CF_HDROP_WITH_MARKER));
  EXPECT_FALSE(m_clipboard->IsDataAvailable(CF_HDROP));
  const std::vector<BYTE>& block = *writer.GetHGlobal();
  // The marker is the first entry, right behind the 20-byte header, and its zero ends the string
  // built here.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[20])), "device:ABC");

  ClipboardManager reader;
  std::list<CString> files;
  CString marker;
  ASSERT_EQ(reader.GetFileList(files, marker, MEDIA_TYPE_AUDIO), TRUE);
  EXPECT_EQ(marker, L"device:ABC");
  // The reader takes the marker out, so it does not show up among the files.
  EXPECT_EQ(files, (std::list<CString>{PathOf("a.mp3"), PathOf("B.MP3")}));
}

TEST_F(ClipboardTest, NoFileListGivesFalse) {
  const struct {
    const char* why;
    UINT format;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"empty clipboard", 0, {}},
      {"other data only", 1, {'h', 'i', 0}},
      {"a block shorter than its header", CF_HDROP, {20, 0, 0}},
      {"a list offset past the block", CF_HDROP, std::vector<BYTE>(32, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    m_clipboard->Clear();
    // Format 0 stands for the case where nothing is offered at all.
    if (c.format) m_clipboard->Offer(c.format, c.bytes);
    ClipboardManager reader;
    std::list<CString> files = {L"stale"};
    CString marker;
    EXPECT_EQ(reader.GetFileList(files, marker, MEDIA_TYPE_NONE), FALSE);
    // The list is emptied on failure too, so a caller cannot mistake old entries for a result.
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(reader.CheckPasteFile(MEDIA_TYPE_NONE), FALSE);
  }
}

TEST_F(ClipboardTest, UnterminatedAndWideListsAreReadSafely) {
  // The last entry runs into the end of the block: it is dropped, the
  // complete one before it is kept.
  std::vector<BYTE> cut(20, 0);
  cut[0] = 20;
  const std::string complete = PathOf("a.mp3").ToUtf8();
  cut.insert(cut.end(), complete.begin(), complete.end());
  cut.push_back(0);
  // No zero is pushed after this entry, so it touches the end of the block.
  for (char ch : std::string("/no/terminator.mp3")) cut.push_back(static_cast<BYTE>(ch));
  m_clipboard->Offer(CF_HDROP, cut);
  ClipboardManager reader;
  std::list<CString> files;
  CString marker;
  ASSERT_EQ(reader.GetFileList(files, marker, MEDIA_TYPE_NONE), TRUE);
  EXPECT_EQ(files, std::list<CString>{PathOf("a.mp3")});

  // A block whose wide-character flag is set holds UTF-16 entries.
  std::vector<BYTE> wide(20, 0);
  wide[0] = 20;
  // Byte 16 starts the header's wide-character flag.
  wide[16] = 1;
  // The loop also visits the literal's closing zero, which ends the entry. Units go low byte
  // first: Ω is 0x03A9 and becomes A9 03.
  for (char16_t ch : u"EXTERNAL:\\Ω.mp3") {
    wide.push_back(static_cast<BYTE>(ch & 0xFF));
    wide.push_back(static_cast<BYTE>(ch >> 8));
  }
  wide.insert(wide.end(), {0, 0, 0, 0});
  m_clipboard->Clear();
  m_clipboard->Offer(CF_HDROP, wide);
  files.clear();
  ASSERT_EQ(reader.GetFileList(files, marker, MEDIA_TYPE_AUDIO), TRUE);
  EXPECT_EQ(files, std::list<CString>{L"EXTERNAL:\\Ω.mp3"});
}

TEST_F(ClipboardTest, BusyClipboardIsLeftUnchanged) {
  ClipboardManager first;
  first.SetFileList(std::list<CString>{PathOf("a.mp3")}, L"");
  m_clipboard->SetOpenable(false);
  ClipboardManager second;
  // TRUE does not prove that the list reached the clipboard; it is returned here although the
  // clipboard could not be opened.
  EXPECT_EQ(second.SetFileList(std::list<CString>{PathOf("c.jpg")}, L""), TRUE);
  ASSERT_TRUE(second.GetHGlobal()) << "the block is built all the same";
  std::list<CString> files;
  CString marker;
  ASSERT_EQ(second.GetFileList(files, marker, MEDIA_TYPE_NONE), TRUE);
  // Shows that reading ignores the manager's own block, which holds c.jpg, and still finds the
  // first list.
  EXPECT_EQ(files, std::list<CString>{PathOf("a.mp3")});
}

TEST_F(ClipboardTest, CheckPasteFileNeedsAnEntryOfTheType) {
  ClipboardManager manager;
  manager.SetFileList(std::list<CString>{PathOf("a.mp3"), PathOf("missing.jpg")}, L"");
  EXPECT_EQ(manager.CheckPasteFile(MEDIA_TYPE_AUDIO), TRUE);
  // The extension matches, but a local path must also exist to count.
  EXPECT_EQ(manager.CheckPasteFile(MEDIA_TYPE_IMAGE), FALSE) << "the picture does not exist";
  EXPECT_EQ(manager.CheckPasteFile(MEDIA_TYPE_NONE), TRUE);
}

TEST_F(ClipboardTest, DraggedDataObjectIsReadWithoutTheClipboard) {
  // Flag 0 keeps the list off the clipboard, so what the target finds can come from the dragged
  // object alone.
  ClipboardManager source(0);
  source.SetFileList(std::list<CString>{PathOf("a.mp3"), PathOf("c.jpg")}, L"");
  MemoryClipboard dragged;
  // A second MemoryClipboard, not installed as the backend, plays the data object of the drag.
  dragged.SetData(source.GetFormat(), source.GetHGlobal());

  ClipboardManager target;
  std::list<CString> files;
  CString marker;
  ASSERT_EQ(target.GetFileList(dragged, files, marker, MEDIA_TYPE_IMAGE), TRUE);
  EXPECT_EQ(files, std::list<CString>{PathOf("c.jpg")});
  // The form without a data object goes to the installed backend, where nothing was offered.
  EXPECT_EQ(target.GetFileList(files, marker, MEDIA_TYPE_NONE), FALSE) << "the clipboard itself is empty";
}

}  // namespace
