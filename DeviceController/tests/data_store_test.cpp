#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/FileStore.h"

namespace {

std::unique_ptr<DeviceFileInfo> Record(const CString& relativeFolder, const CString& name, int storage = 0) {
  auto r = std::make_unique<DeviceFileInfo>();
  r->relativeFolder = relativeFolder;
  r->name = name;
  r->fullPath = L"/v" + (relativeFolder == L"/" ? CString() : relativeFolder) + L"/" + name;
  r->storage = storage;
  return r;
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Remembers every call, and reads the item's record inside the call, as an
// observer that shows the file would.
class RecordingObserver final : public FileStoreEventDelegate {
 public:
  struct Call {
    int event;
    std::shared_ptr<FileStoreItem> item;
    CString path;  // read during the call
  };
  void OnFileStoreEvent(int event, const std::shared_ptr<FileStoreItem>& item) override {
    CString path;
    if (item) path = item->GetRecord()->fullPath;
    std::lock_guard lock(m_lock);
    m_calls.push_back({event, item, path});
  }
  void OnFileStoreCleared() override {
    std::lock_guard lock(m_lock);
    ++m_cleared;
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(m_lock);
    return m_calls;
  }
  int Cleared() {
    std::lock_guard lock(m_lock);
    return m_cleared;
  }

 private:
  std::mutex m_lock;
  std::vector<Call> m_calls;
  int m_cleared = 0;
};

TEST(DataStore, OneStorePerDeviceAndType) {
  DataStore registry;
  BaseStore* music = registry.GetStore(L"USB\\VID_1&PID_2\\A", StoreType_FileMusic);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(registry.GetStore(L"USB\\VID_1&PID_2\\A", StoreType_FileMusic), music);
  EXPECT_NE(registry.GetStore(L"USB\\VID_1&PID_2\\B", StoreType_FileMusic), music);
  EXPECT_EQ(music->GetStoreType(), StoreType_FileMusic);

  const std::pair<int, int> kinds[] = {{StoreType_FileMusic, kMediaKindMusic},
                                       {StoreType_FilePhoto, kMediaKindPicture},
                                       {StoreType_FileVideo, kMediaKindVideo},
                                       {StoreType_FileEtc, kMediaKindOther}};
  for (const auto& [type, kind] : kinds) {
    auto* store = dynamic_cast<FileStore*>(registry.GetStore(L"d", type));
    ASSERT_NE(store, nullptr) << type;
    EXPECT_EQ(store->GetMediaKind(), kind);
    EXPECT_EQ(registry.GetFileStore(L"d", type), store);
  }
  BaseStore* contact = registry.GetStore(L"d", StoreType_Contact);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(dynamic_cast<FileStore*>(contact), nullptr);
  EXPECT_EQ(registry.GetFileStore(L"d", StoreType_Contact), nullptr);

  EXPECT_EQ(registry.GetStore(L"d", StoreType_Count), nullptr);
  EXPECT_EQ(registry.GetStore(L"d", -1), nullptr);
  EXPECT_EQ(DataStore::MakeStoreKey(L"d", StoreType_FileMusic), L"d/StoreType::FileMusic");
  EXPECT_FALSE(GetStoreTypeName(StoreType_NoteMemo).IsEmpty());
}

TEST(DataStore, RemovingADeviceMatchesItsIdAsAPrefix) {
  struct Case {
    const wchar_t* removed;
    std::vector<std::pair<const wchar_t*, bool>> devices;  // device id, emptied
  };
  const Case cases[] = {
      {L"A", {{L"A", true}, {L"BA", false}, {L"A2", false}, {L"XA", false}}},
      {L"USB\\VID_1&PID_2\\S1", {{L"USB\\VID_1&PID_2\\S1", true}, {L"USB\\VID_1&PID_2\\S10", false},
                                 {L"X-USB\\VID_1&PID_2\\S1", false}}},
      {L"A", {{L"A/B", false}}},
      {L"", {{L"A", false}}},
  };
  for (const auto& c : cases) {
    DataStore registry;
    for (const auto& [id, emptied] : c.devices) {
      for (int type : {StoreType_FileMusic, StoreType_FileEtc, StoreType_Contact}) {
        BaseStore* store = registry.GetStore(id, type);
        if (auto* files = dynamic_cast<FileStore*>(store)) {
          ASSERT_EQ(files->OnFileAdded(Record(L"/Music", L"a.mp3"), 1), 1);
        } else {
          store->AddItem(std::make_shared<StoreItem>());
        }
      }
    }
    const size_t stores = registry.StoreCount();
    registry.RemoveAllOfDevice(c.removed, 0);
    EXPECT_EQ(registry.StoreCount(), stores);  // the stores stay registered
    for (const auto& [id, emptied] : c.devices) {
      for (int type : {StoreType_FileMusic, StoreType_FileEtc, StoreType_Contact}) {
        EXPECT_EQ(registry.GetStore(id, type)->GetCount(), emptied ? 0u : 1u)
            << "removed " << CString(c.removed) << ", device " << CString(id) << ", type " << type;
      }
    }
  }
}

TEST(DataStore, OneInstanceForTheProcess) {
  std::vector<DataStore*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = DataStore::GetInstance(); });
  for (auto& t : threads) t.join();
  for (DataStore* s : seen) EXPECT_EQ(s, seen[0]);
  ASSERT_NE(seen[0]->GetStore(L"d", StoreType_FilePhoto), nullptr);
  DataStore::DeleteInstance();
  DataStore::DeleteInstance();  // a second time is harmless
}

TEST(BaseStore, ListOperations) {
  BaseStore store(StoreType_Contact);
  auto a = std::make_shared<StoreItem>();
  auto b = std::make_shared<StoreItem>();
  a->SetState(5);
  EXPECT_EQ(store.AddItem(a), 0);
  EXPECT_EQ(a->GetState(), 0);  // reset whenever added
  EXPECT_EQ(store.AddItems({b, a}), 1);
  EXPECT_EQ(store.GetCount(), 3u);
  EXPECT_EQ(store.GetAt(1), b);
  EXPECT_EQ(store.GetAt(3), nullptr);  // an index equal to the count
  EXPECT_EQ(store.RemoveItem(a.get()), 1);  // the first entry only
  EXPECT_EQ(store.GetAt(0), b);
  EXPECT_EQ(store.GetAt(1), a);
  EXPECT_EQ(store.RemoveItem(nullptr), 1);
  EXPECT_EQ(store.RemoveAll(1), 1);
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_EQ(a.use_count(), 1);  // let go by the store, alive for us
}

// Removals leave gaps that the next read by index closes: whatever the mix
// of additions (an item listed twice among them), removals and reads, the
// store answers as a plain list that removes an item's first entry.
TEST(BaseStore, RemovalsAndReadsInAnyOrderMatchAPlainList) {
  BaseStore store(StoreType_Contact);
  std::vector<std::shared_ptr<StoreItem>> pool, model;
  for (int i = 0; i < 40; ++i) pool.push_back(std::make_shared<StoreItem>());
  std::mt19937 random(65);
  for (int step = 0; step < 4000; ++step) {
    const auto& item = pool[random() % pool.size()];
    switch (random() % 5) {
      case 0:
      case 1:
        EXPECT_EQ(store.AddItem(item), static_cast<int>(model.size()));
        model.push_back(item);
        break;
      case 2:
      case 3: {
        auto first = std::find(model.begin(), model.end(), item);
        if (first != model.end()) model.erase(first);
        EXPECT_EQ(store.RemoveItem(item.get()), static_cast<int>(model.size()) - 1);
        break;
      }
      default:
        ASSERT_EQ(store.GetCount(), model.size()) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(store.GetAt(static_cast<unsigned>(i)), model[i]);
        EXPECT_EQ(store.GetAt(static_cast<unsigned>(model.size())), nullptr);
        break;
    }
  }
}

// The file store's key index and list agree after additions, removals and a
// file renamed in case (its record replaced under the same key).
TEST(FileStore, LookupsFollowAddRemoveAndRename) {
  MusicFileStore store;
  for (const wchar_t* name : {L"a.mp3", L"b.mp3", L"c.mp3", L"d.mp3"}) {
    ASSERT_EQ(store.OnFileAdded(Record(L"/Music", name), 1), 1);
  }
  store.OnFileRemoved(L"/MUSIC/B.MP3");
  store.OnFileRemoved(L"/MUSIC/B.MP3");  // again: nothing
  ASSERT_EQ(store.OnFileAdded(Record(L"/Music", L"C.MP3"), 1), 1);  // renamed in case
  store.OnFileRemoved(L"/MUSIC/A.MP3");
  ASSERT_EQ(store.OnFileAdded(Record(L"/Music", L"b.mp3"), 1), 1);  // back, at the end
  EXPECT_FALSE(store.FindItem(L"/MUSIC/A.MP3"));
  ASSERT_TRUE(store.FindItem(L"/MUSIC/C.MP3"));
  EXPECT_EQ(store.FindItem(L"/MUSIC/C.MP3")->GetRecord()->name, L"C.MP3");
  std::vector<CString> names;
  for (unsigned i = 0; auto item = store.GetAt(i); ++i) {
    names.push_back(std::static_pointer_cast<FileStoreItem>(item)->GetRecord()->name);
  }
  EXPECT_EQ(names, (std::vector<CString>{L"C.MP3", L"d.mp3", L"b.mp3"}));
  for (const CString& name : names) EXPECT_TRUE(store.FindItem(FileStore::MakeItemKey(L"/Music", name)));
}

TEST(FileStore, DuplicateReplaceOrNew) {
  struct Step {
    const wchar_t* folder;
    const wchar_t* name;
    int storage;
    int result;
    unsigned count;
    const wchar_t* heldPath;  // full path of the item's record afterwards
  };
  const Step steps[] = {
      {L"/Music", L"a.mp3", 0, 1, 1, L"/v/Music/a.mp3"},   // new
      {L"/Music", L"a.mp3", 0, 0, 1, L"/v/Music/a.mp3"},   // the same file: dropped
      {L"/MUSIC", L"A.MP3", 0, 1, 1, L"/v/MUSIC/A.MP3"},   // same key, path differs in case: replaced
      {L"/MUSIC", L"A.MP3", 1, 1, 1, L"/v/MUSIC/A.MP3"},   // same path on another storage: replaced
      {L"/MUSIC", L"A.MP3", 1, 0, 1, L"/v/MUSIC/A.MP3"},
      {L"/", L"a.mp3", 0, 1, 2, L"/v/a.mp3"},              // the root folder's file is another key
  };
  MusicFileStore store;
  RecordingObserver observer;
  store.AddEventDelegate(&observer);
  for (const auto& s : steps) {
    EXPECT_EQ(store.OnFileAdded(Record(s.folder, s.name, s.storage), 0), s.result) << CString(s.folder) << s.storage;
    store.WaitForNotifications();  // the observer reads the record the item holds when it is told
    EXPECT_EQ(store.GetCount(), s.count);
    auto item = store.FindItem(FileStore::MakeItemKey(s.folder, s.name));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetRecord()->fullPath, s.heldPath);
    EXPECT_EQ(item->GetRecord()->storage, s.storage);
  }
  EXPECT_EQ(FileStore::MakeItemKey(L"/Music", L"a.mp3"), L"/MUSIC/A.MP3");
  EXPECT_EQ(FileStore::MakeItemKey(L"/", L"a.mp3"), L"/A.MP3");
  store.WaitForNotifications();
  // Only the two new items were announced.
  const auto calls = observer.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, L"/v/Music/a.mp3");
  EXPECT_EQ(calls[1].path, L"/v/a.mp3");
  EXPECT_EQ(store.OnFileAdded(nullptr, 0), 0);
  store.RemoveEventDelegate(&observer);
}

TEST(FileStore, AddThenRemoveReachObserversInOrderWithTheItemValid) {
  for (int round = 0; round < 50; ++round) {
    auto store = std::make_unique<PhotoFileStore>();
    RecordingObserver first, second;
    store->AddEventDelegate(&first);
    store->AddEventDelegate(&second);
    store->AddEventDelegate(&first);  // once only
    ASSERT_EQ(store->OnFileAdded(Record(L"/Pictures", L"p.jpg"), 0), 1);
    store->OnFileRemoved(L"/PICTURES/P.JPG");
    EXPECT_EQ(store->GetCount(), 0u);
    store->WaitForNotifications();
    for (RecordingObserver* o : {&first, &second}) {
      const auto calls = o->Calls();
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].event, kFileStoreAdded);
      EXPECT_EQ(calls[1].event, kFileStoreRemovedOrChanged);
      EXPECT_EQ(calls[0].item, calls[1].item);
      EXPECT_EQ(calls[0].path, L"/v/Pictures/p.jpg");
      EXPECT_EQ(calls[1].path, L"/v/Pictures/p.jpg");
    }
    store->RemoveEventDelegate(&first);
    store->RemoveEventDelegate(&second);
  }
}

// Two job threads report the same files removed (a delete's end and a new
// listing, say): the lookup of each key and the removal it leads to are
// one step, so each item leaves the list once and observers hear of it once.
TEST(FileStore, TwoThreadsRemovingTheSameFilesRemoveEachOnce) {
  constexpr int kFiles = 300;
  MusicFileStore store;
  RecordingObserver observer;
  store.AddEventDelegate(&observer);
  const auto name = [](int i) { return CString(std::to_wstring(i)) + L".mp3"; };
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(store.OnFileAdded(Record(L"/Music", name(i)), 1), 1);
  std::latch start(2);
  const auto remover = [&](bool forward) {
    start.arrive_and_wait();
    for (int n = 0; n < kFiles; ++n) {
      store.OnFileRemoved(FileStore::MakeItemKey(L"/Music", name(forward ? n : kFiles - 1 - n)));
    }
  };
  std::thread other(remover, false);
  remover(true);
  other.join();
  store.WaitForNotifications();
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_EQ(store.GetAt(0), nullptr);
  std::set<CString> told;
  for (const auto& call : observer.Calls()) {
    EXPECT_EQ(call.event, kFileStoreRemovedOrChanged);
    EXPECT_TRUE(told.insert(call.path).second) << call.path;
  }
  EXPECT_EQ(told.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(store.FindItem(FileStore::MakeItemKey(L"/Music", name(i))));
  store.RemoveEventDelegate(&observer);
}

// A group of removals (a large delete's) leaves the store at once: the
// observers hear of each file removed, in the order given and after what
// was told before, and of nothing for a key the store does not hold.
TEST(FileStore, RemovalsTakenTogetherAreToldInTurn) {
  MusicFileStore store;
  RecordingObserver observer;
  store.AddEventDelegate(&observer);
  for (const wchar_t* name : {L"a.mp3", L"b.mp3", L"c.mp3"}) ASSERT_EQ(store.OnFileAdded(Record(L"/Music", name), 1), 1);
  ASSERT_EQ(store.OnFileAdded(Record(L"/Music", L"d.mp3"), 0), 1);
  store.OnFilesRemoved({L"/MUSIC/B.MP3", L"/MUSIC/NONE.MP3", L"/MUSIC/A.MP3", L"/MUSIC/D.MP3", L"/MUSIC/B.MP3"});
  store.WaitForNotifications();
  std::vector<std::pair<int, CString>> told;
  for (const auto& call : observer.Calls()) told.emplace_back(call.event, call.path);
  EXPECT_EQ(told, (std::vector<std::pair<int, CString>>{{kFileStoreAdded, L"/v/Music/d.mp3"},
                                                         {kFileStoreRemovedOrChanged, L"/v/Music/b.mp3"},
                                                         {kFileStoreRemovedOrChanged, L"/v/Music/a.mp3"},
                                                         {kFileStoreRemovedOrChanged, L"/v/Music/d.mp3"}}));
  EXPECT_EQ(store.GetCount(), 1u);
  EXPECT_TRUE(store.FindItem(L"/MUSIC/C.MP3"));
  store.RemoveEventDelegate(&observer);
}

TEST(FileStore, SilentAddsAndUnknownKeysTellNobody) {
  MusicFileStore store;
  RecordingObserver observer;
  store.AddEventDelegate(&observer);
  ASSERT_EQ(store.OnFileAdded(Record(L"/Music", L"a.mp3"), 1), 1);
  store.OnFileRemoved(L"/MUSIC/NONE.MP3");
  store.OnFileChanged(L"/MUSIC/NONE.MP3");
  store.RemoveAll(0);
  store.WaitForNotifications();
  EXPECT_TRUE(observer.Calls().empty());
  EXPECT_EQ(observer.Cleared(), 0);
  EXPECT_FALSE(store.HasNotifierThread());

  ASSERT_EQ(store.OnFileAdded(Record(L"/Music", L"b.mp3"), 1), 1);
  store.OnFileChanged(L"/MUSIC/B.MP3");
  store.RemoveAll(1);
  store.WaitForNotifications();
  const auto calls = observer.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, kFileStoreRemovedOrChanged);
  EXPECT_EQ(calls[0].item, nullptr);  // a change names no item
  EXPECT_EQ(observer.Cleared(), 1);
  store.RemoveEventDelegate(&observer);
}

TEST(FileStore, WithoutObserversNoThreadStarts) {
  const int before = ThreadCount();
  VideoFileStore store;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(store.OnFileAdded(Record(L"/Video", CString(std::to_wstring(i))), 0), 1);
  auto held = store.GetAt(0);
  store.OnFileRemoved(FileStore::MakeItemKey(L"/Video", L"0"));
  EXPECT_FALSE(store.HasNotifierThread());
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_EQ(held.use_count(), 1);  // released by the store at once, alive for its holder
}

TEST(FileStore, ThreadsDoNotGrowWithItems) {
  int withWorker = 0;
  {
    EtcFileStore store;
    RecordingObserver observer;
    store.AddEventDelegate(&observer);
    ASSERT_EQ(store.OnFileAdded(Record(L"/Etc", L"first"), 0), 1);
    store.WaitForNotifications();
    ASSERT_TRUE(store.HasNotifierThread());
    // Counted once the store's worker runs (a sanitizer may add a thread of
    // its own before that).
    withWorker = ThreadCount();
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(store.OnFileAdded(Record(L"/Etc", CString(std::to_wstring(i))), 0), 1);
    EXPECT_LE(ThreadCount(), withWorker);
    for (int i = 0; i < 3000; ++i) store.OnFileRemoved(FileStore::MakeItemKey(L"/Etc", CString(std::to_wstring(i))));
    EXPECT_LE(ThreadCount(), withWorker);
    store.WaitForNotifications();
    EXPECT_EQ(observer.Calls().size(), 6001u);
    store.RemoveEventDelegate(&observer);
  }
  EXPECT_TRUE(dctest::WaitUntil([&] { return ThreadCount() < withWorker; }));  // joined with the store
}

// An observer that unregisters while being called, and one that is slow.
class SelfRemovingObserver : public FileStoreEventDelegate {
 public:
  explicit SelfRemovingObserver(FileStore& store) : m_store(store) {}
  void OnFileStoreEvent(int, const std::shared_ptr<FileStoreItem>&) override {
    ++calls;
    m_store.RemoveEventDelegate(this);
  }
  std::atomic<int> calls{0};

 private:
  FileStore& m_store;
};

TEST(FileStore, AnUnregisteredObserverIsNeverCalledAgain) {
  MusicFileStore store;
  SelfRemovingObserver self(store);
  RecordingObserver other;
  store.AddEventDelegate(&self);
  store.AddEventDelegate(&other);
  for (int i = 0; i < 20; ++i) store.OnFileAdded(Record(L"/M", CString(std::to_wstring(i))), 0);
  store.WaitForNotifications();
  EXPECT_EQ(self.calls.load(), 1);
  EXPECT_EQ(other.Calls().size(), 20u);

  // Unregistering from another thread while calls run: after it returns the
  // observer can go.
  auto slow = std::make_unique<RecordingObserver>();
  store.AddEventDelegate(slow.get());
  std::thread feeder([&] {
    for (int i = 100; i < 2100; ++i) store.OnFileAdded(Record(L"/M", CString(std::to_wstring(i))), 0);
  });
  dctest::WaitUntil([&] { return !slow->Calls().empty(); });
  store.RemoveEventDelegate(slow.get());
  slow.reset();
  feeder.join();
  store.WaitForNotifications();
  store.RemoveEventDelegate(&other);
}

TEST(FileStore, ReadersHoldingItemsWhileRemoveAllRuns) {
  for (int kind : {StoreType_FileMusic, StoreType_FilePhoto}) {
    DataStore registry;
    auto* store = registry.GetFileStore(L"dev", kind);
    RecordingObserver observer;
    store->AddEventDelegate(&observer);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        std::vector<std::shared_ptr<StoreItem>> held;
        while (!stop) {
          for (unsigned i = 0; auto item = store->GetAt(i); i += 7) held.push_back(std::move(item));
          for (const auto& item : held) {
            auto record = static_cast<FileStoreItem*>(item.get())->GetRecord();
            if (record->fullPath.GetLength() > 0) ++reads;
          }
          if (held.size() > 500) held.clear();
        }
      });
    }
    for (int round = 0; round < 30; ++round) {
      for (int i = 0; i < 100; ++i) store->OnFileAdded(Record(L"/F", CString(std::to_wstring(i))), 0);
      store->OnFileAdded(Record(L"/f", L"0"), 0);  // replaces a record readers may hold
      store->OnFileRemoved(L"/F/1");
      if (round % 2) registry.RemoveAllOfDevice(L"dev", 1);
      else store->RemoveAll(0);
    }
    // On a busy machine the readers may not have run yet: keep the store
    // filled until they have held items at least once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < 100; ++i) store->OnFileAdded(Record(L"/F", CString(std::to_wstring(i))), 0);
      std::this_thread::yield();
    }
    stop = true;
    for (auto& t : readers) t.join();
    store->WaitForNotifications();
    EXPECT_GT(reads.load(), 0);
    for (const auto& call : observer.Calls()) {
      if (call.event == kFileStoreAdded) {
        EXPECT_FALSE(call.path.IsEmpty());
      }
    }
    store->RemoveEventDelegate(&observer);
  }
}

TEST(FileStore, DestroyingAStoreWithQueuedNotifications) {
  auto observer = std::make_unique<RecordingObserver>();
  std::shared_ptr<FileStoreItem> kept;
  {
    MusicFileStore store;
    store.AddEventDelegate(observer.get());
    for (int i = 0; i < 2000; ++i) store.OnFileAdded(Record(L"/M", CString(std::to_wstring(i))), 0);
    kept = store.FindItem(L"/M/5");
    // Goes with notifications still queued: the worker stops and is joined.
  }
  const size_t delivered = observer->Calls().size();
  EXPECT_LE(delivered, 2000u);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetRecord()->name, L"5");
}

}  // namespace
