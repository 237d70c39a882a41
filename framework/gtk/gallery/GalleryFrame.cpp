/*
 * Shows a window with one sample of each of several hand-drawn widgets. CreateGallery makes the
 * frame, hangs a Backdrop in it as the root and places the other widgets on that; each widget
 * paints itself in OnDraw from its local rectangle. The sweep alone changes over time, and Freeze
 * brings it to a fixed state so that the picture can be repeated. The frame owns the fonts and the
 * widgets, which borrow the fonts by plain pointer.
 */
#include "GalleryFrame.h"

#include <cmath>

#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/STextFormat.h"

namespace gallery {

namespace {

constexpr COLORREF kPage = RGB(0xF4, 0xF1, 0xEC);
constexpr COLORREF kInk = RGB(0x20, 0x24, 0x2A);
constexpr COLORREF kAccent = RGB(0x1E, 0x6F, 0xD9);
constexpr COLORREF kAccentLight = RGB(0x8C, 0xB8, 0xF0);
constexpr COLORREF kLine = RGB(0xB8, 0xB4, 0xAE);
constexpr int kSweep = 1;

// The draw methods mix this rectangle with offsets counted from 0, so they rely on local space
// starting at the widget's own corner.
SRect LocalRect(SWindowBase& w) {
  SRect r;
  w.GetRect(r, kSpaceLocal, TRUE);
  return r;
}

// The page and the title band.
class Backdrop : public SWindowBase {
 public:
  explicit Backdrop(SFontRecord* bold) : m_bold(bold) {}

 protected:
  void OnDraw(SDC* dc) override {
    const SRect r = LocalRect(*this);
    dc->FillRoundRect(&r, kPage, 0);
    const SRect band(0, 0, r.Width(), 44);
    dc->FillGradient(&band, RGB(0x10, 0x3A, 0x7A), RGB(0x2C, 0x7B, 0xE5), 1, 0);
    // Inset by 16 on both sides, hence 32 off the width, and as high as the band, so the vertical
    // centring puts the text in the band's middle.
    const SRect title(16, 0, r.Width() - 32, 44);
    dc->DrawText(L"Olvo Nuvik \u2014 widget gallery", &title, DT_SINGLELINE | DT_VCENTER, m_bold, RGB(255, 255, 255),
                 1, 0, TRUE);
  }

 private:
  SFontRecord* m_bold;
};

class Button : public SWindowBase {
 public:
  Button(const wchar_t* label, bool primary, SFontRecord* font) : m_label(label), m_primary(primary), m_font(font) {}

 protected:
  void OnDraw(SDC* dc) override {
    const SRect r = LocalRect(*this);
    dc->FillRoundRect(&r, m_primary ? kAccent : RGB(0xFF, 0xFF, 0xFF), 6);
    if (!m_primary) dc->StrokeRect(&r, 1, kLine);
    dc->DrawText(m_label, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER, m_font,
                 m_primary ? RGB(0xFF, 0xFF, 0xFF) : kInk, 1, 0, FALSE);
  }

 private:
  // The pointer is kept, not the text, so a label must outlive its button; string literals do.
  const wchar_t* m_label;
  bool m_primary;
  SFontRecord* m_font;
};

class CheckBox : public SWindowBase {
 public:
  CheckBox(const wchar_t* label, SFontRecord* font) : m_label(label), m_font(font) {}

 protected:
  void OnDraw(SDC* dc) override {
    const SRect r = LocalRect(*this);
    // Centred in the height: a widget 32 high puts the 16 pixel box at 8. The label starts at 24,
    // which leaves a gap of 8.
    const SRect box(0, (r.Height() - 16) / 2, 16, 16);
    dc->FillRoundRect(&box, kAccent, 3);
    // The tick, as two strokes of triangles.
    const double x = box.left;
    const double y = box.top;
    // The two triangles share the point (6, 12) of the box, the foot of the tick. The box is drawn
    // ticked every time, as the class holds no state for it.
    dc->FillTriangle(static_cast<int>(x + 3), static_cast<int>(y + 8), static_cast<int>(x + 6),
                     static_cast<int>(y + 12), static_cast<int>(x + 7), static_cast<int>(y + 9), RGB(255, 255, 255));
    dc->FillTriangle(static_cast<int>(x + 6), static_cast<int>(y + 12), static_cast<int>(x + 13),
                     static_cast<int>(y + 4), static_cast<int>(x + 6), static_cast<int>(y + 9), RGB(255, 255, 255));
    const SRect text(24, 0, r.Width() - 24, r.Height());
    dc->DrawText(m_label, &text, DT_SINGLELINE | DT_VCENTER, m_font, kInk, 1, 0, FALSE);
  }

 private:
  const wchar_t* m_label;
  SFontRecord* m_font;
};

// Greetings in several scripts, left to right and right to left.
class Scripts : public SWindowBase {
 public:
  explicit Scripts(SFontRecord* font) : m_font(font) {}

 protected:
  void OnDraw(SDC* dc) override {
    const SRect r = LocalRect(*this);
    dc->FillRoundRect(&r, RGB(0xFF, 0xFF, 0xFF), 8);
    dc->StrokeRect(&r, 1, kLine);
    static const wchar_t* const kLines[] = {
        L"English: Hello, earbuds!",
        L"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC: \u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5",
        L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439: \u041F\u0440\u0438\u0432\u0435\u0442",
        L"\u0627\u0644\u0639\u0631\u0628\u064A\u0629: \u0645\u0631\u062D\u0628\u0627 \u0628\u0643",
        L"\u05E2\u05D1\u05E8\u05D9\u05EA: \u05E9\u05DC\u05D5\u05DD",
        L"\u0E44\u0E17\u0E22: \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
        L"\u0939\u093F\u0928\u094D\u0926\u0940: \u0928\u092E\u0938\u094D\u0924\u0947",
        // Three languages on one line.
        (L"\u65E5\u672C\u8A9E: \u3053\u3093\u306B\u3061\u306F  \u4E2D\u6587: \u4F60\u597D  "
         L"\uD55C\uAD6D\uC5B4: \uC548\uB155\uD558\uC138\uC694"),
    };
    double y = 8;
    for (const wchar_t* line : kLines) {
      // Rows are 22 high and start every 24. The eight lines begin at 8 and the last row ends at
      // 198, inside the 206 that CreateGallery gives this widget; a ninth would not fit.
      const SRect row(12, y, r.Width() - 24, 22);
      dc->DrawText(line, &row, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, m_font, kInk, 1, 0, FALSE);
      y += 24;
    }
  }

 private:
  SFontRecord* m_font;
};

// An endless animation: a sweeping bar and a spinner of dots.
class Sweep : public SWindowBase {
 public:
  void Start() { StartAnimation(kSweep, 1600, -1, 0); }
  void Stop() {
    StopAnimation(kSweep);
    // A fixed value, so that each picture taken after a stop is the same whatever the animation
    // had reached.
    m_value = 0.35;
    Invalidate();
  }

 protected:
  void OnAnimate(int id, double value) override {
    if (id != kSweep) return;
    m_value = value;
    Invalidate();
  }
  void OnDraw(SDC* dc) override {
    const SRect r = LocalRect(*this);
    const SRect track(0, 4, r.Width() - 40, 10);
    dc->FillRoundRect(&track, RGB(0xDD, 0xE3, 0xEC), 5);
    const double width = track.Width() * 0.3;
    // The bar is 0.3 of the track and moves over what is left. For a widget 528 wide the track is
    // 488, the bar 146.4 and the way 341.6, so the value 0.35 puts its left edge at about 119.6.
    const SRect bar(track.left + (track.Width() - width) * m_value, track.top, width, track.Height());
    dc->FillRoundRect(&bar, kAccent, 5);
    // Spinner: eight dots, the lit one turning with the animation.
    const double cx = r.Width() - 16;
    const double cy = 9;
    // The remainder matters at the value 1.0, which would give dot 8 and light none; it becomes
    // dot 0. The value 0.35 gives 2.8 and so dot 2, straight below the centre.
    const int lit = static_cast<int>(m_value * 8) % 8;
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      const SRect dot(cx + 9 * std::cos(a) - 2.5, cy + 9 * std::sin(a) - 2.5, 5, 5);
      dc->FillRoundRect(&dot, i == lit ? kAccent : kAccentLight, 2);
    }
  }

 private:
  double m_value = 0.0;
};

}  // namespace

GalleryFrame::GalleryFrame()
    : m_font(std::make_unique<SFontRecord>(L"Segoe UI", 15, 400, FALSE)),
      m_bold(std::make_unique<SFontRecord>(L"Segoe UI", 18, 700, FALSE)) {
  SetPlainWindow(TRUE);
}

GalleryFrame::~GalleryFrame() {
  // The window goes while its widgets still exist. The widgets are then destroyed here in the
  // body, before the fonts they point to, which go with the members.
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  // Children before the root.
  while (!m_widgets.empty()) m_widgets.pop_back();
}

BOOL GalleryFrame::CreateGallery(int x, int y) {
  const SRect r(x, y, 560, 400);
  // Failing here leaves no widgets behind, as none has been made yet.
  if (!CreateEx(0, L"", L"Olvo Nuvik gallery", 0, &r, nullptr, 0, nullptr, 1)) return FALSE;
  auto root = std::make_unique<Backdrop>(m_bold.get());
  root->AttachToFrame(GetAgent(), L"root");
  auto place = [&](std::unique_ptr<SWindowBase> w, SMargin margin, SSize size) {
    w->Create(root.get(), L"", &margin, &size, TRUE);
    m_widgets.push_back(std::move(w));
  };
  place(std::make_unique<Button>(L"Connect", true, m_font.get()), SMargin(16, 60, -1, -1), SSize(120, 32));
  place(std::make_unique<Button>(L"Settings\u2026", false, m_font.get()), SMargin(148, 60, -1, -1), SSize(120, 32));
  place(std::make_unique<CheckBox>(L"Keep the earbuds in sync", m_font.get()), SMargin(288, 60, -1, -1),
        SSize(256, 32));
  place(std::make_unique<Scripts>(m_font.get()), SMargin(16, 106, -1, -1), SSize(528, 206));
  auto sweep = std::make_unique<Sweep>();
  // The pointer is taken before the move hands the sweep to m_widgets; it stays good because the
  // vector moves the owners about, not the widgets.
  Sweep* sweepPtr = sweep.get();
  place(std::move(sweep), SMargin(16, 330, -1, -1), SSize(528, 20));
  sweepPtr->Start();
  // Must come last, since place reads root until then. At the front of the list the root is the
  // last to be popped in the destructor.
  m_widgets.insert(m_widgets.begin(), std::move(root));
  return TRUE;
}

void GalleryFrame::Freeze() {
  for (auto& w : m_widgets) {
    if (auto* s = dynamic_cast<Sweep*>(w.get())) s->Stop();
  }
}

void GalleryFrame::OnClose() {
  SWindowFrame::OnClose();
  // Ends the message loop, so closing the gallery ends its program's run.
  if (SDispatcher* d = SDispatcher::GetInstance()) d->PostQuitMessage(0);
}

}  // namespace gallery
