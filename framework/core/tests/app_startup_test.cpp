// The application base starts the framework's own worker with the program
// and stops it when the loop has ended: without it, pictures requested
// through image bindings would never be produced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "framework/SBindingImage.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
#include "framework/SWaitableEvent.h"
#include "framework/testing/FakeHost.h"
#include "olvo/debug_output.h"
#include "tarnic/testing/LogSandbox.h"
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

// Whether the worker's stop wait has given up: it says so in the log.
bool StopWaitGaveUp(const olvo::DebugOutputCapture& log) {
  for (const std::string& line : log.Lines()) {
    if (line.find("Thread clean up timeout occur report.") != std::string::npos) return true;
  }
  return false;
}

// The picture is let through once the loop has ended and the worker's stop
// wait (one second) has given up: the exit can only wait for the worker.
class ClosingApp : public SGUIApp {
 public:
  ClosingApp(SWaitableEvent& gate, const olvo::DebugOutputCapture& log) : m_gate(gate), m_log(log) {}
  ~ClosingApp() override {
    if (m_opener.joinable()) m_opener.join();
  }
  int ExitInstance() override {
    m_opener = std::thread([this] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!StopWaitGaveUp(m_log) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      m_gate.Set();
    });
    return SGUIApp::ExitInstance();
  }

 private:
  SWaitableEvent& m_gate;
  const olvo::DebugOutputCapture& m_log;
  std::thread m_opener;
};

// The window closes while the worker produces a picture that it finishes
// only after the loop has ended: the exit waits for the worker, and once
// the application is gone nothing holds the image but its row.
TEST(ApplicationStartTest, APictureFinishedAfterTheLoopLeavesNothingHoldingItsImage) {
  tarnic_test::LogSandbox warnings{3};
  olvo::DebugOutputCapture log;
  fwtest::FakeHost host;
  SImageBindingTaskOperator& worker = SImageBindingTaskOperator::GetInstance();
  ASSERT_FALSE(worker.IsStillActive());
  g_liveSlowThumbnails = 0;
  SWaitableEvent entered{SWaitableEvent::Reset::Manual};
  SWaitableEvent gate{SWaitableEvent::Reset::Manual};
  auto* image = new SlowThumbnail(entered, gate);
  image->AddRef();  // the row's
  auto app = std::make_unique<ClosingApp>(gate, log);
  ASSERT_TRUE(app->InitInstance());
  image->Load(TRUE);
  ASSERT_TRUE(entered.Wait(10000));
  app->GetDispatcher().PostQuitMessage(0);
  EXPECT_EQ(app->Run(), 0);
  EXPECT_TRUE(StopWaitGaveUp(log)) << "the picture came before the worker's stop wait gave up";
  EXPECT_FALSE(worker.IsStillActive()) << "the exit waited for the worker";
  SBindingImageBuffer::Instance().Clear();
  app.reset();
  EXPECT_EQ(image->GetRefCount(), 1) << "only the row holds the image";
  image->Release();
  EXPECT_EQ(g_liveSlowThumbnails, 0);
  worker.Join();  // a worker still producing it (the failure) has been let through
}

}  // namespace
