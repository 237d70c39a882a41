// The application base starts the framework's own worker with the program
// and stops it when the loop has ended: without it, pictures requested
// through image bindings would never be produced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/SBindingImage.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
#include "framework/SWaitableEvent.h"
#include "framework/testing/FakeHost.h"
#include "RenderTestSupport.h"

namespace {

SImage* SmallPicture() { return SImage::FromSurface(rendertest::SolidSurface(2, 2, 0xFF0000FF), 1.0); }

class Thumbnail : public SBindingImage {
 public:
  Thumbnail() : SBindingImage(L"/music/a.mp3") {}
  SBindingImage* Clone() override { return new Thumbnail(); }
  BOOL LoadImage() override {
    SetLoadedImage(SmallPicture());
    return TRUE;
  }
  SImage* GetDefaultImage() override { return nullptr; }
};

struct View : IBindingImageDelegate {
  void BindingImage_Loaded(SBindingImage*) override { ++loaded; }
  int loaded = 0;
};

TEST(ApplicationStartTest, ThePictureWorkerRunsFromInitInstanceToExitInstance) {
  fwtest::FakeHost host;
  SGUIApp app;
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  ASSERT_FALSE(worker.IsStillActive());
  ASSERT_TRUE(app.InitInstance());
  EXPECT_TRUE(worker.IsStillActive());

  View view;
  auto* image = new Thumbnail();
  image->AddRef();
  image->SetOwner(&view);
  image->Load(TRUE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (view.loaded == 0 && std::chrono::steady_clock::now() < deadline) {
    app.GetDispatcher().ProcessInvokeQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(view.loaded, 1);
  EXPECT_NE(image->GetLoadedImage(), nullptr);

  app.GetDispatcher().PostQuitMessage(3);
  EXPECT_EQ(app.Run(), 3);
  EXPECT_FALSE(worker.IsStillActive());
  worker.Join();
  SBindingImageBuffer::Instance().Clear();
  image->Release();
}

std::atomic<int> g_liveSlowThumbnails{0};

// A thumbnail whose picture takes longer than the worker is given to stop.
class SlowThumbnail : public Thumbnail {
 public:
  SlowThumbnail(SWaitableEvent& entered, SWaitableEvent& gate) : m_entered(entered), m_gate(gate) {
    ++g_liveSlowThumbnails;
  }
  ~SlowThumbnail() override { --g_liveSlowThumbnails; }
  BOOL LoadImage() override {
    m_entered.Set();
    (void)m_gate.Wait(20000);
    return Thumbnail::LoadImage();
  }

 private:
  SWaitableEvent& m_entered;
  SWaitableEvent& m_gate;
};

// The picture is let through well after the worker's stop wait (one
// second) has given up, once the loop has ended.
class ClosingApp : public SGUIApp {
 public:
  explicit ClosingApp(SWaitableEvent& gate) : m_gate(gate) {}
  ~ClosingApp() override {
    if (m_opener.joinable()) m_opener.join();
  }
  int ExitInstance() override {
    m_opener = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      m_gate.Set();
    });
    return SGUIApp::ExitInstance();
  }

 private:
  SWaitableEvent& m_gate;
  std::thread m_opener;
};

// The window closes while the worker produces a picture that it finishes
// only after the loop has ended: the exit waits for the worker, and once
// the application is gone nothing holds the image but its row.
TEST(ApplicationStartTest, APictureFinishedAfterTheLoopLeavesNothingHoldingItsImage) {
  fwtest::FakeHost host;
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  ASSERT_FALSE(worker.IsStillActive());
  g_liveSlowThumbnails = 0;
  SWaitableEvent entered{SWaitableEvent::Reset::Manual};
  SWaitableEvent gate{SWaitableEvent::Reset::Manual};
  auto* image = new SlowThumbnail(entered, gate);
  image->AddRef();  // the row's
  auto app = std::make_unique<ClosingApp>(gate);
  ASSERT_TRUE(app->InitInstance());
  image->Load(TRUE);
  ASSERT_TRUE(entered.Wait(10000));
  app->GetDispatcher().PostQuitMessage(0);
  EXPECT_EQ(app->Run(), 0);
  EXPECT_FALSE(worker.IsStillActive()) << "the exit waited for the worker";
  SBindingImageBuffer::Instance().Clear();
  app.reset();
  EXPECT_EQ(image->GetRefCount(), 1) << "only the row holds the image";
  image->Release();
  EXPECT_EQ(g_liveSlowThumbnails, 0);
  worker.Join();  // a worker still producing it (the failure) has been let through
}

}  // namespace
