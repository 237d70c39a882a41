// The widget finder's page with a recording view: the value texts of a
// known widget, the highlight's rules, and the tick's effect on the frame.
#include <map>
#include <vector>

#include "HomeTestSupport.h"
#include "app/SWidgetFinder.h"
#include "framework/testing/TestFrame.h"

namespace {

using namespace olvoapp;

// Puts the finder page on a real frame with a small tree of widgets and checks what it passes to
// its view. The recorder below takes the place of that view and keeps the last text of each field
// and the last highlight, so a test can read them after a call. One test reads the value texts
// straight from a widget; the other ticks the page, points it at widgets and unticks it.
class FinderViewRecorder : public IWidgetFinderView {
 public:
  void SetValue(int field, const CString& text) override { values[field] = text; }
  void ShowHighlight(const SRect& screen) override {
    highlight = screen;
    ++highlightMoves;
    shown = true;
  }
  void HideHighlight() override { shown = false; }
  std::map<int, CString> values;
  SRect highlight;
  // Counts the calls to ShowHighlight. HideHighlight leaves it and the rectangle alone, so a test
  // can tell a widget that was passed over from one outlined at the same place.
  int highlightMoves = 0;
  bool shown = false;
};

// A widget the finder must not outline.
class FinderDisableFilter : public SWindowBase {
 public:
  CString GetClassName() const override { return L"SDisableFilter"; }
};

class WidgetFinderTest : public hometest::HomeTest {
 protected:
  WidgetFinderTest() {
    frame = fwtest::MakeFrame(root, 400, 300);
    const SMargin outerMargin(10, 20, 30, 40);
    const SSize none(0, 0);
    outer.Create(&root, L"Outer Panel", &outerMargin, &none, TRUE);
    const SMargin innerMargin(5.5, 6.25, -1, -1);
    const SSize innerSize(100, 50);
    inner.Create(&outer, L"Inner Widget", &innerMargin, &innerSize, TRUE);
    const SMargin filterMargin(200, 10, -1, -1);
    const SSize filterSize(30, 30);
    filter.Create(&root, L"Filter", &filterMargin, &filterSize, TRUE);
  }

  SWindowBase root;
  SWindowBase outer;
  SWindowBase inner;
  FinderDisableFilter filter;
  // Declared after the widgets, so it is destroyed before the root it was made for.
  std::unique_ptr<fwtest::TestFrame> frame;
  FinderViewRecorder view;
  SWidgetFinderPage page{&view};
};

TEST_F(WidgetFinderTest, TheValueTextsOfAKnownWidget) {
  const std::map<int, CString> values = FinderValuesOf(&inner);
  EXPECT_EQ(values.at(kFinderWindowName), L"Inner Widget");
  CString address;
  address.Format(L"0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&inner)));
  EXPECT_EQ(values.at(kFinderAddress), address) << "every digit of the address";
  EXPECT_EQ(values.at(kFinderBaseName), L"SWindowBase");
  EXPECT_EQ(values.at(kFinderClassName), L"SWindowBase");
  EXPECT_EQ(values.at(kFinderMargin), L"(L,T,R,B)=(5.500,6.250,-1.000,-1.000)");
  EXPECT_EQ(values.at(kFinderSize), L"(W,H)=(100.000,50.000)");
  EXPECT_EQ(values.at(kFinderAreaLocal), L"(L,T,W,H)=(5.500,6.250,100.000,50.000)");
  // Unlike the local area, this one adds outer's left and top margins: 10 + 5.5 = 15.5 and 20 +
  // 6.25 = 26.25. The latter lies exactly half way and is expected as 26.2, so rounding halves up
  // would fail here.
  EXPECT_EQ(values.at(kFinderAreaOwner), L"(L,T,W,H)=(15.5,26.2,100.0,50.0)");
  EXPECT_EQ(values.at(kFinderEnabled), L"Yes");
  EXPECT_EQ(values.at(kFinderClient), L"Yes");
  EXPECT_EQ(values.at(kFinderHasChild), L"No");
  EXPECT_EQ(values.at(kFinderFocusable), L"No(No)");
  EXPECT_EQ(FinderValuesOf(&outer).at(kFinderHasChild), L"Yes");
  inner.SetEnabled(FALSE);
  EXPECT_EQ(FinderValuesOf(&inner).at(kFinderEnabled), L"No");
}

TEST_F(WidgetFinderTest, OnlyATickedPageFollowsThePointer) {
  page.ShowWindowBase(frame.get(), &inner);
  EXPECT_TRUE(view.values.empty()) << "not ticked: nothing changes";
  EXPECT_EQ(view.highlightMoves, 0);

  page.SetFindChecked(true, frame.get());
  EXPECT_TRUE(frame->IsWidgetFinderOn());
  page.ShowWindowBase(frame.get(), &inner);
  EXPECT_EQ(view.values[kFinderWindowName], L"Inner Widget");
  EXPECT_TRUE(view.shown);
  SRect screen;
  inner.GetRect(screen, kSpaceScreen, TRUE);
  // The highlight is expected in whole units with the fraction cut off; inner's left margin of 5.5
  // can give the screen rectangle a fraction.
  EXPECT_EQ(view.highlight.left, static_cast<int>(screen.left));
  EXPECT_EQ(view.highlight.Width(), static_cast<int>(screen.Width()));
  EXPECT_EQ(page.GetTarget(), frame.get());

  // The filter widget updates the page but not the highlight.
  const SRect before = view.highlight;
  page.ShowWindowBase(frame.get(), &filter);
  EXPECT_EQ(view.values[kFinderClassName], L"SDisableFilter");
  // Still the one call made for inner.
  EXPECT_EQ(view.highlightMoves, 1);
  EXPECT_EQ(view.highlight.left, before.left);

  page.SetFindChecked(false, frame.get());
  EXPECT_FALSE(view.shown) << "unticking hides the highlight";
  EXPECT_FALSE(frame->IsWidgetFinderOn());
}

}  // namespace
