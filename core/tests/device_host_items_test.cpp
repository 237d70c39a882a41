// The device host's music rows: device rows from data-store records, the
// main earbud's store, folder lists, the merge of transferred PC files,
// sorting, and the music binding images with their shared default picture.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "CoreTestKit.h"
#include "MediaFixtures.h"
#include "core/SDeviceHost.h"
#include "core/SMusicBindingImage.h"
#include "core/STaskManager.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"
#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
#include "framework/SItemList.h"
#include "framework/SNotificationCenter.h"
#include "framework/SRenderingCore.h"
#include "framework/testing/FakeHost.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

const CString kFirst = L"USB\\VID_1A2B&PID_3C4D\\FIRST";
const CString kSecond = L"USB\\VID_1A2B&PID_3C4D\\SECOND";
constexpr int kReady = 12;

// A device file record of the "music" folder (or `folder`), with tags
// unless `withMedia` is false.
std::unique_ptr<DeviceFileInfo> NewRecord(const CString& name, const CString& folder = L"/music",
                                          bool withMedia = true) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->relativeFolder = folder;
  record->name = name;
  // The root folder is left out here, giving /media/user/NUVIK/root.mp3 with single slashes.
  // relativeFolder keeps its "/", so the row's FilePath is a different text for the same file.
  record->fullPath = L"/media/user/NUVIK" + (folder == L"/" ? CString() : folder) + L"/" + name;
  record->size = 1234;
  record->modified = 45000.5;
  record->created = 44000.25;
  if (withMedia) {
    record->media = std::make_unique<DeviceMediaInfo>();
    record->media->title = L"Title of " + name;
    record->media->artist = L"Artist";
    record->media->album = L"Album";
    record->media->playLength = L"03:10";
  }
  return record;
}
std::shared_ptr<DeviceFileInfo> Record(const CString& name, const CString& folder = L"/music",
                                       bool withMedia = true) {
  return NewRecord(name, folder, withMedia);
}
std::shared_ptr<FileStoreItem> Item(std::shared_ptr<DeviceFileInfo> record) {
  return std::make_shared<FileStoreItem>(std::move(record));
}

// Reads one field of each row in list order. A missing list gives an empty vector just as an empty
// list does, so a test that indexes the result has to check the pointer first.
std::vector<CString> Texts(SItemList* list, const wchar_t* field) {
  std::vector<CString> out;
  if (list == nullptr) return out;
  for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetAt(i)->GetText(field));
  return out;
}

// A host over a fake link and a real data store. The ready status is set directly and not by an
// event, so a test starts with no earbud listed and no music list.
class DeviceHostItemsTest : public ::testing::Test {
 protected:
  DeviceHostItemsTest() {
    services.link = &link;
    services.centre = &centre;
    services.dataStore = &store;
    services.tasks = &tasks;
    deviceHost = std::make_unique<SDeviceHost>(services);
    deviceHost->SetDeviceStatus(kReady);
  }
  // Two earbuds listed, with the given main flags.
  void TwoEarbuds(int firstMain, int secondMain) {
    DeviceInfo first;
    first.mainFlag = firstMain;
    DeviceInfo second;
    second.mainFlag = secondMain;
    link.AddDevice(kFirst, first);
    link.AddDevice(kSecond, second);
    deviceHost->OnDeviceEvent(kFirst, kDeviceReady);
    deviceHost->OnDeviceEvent(kSecond, kDeviceReady);
  }
  void Fill(const CString& id, int items) {
    FileStore* music = store.GetFileStore(id, StoreType_FileMusic);
    for (int i = 0; i < items; ++i) {
      music->OnFileAdded(NewRecord(L"f" + CString(std::to_wstring(i)) + L".mp3"), 1);
    }
  }
  // The host gets a plain pointer, and the reference held here ends with the call, so a row must
  // not be read through that pointer later.
  void Add(std::shared_ptr<DeviceFileInfo> record, const CString& folder = L"music") {
    const auto item = Item(std::move(record));
    deviceHost->AddDataStoreItemDevice(folder, item.get());
  }
  SItemList* Music() { return deviceHost->GetDataSourceMusicManager(L"music"); }

  struct NoTasks : IDeviceHostTasks {
    void StopTaskManager(bool) override {}
    void DeviceNotifiedEvent() override {}
  } tasks;
  tarnic_test::LogSandbox sandbox;
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  SNotificationCenter centre;
  coretest::FakeDeviceLink link;
  DataStore store;
  DeviceHostServices services;
  // Declared last and so destroyed first, while the link, centre, store and tasks it was given
  // pointers to still exist.
  std::unique_ptr<SDeviceHost> deviceHost;
};

struct AddCase {
  const char* name;
  const wchar_t* fileName;
  const wchar_t* folder;
  int status;
  bool added;
};
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class DeviceRowAddTest : public DeviceHostItemsTest, public ::testing::WithParamInterface<AddCase> {};

// The record's own folder stays /music in each case; only the content type passed with it varies.
// A dropped file may leave no list at all, so a null list counts as not added.
TEST_P(DeviceRowAddTest, AddedOrDropped) {
  const AddCase& c = GetParam();
  deviceHost->SetDeviceStatus(c.status);
  Add(Record(c.fileName), c.folder);
  SItemList* list = deviceHost->GetDataSourceMusicManager(c.folder);
  EXPECT_EQ(list != nullptr && list->GetCount() == 1, c.added);
}

// The check of the extension depends on letter case: a.MOV is added and a.mov is not. Shortened
// extensions, a name ending in its dot and a name without one are dropped too. The last three
// cases keep a good a.mp3 out by status or content type alone.
INSTANTIATE_TEST_SUITE_P(
    Files, DeviceRowAddTest,
    ::testing::Values(AddCase{"Mp3", L"a.mp3", L"music", kReady, true},
                      AddCase{"MovInCapitals", L"a.MOV", L"music", kReady, true},
                      AddCase{"Mov", L"a.mov", L"music", kReady, false},
                      AddCase{"Mo", L"a.mo", L"music", kReady, false},
                      AddCase{"M", L"a.m", L"music", kReady, false},
                      AddCase{"LoneDot", L"a.", L"music", kReady, false},
                      AddCase{"DotAlone", L".", L"music", kReady, false},
                      AddCase{"DotM", L".m", L"music", kReady, false},
                      AddCase{"NoExtension", L"README", L"music", kReady, false},
                      AddCase{"NotReady", L"a.mp3", L"music", 0, false},
                      AddCase{"FolderNotAContentType", L"a.mp3", L"video", kReady, false},
                      AddCase{"ContentTypeIsCaseSensitive", L"a.mp3", L"Music", kReady, false}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

// Both calls end before a list is made: the first has no item, the second an item whose record is
// null. Code that made the list first would leave an empty one here.
TEST_F(DeviceHostItemsTest, MissingItemOrRecordIsDropped) {
  deviceHost->AddDataStoreItemDevice(L"music", nullptr);
  const auto empty = Item(nullptr);
  deviceHost->AddDataStoreItemDevice(L"music", empty.get());
  EXPECT_EQ(Music(), nullptr);
}

TEST_F(DeviceHostItemsTest, DeviceRowFields) {
  auto external = Record(L"b.mp3");
  external->storage = kStorageExternal;
  Add(Record(L"a.mp3"));
  Add(external);
  Add(Record(L"root.mp3", L"/"));
  Add(Record(L"bare.mp3", L"/music", false));
  SItemList* list = Music();
  ASSERT_NE(list, nullptr);
  // FilePath is the record's folder, a slash and the name, with no special rule for the root: "/"
  // and root.mp3 give //root.mp3. PlayFilePath is the record's full path as it stands.
  EXPECT_EQ(Texts(list, L"FilePath"),
            (std::vector<CString>{L"/music/a.mp3", L"/music/b.mp3", L"//root.mp3", L"/music/bare.mp3"}));
  EXPECT_EQ(Texts(list, L"PlayFilePath")[0], L"/media/user/NUVIK/music/a.mp3");
  EXPECT_EQ(Texts(list, L"FileName")[2], L"root.mp3");
  // Without tags the title falls back to the file name, as for bare.mp3.
  EXPECT_EQ(Texts(list, L"Title"),
            (std::vector<CString>{L"Title of a.mp3", L"Title of b.mp3", L"Title of root.mp3", L"bare.mp3"}));
  EXPECT_EQ(Texts(list, L"StorageType"), (std::vector<CString>{L"Internal", L"External", L"Internal", L"Internal"}));
  EXPECT_EQ(Texts(list, L"PlayLength")[0], L"03:10");
  const SItem* row = list->GetAt(0);
  EXPECT_EQ(row->Find(L"FileSize")->value64, 1234u);
  EXPECT_EQ(static_cast<int64_t>(row->Find(L"DateModified")->value64), SUtil::GetTime(45000.5));
  EXPECT_EQ(static_cast<int64_t>(row->Find(L"DateCreated")->value64), SUtil::GetTime(44000.25));
  const SItemData* image = row->Find(L"Image");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(dynamic_cast<SMusicBindingImage*>(image->object), nullptr);
  // The picture is keyed by the full path and not by the row's FilePath.
  EXPECT_EQ(image->object->GetKey(), L"/media/user/NUVIK/music/a.mp3");
  EXPECT_EQ(image->object->GetRefCount(), 1) << "the row's one reference";
}

// The second record is an object of its own, so rows are matched by their path and not by the
// record's address.
TEST_F(DeviceHostItemsTest, SameFileTwiceKeepsOneRow) {
  Add(Record(L"a.mp3"));
  Add(Record(L"a.mp3"));
  Add(Record(L"A.mp3"));  // another name: matching is case-sensitive
  EXPECT_EQ(Texts(Music(), L"FilePath"), (std::vector<CString>{L"/music/a.mp3", L"/music/A.mp3"}));
}

// The check for a known file has to follow what the list holds now. A separate memory of added
// paths that outlived the row would make the second Add do nothing.
TEST_F(DeviceHostItemsTest, RowRemovedFromTheListIsAddedAgain) {
  Add(Record(L"a.mp3"));
  ASSERT_TRUE(Music()->RemoveItem(Music()->GetAt(0)));
  Add(Record(L"a.mp3"));
  EXPECT_EQ(Music()->GetCount(), 1);
}

// A play length of 00:00 counts as not read, and the file at fullPath is opened for it: 225
// seconds are 3 minutes and 45 seconds, hence 03:45. When there is no such file, the field ends up
// empty instead of keeping 00:00.
TEST_F(DeviceHostItemsTest, PlayLengthNothingReadIsReadAgainFromTheFile) {
  olvotest::TempFolder folder("host-rows");
  ASSERT_TRUE(fixtures::WriteFile(folder / "song.mp3", fixtures::MakeMp3("Blue", "Tarn", 225)));
  auto record = Record(L"song.mp3");
  record->fullPath = CString::FromUtf8(folder / "song.mp3");
  record->media->playLength = L"00:00";
  Add(record);
  auto missing = Record(L"gone.mp3");
  missing->media->playLength = L"00:00";
  Add(missing);
  EXPECT_EQ(Texts(Music(), L"PlayLength"), (std::vector<CString>{L"03:45", L""}));
}

struct MainStoreCase {
  const char* name;
  int firstMain, secondMain;
  int firstItems, secondItems;
  int winner;  // 0 none, 1 first, 2 second
};
void PrintTo(const MainStoreCase& c, std::ostream* os) { *os << c.name; }

class MainStoreTest : public DeviceHostItemsTest, public ::testing::WithParamInterface<MainStoreCase> {};

// The stores are compared by address, so the data store has to give the same object for the same
// id and type on each call. The files are added after the ready events, so the choice must reflect
// the stores at the time of asking.
TEST_P(MainStoreTest, StoreOfTheMainEarbud) {
  const MainStoreCase& c = GetParam();
  TwoEarbuds(c.firstMain, c.secondMain);
  Fill(kFirst, c.firstItems);
  Fill(kSecond, c.secondItems);
  FileStore* expected = c.winner == 0   ? nullptr
                        : c.winner == 1 ? store.GetFileStore(kFirst, StoreType_FileMusic)
                                        : store.GetFileStore(kSecond, StoreType_FileMusic);
  EXPECT_EQ(deviceHost->GetMainMusicStore(), expected);
}

// Only flag 1 makes an earbud main, and the file count decides between two mains: 5 against 7
// files gives the second, 5 against 5 the first. With flags 2 and 1 the second wins with 2 files
// against 9.
INSTANTIATE_TEST_SUITE_P(
    Earbuds, MainStoreTest,
    ::testing::Values(MainStoreCase{"TwoMainMoreItemsWins", 1, 1, 5, 7, 2},
                      MainStoreCase{"TwoMainTieGoesToTheFirstReady", 1, 1, 5, 5, 1},
                      MainStoreCase{"OnlyTheSecondIsMain", 0, 1, 9, 2, 2},
                      MainStoreCase{"MainFlagTwoIsPassedOver", 2, 1, 9, 2, 2},
                      MainStoreCase{"NoMainEarbud", 0, 0, 3, 3, 0}),
    [](const ::testing::TestParamInfo<MainStoreCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceHostItemsTest, NoListedEarbudHasNoMainStore) { EXPECT_EQ(deviceHost->GetMainMusicStore(), nullptr); }

// The list is compared by address, because a view may already hold it and would not see rows added
// to a replacement.
TEST_F(DeviceHostItemsTest, PrepareFolderListsOnceGivesOneEmptyList) {
  deviceHost->PrepareFolderLists();
  EXPECT_EQ(deviceHost->GetFolderList(), std::vector<CString>{L"music"});
  SItemList* list = Music();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  deviceHost->PrepareFolderLists();
  EXPECT_EQ(deviceHost->GetFolderList(), std::vector<CString>{L"music"});
  EXPECT_EQ(Music(), list);
}

// A PC row is kept only once the device list of its folder exists. The first call leaves no trace:
// after the second one the PC list has one row, not two. An empty folder name gives null for both
// kinds of list.
TEST_F(DeviceHostItemsTest, PcRowsNeedADeviceList) {
  SItem row;
  row.SetValue(L"FilePath", SItemData(L"/home/u/a.mp3"));
  deviceHost->AddDataStoreItemPC(L"music", row);
  EXPECT_EQ(deviceHost->GetPcItemList(L"music"), nullptr);
  EXPECT_EQ(deviceHost->GetPcItemList(L""), nullptr);
  EXPECT_EQ(deviceHost->GetDataSourceMusicManager(L""), nullptr);
  deviceHost->PrepareFolderLists();
  deviceHost->AddDataStoreItemPC(L"music", row);
  SItemList* pc = deviceHost->GetPcItemList(L"music");
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(pc->GetCount(), 1);
  EXPECT_EQ(pc->GetAt(0)->Find(L"IsManaged")->value, 1);
}

// A PC file and a device file belong together when their FileName values are equal. The rows go in
// as c, b, a and come out as a, b, c, so the merge also leaves the list sorted by name, ascending.
TEST_F(DeviceHostItemsTest, MatchReplacesTheDeviceRowWithTheManagedPcRow) {
  Add(Record(L"c.mp3"));
  Add(Record(L"b.mp3"));
  Add(Record(L"a.mp3"));
  // Only the first path matches. B.MP3 differs from b.mp3 in letter case and other.mp3 is not on
  // the device, and neither is added to the device list.
  for (const wchar_t* path : {L"/home/u/Music/b.mp3", L"/home/u/Music/B.MP3", L"/home/u/other.mp3"}) {
    SItem row;  // as a PC row has them
    row.SetValue(L"FilePath", SItemData(path));
    row.SetValue(L"FileName", SItemData(SUtil::GetFilename(path, 1)));
    deviceHost->AddDataStoreItemPC(L"music", row);
  }
  deviceHost->MatchPcAndDeviceItems();
  SItemList* list = Music();
  EXPECT_EQ(Texts(list, L"FileName"), (std::vector<CString>{L"a.mp3", L"b.mp3", L"c.mp3"}));
  // The managed row keeps the device row's path, the key a later listing
  // of the same file finds it by.
  EXPECT_EQ(Texts(list, L"FilePath"), (std::vector<CString>{L"/music/a.mp3", L"/music/b.mp3", L"/music/c.mp3"}));
  const size_t before = list->GetCount();
  Add(Record(L"b.mp3"));
  EXPECT_EQ(static_cast<size_t>(list->GetCount()), before) << "the file listed again is not a second row";
  // Row 1 is b.mp3 after the sort. a.mp3 had no PC file, and its row has no IsManaged field at all
  // rather than a 0.
  const SItemData* managed = list->GetAt(1)->Find(L"IsManaged");
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->value, 1);
  EXPECT_EQ(list->GetAt(0)->Find(L"IsManaged"), nullptr);
}

// The PC files are merged into the device list while a delete's end takes
// the same files out of it: each device row is found, read and replaced in
// one step, so no row is read after the delete freed it and no file ends
// up listed twice.
TEST_F(DeviceHostItemsTest, MatchWhileADeleteRemovesTheSameRowsLeavesEachFileOnceAtMost) {
  constexpr int kFiles = 200;
  const auto name = [](int i) { return L"t" + CString(std::to_wstring(i)) + L".mp3"; };
  std::unordered_set<CString> paths;
  for (int i = 0; i < kFiles; ++i) {
    Add(Record(name(i)));
    paths.insert(L"/music/" + name(i));
    SItem row;  // as a PC row has them
    row.SetValue(L"FilePath", SItemData(L"/home/u/Music/" + name(i)));
    row.SetValue(L"FileName", SItemData(name(i)));
    deviceHost->AddDataStoreItemPC(L"music", row);
  }
  SItemList* list = Music();
  ASSERT_EQ(list->GetCount(), kFiles);
  // The latch lets both threads go together; without it the merge could be over before the first
  // removal.
  std::latch start(2);
  std::thread merge([&] {
    start.arrive_and_wait();
    deviceHost->MatchPcAndDeviceItems();
  });
  start.arrive_and_wait();
  // Takes out the odd files, 199 down to 1, which is 100 of 200. The removal goes by FilePath and
  // works whichever thread comes first, because a replaced row keeps the device path; a PC path in
  // its place would leave the row behind.
  for (int i = kFiles - 1; i >= 0; i -= 2) list->RemoveItems(L"FilePath", {L"/music/" + name(i)});
  merge.join();
  std::unordered_set<CString> left;
  for (const CString& path : Texts(list, L"FilePath")) {
    EXPECT_TRUE(paths.count(path)) << path;
    EXPECT_TRUE(left.insert(path).second) << "listed twice: " << path;
  }
  EXPECT_EQ(left.size(), static_cast<size_t>(kFiles / 2));
}

TEST_F(DeviceHostItemsTest, SortOrderZeroDescendsAndOneAscends) {
  for (const wchar_t* name : {L"b.mp3", L"c.mp3", L"a.mp3"}) Add(Record(name));
  const std::vector<std::pair<int, std::vector<CString>>> table = {
      {0, {L"c.mp3", L"b.mp3", L"a.mp3"}}, {1, {L"a.mp3", L"b.mp3", L"c.mp3"}}, {7, {L"c.mp3", L"b.mp3", L"a.mp3"}}};
  // The orders run one after the other on the same list. Order 7 comes after 1 and turns the list
  // round again, so it sorts like 0 and is not ignored.
  for (const auto& [order, names] : table) {
    deviceHost->SortItems(L"FileName", order);
    EXPECT_EQ(Texts(Music(), L"FileName"), names) << "order " << order;
  }
}

// The second ready event makes the host let go of its lists but keep the folder names, which go
// only with the removal. The row is added after PrepareFolderLists, so it lands in the list that
// `before` points to.
TEST_F(DeviceHostItemsTest, ReadyForgetsTheListsAndRemovalTheFolders) {
  deviceHost->PrepareFolderLists();
  SItemList* before = Music();
  Add(Record(L"a.mp3"));
  TwoEarbuds(1, 0);
  EXPECT_EQ(Music(), nullptr);
  EXPECT_EQ(before->GetCount(), 1) << "a forgotten list stays valid for the views that hold it";
  EXPECT_EQ(deviceHost->GetFolderList(), std::vector<CString>{L"music"});
  deviceHost->OnDeviceEvent(kSecond, kDeviceRemoved);
  deviceHost->JoinRemovalWorkers();
  EXPECT_TRUE(deviceHost->GetFolderList().empty());
}

// The music binding images: covers, the default picture for audio files
// without one, and the shared default picture under threads.
class MusicBindingImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One program folder for the whole run: the shared default picture is
    // loaded once and kept.
    static olvotest::TempFolder program("music-program");
    std::filesystem::create_directories(program / "res/music_manager");
    // Opaque grey, 44 by 44. The size tells this picture from a scaled cover, and the full alpha
    // is what the drawing test adds up.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 44, 44);
    gdk_pixbuf_fill(pixbuf, 0x808080FF);
    gdk_pixbuf_save(pixbuf, (program / "res/music_manager/MediaControllerThumbMusic.png").c_str(), "png", nullptr,
                    nullptr);
    g_object_unref(pixbuf);
    // Has to be set before a test first asks for the default picture, which is read from this
    // folder.
    SImage::SetProgramFolder(CString::FromUtf8(program.Path()));
  }
  std::string Write(const std::string& name, const fixtures::Bytes& bytes) {
    const std::string path = m_dir / name;
    EXPECT_TRUE(fixtures::WriteFile(path, bytes));
    return path;
  }
  olvotest::TempFolder m_dir{"music-images"};
};

// The three files end in three ways. A 300 by 150 cover is shrunk to 40 by 20, keeping its 2 to 1
// shape; audio without a cover loads the default picture; a text file does not load, yet GetImage
// still gives the default one.
TEST_F(MusicBindingImageTest, CoverElseDefaultPictureForAudio) {
  fixtures::Bytes apic;
  fixtures::PutId3Picture(apic, "image/png", fixtures::EncodePicture(300, 150, "png"));
  struct Case {
    std::string file;
    fixtures::Bytes bytes;
    BOOL loaded;
    int width, height;
  };
  const std::vector<Case> table = {
      {"cover.mp3", fixtures::MakeMp3("A", "B", 10, 8, apic), TRUE, 40, 20},
      {"plain.mp3", fixtures::MakeMp3("A", "B", 10), TRUE, 44, 44},
      {"notes.txt", fixtures::Bytes(10, 'x'), FALSE, 0, 0},
  };
  for (const Case& c : table) {
    auto* image = new SMusicBindingImage(CString::FromUtf8(Write(c.file, c.bytes)));
    image->AddRef();
    EXPECT_EQ(image->LoadImage(), c.loaded) << c.file;
    if (c.loaded) {
      ASSERT_NE(image->GetLoadedImage(), nullptr) << c.file;
      EXPECT_EQ(image->GetLoadedImage()->GetWidth(), c.width) << c.file;
      EXPECT_EQ(image->GetLoadedImage()->GetHeight(), c.height) << c.file;
      EXPECT_EQ(image->LoadImage(), TRUE) << "a loaded picture answers at once";
    } else {
      EXPECT_EQ(image->GetImage(), SMusicBindingImage::SharedDefaultImage()) << c.file;
    }
    // Clone gives a new object that the caller owns; no reference is taken on it, so it is deleted
    // directly.
    std::unique_ptr<SBindingImage> clone(image->Clone());
    EXPECT_EQ(clone->GetKey(), image->GetKey());
    EXPECT_NE(dynamic_cast<SMusicBindingImage*>(clone.get()), nullptr);
    image->Release();
  }
}

// A music binding image that notes whether it died on the thread that made
// it.
std::atomic<int> g_diedElsewhere{0};
// Counts in a global because the object is gone when the test reads the result, and in an atomic
// because the deaths may come from several threads.
class ProbedMusicImage : public SMusicBindingImage {
 public:
  explicit ProbedMusicImage(const CString& path) : SMusicBindingImage(path) {}
  ~ProbedMusicImage() override {
    if (std::this_thread::get_id() != m_maker) ++g_diedElsewhere;
  }

 private:
  const std::thread::id m_maker = std::this_thread::get_id();
};

// Views draw the shared default picture while music binding images die on
// the image worker and on other threads: the picture stays valid (ASan,
// TSan). Without a dispatcher the worker's reference is the last one.
TEST_F(MusicBindingImageTest, DefaultPictureOutlivesBindingsDyingOnTheWorker) {
  fwtest::FakeHost host;
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  // The worker is one shared instance, so the limit is put back to 1 at the end. 1000 is more than
  // the 200 loads asked for below.
  worker.SetWaitingLimit(1000);
  ASSERT_TRUE(worker.Start());
  SImage* shared = SMusicBindingImage::SharedDefaultImage();
  ASSERT_NE(shared, nullptr);
  g_diedElsewhere = 0;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> drawn{0};
  // Another view: draws the default picture of bindings it makes and drops.
  std::thread view([&] {
    while (!stop.load()) {
      auto* probe = new SMusicBindingImage(L"/nowhere/x.mp3");
      probe->AddRef();
      SImage* picture = probe->GetImage();
      cairo_surface_t* surface = picture->GetSurface()->GetSurface();
      const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
      uint64_t sum = 0;
      // The top byte of a pixel is its alpha, so 44 by 44 opaque pixels add up to 1936 times 255,
      // or 493680. Reading each pixel touches the picture's memory while bindings die on other
      // threads.
      for (int i = 0; i < picture->GetWidth() * picture->GetHeight(); ++i) sum += pixels[i] >> 24;
      drawn += sum > 0 ? 1 : 0;
      probe->Release();
    }
  });
  // Rows' bindings asked to load, then let go by the row and the buffer:
  // the worker's task holds the last reference.
  for (int i = 0; i < 200; ++i) {
    auto* image = new ProbedMusicImage(L"/nowhere/song" + CString(std::to_wstring(i)) + L".mp3");
    image->AddRef();
    image->Load(TRUE);
    EXPECT_EQ(image->GetImage() != nullptr, true);
    SBindingImageBuffer::Instance().Clear();
    // If the worker has already finished with this binding, this is the last reference and it dies
    // here, on the thread that made it. The final check therefore asks for more than 0 deaths
    // elsewhere and not for 200.
    image->Release();
  }
  ASSERT_TRUE(coretest::WaitUntil([&] { return worker.GetWaitingCount() == 0; }));
  EXPECT_TRUE(worker.Stop());
  worker.Join();
  worker.SetWaitingLimit(1);
  // The view runs on until the worker has ended, so the drawing overlaps the deaths there.
  stop = true;
  view.join();
  EXPECT_GT(drawn.load(), 0u);
  EXPECT_GT(g_diedElsewhere.load(), 0) << "some bindings died on the worker";
  EXPECT_EQ(SMusicBindingImage::SharedDefaultImage(), shared) << "loaded once, kept";
  EXPECT_EQ(shared->GetWidth(), 44);
}

}  // namespace
