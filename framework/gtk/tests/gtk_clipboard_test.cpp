/*
 * Checks file lists copied and pasted through ClipboardManager with the GTK clipboard installed
 * behind it. The fixture creates real files and installs the backend; the tests then copy with one
 * manager object and paste with another, so the list has to travel through the clipboard. Some
 * tests talk to GTK directly instead, to play another program on either side of the exchange.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GuiTestSupport.h"
#include "framework/gtk/SGtkClipboard.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/ClipboardManager.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

// The desktop clipboard installed as the process's, and a few real files.
class ClipboardTest : public GuiTest {
 protected:
  // The base comes first, since it opens the display that the GTK clipboard needs.
  void SetUp() override {
    GuiTest::SetUp();
    SetClipboardBackend(std::make_shared<SGtkClipboard>());
    // One name has a space and the other a letter outside ASCII, so both change when written as
    // URIs and must be restored on the way back.
    for (const char* name : {"first song.mp3", "zweites Stück.mp3"}) {
      const fs::path p = dir / name;
      std::ofstream(p) << "x";
      files.push_back(CString::FromUtf8(p.string()));
    }
  }
  // The clipboard is emptied and the memory backend put in place while the host still exists; the
  // base then takes the host down.
  void TearDown() override {
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    SetClipboardBackend(std::make_shared<MemoryClipboard>());
    GuiTest::TearDown();
  }
  // Another program's copy: only a text/uri-list.
  static void CopyUriListElsewhere(const std::string& uris) {
    static const GtkTargetEntry kTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};
    // GTK keeps only the callbacks and the pointer. The first callback runs when somebody asks for
    // the data, the second when the contents are replaced or cleared, so the text lives on the
    // heap until then.
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &kTarget, 1,
        [](GtkClipboard*, GtkSelectionData* s, guint, gpointer data) {
          const auto* text = static_cast<const std::string*>(data);
          gtk_selection_data_set(s, gtk_selection_data_get_target(s), 8,
                                 reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
        },
        [](GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }, new std::string(uris));
  }

  olvotest::TempFolder m_folder{"olvo-clip"};
  // Must stay below m_folder: members are initialised in the order of declaration, and this one
  // reads it.
  const fs::path dir = m_folder.Path();
  std::vector<CString> files;
};

TEST_F(ClipboardTest, AFileListComesBackAsItWasCopied) {
  ClipboardManager copy;
  // The empty marker makes this a plain list, which other programs may see as well.
  ASSERT_TRUE(copy.SetFileList(files, CString()));
  ClipboardManager paste;
  std::vector<CString> got;
  CString marker;
  ASSERT_TRUE(paste.GetFileList(got, marker, MEDIA_TYPE_NONE));
  EXPECT_EQ(got, files);
  EXPECT_TRUE(marker.IsEmpty());
  EXPECT_TRUE(paste.CheckPasteFile(MEDIA_TYPE_NONE));
}

TEST_F(ClipboardTest, AMarkedListKeepsItsMarkerAndStaysOursAlone) {
  ClipboardManager copy;
  ASSERT_TRUE(copy.SetFileList(files, L"OLVO-MARK"));
  std::vector<CString> got;
  CString marker;
  ASSERT_TRUE(ClipboardManager().GetFileList(got, marker, MEDIA_TYPE_NONE));
  EXPECT_EQ(got, files);
  EXPECT_EQ(marker, CString(L"OLVO-MARK"));
  // Other programs see no file list in it.
  EXPECT_FALSE(gtk_clipboard_wait_is_uris_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
}

// Other programs paste our copy as the files' URIs.
TEST_F(ClipboardTest, OtherProgramsSeeAPlainListAsFileUris) {
  ASSERT_TRUE(ClipboardManager().SetFileList(files, CString()));
  // Asks as another program would. The result is a null-terminated array that the caller frees
  // with g_strfreev.
  gchar** uris = gtk_clipboard_wait_for_uris(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(uris, nullptr);
  ASSERT_EQ(g_strv_length(uris), 2u);
  for (int i = 0; i < 2; ++i) {
    gchar* path = g_filename_from_uri(uris[i], nullptr, nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(CString::FromUtf8(path), files[static_cast<size_t>(i)]);
    g_free(path);
  }
  g_strfreev(uris);
}

// Another program's file list: its local files that exist, nothing else.
TEST_F(ClipboardTest, AnotherProgramsUriListGivesItsLocalFiles) {
  // Gives an escaped URI, with "first%20song.mp3" at its end, so the paste has to undo the
  // escaping.
  gchar* first = g_filename_to_uri(files[0].ToUtf8().c_str(), nullptr, nullptr);
  gchar* second = g_filename_to_uri(files[1].ToUtf8().c_str(), nullptr, nullptr);
  // The comment and the web address stand before the second real file, so entries that are passed
  // over must not end the reading. The last entry is a local path that does not exist.
  CopyUriListElsewhere(std::string("# a comment\r\n") + first + "\r\nhttps://example.com/song.mp3\r\n" + second +
                       "\r\nfile:///no/such/file.mp3\r\n");
  g_free(first);
  g_free(second);
  std::vector<CString> got;
  CString marker;
  ASSERT_TRUE(ClipboardManager().GetFileList(got, marker, MEDIA_TYPE_NONE));
  EXPECT_EQ(got, files);
}

TEST_F(ClipboardTest, AnEmptyClipboardHoldsNoFileList) {
  // Contents may be left from outside this test, so the clipboard is emptied explicitly.
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::vector<CString> got;
  CString marker;
  EXPECT_FALSE(ClipboardManager().GetFileList(got, marker, MEDIA_TYPE_NONE));
  EXPECT_FALSE(ClipboardManager().CheckPasteFile(MEDIA_TYPE_NONE));
}

// A worker reads the clipboard through the user-interface thread.
TEST_F(ClipboardTest, AWorkerReadsTheClipboardWhileTheLoopRuns) {
  ASSERT_TRUE(ClipboardManager().SetFileList(files, CString()));
  std::vector<CString> got;
  std::atomic<bool> done{false};
  // The read is served by this thread's loop, so the loop has to run before the join; joining
  // first would leave both threads waiting for each other.
  std::thread worker([&] {
    CString marker;
    ClipboardManager().GetFileList(got, marker, MEDIA_TYPE_NONE);
    done = true;
  });
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return done.load(); }));
  worker.join();
  // The worker fills got without a lock, so it is compared only after the join.
  EXPECT_EQ(got, files);
}

}  // namespace
}  // namespace guitest
