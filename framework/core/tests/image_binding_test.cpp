// Image binding: the worker keeps only the newest request, results come back
// on the user-interface thread, and the two memory bounds evict in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"
#include "framework/SBindingImage.h"
#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
#include "framework/SImageSDCBuffer.h"
#include "framework/SWaitableEvent.h"
#include "framework/testing/FakeHost.h"

namespace {

// Upper bound for waiting on the worker. The loops that use it poll every millisecond, so a
// passing test does not spend this time.
constexpr auto kBindingDeadline = std::chrono::seconds(10);

// Atomic so that the count stays right whichever thread creates an image or drops its last
// reference.
std::atomic<int> g_liveImages{0};

SImage* BindingPicture() { return SImage::FromSurface(rendertest::SolidSurface(2, 2, 0xFF00FF00), 1.0); }

// A thumbnail whose loading can be held at a gate, and that counts its
// instances so that a leaked or doubly released reference shows.
class TestImage : public SBindingImage {
 public:
  explicit TestImage(const CString& key, bool succeeds = true) : SBindingImage(key), m_succeeds(succeeds) {
    ++g_liveImages;
  }
  ~TestImage() override { --g_liveImages; }
  SBindingImage* Clone() override { return new TestImage(GetKey(), m_succeeds); }
  // The order matters: entered is set before the wait at the gate, so a test that has seen it
  // knows the worker is busy inside this call and cannot take another task. The wait has a time
  // limit, so a test that fails early does not hang the worker for good.
  BOOL LoadImage() override {
    ++loads;
    entered.Set();
    if (gate) gate->Wait(10000);
    if (!m_succeeds) return FALSE;
    SetLoadedImage(BindingPicture());
    return TRUE;
  }
  // One shared picture, so a test can tell "not loaded" from "loaded" by comparing addresses.
  SImage* GetDefaultImage() override { return &DefaultPicture(); }
  static SImage& DefaultPicture() {
    static std::unique_ptr<SImage> picture(BindingPicture());
    return *picture;
  }

  std::atomic<int> loads{0};
  // Manual reset: once loading has begun it stays set, so a test that waits late still gets
  // through.
  SWaitableEvent entered{SWaitableEvent::Reset::Manual};
  // Not owned. Set it before Load(TRUE), because the worker reads it without a lock.
  SWaitableEvent* gate = nullptr;

 private:
  const bool m_succeeds;
};

struct Owner : IBindingImageDelegate {
  void BindingImage_Loaded(SBindingImage* image) override {
    EXPECT_TRUE(SDispatcher::GetInstance()->IsUIThread());
    // The list has no lock and holds no references. That works because the call arrives on the
    // user-interface thread, which the line above checks, and because the fixture keeps its images
    // until TearDown.
    loaded.push_back(image);
  }
  std::vector<SBindingImage*> loaded;
};

class ImageBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_liveImages = 0;
    SBindingImageBuffer::Instance().SetCapacity(20);
    ASSERT_TRUE(Worker().Start());
  }
  void TearDown() override {
    // The gate opens first, or a load still held there would keep the worker from ending. After
    // the join, the first queue run delivers the remaining messages, which hold references of
    // their own. Then the buffer and the test give up theirs, and a last run clears what that may
    // have queued before the count is checked.
    open.Set();
    EXPECT_TRUE(Worker().Stop());
    Worker().Join();
    dispatcher.ProcessInvokeQueue();
    SBindingImageBuffer::Instance().Clear();
    SBindingImageBuffer::Instance().SetCapacity(20);
    for (TestImage* image : m_made) image->Release();
    dispatcher.ProcessInvokeQueue();
    EXPECT_EQ(g_liveImages, 0) << "every reference was released exactly once";
  }
  static SImageBindingTaskOperator& Worker() { return SImageBindingTaskOperator::GetInstance(); }

  // An image the test holds one reference on.
  TestImage* Make(const wchar_t* key, bool succeeds = true) {
    auto* image = new TestImage(key, succeeds);
    // A new image starts with a count of 0, so this makes the test's reference the first one.
    // TearDown releases it through m_made.
    image->AddRef();
    image->SetOwner(&owner);
    m_made.push_back(image);
    return image;
  }
  // Delivers the worker's messages until `done` or the deadline.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kBindingDeadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The owner's callbacks run inside this call, on the test's thread, so the condition can
      // read the owner's list without a lock.
      dispatcher.ProcessInvokeQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  fwtest::FakeHost host;
  // Declared after the host, so it is built after it and destroyed before it.
  SDispatcher dispatcher;
  Owner owner;
  SWaitableEvent open{SWaitableEvent::Reset::Manual};

 private:
  std::vector<TestImage*> m_made;
};

TEST_F(ImageBindingTest, LoadedOnTheWorkerAndAnnouncedOnTheUserInterfaceThread) {
  TestImage* image = Make(L"/music/a.mp3");
  EXPECT_EQ(image->GetImage(), &TestImage::DefaultPicture());
  image->Load(TRUE);
  ASSERT_TRUE(PumpUntil([&] { return owner.loaded.size() == 1; }));
  EXPECT_EQ(owner.loaded[0], image);
  EXPECT_NE(image->GetImage(), &TestImage::DefaultPicture());
  EXPECT_TRUE(SBindingImageBuffer::Instance().Contains(image));
  // By now the task and the delivered message have given up their references.
  EXPECT_EQ(image->GetRefCount(), 2) << "the test's and the buffer's";
}

TEST_F(ImageBindingTest, BusyWorkerKeepsOnlyTheNewestRequest) {
  TestImage* busy = Make(L"/busy.mp3");
  TestImage* first = Make(L"/first.mp3");
  TestImage* second = Make(L"/second.mp3");
  busy->gate = &open;
  busy->Load(TRUE);
  // Without this wait the worker might not have picked up the busy image yet, and the next request
  // would replace it in the queue.
  ASSERT_TRUE(busy->entered.Wait(10000));
  first->Load(TRUE);
  second->Load(TRUE);
  EXPECT_EQ(Worker().GetWaitingCount(), 1);
  // The buffer already counts here although nothing was loaded: asking for a picture enters the
  // image in the buffer at once.
  EXPECT_EQ(first->GetRefCount(), 2) << "the dropped task released its reference (test + buffer left)";
  open.Set();
  ASSERT_TRUE(PumpUntil([&] { return owner.loaded.size() == 2; }));
  EXPECT_EQ(owner.loaded[0], busy);
  EXPECT_EQ(owner.loaded[1], second);
  EXPECT_EQ(first->loads, 0);
  EXPECT_EQ(first->GetImage(), &TestImage::DefaultPicture()) << "it asks again when it next draws";
}

TEST_F(ImageBindingTest, SameKeyReplacesTheWaitingRequest) {
  TestImage* busy = Make(L"/busy.mp3");
  TestImage* older = Make(L"/same.mp3");
  TestImage* newer = Make(L"/same.mp3");
  busy->gate = &open;
  // With room for five requests the older one cannot be pushed out by the limit, so its
  // disappearance must come from the equal key.
  Worker().SetWaitingLimit(5);
  busy->Load(TRUE);
  ASSERT_TRUE(busy->entered.Wait(10000));
  older->Load(TRUE);
  newer->Load(TRUE);
  EXPECT_EQ(Worker().GetWaitingCount(), 1);
  open.Set();
  ASSERT_TRUE(PumpUntil([&] { return owner.loaded.size() == 2; }));
  EXPECT_EQ(older->loads, 0);
  EXPECT_EQ(newer->loads, 1);
  // The worker is shared by the tests of this process, so the limit of one that the others count
  // on is put back.
  Worker().SetWaitingLimit(1);
}

TEST_F(ImageBindingTest, LoadedPictureQueuesNothingButBecomesTheMostRecent) {
  TestImage* a = Make(L"/a.mp3");
  TestImage* b = Make(L"/b.mp3");
  // Load(FALSE) loads on the calling thread and returns when done, so both images have their
  // pictures before the order is set up.
  a->Load(FALSE);
  b->Load(FALSE);
  SBindingImageBuffer& buffer = SBindingImageBuffer::Instance();
  buffer.Touch(a);
  buffer.Touch(b);
  // The picture is there already, so the request only moves a behind b in the eviction order: a, b
  // becomes b, a.
  a->Load(TRUE);
  EXPECT_EQ(Worker().GetWaitingCount(), 0);
  EXPECT_EQ(a->loads, 1);
  buffer.SetCapacity(1);
  buffer.EvictOldest();  // b is now the oldest
  EXPECT_TRUE(buffer.Contains(a));
  EXPECT_FALSE(buffer.Contains(b));
  // Eviction takes the picture away from the image, which shows the default one again.
  EXPECT_EQ(b->GetImage(), &TestImage::DefaultPicture());
}

TEST_F(ImageBindingTest, FailedSynchronousLoadBlocksLaterLoads) {
  TestImage* broken = Make(L"/broken.mp3", false);
  broken->Load(FALSE);
  EXPECT_FALSE(broken->IsLoadable());
  broken->Load(TRUE);
  // One failure is remembered, so the second request reaches neither the queue nor LoadImage and
  // the load count stays at 1.
  EXPECT_EQ(Worker().GetWaitingCount(), 0);
  EXPECT_FALSE(SBindingImageBuffer::Instance().Contains(broken));
  EXPECT_EQ(broken->loads, 1);
}

TEST_F(ImageBindingTest, FailedAsynchronousLoadStillTellsTheOwner) {
  TestImage* broken = Make(L"/broken.mp3", false);
  broken->Load(TRUE);
  // The callback comes after a failure too, so an owner must not read it as proof that there is a
  // picture.
  ASSERT_TRUE(PumpUntil([&] { return owner.loaded.size() == 1; }));
  EXPECT_FALSE(broken->IsLoadable());
  EXPECT_EQ(broken->GetImage(), &TestImage::DefaultPicture());
}

TEST_F(ImageBindingTest, FiftyFirstTouchEvictsTheLeastRecent) {
  SBindingImageBuffer& buffer = SBindingImageBuffer::Instance();
  buffer.SetCapacity(50);
  std::vector<TestImage*> images;
  for (int i = 0; i < 51; ++i) {
    TestImage* image = Make(CString(L"/t") + CString(std::to_wstring(i)));
    image->Load(FALSE);
    buffer.Touch(image);
    images.push_back(image);
  }
  // The 51st touch exceeds the capacity of 50 and pushes out image 0, the one touched longest ago.
  // The buffer's reference goes with it, which leaves the test's one.
  EXPECT_EQ(buffer.GetCount(), 50);
  EXPECT_EQ(images[0]->GetImage(), &TestImage::DefaultPicture());
  EXPECT_EQ(images[0]->GetRefCount(), 1);
  EXPECT_NE(images[1]->GetImage(), &TestImage::DefaultPicture());
  EXPECT_TRUE(images[0]->IsLoadable()) << "an evicted image can load again";
}

TEST_F(ImageBindingTest, StoppingTheWorkerDropsAWaitingTask) {
  TestImage* busy = Make(L"/busy.mp3");
  TestImage* waiting = Make(L"/waiting.mp3");
  busy->gate = &open;
  busy->Load(TRUE);
  ASSERT_TRUE(busy->entered.Wait(10000));
  waiting->Load(TRUE);
  // Stop is called while the load is still held, and the gate opens 50 ms later from this thread.
  // The worker then finds the stop request when it finishes the busy image, before it could take
  // the waiting one.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    open.Set();
  });
  Worker().Stop();
  release.join();
  Worker().Join();
  EXPECT_EQ(waiting->loads, 0);
  // The waiting task is still queued; a restarted worker would run it. Here
  // it is dropped by a later request instead, releasing its reference.
  Worker().SetWaitingLimit(0);
  // At limit 0 neither the waiting task nor this new one is kept, so the count is 0 afterwards.
  Worker().AddTask(new SImageBindingTask(waiting, 0));
  Worker().SetWaitingLimit(1);
  EXPECT_EQ(Worker().GetWaitingCount(), 0);
  // TearDown expects Stop to succeed, so the worker has to be running again.
  ASSERT_TRUE(Worker().Start());
}

// The program closes while the worker finishes a picture: the loop has
// ended, so the dispatcher deletes the "loaded" message undelivered when it
// goes. The image must still go with the last row that showed it.
TEST(ImageBindingClosingTest, ALoadedMessageDeletedUndeliveredGivesUpItsImage) {
  g_liveImages = 0;
  fwtest::FakeHost host;
  // On the heap, so that the test decides when the dispatcher goes and can look at the image count
  // on either side of that moment.
  auto dispatcher = std::make_unique<SDispatcher>();
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  ASSERT_TRUE(worker.Start());
  auto* image = new TestImage(L"/music/closing.mp3");
  image->AddRef();  // the row's
  image->Load(TRUE);
  const auto deadline = std::chrono::steady_clock::now() + kBindingDeadline;
  // The loop just watches the queue. Processing it would deliver the message, which must stay
  // undelivered here.
  while (!dispatcher->HasQueuedWork() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(worker.Stop());
  worker.Join();
  EXPECT_EQ(image->loads, 1);
  ASSERT_TRUE(dispatcher->HasQueuedWork()) << "the worker announced the picture";
  // The buffer's reference goes here and the row's on the next line, so the queued message is left
  // as the sole holder.
  SBindingImageBuffer::Instance().Clear();
  image->Release();  // the row goes with the window
  EXPECT_EQ(g_liveImages, 1) << "the queued message holds the image";
  dispatcher.reset();
  EXPECT_EQ(g_liveImages, 0) << "the image outlived its undelivered message";
}

TEST(ImageSDCBufferTest, EvictsInStoringOrderWhateverWasRead) {
  SImageSDCBuffer buffer;
  buffer.Trim();
  std::vector<std::unique_ptr<SImage>> pictures;
  for (int i = 0; i < 51; ++i) {
    pictures.emplace_back(BindingPicture());
    // Put takes over the context; the test does not delete it.
    buffer.Put(pictures.back().get(), new SDC(0, nullptr));
    if (i == 25) {
      // In a buffer that evicts by last use, this read would save picture 0. It is evicted all the
      // same when the 51st picture is stored.
      EXPECT_NE(buffer.Get(pictures[0].get()), nullptr);
    }
  }
  EXPECT_EQ(buffer.GetCount(), 50);
  EXPECT_EQ(buffer.Get(pictures[0].get()), nullptr);
  EXPECT_NE(buffer.Get(pictures[1].get()), nullptr);
  EXPECT_EQ(buffer.Get(nullptr), nullptr);

  // Storing again for a known picture replaces its context (no leak).
  SDC* replacement = new SDC(0, nullptr);
  buffer.Put(pictures[1].get(), replacement);
  EXPECT_EQ(buffer.Get(pictures[1].get()), replacement);
  EXPECT_EQ(buffer.GetCount(), 50);
  buffer.Clear();
  EXPECT_EQ(buffer.GetCount(), 0);
}

TEST(ImageSDCBufferTest, ANewPictureNeverFindsAnOldOnesEntry) {
  SImageSDCBuffer buffer;
  for (int i = 0; i < 10; ++i) {
    // The picture dies at the end of each round, so the next one may get the same address. An
    // entry looked up by address could then be found by mistake.
    std::unique_ptr<SImage> picture(BindingPicture());
    EXPECT_EQ(buffer.Get(picture.get()), nullptr) << "round " << i;
    buffer.Put(picture.get(), new SDC(0, nullptr));
  }
  // Entries outlive their pictures: all ten are still counted although the pictures are gone.
  EXPECT_EQ(buffer.GetCount(), 10);
}

}  // namespace
