// The music track table: which dropped names become music files, the edit
// mode's column widths, and the thumbnail surfaces (kept for the 50 most
// recent pictures, replaced when a row's picture arrives).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HomeTestSupport.h"
#include "app/SMusicManagerTableView.h"
#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"
#include "framework/SItemList.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/Unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Creates missing parent folders, so a nested file takes one call. The default content is not
// empty because a zero-length file dropped by itself is refused; pass "" to get such a file.
void MusicTableWrite(const fs::path& path, const std::string& bytes = "ID3 data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
}

CString MusicTableWide(const fs::path& path) { return CString::FromUtf8(path.string()); }

// What counts is the text after the last dot of the last path part, without regard to case.
// "song.mp3.txt" is therefore a txt file and "v1.0/readme" has no extension, while ".mp3" passes
// with nothing before its dot. Parts of an extension ("mp", "m4") and additions to one ("mp3;") do
// not match.
TEST(MusicDropFilter, ExtensionsAreComparedWhole) {
  struct Case {
    const char* path;
    BOOL music;
  };
  const Case cases[] = {
      {"/m/a.mp3", TRUE},         {"/m/A.MP3", TRUE},         {"/m/b.Wma", TRUE},    {"/m/c.asf", TRUE},
      {"/m/d.wav", TRUE},         {"/m/e.m4a", TRUE},         {"/m/f.aac", TRUE},    {"/m/g.mp4", TRUE},
      {"/m/song.mp3.txt", FALSE}, {"/m/notes.mp", FALSE},     {"/m/clip.m4", FALSE}, {"/m/README", FALSE},
      {"/m/trailing.", FALSE},    {"/m/v1.0/readme", FALSE},  {"/m/.mp3", TRUE},     {"/m/x.mp3;", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(musictable::IsMusicPath(CString::FromUtf8(c.path)), c.music) << c.path;
}

// Eleven names go in and seven files come out: first.mp3, four from Folder, LOUD.MP3 and last.mp4.
// A file dropped by itself must exist, have content and be of a music type; a folder is searched
// at any depth.
TEST(MusicDropFilter, DroppedNamesInTheirOrder) {
  olvotest::TempFolder tmp;
  const fs::path root = tmp.Path();
  MusicTableWrite(root / "first.mp3");
  MusicTableWrite(root / "LOUD.MP3");
  // Left out because it is empty, unlike zero.m4a, which comes in with its folder.
  MusicTableWrite(root / "empty.mp3", "");
  MusicTableWrite(root / "README");
  MusicTableWrite(root / "notes.mp");
  MusicTableWrite(root / "clip.m4");
  MusicTableWrite(root / "album.v2" / "track");  // the dot is in the folder's name
  const fs::path folder = root / "Folder";
  MusicTableWrite(folder / "x.wav");
  MusicTableWrite(folder / "sub" / "deeper" / "y.AAC");
  MusicTableWrite(folder / "sub" / "z.txt");
  MusicTableWrite(folder / "noext");
  MusicTableWrite(folder / "zero.m4a", "");  // inside a folder only the type counts
  MusicTableWrite(folder / ".hidden.mp3");
  fs::create_directory_symlink(folder, folder / "sub" / "loop");  // would never end if followed
  fs::create_symlink(root / "nowhere.mp3", folder / "dangling.mp3");  // nothing to read
  ASSERT_EQ(mkfifo((folder / "pipe.mp3").c_str(), 0644), 0);     // reading would wait forever
  MusicTableWrite(root / "last.mp4");

  const std::vector<fs::path> names = {root / "first.mp3", root / "README",    root / "notes.mp", folder,
                                       root / "missing.mp3", root / "empty.mp3", root / "clip.m4",  root / "LOUD.MP3",
                                       root / "album.v2" / "track", root / "last.mp4"};
  std::vector<CString> dropped;
  for (const fs::path& p : names) dropped.push_back(MusicTableWide(p));
  // An empty name must be passed over without disturbing the names around it.
  dropped.push_back(CString());

  const std::vector<CString> got = musictable::CollectDroppedMusic(dropped);
  // Fatal, because the iterators and indexes below reach up to element 6 and would run past the
  // end of a shorter result.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got.front(), MusicTableWide(root / "first.mp3"));
  // The folder's files in the file system's order, between the names
  // dropped before and after it.
  std::vector<CString> fromFolder(got.begin() + 1, got.begin() + 5);
  // Directory iteration promises no order, so both lists are sorted before they are compared. That
  // the four files stand at positions 1 to 4 is still checked.
  std::sort(fromFolder.begin(), fromFolder.end());
  std::vector<CString> expected = {MusicTableWide(folder / ".hidden.mp3"), MusicTableWide(folder / "sub/deeper/y.AAC"),
                                   MusicTableWide(folder / "x.wav"), MusicTableWide(folder / "zero.m4a")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(fromFolder, expected);
  EXPECT_EQ(got[5], MusicTableWide(root / "LOUD.MP3"));
  EXPECT_EQ(got[6], MusicTableWide(root / "last.mp4"));
}

TEST(MusicDropFilter, AFolderThatCannotBeListedIsSkipped) {
  olvotest::TempFolder tmp;
  const fs::path root = tmp.Path();
  MusicTableWrite(root / "open" / "a.mp3");
  MusicTableWrite(root / "open" / "closed" / "b.mp3");
  // Without any permission bits an ordinary user cannot list the folder. They do not hold back
  // root, which is why the collecting below runs unprivileged.
  chmod((root / "open" / "closed").c_str(), 0);
  olvotest::RunUnprivileged(tmp.Path(), [&] {
    const auto got = musictable::CollectDroppedMusic({MusicTableWide(root / "open")});
    EXPECT_EQ(got, std::vector<CString>{MusicTableWide(root / "open" / "a.mp3")});
  });
  // Gives the permissions back so that the folder can be listed and emptied when the temporary
  // folder is cleaned up.
  chmod((root / "open" / "closed").c_str(), 0755);
}

// A row picture whose pictures the test sets; it never goes to the worker.
class MusicTableBinding : public SBindingImage {
 public:
  MusicTableBinding(const CString& key, SImage* defaultPicture) : SBindingImage(key), m_default(defaultPicture) {}
  // The clone shares the key and the default picture but starts its own load count at 0.
  SBindingImage* Clone() override { return new MusicTableBinding(GetKey(), m_default); }
  BOOL LoadImage() override { return TRUE; }
  // Only counts the request. A picture comes solely through Arrive, so the test decides when it is
  // there.
  void Load(BOOL) override { ++loads; }
  SImage* GetDefaultImage() override { return m_default; }
  // The binding takes the picture over.
  void Arrive(std::unique_ptr<SImage> picture) { SetLoadedImage(picture.release()); }
  int loads = 0;

 private:
  // Borrowed from the fixture, which owns the one default picture that its bindings share.
  SImage* m_default;
};

class MusicTableTest : public hometest::HomeTest {
 protected:
  MusicTableTest() {
    frame = MakeFrame(root, 918, 600);
    const wchar_t* keys[] = {L"Checkbox", L"Image", L"FileName", L"Artist", L"Album", L"PlayLength", L"FileSize"};
    const int widths[] = {-1, 44, 297, 160, 160, 93, 102};
    // The picture column gets an empty caption. The check-box column starts at -1, the width that
    // stands for hidden, as edit mode is off at first.
    for (size_t i = 0; i < std::size(keys); ++i) table.AddColumn(keys[i], i == 1 ? CString() : CString(keys[i]), widths[i]);
    table.headerTop = 0;
    table.headerHeight = 40;
    const SMargin m(0, 40, 0, 0);
    const SSize s(0, 0);
    EXPECT_TRUE(table.Create(L"Music Table View", &root, &m, &s, 2));
    Pump();
  }
  ~MusicTableTest() override {
    // The list is declared after the table and so is destroyed before it; detaching it here keeps
    // the table from holding a pointer to a list that is gone.
    table.SetItemList(nullptr, L"FilePath");
    // Gives up the test's reference only; the row's own reference goes when the row leaves the
    // list.
    for (auto* b : bindings) b->Release();
  }
  // Rows with a picture binding each, the binding's reference held by the row.
  void Fill(int rows) {
    // Row i, the path "/Music/i.mp3" and bindings[i] belong together, so tests can pick a binding
    // by its row number.
    for (int i = 0; i < rows; ++i) {
      SItem row;
      const CString path = CString::FromUtf8("/Music/" + std::to_string(i) + ".mp3");
      row.SetValue(L"FilePath", path);
      auto* binding = new MusicTableBinding(path, defaultPicture.get());
      binding->AddRef();  // the list's row: released when the row leaves the list
      binding->AddRef();  // the test's
      bindings.push_back(binding);
      SItemData image;
      image.SetObject(binding);
      row.SetValue(L"Image", image);
      list.AddItem(row);
    }
    table.SetItemList(&list, L"FilePath");
  }
  // Creates a fresh image cell, as the table would for drawing, and returns the surface prepared
  // for it. The cell is deleted on return and the cache may later drop the surface, so use the
  // pointer for comparing, not for drawing. The result is null when the row does not exist.
  SDC* SurfaceOf(int row) {
    std::unique_ptr<SCell> cell(table.CreateCell(L"image", row));
    auto* thumbnail = dynamic_cast<SMusicThumbnailCell*>(cell.get());
    return thumbnail != nullptr ? thumbnail->preparedSurface : nullptr;
  }
  int Width(const wchar_t* key) { return table.GetHeader().GetColumnMap().GetInfo(key).width; }

  SWindowBase root;
  std::unique_ptr<controlstest::Frame> frame;
  SMusicManagerTableView table;
  SItemList list;
  std::unique_ptr<SImage> defaultPicture = hometest::SolidPicture(40, 40);
  std::vector<MusicTableBinding*> bindings;
};

// The check-box column's 50 are taken from the title: 297 - 50 = 247. Edit mode is set twice in a
// row on purpose, since a second subtraction would leave 197.
TEST_F(MusicTableTest, EditModeWidthsTwiceOver) {
  struct Step {
    BOOL edit;
    int checkbox, title;
  };
  for (const Step& s : {Step{FALSE, -1, 297}, Step{TRUE, 50, 247}, Step{TRUE, 50, 247}, Step{FALSE, -1, 297},
                        Step{TRUE, 50, 247}, Step{FALSE, -1, 297}}) {
    table.SetEditMode(s.edit);
    EXPECT_EQ(table.GetEditMode(), s.edit);
    EXPECT_EQ(Width(L"Checkbox"), s.checkbox) << s.edit;
    EXPECT_EQ(Width(L"FileName"), s.title) << s.edit;
    // In edit mode the check-box column's header is the box that ticks every
    // row (never its key written out); outside it the column is hidden.
    EXPECT_EQ(table.GetHeader().checkAllDisplay, s.edit);
    const STableColumnInfo& title = table.GetHeader().GetColumnMap().GetInfo(L"FileName");
    // Minimum and maximum move along with the width; if either kept its old value, the column's
    // limits would contradict its new width.
    EXPECT_EQ(title.minWidth, s.title);
    EXPECT_EQ(title.maxWidth, s.title);
    EXPECT_EQ(std::max(0, Width(L"Checkbox")) + Width(L"FileName"), 297);  // the row keeps its width
  }
  EXPECT_EQ(table.rowHeight, 46);
}

// Column keys are matched without regard to case: "Checkbox" and "CHECKBOX" give the same kind of
// cell. A key without a kind of its own, such as "Artist", gets the default text cell.
TEST_F(MusicTableTest, CellKindsByColumnKey) {
  Fill(1);
  const struct {
    const wchar_t* key;
    bool (*is)(SCell*);
  } cases[] = {
      {L"Checkbox", [](SCell* c) { return dynamic_cast<SCheckBoxTableCell*>(c) != nullptr; }},
      {L"CHECKBOX", [](SCell* c) { return dynamic_cast<SCheckBoxTableCell*>(c) != nullptr; }},
      {L"FileSize", [](SCell* c) { return dynamic_cast<SFileSizeTableCell*>(c) != nullptr; }},
      {L"Image", [](SCell* c) { return dynamic_cast<SMusicThumbnailCell*>(c) != nullptr; }},
      {L"Artist", [](SCell* c) { return dynamic_cast<SDefaultTableCell*>(c) != nullptr; }},
  };
  for (const auto& c : cases) {
    std::unique_ptr<SCell> cell(table.CreateCell(c.key, 0));
    EXPECT_TRUE(c.is(cell.get())) << CString(c.key);
  }
  std::unique_ptr<SCell> cell(table.CreateCell(L"Checkbox", 0));
  auto* box = dynamic_cast<SCheckBoxTableCell*>(cell.get());
  ASSERT_NE(box, nullptr);
  EXPECT_NE(box->checkedPicture, nullptr);
  EXPECT_NE(box->uncheckedPicture, nullptr);
  // Only row 0 was filled, so row 5 must give no surface and must not read past the list.
  EXPECT_EQ(SurfaceOf(5), nullptr);  // no such row
}

TEST_F(MusicTableTest, ThumbnailsAreDrawnOnceAndFiftyKept) {
  Fill(60);
  for (int i = 0; i < 60; ++i) {
    // The row number in the low bits gives each of the 60 pictures its own colour. With its own
    // picture, a row no longer uses the shared default, so 60 separate surfaces are needed.
    bindings[static_cast<size_t>(i)]->Arrive(hometest::SolidPicture(40, 40, 0xFF000000u | static_cast<uint32_t>(i)));
  }
  std::vector<SDC*> surfaces;
  for (int i = 0; i < 60; ++i) surfaces.push_back(SurfaceOf(i));
  // Trimming comes before a cell adds its surface, so the count can stand one above the limit
  // after the last new row. Asking again for row 59 trims once more and adds nothing, which leaves
  // exactly 50.
  SurfaceOf(59);  // the cache is trimmed before each cell
  EXPECT_EQ(table.GetThumbnailCache().GetCount(), 50);
  // Rows 10 to 59 are the 50 most recent. Rows 0 to 9 are left out because asking for them would
  // draw new surfaces and push out the ones being checked.
  for (int i = 10; i < 60; ++i) EXPECT_EQ(SurfaceOf(i), surfaces[static_cast<size_t>(i)]) << i;  // reused
  // By now the table has made itself the binding's owner and asked it to load at least once.
  EXPECT_EQ(bindings[0]->GetOwner(), &table);
  EXPECT_GT(bindings[0]->loads, 0);
}

TEST_F(MusicTableTest, APictureArrivingReplacesTheDefaultAndRedraws) {
  Fill(2);
  SDC* before = SurfaceOf(0);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(SurfaceOf(1), before);  // both rows show the shared default picture
  bindings[0]->Arrive(hometest::SolidPicture(40, 40, 0xFFFF0000u));
  Pump();
  // Nothing may be waiting to be redrawn at this point, or the check after the notice would pass
  // without the notice having done anything.
  ASSERT_FALSE(SDispatcher::GetInstance()->HasDirtyFrames());
  // The test delivers the notice itself, so the redraw that follows comes from this call.
  table.BindingImage_Loaded(bindings[0]);
  EXPECT_TRUE(SDispatcher::GetInstance()->HasDirtyFrames());
  SDC* after = SurfaceOf(0);
  EXPECT_NE(after, nullptr);
  EXPECT_NE(after, before);
  // Row 1 still shows the default picture, so replacing row 0's surface must leave the shared one
  // alone.
  EXPECT_EQ(SurfaceOf(1), before);
}

// Keeps one entry for each drop, so a drop without any music still shows up, as an empty list.
class MusicTableDropSpy : public IMusicDropOwner {
 public:
  void AddDroppedFiles(const std::vector<CString>& paths) override { drops.push_back(paths); }
  bool TakesDrops() const override { return true; }
  std::vector<std::vector<CString>> drops;
};

TEST_F(MusicTableTest, ADropHandsTheMusicFilesToTheOwner) {
  olvotest::TempFolder tmp;
  const fs::path root = tmp.Path();
  MusicTableWrite(root / "a.mp3");
  // Has content, so it is refused for its type and not for being empty.
  MusicTableWrite(root / "b.txt");
  MusicTableDropSpy owner;
  table.SetOwner(&owner);
  SDataObject data;
  SDropInfo info;
  // The drop info only points to the data object, so changing the file list below is enough to
  // prepare the second drop.
  info.data = &data;
  data.SetFileList({MusicTableWide(root / "a.mp3"), MusicTableWide(root / "b.txt")});
  EXPECT_TRUE(table.OnDrop(&info));
  data.SetFileList({MusicTableWide(root / "b.txt")});
  EXPECT_TRUE(table.OnDrop(&info));  // nothing of use: the owner decides what that means
  EXPECT_EQ(owner.drops, (std::vector<std::vector<CString>>{{MusicTableWide(root / "a.mp3")}, {}}));
  // Once handed to the owner, the files are no longer kept in the table, so a later drop cannot
  // deliver them again.
  EXPECT_TRUE(table.GetDroppedFiles().empty());
}

}  // namespace
