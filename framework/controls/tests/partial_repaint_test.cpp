// A frame repaints only the part of its window that changed: the picture
// must be the very one a repaint of the whole tree gives, pixel for pixel,
// for the changes a program makes (a row's text, the table's selection by
// clicks, keys, Control+A's command and code, a progress bar, an
// animation's step, a hover, the next picture of a waiting animation over
// the rows), left to right and right to left, at scales 1 and 2.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TableTestSupport.h"
#include "framework/SAnimationScheduler.h"
#include "framework/SImage.h"
#include "framework/SLoadingAnimationControl.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/STextButton.h"

namespace {

using tabletest::TableTest;

// A pulse: a bar whose width follows its animation's value.
class Pulse : public SWindowBase {
 public:
  void OnDrawAnimation(SDC* dc, int, double, double value) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    const SRect bar(0, 0, r.Width() * value, r.Height());
    dc->FillRoundRect(&bar, 0x2080F0, 3);
  }
};

// A copy of a picture's pixels, row by row.
std::vector<unsigned char> PixelsOf(cairo_surface_t* picture) {
  cairo_surface_flush(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  const int height = cairo_image_surface_get_height(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  return std::vector<unsigned char>(data, data + static_cast<size_t>(stride) * height);
}

struct Change {
  const char* name;
  // Whether the change is shown as a part of the window (a change inside
  // the table may repaint the table alone and show the window whole).
  bool partShown;
};

class PartialRepaintTest : public TableTest, public ::testing::WithParamInterface<std::tuple<bool, double>> {
 protected:
  void SetUp() override {
    const auto [rightToLeft, scale] = GetParam();
    SetRightToLeftForLocale(rightToLeft ? L"ar-AE" : L"en-US");
    SetUIScale(scale);
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    MakeTable(30, 380, 300, {{L"FileName", 200}});
    Place(label, 420, 60, 200, 24);
    label.SetText(L"1,024 tracks");
    track.color = 0xD0D0D0;
    fill.color = 0x30A030;
    Place(track, 420, 100, 200, 8);
    Place(fill, 420, 100, 40, 8);
    button.text = L"Add";
    button.textColors[0] = 0x000000;
    button.textColors[1] = 0x0000FF;
    button.redrawOnHover = TRUE;
    Place(button, 420, 140, 90, 30);
    Place(pulse, 420, 200, 120, 10);
    pulse.StartAnimation(1, 1000, -1, 0);
    // The music view's wait over its rows: a see-through veil, the sync
    // pictures and a line of text, over the table and beyond it.
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    waiting.SetKind(1);
    waiting.SetBackgroundColor(0x46FFFFFF);
    waiting.SetVeilTransparency(255);
    waiting.SetText(L"Loading data.");
    Place(waiting, 10, 30, 560, 420);
    waiting.SetVisible(FALSE);
    Pump();
  }
  void TearDown() override {
    waiting.SetVisible(FALSE);
    pulse.StopAnimation(1);
    SAnimationScheduler::SetLoopRunning(false);
    SImage::SetProgramFolder(CString());
  }
  void Place(SWindowBase& w, double x, double y, double width, double height) {
    const SMargin m(x, y, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(w.Create(&root, L"", &m, &s, TRUE));
  }
  // The change `name` made, and the loop run as after an event.
  void Make(const std::string& name) {
    if (name == "row text") {
      list.GetAt(3)->SetValue(L"FileName", SItemData(CString(L"a track with a longer name")));
      table.Invalidate();
    } else if (name == "click") {
      ClickRow(1, 0);
    } else if (name == "ctrl click") {
      host.SetKeyDown(VK_CONTROL, true);
      ClickRow(4, MK_CONTROL);
      host.SetKeyDown(VK_CONTROL, false);
    } else if (name == "shift click") {
      host.SetKeyDown(VK_SHIFT, true);
      ClickRow(6, MK_SHIFT);
      host.SetKeyDown(VK_SHIFT, false);
    } else if (name == "arrow key") {
      // The table has the keys since the clicks.
      host.Key(frame->GetSafeHwnd(), VK_DOWN);
    } else if (name == "select all") {
      table.SelectAll();  // Control+A's command
    } else if (name == "arrow key after select all") {
      host.Key(frame->GetSafeHwnd(), VK_UP);
    } else if (name == "select by code") {
      table.SelectItem(list.GetAt(2), 1);
    } else if (name == "arrow keys past the view") {
      // The row the keys select comes into view: the rows scroll.
      for (int i = 0; i < 14; ++i) host.Key(frame->GetSafeHwnd(), VK_DOWN);
    } else if (name == "label") {
      label.SetText(L"10,240 tracks");
    } else if (name == "progress") {
      // The bar grows its fill and marks itself, as a progress bar does.
      fill.SetSize(SSize(130, 8));
      track.Invalidate();
    } else if (name == "hover") {
      SRect r;
      button.GetRect(r, kSpaceWindow, TRUE);
      host.PostMouse(frame->GetSafeHwnd(), WM_MOUSEMOVE, static_cast<int>((r.left + r.right) / 2),
                     static_cast<int>((r.top + r.bottom) / 2));
    } else if (name == "animation step") {
      // The loop's idle step: the scheduler paints the frame itself.
      host.AdvanceClock(250);
      ASSERT_TRUE(SAnimationScheduler::Tick(FALSE));
    } else if (name == "waiting picture") {
      waiting.SetVisible(TRUE);
      Pump();
      ASSERT_GT(waiting.GetFrameCount(), 1u);
      // Half the two-second cycle on: the picture furthest from the first.
      const int shown = waiting.GetFrameIndex();
      host.AdvanceClock(1000);
      ASSERT_TRUE(SAnimationScheduler::Tick(FALSE));
      ASSERT_NE(waiting.GetFrameIndex(), shown);
    }
    Pump();
  }

  // A click in the middle of a row's name (the table lies 30 from the
  // frame's left edge, its header's 41 above it).
  void ClickRow(int row, UINT flags) {
    SRect r;
    table.GetRect(r, kSpaceWindow, TRUE);
    const double y = r.top + (row + 0.5) * table.rowHeight;
    host.Click(frame->GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2), static_cast<int>(y), flags);
  }

  SLabel label;
  SColorWindowBase track, fill;
  STextButton button;
  Pulse pulse;
  SLoadingAnimationControl waiting;
};

TEST_P(PartialRepaintTest, ShowsWhatARepaintOfTheWholeTreeShows) {
  // The selection's changes, by every road: each marks the rows it
  // changed, or the window keeps showing the old selection.
  const Change changes[] = {
      {"row text", false},
      {"click", false},
      {"ctrl click", false},
      {"shift click", false},
      {"arrow key", false},
      {"select all", false},
      {"arrow key after select all", false},
      {"select by code", false},
      {"arrow keys past the view", false},
      {"label", true},
      {"progress", true},
      {"hover", true},
      {"animation step", true},
      {"waiting picture", true},
  };
  fwtest::FakeHostWindow* window = WindowOf(*frame);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const int presents = window->PresentCount();
    Make(c.name);
    ASSERT_GT(window->PresentCount(), presents) << "the change showed nothing";
    if (c.partShown) {
      ASSERT_FALSE(window->LastParts().empty()) << "the whole window was shown";
      double area = 0;
      for (const SRect& r : window->LastParts()) area += r.Width() * r.Height();
      const SSize client = window->GetClientSize();
      EXPECT_LT(area, client.width * client.height / 4) << "most of the window was repainted";
    }
    const std::vector<unsigned char> partial = PixelsOf(window->LastPicture());
    frame->MarkDirty();
    Pump();
    ASSERT_TRUE(window->LastParts().empty());
    const std::vector<unsigned char> whole = PixelsOf(window->LastPicture());
    ASSERT_EQ(partial.size(), whole.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); ++i) differing += partial[i] != whole[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes differ from the whole tree's picture";
  }
}

INSTANTIATE_TEST_SUITE_P(DirectionsAndScales, PartialRepaintTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1.0, 2.0)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, double>>& info) {
                           return std::string(std::get<0>(info.param) ? "RightToLeft" : "LeftToRight") + "Scale" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
