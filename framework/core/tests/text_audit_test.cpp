// The text checks of test builds: a tree of widgets that draw texts is
// painted whole, as the screen walk paints each screen, and what the checks
// report is compared with what a reader sees.
#include <functional>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/STextAudit.h"
#include "framework/STextFormat.h"

namespace {

using widgettest::Place;
using widgettest::Probe;

// Must stay wider than the narrow boxes of the tests, 60 and 90 units, or the rows that expect a
// cut text would find none.
constexpr const wchar_t* kLong = L"A sentence far too long for the narrow box it is given here";
constexpr const wchar_t* kThreeLines = L"First line of words. Second line of words. Third line of words.";

// A widget that draws one text in its own box (or the rectangle given).
class TextWidget : public Probe {
 public:
  // An empty rect, the default, means the widget's whole box. A rect with a width is used as given
  // and may reach past the box, which is how a row draws outside its widget.
  TextWidget(std::wstring text, UINT flags, SRect rect = SRect()) : m_text(std::move(text)), m_flags(flags), m_rect(rect) {
    onDraw = [this](SDC* dc) {
      SRect r = m_rect;
      if (!(r.Width() > 0)) GetRect(r, kSpaceLocal, TRUE);
      dc->DrawText(m_text.c_str(), &r, m_flags, m_font, 0, 0, 0xFFFFFF, FALSE);
    };
  }
  ~TextWidget() override { delete m_font; }
  // onDraw captures this and the destructor deletes m_font, so a copy would draw through the
  // original widget and free the font twice.
  TextWidget(const TextWidget&) = delete;
  TextWidget& operator=(const TextWidget&) = delete;

 private:
  std::wstring m_text;
  UINT m_flags;
  SRect m_rect;
  SFontRecord* m_font = CreateFontRecord(L"Segoe UI", -12, 400, FALSE);
};

// One widget of a row: what it draws, with which flags, and where it stands under the root.
struct Placed {
  const wchar_t* name;
  std::wstring text;
  UINT flags;
  SMargin margin;
  SSize size;
  SRect rect = SRect();  // the text's rectangle, when not the widget's box
  BOOL shortens = FALSE;  // the widget shortens its texts by design
};

struct Case {
  const char* name;
  std::vector<Placed> widgets;
  // "<widget> <reason start>" of each report, in order.
  std::vector<std::string> reports;
};

// Joins the widget's name and the reason, dropping everything from the first " (" on, so the
// tables need not spell out details in brackets. A reason without " (" is kept whole.
std::string Short(const STextReport& r) {
  std::string reason = r.reason.ToUtf8();
  const size_t cut = reason.find(" (");
  return r.widget.ToUtf8() + " " + (cut == std::string::npos ? reason : reason.substr(0, cut));
}

// The parameter is the user-interface scale, so each test runs once per scale with the same boxes
// and must give the same reports.
class TextAuditTest : public widgettest::WidgetTest, public ::testing::WithParamInterface<double> {
 protected:
  // The audit's state is shared by all tests in the process, so reports left from before are
  // dropped before the checks go on.
  TextAuditTest() {
    SetUIScale(GetParam());
    STextAudit::Clear();
    STextAudit::SetEnabled(true);
  }
  // Turns the checks off and empties the names and reports, so that later tests do not inherit
  // them.
  ~TextAuditTest() override {
    STextAudit::SetEnabled(false);
    STextAudit::SetWholeNames({});
    STextAudit::Clear();
  }
  // The reports of one whole painting of a tree holding the widgets.
  std::vector<std::string> Paint(const std::vector<Placed>& widgets) {
    // Declared before frame and made, so the widgets are freed first, then the frame, and the root
    // last.
    SWindowBase root;
    auto frame = MakeFrame(root, 400, 300);
    std::vector<std::unique_ptr<TextWidget>> made;
    for (const Placed& p : widgets) {
      made.push_back(std::make_unique<TextWidget>(p.text, p.flags, p.rect));
      STextAudit::SetShortensTexts(made.back().get(), p.shortens);
      Place(*made.back(), root, p.margin, p.size, TRUE, p.name);
    }
    // Drops whatever was reported while the tree was built, so the result covers the one painting
    // below.
    STextAudit::Clear();
    // Only the painting matters here; the returned picture belongs to the caller and is freed at
    // once.
    delete root.PaintSnapshot();
    std::vector<std::string> out;
    for (const STextReport& r : STextAudit::Reports()) out.push_back(Short(r));
    // Takes each widget out of the tree while root and frame are still alive, before made frees
    // it.
    for (auto& w : made) w->Destroy();
    return out;
  }
};

TEST_P(TextAuditTest, ReportsTextsCutOutsideOrOverAnother) {
  // Without the checks, the rows that expect no report would pass while testing nothing.
  ASSERT_TRUE(STextAudit::IsAvailable()) << "test builds carry the checks";
  const UINT line = DT_SINGLELINE | DT_VCENTER;
  const UINT wrapped = DT_WORDBREAK;
  // The boxes decide the outcome. Left spans 10 to 90 and ends before Right begins at 100, but
  // Over begins at 40, inside Under's 10 to 210. The same three lines are cut at a height of 34
  // and fit at 80. In the row drawn past its box, the rectangle is 200 wide and holds the text, so
  // the only fault is leaving the box of 20.
  const Case cases[] = {
      {"a short line that fits", {{L"Label", L"Cancel", line, SMargin(10, 10, -1, -1), SSize(120, 24)}}, {}},
      {"a long line without an ellipsis",
       {{L"Label", kLong, line, SMargin(10, 10, -1, -1), SSize(90, 24)}},
       {"Label cut without an ellipsis"}},
      {"a long line with an ellipsis",
       {{L"Label", kLong, line | DT_END_ELLIPSIS, SMargin(10, 10, -1, -1), SSize(90, 24)}},
       {"Label shortened with an ellipsis"}},
      {"a long line with an ellipsis where the widget shortens by design",
       {{L"FileName", kLong, line | DT_END_ELLIPSIS, SMargin(10, 10, -1, -1), SSize(90, 24), SRect(), TRUE}},
       {}},
      {"a short line with an ellipsis flag",
       {{L"Label", L"Cancel", line | DT_WORD_ELLIPSIS, SMargin(10, 10, -1, -1), SSize(120, 24)}},
       {}},
      {"three lines in a box of two",
       {{L"Message", kThreeLines, wrapped, SMargin(10, 10, -1, -1), SSize(150, 34)}},
       {"Message cut without an ellipsis"}},
      {"three lines in a box of three",
       {{L"Message", kThreeLines, wrapped, SMargin(10, 10, -1, -1), SSize(150, 80)}},
       {}},
      {"a line too low for its letters",
       {{L"Label", L"Cancel", line, SMargin(10, 10, -1, -1), SSize(120, 4)}},
       {"Label cut without an ellipsis"}},
      {"a text drawn past its widget's box",
       {{L"Label", L"Cancel", line, SMargin(10, 10, -1, -1), SSize(20, 24), SRect(0, 0, 200, 24)}},
       {"Label drawn outside its box"}},
      {"two texts side by side",
       {{L"Left", L"Current", line, SMargin(10, 10, -1, -1), SSize(80, 24)},
        {L"Right", L"Version", line, SMargin(100, 10, -1, -1), SSize(80, 24)}},
       {}},
      {"a sibling's text over another",
       {{L"Under", L"Current software version", line, SMargin(10, 10, -1, -1), SSize(200, 24)},
        {L"Over", L"New software available", line, SMargin(40, 10, -1, -1), SSize(200, 24)}},
       {"Over drawn over the text of Under"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole lists in order, so an extra report fails a row just as a missing one does.
    EXPECT_EQ(Paint(c.widgets), c.reports);
  }
}

TEST_P(TextAuditTest, ReportsNothingWhileOffAndEachFaultOnce) {
  const Placed cut{L"Label", kLong, DT_SINGLELINE, SMargin(10, 10, -1, -1), SSize(60, 24)};
  STextAudit::SetEnabled(false);
  EXPECT_TRUE(Paint({cut}).empty());
  STextAudit::SetEnabled(true);
  // Built by hand because Paint makes new widgets and clears the reports on each call, while a
  // repeated fault needs one widget painted several times.
  SWindowBase root;
  auto frame = MakeFrame(root, 400, 300);
  TextWidget label(cut.text, cut.flags);
  Place(label, root, cut.margin, cut.size, TRUE, L"Label");
  STextAudit::Clear();
  for (int i = 0; i < 3; ++i) delete root.PaintSnapshot();
  ASSERT_EQ(STextAudit::Reports().size(), 1u) << "a text drawn again is the same fault";
  const STextReport r = STextAudit::Reports().front();
  EXPECT_EQ(r.frame, root.GetName());
  EXPECT_EQ(r.widget, L"Label");
  EXPECT_EQ(r.text, CString(kLong));
  // The description is one line of five fields parted by tabs: frame, widget, class, text and
  // reason.
  EXPECT_EQ(STextAudit::Describe(r),
            root.GetName() + L"\tLabel\t" + label.GetClassName() + L"\t" + kLong + L"\tcut without an ellipsis");
  label.Destroy();
}

// A name filled into a sentence with no-break spaces moves to the next line
// whole, at every width of the box, in a script with spaces between words,
// one without (Thai) and a right-to-left one; with plain spaces, some
// width breaks it, and the checks say so.
TEST_P(TextAuditTest, ANameKeptWholeIsNeverBrokenAcrossLines) {
  // The name is registered with a plain space, while the rows that keep it whole draw it with
  // U+00A0 in that place.
  STextAudit::SetWholeNames({L"Olvo Nuvik"});
  const std::wstring whole = L"Olvo\u00A0Nuvik";
  struct NameCase {
    const char* what;
    std::wstring text;
    bool rightToLeft;
    bool broken;  // at some width
  };
  const NameCase cases[] = {
      {"plain spaces", L"Connect only the device you want to use with Olvo Nuvik to the USB cable.", false, true},
      {"no-break spaces", L"Connect only the device you want to use with " + whole + L" to the USB cable.", false,
       false},
      {"Thai", L"\u0E40\u0E0A\u0E37\u0E48\u0E2D\u0E21\u0E15\u0E48\u0E2D\u0E01\u0E31\u0E1A " + whole +
                   L" \u0E40\u0E02\u0E49\u0E32\u0E01\u0E31\u0E1A\u0E2A\u0E32\u0E22 USB",
       false, false},
      {"Arabic", L"\u0642\u0645 \u0628\u062A\u0648\u0635\u064A\u0644 \u0627\u0644\u062C\u0647\u0627\u0632 \u0645\u0639 " +
                     whole + L" \u0641\u0642\u0637 \u0628\u0643\u0628\u0644 USB.",
       true, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetRightToLeftForLocale(c.rightToLeft ? L"ar-AE" : L"en-US");
    std::vector<int> brokenAt;
    // Tries 81 widths, from 90 to 330 in steps of 3, so that the line end falls at many different
    // places in the sentence, including within the name.
    for (int width = 90; width <= 330; width += 3) {
      for (const std::string& report : Paint({{L"Hint", c.text, DT_WORDBREAK | DT_CENTER, SMargin(10, 10, -1, -1),
                                               SSize(width, 200)}})) {
        // Only this exact report counts; other faults at a given width, such as a cut text, do not
        // affect the result.
        if (report == "Hint breaks the name \"Olvo Nuvik\" across lines") brokenAt.push_back(width);
      }
    }
    // One broken width is enough for a row marked broken, while the other rows must have none. On
    // failure the first broken width is printed, or 0 if there was none.
    EXPECT_EQ(!brokenAt.empty(), c.broken) << (brokenAt.empty() ? 0 : brokenAt.front());
  }
  SetRightToLeftForLocale(L"en-US");
}

TEST_P(TextAuditTest, MirroredTextThatFitsIsNotReported) {
  SetRightToLeftForLocale(L"ar-AE");
  EXPECT_TRUE(Paint({{L"Label", L"\u0625\u0644\u063A\u0627\u0621", DT_SINGLELINE | DT_VCENTER | DT_RIGHT,
                      SMargin(10, 10, -1, -1), SSize(120, 24)}})
                  .empty());
  // The long text shows that the checks still work in a right-to-left locale, so the empty result
  // above is not due to their being silent.
  EXPECT_EQ(Paint({{L"Label", kLong, DT_SINGLELINE | DT_VCENTER, SMargin(10, 10, -1, -1), SSize(90, 24)}}),
            std::vector<std::string>{"Label cut without an ellipsis"});
}

INSTANTIATE_TEST_SUITE_P(Scales, TextAuditTest, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           // GoogleTest allows no dot in a parameter name, so 1.0 cannot be used
                           // as it is. Any value other than 1.0 becomes Scale2, so a third scale
                           // needs its own name here, as names must be unique.
                           return info.param == 1.0 ? std::string("Scale1") : std::string("Scale2");
                         });

}  // namespace
