// Each home view drawn in a left-to-right, a right-to-left and a CJK
// language: the blue background, white text below the case in the
// language's own script, and a picture of each written to the build's
// screenshot folder for a person to look at.
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>

#include "LanguageScaleParams.h"
#include "HomeTestSupport.h"
#include "app/HomeViews.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/STextFormat.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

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
  ~HomeScreensTest() override { hometest::UseLanguage(L"en-US"); }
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
  hometest::UseLanguageAndScale(language);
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

// ---- the texts of the connecting and failure views in the languages whose
// scripts need the most room, at both display scales

// The height the label's text takes when broken at the label's width in the
// label's font: what it must be given so that no line is lost or cut.
double NeededHeight(SLabel& label) {
  SRect own;
  label.GetRect(own, kSpaceLocal, TRUE);
  const SRect area(0, 0, own.Width(), 4000);
  return SDC::CalcTextRect(label.GetText(), &area, DT_WORDBREAK | DT_CENTER, label.GetInheritedFont(), FALSE)
      .Height();
}

// The text with its spaces and line breaks taken out.
CString WithoutBreaks(CString text) {
  for (const wchar_t* blank : {L" ", L"\n", L"\r"}) text.Replace(blank, L"");
  return text;
}

bool HasHangul(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] >= 0xAC00 && text[i] <= 0xD7A3) return true;
  }
  return false;
}

class HomeTextsFitTest : public hometest::HomeTest,
                         public ::testing::WithParamInterface<screentest::LanguageAndScale> {
 protected:
  HomeTextsFitTest() {
    const auto [language, scale] = GetParam();
    hometest::UseLanguageAndScale(language, scale);
    frame = fwtest::MakeFrame(root, kWidth, kHeight);
  }
  ~HomeTextsFitTest() override { hometest::UseLanguage(L"en-US"); }

  // Each label is as high as its text needs (a pixel of rounding aside),
  // and each lies below the one before it.
  static void ExpectStacked(std::initializer_list<SLabel*> labels) {
    double bottom = -1;
    for (SLabel* label : labels) {
      SCOPED_TRACE(label->GetName().ToUtf8());
      EXPECT_GE(label->GetSize().height + 1, NeededHeight(*label)) << label->GetText().ToUtf8();
      SRect r;
      label->GetRect(r, kSpaceWindow, TRUE);
      EXPECT_GE(r.top, bottom);
      bottom = r.bottom;
    }
  }

  SWindowBase root;
  std::unique_ptr<fwtest::TestFrame> frame;
};

TEST_P(HomeTextsFitTest, ConnectingTextsKeepEveryLine) {
  std::unique_ptr<SConnectingView> view(Placed<SConnectingView>(root, L"Connecting View", 52));
  for (const BOOL oneSide : {TRUE, FALSE}) {
    SCOPED_TRACE(oneSide ? "one side" : "connecting");
    view->SetOneSide(oneSide);
    SLabel& label = view->GetLabel();
    EXPECT_GE(label.GetSize().height + 1, NeededHeight(label)) << label.GetText().ToUtf8();
    EXPECT_GE(label.GetSize().height, SConnectingView::kLineHeight);
  }
}

TEST_P(HomeTextsFitTest, SyncFramesStayInTheirStripAboveTheText) {
  std::unique_ptr<SConnectingView> view(Placed<SConnectingView>(root, L"Connecting View", 52));
  SConnectingControl& control = view->GetControl();
  view->SetVisible(TRUE);
  SAnimationScheduler::SetLoopRunning(true);
  SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
  RunFor(SSlideView::kDelayMs + SSlideView::kFadeMs + 200);
  ASSERT_NE(control.CurrentFrame(), nullptr);
  EXPECT_LE(control.CurrentFrame()->GetLogicalWidth(), control.GetSize().width);
  EXPECT_LE(control.CurrentFrame()->GetLogicalHeight(), control.GetSize().height);
  SRect strip, text;
  control.GetRect(strip, kSpaceWindow, TRUE);
  view->GetLabel().GetRect(text, kSpaceWindow, TRUE);
  EXPECT_LE(strip.bottom, text.top);
}

TEST_P(HomeTextsFitTest, FailurePagesKeepEveryLineInTheLanguage) {
  const CString language = std::get<0>(GetParam());
  std::unique_ptr<SDeviceFailView> view(Placed<SDeviceFailView>(root, L"Fail View", 52));
  ExpectStacked({&view->GetFailLabel()});
  ExpectStacked({&view->GetSeveralTitle(), &view->GetSeveralText(), &view->GetSeveralHint()});
  // The several-devices page speaks the language, Korean only in Korean.
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  EXPECT_EQ(view->GetSeveralTitle().GetText(), AfxGetStrRes(L"MSG_DeviceConnectCountTitle"));
  // The wrapped ones as their lines (broken where the page breaks them).
  EXPECT_EQ(WithoutBreaks(view->GetSeveralText().GetText()), WithoutBreaks(AfxGetStrRes(L"MSG_DeviceConnectCount1")));
  EXPECT_EQ(WithoutBreaks(view->GetSeveralHint().GetText()),
            WithoutBreaks(AfxGetStrResFormat(L"MSG_DeviceConnectCount2", 1, product)));
  EXPECT_NE(WithoutBreaks(view->GetSeveralHint().GetText()).Find(WithoutBreaks(product)), -1);
  for (SLabel* label : {&view->GetSeveralTitle(), &view->GetSeveralText(), &view->GetSeveralHint()}) {
    EXPECT_EQ(HasHangul(label->GetText()), language == L"ko-KR") << label->GetText().ToUtf8();
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, HomeTextsFitTest, screentest::LanguagesAndScales(), screentest::NameOf);
