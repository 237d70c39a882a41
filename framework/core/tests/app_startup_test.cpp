// The application base starts the framework's own worker with the program
// and stops it when the loop has ended: without it, pictures requested
// through image bindings would never be produced.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/SBindingImage.h"
#include "framework/SGUIApp.h"
#include "framework/SImage.h"
#include "framework/SImageBindingTaskOperator.h"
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

}  // namespace
