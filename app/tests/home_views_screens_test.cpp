// Each home view drawn in a left-to-right, a right-to-left and a CJK
// language: the blue background, white text below the case in the
// language's own script, and a picture of each written to the build's
// screenshot folder for a person to look at.
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

#include "HomeTestSupport.h"
#include "app/HomeViews.h"
#include "virelle/SLocale.h"

namespace {

constexpr double kWidth = 918;
constexpr double kHeight = 718;

struct Screen {
  const char* name;
  // Makes the view in `root` as the main view does and readies its content.
  std::function<SSlideView*(SWindowBase& root)> make;
};

// White pixels (all channels above 0xF0) in the rows from `top` down.
int WhiteBelow(cairo_surface_t* s, int top) {
  int n = 0;
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  for (int y = top; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = rendertest::Pixel(s, x, y);
      n += (rendertest::Red(p) > 0xF0 && rendertest::Green(p) > 0xF0 && rendertest::Blue(p) > 0xF0) ? 1 : 0;
    }
  }
  return n;
}

template <class V>
V* Placed(SWindowBase& root, const wchar_t* name, double top, const std::function<void(V&)>& ready = {}) {
  auto* view = new V;
  const SMargin m(0, top, 0, 0);
  const SSize s(0, 0);
  EXPECT_TRUE(view->Create(&root, name, &m, &s, FALSE));
  if (ready) ready(*view);
  return view;
}

class HomeScreensTest : public hometest::HomeTest,
                        public ::testing::WithParamInterface<std::tuple<const wchar_t*, int>> {
 protected:
  HomeScreensTest() {
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  }
  ~HomeScreensTest() override { AfxGetLocale()->SetLocale(L"en-US"); }
};

const Screen kScreens[] = {
    {"welcome", [](SWindowBase& r) -> SSlideView* { return Placed<SDummyView>(r, L"Dummy View", 0); }},
    {"connecting",
     [](SWindowBase& r) -> SSlideView* {
       return Placed<SConnectingView>(r, L"Connecting View", 52, [](SConnectingView& v) { v.SetOneSide(FALSE); });
     }},
    {"one-side",
     [](SWindowBase& r) -> SSlideView* {
       return Placed<SConnectingView>(r, L"Connecting View", 52, [](SConnectingView& v) { v.SetOneSide(TRUE); });
     }},
    {"fail-connection",
     [](SWindowBase& r) -> SSlideView* {
       return Placed<SDeviceFailView>(r, L"Fail View", 52, [](SDeviceFailView& v) { v.SetFailType(1); });
     }},
    {"fail-several",
     [](SWindowBase& r) -> SSlideView* {
       return Placed<SDeviceFailView>(r, L"Fail View", 52, [](SDeviceFailView& v) { v.SetFailType(4); });
     }},
};

TEST_P(HomeScreensTest, ShowsTheBackgroundAndWhiteTextBelowTheCase) {
  const auto [language, index] = GetParam();
  const Screen& screen = kScreens[index];
  SetRightToLeftForLocale(language);
  AfxGetLocale()->SetLocale(language);
  ReleaseFonts();
  InitFonts(language);
  SWindowBase root;
  auto frame = MakeFrame(root, kWidth, kHeight);
  std::unique_ptr<SSlideView> view(screen.make(root));
  view->SetVisible(TRUE);
  RunFor(SSlideView::kDelayMs + SSlideView::kFadeMs + 200);
  cairo_surface_t* shown = Show(root, *frame);
  ASSERT_NE(shown, nullptr);

  const std::string folder = OLVO_HOME_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  std::string lang = CString(language).ToUtf8();
  cairo_surface_write_to_png(shown, (folder + "/home-" + screen.name + "-" + lang + ".png").c_str());

  EXPECT_EQ(controlstest::ColorOf(rendertest::Pixel(shown, 30, 120)), home::kBackground);
  // The text sits below the case, which is centred in the view.
  EXPECT_GT(WhiteBelow(shown, static_cast<int>(kHeight / 2) + 80), 50) << "white text under the case";
  view.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, HomeScreensTest,
    ::testing::Combine(::testing::Values(L"en-US", L"ar-AE", L"ko-KR"), ::testing::Range(0, 5)),
    [](const ::testing::TestParamInfo<std::tuple<const wchar_t*, int>>& info) {
      std::string lang = CString(std::get<0>(info.param)).ToUtf8();
      for (char& c : lang) c = c == '-' ? '_' : c;
      std::string name = kScreens[std::get<1>(info.param)].name;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name + "_" + lang;
    });

}  // namespace
