// The device information header: the storage figures and bar, the version
// and track texts, the label arrangement, the firmware states, and the
// header in a frame over a device host whose earbuds a fake link answers.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "LanguageScaleParams.h"
#include "CoreTestKit.h"
#include "DeviceInfoTestSupport.h"
#include "HomeTestSupport.h"
#include "app/HomeViews.h"
#include "app/SDeviceInfoView.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "framework/SDC.h"
#include "framework/SDisplayScale.h"
#include "framework/STextFormat.h"
#include "devicecontroller/DriveSpace.h"
#include "framework/SNotificationCenter.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

// Checks the device information header at two levels. The first tests call the pure functions in
// deviceinfo with tables of inputs, so the rules for figures, versions and label positions are
// fixed without a window. The later ones create the view in a frame: earbuds are added to a fake
// link, reported ready to the SDeviceHost singleton, and read by RefreshInfo. Texts change during
// that call, but storage figures arrive from workers, so a test calls FinishStorage before reading
// them. Margins follow only at the next drawing, so layout checks redraw first.
constexpr UINT64 kGiB = 1024ull * 1024 * 1024;
// Stands for free and total space when no volume was measured; it differs from a failed
// measurement, which yields no record at all.
constexpr UINT64 kNone = deviceinfo::kNoFigure;

// Free and total minima are taken independently, so the resulting pair may describe no real
// volume: 1 of 16 GB free and 7 of 8 GB free give 1 GB free of 8 GB.
TEST(DeviceInfoStorage, MinimaOfTheVolumes) {
  struct Volume {
    // Zero means the volume was read; any other value makes the whole measurement fail, even if
    // other volumes were read.
    int rc;
    UINT64 freeBytes, totalBytes;
  };
  struct Case {
    const char* name;
    std::vector<Volume> volumes;
    std::optional<deviceinfo::StorageRecord> expected;
  };
  const Case cases[] = {
      {"16 GB with 10 free, 8 GB with 7 free", {{0, 10 * kGiB, 16 * kGiB}, {0, 7 * kGiB, 8 * kGiB}},
       deviceinfo::StorageRecord{7 * kGiB, 8 * kGiB}},
      {"the smaller free space may be on the larger volume", {{0, 1 * kGiB, 16 * kGiB}, {0, 7 * kGiB, 8 * kGiB}},
       deviceinfo::StorageRecord{1 * kGiB, 8 * kGiB}},
      {"no earbud", {}, deviceinfo::StorageRecord{kNone, kNone}},
      {"a volume that cannot be read", {{0, 10 * kGiB, 16 * kGiB}, {1, 0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<CString> roots;
    // The root's name carries the index of its volume, "/v0", "/v1" and so on, which the measuring
    // callback reads back.
    for (size_t i = 0; i < c.volumes.size(); ++i) roots.push_back(CString::FromUtf8("/v" + std::to_string(i)));
    const auto result = deviceinfo::MeasureVolumes(roots, [&](const CString& root, UINT64& f, UINT64& t) {
      // Character 2 of "/v1" is the digit 1. A single digit is read, so a case can hold at most
      // ten volumes.
      const Volume& v = c.volumes[static_cast<size_t>(root.ToUtf8()[2] - '0')];
      // On failure the outputs are left untouched, so the result has to depend on the return code
      // and not on the figures.
      if (v.rc == 0) {
        f = v.freeBytes;
        t = v.totalBytes;
      }
      return v.rc;
    });
    EXPECT_EQ(result.has_value(), c.expected.has_value()) << c.name;
    // The values are compared only when both sides have one; a mismatch in presence is already
    // reported above.
    if (result && c.expected) {
      EXPECT_EQ(*result, *c.expected) << c.name;
    }
  }
}

// Used space is total minus free, and its percentage is truncated: 1 of 8 GB is 12.5 %, shown as
// 12, and 899 of 1000 bytes is 89. Style 8 starts at 90, style 2 applies below. The position never
// drops under 1, also for an empty volume, and more free than total counts as 0 used instead of
// wrapping round in unsigned arithmetic.
TEST(DeviceInfoStorage, TextsAndBar) {
  struct Case {
    const char* name;
    UINT64 freeBytes, totalBytes;
    const wchar_t* used;
    const wchar_t* total;
    int position, style;
  };
  const Case cases[] = {
      {"1 GB of 8 used", 7 * kGiB, 8 * kGiB, L"1.00 GB", L"8.00 GB", 12, 2},
      {"90 % used turns red", 100, 1000, L"900 B", L"1000 B", 90, 8},
      {"just under 90 % stays white", 101, 1000, L"899 B", L"1000 B", 89, 2},
      {"all used", 0, 4 * kGiB, L"4.00 GB", L"4.00 GB", 100, 8},
      {"under 1 % used shows 1", 999 * kGiB / 1000, 1 * kGiB, L"1 MB", L"1.00 GB", 1, 2},
      {"the start figures of an empty query", kNone, kNone, L"0 B", L"931.32 GB", 1, 2},
      {"an empty volume", 0, 0, L"0 B", L"0 B", 1, 2},
      {"more free than total", 9, 8, L"0 B", L"8 B", 1, 2},
  };
  for (const Case& c : cases) {
    const deviceinfo::StorageLook look = deviceinfo::StorageLookOf(c.freeBytes, c.totalBytes);
    EXPECT_EQ(look.used, CString(c.used)) << c.name;
    EXPECT_EQ(look.total, CString(c.total)) << c.name;
    EXPECT_EQ(look.barPosition, c.position) << c.name;
    EXPECT_EQ(look.barStyle, c.style) << c.name;
  }
}

// Versions are compared character by character, not as numbers. "1.10.0" is lower than "1.2.0"
// because '1' sorts before '2' at the third character. The order of the arguments makes no
// difference, and an empty version is lower than any other.
TEST(DeviceInfoTexts, TheLowerVersionByOrdinalComparison) {
  struct Case {
    const wchar_t *first, *second, *expected;
  };
  const Case cases[] = {
      {L"1.2.0", L"1.10.0", L"1.10.0"},
      {L"1.10.0", L"1.2.0", L"1.10.0"},
      {L"2.4.0", L"2.4.0", L"2.4.0"},
      {L"R170XXU0AUA1", L"R170XXU0ATL3", L"R170XXU0ATL3"},  // fixed-width codes
      {L"a1", L"B1", L"B1"},                                // case-sensitive: upper case sorts first
      {L"", L"1.0", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deviceinfo::LowerVersion(c.first, c.second), CString(c.expected)) << c.first << " / " << c.second;
  }
}

TEST(DeviceInfoTexts, TrackCounts) {
  // The expected texts come from the string resources, so the locale is fixed before they are
  // loaded.
  AfxGetLocale()->SetLocale(L"en-US");
  const CString one = AfxGetStrRes(L"MSG_Track"), more = AfxGetStrRes(L"MSG_Track1");
  // Without two different strings the checks below could not tell which one was chosen. Zero takes
  // the same form as one; the other form starts at two.
  ASSERT_NE(one, more);
  EXPECT_EQ(deviceinfo::TrackText(0), L"0 " + one);
  EXPECT_EQ(deviceinfo::TrackText(1), L"1 " + one);
  EXPECT_EQ(deviceinfo::TrackText(2), L"2 " + more);
  EXPECT_EQ(deviceinfo::TrackText(25), L"25 " + more);
}

TEST(DeviceInfoLabels, ArrangementFromTextWidths) {
  // A fixed-width measurer: 7 units per character.
  const auto width = [](const wchar_t* text) { return 7.0 * CString(text).GetLength(); };
  // Only widths go in and only offsets come out, so the same record can be changed and arranged
  // again below without a window.
  deviceinfo::LabelWidths w;
  w.modelTitle = width(L"Model");          // 35
  w.model = width(L"QX-T700");             // 49
  w.versionTitle = width(L"Current software version");  // 168
  w.version = width(L"2.4.0");             // 35
  w.used = width(L"1.00 GB");              // 49
  w.total = width(L" / 8.00 GB");          // 70
  w.updateButton = 64;
  w.versionForUpdate = width(L"Current software version : 2.4.0");  // 224
  const deviceinfo::LabelPlacement p = deviceinfo::ArrangeLabels(w);
  // The title's 35 plus a gap of 10. The version title's offset is the same sum with the version's
  // width, also 35.
  EXPECT_EQ(p.modelLeft, 45);
  EXPECT_EQ(p.versionTitleRight, 45);
  EXPECT_EQ(p.basicWidth, 168 + 10 + 35);  // the version row is the wider
  // The total's width of 70 plus a narrower gap of 5, since the used and total figures read as one
  // text.
  EXPECT_EQ(p.freeRight, 75);
  EXPECT_EQ(p.freeWidth, 49);
  // Total, used figure and a gap of 10 add up to 129, so the track count stays clear of both
  // figures.
  EXPECT_EQ(p.tracksRight, 70 + 49 + 10);
  // The button's 64 plus 6.
  EXPECT_EQ(p.versionForUpdateRight, 70);
  EXPECT_EQ(p.optionRight, 70 + 224 + 10);  // the notice keeps the rows' gap from the version

  // A long model name makes the model row the wider; widths are truncated.
  w.model = 300.75;
  // The model row is now 35 + 10 + 300.75 = 345.75, truncated to 345. With all widths zero only
  // the gap of 10 remains.
  EXPECT_EQ(deviceinfo::ArrangeLabels(w).basicWidth, 345);
  EXPECT_EQ(deviceinfo::ArrangeLabels(deviceinfo::LabelWidths{}).basicWidth, 10);
}

// ---- the header in a frame

// The width of the label's whole text on one line, in its font.
double WholeWidth(SLabel& label) {
  // The rectangle is far wider than the header's texts, so the measured width is the text's own
  // and not a limit set by the label.
  const SRect wide(0, 0, 4000, 100);
  return SDC::CalcTextRect(label.GetText(), &wide, 0, label.GetInheritedFont(), FALSE).Width();
}

// The two ids differ only in their last part, so the earbuds are told apart by the full id.
const CString kFirstId = L"USB\\VID_1A2B&PID_3C4D\\FIRST";
const CString kSecondId = L"USB\\VID_1A2B&PID_3C4D\\SECOND";

class DeviceInfoViewTest : public deviceinfotest::DeviceInfoFixture {
 protected:
  // Hides the base method of the same name and supplies both ids. The earbuds must have been added
  // to the link before it is called.
  void BothReady() { DeviceInfoFixture::BothReady(kFirstId, kSecondId); }
};

// These start values matter to later tests: the model, the version and "0" tracks are what must
// still show when a refresh leaves the texts alone.
TEST_F(DeviceInfoViewTest, BeforeAnyRefresh) {
  Create();
  EXPECT_EQ(view->GetModelLabel().GetText(), CString(L"QX-T700"));
  EXPECT_EQ(view->GetVersionLabel().GetText(), CString(L"2.4.0"));
  EXPECT_EQ(view->GetTracksLabel().GetText(), L"0 " + AfxGetStrRes(L"MSG_Track"));
  EXPECT_TRUE(view->GetFreeLabel().GetText().IsEmpty());
  EXPECT_TRUE(view->GetTotalLabel().GetText().IsEmpty());
  EXPECT_EQ(view->GetBar().position, 30);
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kVersionOnly);
  EXPECT_EQ(view->GetBasicInfoCover().GetSize().height, 46);
  EXPECT_TRUE(view->GetNotSupportPanel().GetOwnVisible());
  EXPECT_FALSE(view->GetSupportPanel().GetOwnVisible());
}

TEST_F(DeviceInfoViewTest, FirmwareStates) {
  Create();
  struct Case {
    int state;
    BOOL supportShown;
    const wchar_t* titleKey;  // null: the title stays as it was
  };
  // The cases run in this order on one view. State 7 expects the support panel shown only because
  // state 1 came just before it; after state 2 the expectation would be the opposite.
  const Case cases[] = {
      {0, FALSE, L"MSG_FUS_LastestSoftwareVersion"},
      {1, TRUE, L"MSG_FUS_NewSoftwareAvailable"},
      {2, FALSE, L"MSG_FUS_CurrentSoftwareVersion"},
      {1, TRUE, L"MSG_FUS_NewSoftwareAvailable"},
      {7, TRUE, nullptr},  // another value: only stored
  };
  for (const Case& c : cases) {
    // Read before the state changes, as the reference for the case that must leave the title
    // alone.
    const CString before = view->GetVersionTitle().GetText();
    view->SetFirmwareState(c.state);
    EXPECT_EQ(view->GetFirmwareState(), c.state);
    EXPECT_EQ(view->GetSupportPanel().GetOwnVisible(), c.supportShown) << c.state;
    EXPECT_EQ(view->GetNotSupportPanel().GetOwnVisible(), !c.supportShown) << c.state;
    EXPECT_EQ(view->GetVersionTitle().GetText(), c.titleKey ? AfxGetStrRes(c.titleKey) : before) << c.state;
  }
}

// The model comes from the first earbud with trailing blanks and tabs removed, and "other" is
// ignored. The version is the ordinally lower of the two, also trimmed, so "1.10.0 " gives
// "1.10.0".
TEST_F(DeviceInfoViewTest, RefreshReadsBothEarbudsAndTheirStorage) {
  AddEarbud(kFirstId, L"QX-T900  \t", L"1.2.0", first, 10 * kGiB, 16 * kGiB);
  AddEarbud(kSecondId, L"other", L"1.10.0 ", second, 7 * kGiB, 8 * kGiB);
  BothReady();
  Create();
  // Set to a different state first, so that the check after the refresh proves that RefreshInfo
  // returns it to kVersionOnly.
  view->SetFirmwareState(SDeviceInfoView::kNewerVersion);
  view->SetTrackCount(2);
  // The second argument decides the update button: TRUE disables it here, and FALSE enables it
  // again further down.
  view->RefreshInfo(TRUE, TRUE);
  EXPECT_EQ(view->GetModelLabel().GetText(), CString(L"QX-T900"));
  EXPECT_EQ(view->GetVersionLabel().GetText(), CString(L"1.10.0"));
  EXPECT_EQ(view->GetCurrentVersion(), CString(L"1.10.0"));
  EXPECT_EQ(view->GetVersionForUpdate().GetText(), AfxGetStrRes(L"MSG_FUS_CurrentSoftwareVersion") + L" : 1.10.0");
  EXPECT_EQ(view->GetFirmwareState(), SDeviceInfoView::kVersionOnly);
  EXPECT_EQ(view->GetTracksLabel().GetText(), L"2 " + AfxGetStrRes(L"MSG_Track1"));
  EXPECT_FALSE(view->GetUpdateButton().GetEnabled());

  // The figures are not valid until the workers have delivered; the checks above cover only what
  // RefreshInfo sets directly.
  FinishStorage();
  EXPECT_EQ(view->GetStorageRecord(), (deviceinfo::StorageRecord{7 * kGiB, 8 * kGiB}));
  EXPECT_EQ(view->GetFreeLabel().GetText(), CString(L"1.00 GB"));
  EXPECT_EQ(view->GetTotalLabel().GetText(), CString(L" / 8.00 GB"));
  EXPECT_EQ(view->GetBar().position, 12);
  EXPECT_EQ(view->GetBar().style, 2);

  // The arrangement follows the texts on the next drawing.
  root.Redraw();
  // Text widths are rounded up before the gap is added, so a fractional width cannot cut into the
  // neighbouring label.
  EXPECT_EQ(view->GetFreeLabel().GetMargin().right, std::ceil(WholeWidth(view->GetTotalLabel())) + 5);
  EXPECT_EQ(view->GetModelLabel().GetMargin().left, std::ceil(WholeWidth(view->GetModelTitle())) + 10);

  view->RefreshInfo(FALSE, FALSE);
  EXPECT_TRUE(view->GetUpdateButton().GetEnabled());
  FinishStorage();
}

// Model, version and track texts need both earbuds, whereas storage is measured for however many
// are ready. With one earbud the bar therefore moves while the texts keep their start values.
TEST_F(DeviceInfoViewTest, OneEarbudOrAFailedVolumeLeavesTheDisplay) {
  AddEarbud(kFirstId, L"QX-T900", L"1.2.0", first, 10 * kGiB, 16 * kGiB);
  SDeviceHost::GetInstance()->OnDeviceEvent(kFirstId, kDeviceReady);
  Create();
  view->SetTrackCount(5);
  view->RefreshInfo(TRUE, FALSE);
  EXPECT_EQ(view->GetModelLabel().GetText(), CString(L"QX-T700"));
  EXPECT_EQ(view->GetVersionLabel().GetText(), CString(L"2.4.0"));
  EXPECT_EQ(view->GetTracksLabel().GetText(), L"0 " + AfxGetStrRes(L"MSG_Track"));  // not refreshed either
  FinishStorage();
  // 6 of 16 GB is 37.5 %, truncated.
  EXPECT_EQ(view->GetBar().position, 37);  // one earbud's figures: 6 of 16 GB used
  const CString shown = view->GetFreeLabel().GetText();

  // The second earbud's volume is gone: the previous numbers stay.
  link.AddDevice(kSecondId, DeviceInfo{}, L"/nonexistent/olvo-volume");
  SDeviceHost::GetInstance()->OnDeviceEvent(kSecondId, kDeviceReady);
  view->RefreshInfo(FALSE, FALSE);
  FinishStorage();
  EXPECT_EQ(view->GetFreeLabel().GetText(), shown);
  EXPECT_EQ(view->GetBar().position, 37);
}

// An empty list counts as a successful measurement, unlike a failed volume: the record is replaced
// and the bar moves from its initial 30 to the minimum of 1.
TEST_F(DeviceInfoViewTest, AnEmptyIdListShowsTheStartFigures) {
  Create();
  view->RefreshInfo(FALSE, FALSE);
  FinishStorage();
  EXPECT_EQ(view->GetStorageRecord(), (deviceinfo::StorageRecord{kNone, kNone}));
  EXPECT_EQ(view->GetBar().position, 1);
}

TEST_F(DeviceInfoViewTest, WorkersStillWaitingWhenTheViewGoesAreEnded) {
  AddEarbud(kFirstId, L"A", L"1", first, 1 * kGiB, 2 * kGiB);
  AddEarbud(kSecondId, L"B", L"1", second, 1 * kGiB, 2 * kGiB);
  BothReady();
  Create();
  // FinishStorage is deliberately not called, so results can still be outstanding when the view is
  // destroyed. There is no assertion; the test passes if destruction returns without hanging or
  // crashing.
  for (int i = 0; i < 5; ++i) view->RefreshInfo(FALSE, FALSE);
  view.reset();  // no pump: the workers wait for this thread, which goes
}

// ---- the header in the languages with the longest texts, at both scales

class DeviceInfoLayoutTest : public deviceinfotest::DeviceInfoFixture,
                             public ::testing::WithParamInterface<screentest::LanguageAndScale> {
 protected:
  // GetParam reads a static value that the test framework sets before constructing the test, so it
  // can be used here although the fixture base is initialised ahead of WithParamInterface.
  DeviceInfoLayoutTest() : DeviceInfoFixture(std::get<0>(GetParam()), std::get<1>(GetParam())) {}
  // The arrangement follows each drawing; it must settle, not creep.
  void Draw() {
    for (int i = 0; i < 3; ++i) root.Redraw();
  }
};

// The label is as wide as its whole text on one line: nothing cut off.
void ExpectWhole(SLabel& label) {
  SRect own;
  label.GetRect(own, kSpaceLocal, TRUE);
  // One unit of tolerance absorbs rounding between the laid out and the measured width. An empty
  // label passes too, so callers must check separately that a text is there.
  EXPECT_GE(own.Width() + 1, WholeWidth(label)) << label.GetName().ToUtf8() << ": " << label.GetText().ToUtf8();
}

// The pixels of white text in a rectangle of a picture over the header's
// orange: blue well above the orange's.
int TextPixels(cairo_surface_t* picture, const SRect& r) {
  int n = 0;
  for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
    for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
      n += rendertest::Blue(rendertest::Pixel(picture, x, y)) > 0x90 ? 1 : 0;
    }
  }
  return n;
}

// The label draws its whole text, not a part cut with an ellipsis: as much
// text as the same text drawn on the same orange with room to spare.
void ExpectDrawnWhole(SLabel& label, cairo_surface_t* shown) {
  // The window rectangle is in picture pixels and the local one in logical units, so sizes taken
  // from the local one are multiplied by the scale before pixels are counted.
  const double s = GetUIScale();
  SRect inWindow, own;
  label.GetRect(inWindow, kSpaceWindow, TRUE);
  label.GetRect(own, kSpaceLocal, TRUE);
  auto dc = rendertest::MakeDC(1000, own.Height(), s);
  // The reference is mirrored like the label, so right-to-left text is drawn under the same
  // conditions.
  dc->SetMirrored(label.IsRightToLeft());
  const SRect wide(0, 0, 1000, own.Height());
  // The label's own flags, font and colour are kept and only the ellipsis is switched off, so the
  // reference can never be shortened itself.
  dc->DrawText(label.GetText(), &wide, label.formatFlags & ~DT_WORD_ELLIPSIS, label.GetInheritedFont(),
               label.textColor, 0, home::kBackground, FALSE);
  const int whole = TextPixels(rendertest::Cairo(*dc), SRect(0, 0, 1000 * s, own.Height() * s));
  // The counts may differ by a twelfth, for instance 50 pixels in 600, which allows for different
  // edge smoothing at another position.
  EXPECT_NEAR(TextPixels(shown, inWindow), whole, whole / 12)
      << label.GetName().ToUtf8() << ": " << label.GetText().ToUtf8();
}

// The room between two widgets side by side (negative where they overlap).
double Gap(SWindowBase& a, SWindowBase& b) {
  SRect ra, rb;
  a.GetRect(ra, kSpaceWindow, TRUE);
  b.GetRect(rb, kSpaceWindow, TRUE);
  // The order of the widgets does not matter, so mirrored layouts work too. Spans 10 to 40 and 50
  // to 80 give 50 - 40 = 10; if the first reached 55, the result would be -5. Dividing by the
  // scale makes it comparable with kTextGap.
  return (std::max(ra.left, rb.left) - std::min(ra.right, rb.right)) / GetUIScale();
}

TEST_P(DeviceInfoLayoutTest, RowsKeepTheirGapsAndEveryFigureShows) {
  AddEarbud(kFirstId, L"QX-T900", L"1.2.0", first, 7 * kGiB, 8 * kGiB);
  AddEarbud(kSecondId, L"QX-T900", L"1.2.0", second, 7 * kGiB, 8 * kGiB);
  BothReady(kFirstId, kSecondId);
  Create();
  // A short and a long track count, because the track label shares its row with the storage
  // figures and could squeeze them.
  for (const int tracks : {0, 10000}) {
    SCOPED_TRACE(testing::Message() << tracks << " tracks");
    view->SetTrackCount(tracks);
    view->RefreshInfo(TRUE, FALSE);
    FinishStorage();

    // Must follow RefreshInfo, which puts the state back to kVersionOnly.
    view->SetFirmwareState(SDeviceInfoView::kNewerVersion);
    Draw();
    EXPECT_GE(Gap(view->GetFirmwareOption(), view->GetVersionForUpdate()), deviceinfo::kTextGap);
    for (SLabel* label : {&view->GetFirmwareOption(), &view->GetVersionForUpdate(), &view->GetFreeLabel(),
                          &view->GetTotalLabel(), &view->GetModelTitle(), &view->GetModelLabel()}) {
      ExpectWhole(*label);
    }
    // Guards against an empty or collapsed label, which the width comparison alone would accept.
    EXPECT_GT(view->GetFreeLabel().GetSize().width, 1) << "the used figure shows";
    // Fetched after drawing and before the state changes again, so the picture shows the update
    // notice that is checked below.
    cairo_surface_t* shown = WindowOf(*frame)->LastPicture();
    ASSERT_NE(shown, nullptr);
    for (SLabel* label : {&view->GetTracksLabel(), &view->GetFreeLabel(), &view->GetTotalLabel(),
                          &view->GetFirmwareOption(), &view->GetVersionForUpdate()}) {
      ExpectDrawnWhole(*label, shown);
    }

    // The other panel has its own title and version labels, so the gap and width checks are
    // repeated for it.
    view->SetFirmwareState(SDeviceInfoView::kVersionOnly);
    Draw();
    EXPECT_GE(Gap(view->GetVersionTitle(), view->GetVersionLabel()), deviceinfo::kTextGap);
    for (SLabel* label : {&view->GetVersionTitle(), &view->GetVersionLabel(), &view->GetFreeLabel()}) {
      ExpectWhole(*label);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, DeviceInfoLayoutTest, screentest::LanguagesAndScales(), screentest::NameOf);

}  // namespace
