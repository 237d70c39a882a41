#include "ScreensWalk.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SRenderingCore.h"
#include "framework/SSlideView.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/testing/FakeHost.h"
#include "tarnic/LanguageTable.h"
#include "virelle/StrRes.h"

namespace screenswalk {

std::vector<std::string> Languages() {
  std::vector<std::string> out;
  for (const tarnic::LanguageRow& row : tarnic::LanguageTable()) out.push_back(CString(row.code).ToUtf8());
  return out;
}

#ifdef OLVO_SCREENS_FEW_LANGUAGES
namespace {

// Drawing under the sanitizers is several times slower: there each walk
// takes a left-to-right language at one scale and a right-to-left one at
// the other, which run every piece of the drawing code.
std::vector<WalkParam> SanitizerCases() { return {{"en-US", 1}, {"ar-AE", 2}}; }

}  // namespace
#endif

std::vector<WalkParam> AllLanguagesAtBothScales() {
#ifdef OLVO_SCREENS_FEW_LANGUAGES
  return SanitizerCases();
#else
  // Scale by scale, so that the shards (every n-th case) share the costlier
  // double scale evenly.
  std::vector<WalkParam> out;
  for (int scale : {1, 2}) {
    for (const std::string& language : Languages()) out.emplace_back(language, scale);
  }
  return out;
#endif
}

std::vector<WalkParam> FiveLanguagesAtBothScales() {
#ifdef OLVO_SCREENS_FEW_LANGUAGES
  return SanitizerCases();
#else
  std::vector<WalkParam> out;
  for (int scale : {1, 2}) {
    for (const char* language : {"en-US", "de-DE", "ar-AE", "ja-JP", "ko-KR"}) out.emplace_back(language, scale);
  }
  return out;
#endif
}

std::vector<CString> WholeNames() { return {AfxGetStrRes(L"MNU_OlvoNuvik"), AfxGetStrRes(L"MNU_PCToolName")}; }

std::string ParamName(const ::testing::TestParamInfo<WalkParam>& info) {
  std::string name = std::get<0>(info.param) + "_scale" + std::to_string(std::get<1>(info.param));
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

namespace {

std::string RectText(const SRect& r) {
  if (!(r.Width() > 0)) return std::string();
  auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
  return n(r.left) + "," + n(r.top) + " " + n(r.Width()) + "x" + n(r.Height());
}

}  // namespace

Finding FindingOf(const std::string& screen, const std::string& language, int scale, const STextReport& report) {
  Finding f;
  f.screen = screen;
  f.language = language;
  f.scale = scale;
  f.widget = report.frame.ToUtf8() + "/" + report.widget.ToUtf8();
  f.widgetClass = report.widgetClass.ToUtf8();
  f.text = report.text.ToUtf8();
  f.reason = report.reason.ToUtf8();
  f.textRect = RectText(report.textRect);
  f.glyphs = RectText(report.glyphs);
  return f;
}

std::string Line(const Finding& f) {
  std::string text = f.text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  return f.screen + " | " + f.language + " | scale " + std::to_string(f.scale) + " | " + f.widget + " (" +
         f.widgetClass + ") | \"" + text + "\" | " + f.reason +
         (f.textRect.empty() ? std::string() : " | " + f.textRect + " -> " + f.glyphs);
}

// ---------------------------------------------------------------- sheet

namespace {

constexpr int kGap = 16;
constexpr int kCaption = 22;
// Tiles are laid out in rows no wider than this, or than two of the
// widest tile.
constexpr int kRowWidth = 2000;

// Writes an RGB24 surface as a PNG, packed at zlib's fastest level with one
// row filter. cairo's own writer packs at the default level and tries every
// filter on every row: on the walk's large sheets that took a good part of
// the walk's processor time, and this takes about a quarter of it. The
// pictures are the same; the files are a third larger.
bool WriteFastPng(cairo_surface_t* surface, const char* path) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  if (data == nullptr) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // libpng reports its errors by jumping back here; nothing between owns
  // anything but these three.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // cairo keeps a pixel as one native 32-bit word, 0xXXRRGGBB: in memory
  // blue, green, red and an unused byte.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_set_bgr(png);
  for (int y = 0; y < height; ++y) png_write_row(png, data + static_cast<size_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

ContactSheet::~ContactSheet() {
  for (Tile& t : m_tiles) cairo_surface_destroy(t.picture);
}

void ContactSheet::Add(const std::string& name, cairo_surface_t* picture) {
  if (picture == nullptr) return;
  cairo_surface_flush(picture);
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  m_tiles.push_back(Tile{name, copy});
}

void ContactSheet::Adopt(const std::string& name, cairo_surface_t* picture) {
  if (picture != nullptr) m_tiles.push_back(Tile{name, picture});
}

bool ContactSheet::Write(const std::string& path) const {
  // Rows of tiles, each row as high as its tallest tile.
  struct Place {
    int x, y;
  };
  std::vector<Place> places;
  int widest = 0;
  for (const Tile& t : m_tiles) widest = std::max(widest, cairo_image_surface_get_width(t.picture));
  const int rowWidth = std::max(kRowWidth, 2 * widest + 3 * kGap);
  int x = kGap, y = kGap, rowHeight = 0, width = 0;
  for (const Tile& t : m_tiles) {
    const int w = cairo_image_surface_get_width(t.picture);
    const int h = cairo_image_surface_get_height(t.picture) + kCaption;
    if (x > kGap && x + w > rowWidth) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    places.push_back(Place{x, y});
    x += w + kGap;
    width = std::max(width, x);
    rowHeight = std::max(rowHeight, h);
  }
  const int height = y + rowHeight + kGap;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(sheet);
  // A grey between the popups' shadows and the white and blue screens.
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  for (size_t i = 0; i < m_tiles.size(); ++i) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, places[i].x, places[i].y + 15);
    cairo_show_text(cr, m_tiles[i].name.c_str());
    cairo_set_source_surface(cr, m_tiles[i].picture, places[i].x, places[i].y + kCaption);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  const bool written = WriteFastPng(sheet, path.c_str());
  cairo_surface_destroy(sheet);
  return written;
}

void Settle(fwtest::FakeHost& host, fwtest::FakeHostWindow* window, const std::function<void()>& pump) {
  // In steps of 100 ms: each step draws the window once, and only where the
  // views end up matters.
  pump();
  for (int round = 0; round < 2; ++round) {
    if (window != nullptr) (void)window->FireTimer(SSlideView::kDelayTimerId);
    for (int t = 0; t < 4; ++t) {
      host.AdvanceClock(100);
      pump();
    }
  }
}

namespace {

// One TakeModal's turns: each runs on the loop and queues the next. A turn
// still queued when TakeModal has returned (its dialog never opened, or the
// loop ended under it) finds the walk over and does nothing: what it would
// touch was TakeModal's.
class ModalTake : public std::enable_shared_from_this<ModalTake> {
 public:
  ModalTake(fwtest::FakeHost& host, const std::function<void(SDialogFrame&)>& take,
            const std::function<void()>& whenOpen)
      : m_host(host), m_take(take), m_whenOpen(whenOpen) {
    // The dialogs open before, and those closed but not yet gone from the
    // list: the dialog `open` shows is the first entry after them.
    for (const SPopupEntry& e : SPopupRegistry::GetInstance()->GetEntries()) m_before.push_back(e.dialog);
  }

  void Schedule() {
    m_host.Script([self = shared_from_this()] {
      if (!self->m_over) self->Turn();
    });
  }
  // TakeModal returns: later turns do nothing. True when the dialog was taken.
  bool End() {
    m_over = true;
    return m_taken;
  }

 private:
  // The entries shown since TakeModal began, oldest first.
  std::vector<SDialogFrame*> Opened() const {
    std::vector<SDialogFrame*> opened;
    for (const SPopupEntry& e : SPopupRegistry::GetInstance()->GetEntries()) {
      if (std::find(m_before.begin(), m_before.end(), e.dialog) != m_before.end()) continue;
      if (auto* frame = dynamic_cast<SDialogFrame*>(e.dialog)) opened.push_back(frame);
    }
    return opened;
  }
  // Closes what opened since TakeModal began, the newest first, so that the
  // walk goes on.
  void CloseOpened() {
    const std::vector<SDialogFrame*> opened = Opened();
    for (auto d = opened.rbegin(); d != opened.rend(); ++d) (*d)->CloseDialog(FALSE);
  }

  void Turn() {
    const std::vector<SDialogFrame*> opened = Opened();
    if (m_dialog == nullptr && !opened.empty()) m_dialog = opened.front();
    if (m_dialog != nullptr && std::find(opened.begin(), opened.end(), m_dialog) == opened.end()) return;  // gone
    if (opened.size() > 1) {
      // Something else opened a dialog over it (a worker asking the user,
      // say): that one is not the screen asked for, and nothing here would
      // answer it.
      ADD_FAILURE() << "a second dialog opened over the one being taken";
      CloseOpened();
      return;
    }
    if (++m_turns > 600) {
      // Never at rest: whatever runs is closed, so that the walk ends.
      if (m_dialog != nullptr) ADD_FAILURE() << "the dialog never came to rest";
      CloseOpened();
      return;
    }
    const bool isOpen = m_dialog != nullptr && m_dialog->GetFramePanel().GetState() == SFramePanel::kOpenOrClosing;
    if (isOpen && m_restTurns < 0) {
      m_restTurns = 5;
      if (m_whenOpen) m_whenOpen();
      if (fwtest::FakeHostWindow* w = m_host.WindowOf(m_dialog->GetSafeHwnd())) {
        (void)w->FireTimer(SSlideView::kDelayTimerId);
      }
    } else if (isOpen && --m_restTurns == 0) {
      m_take(*m_dialog);
      m_taken = true;
      m_dialog->CloseDialog(FALSE);
      return;
    }
    m_host.AdvanceClock(isOpen ? 100 : 20);
    Schedule();
  }

  fwtest::FakeHost& m_host;
  const std::function<void(SDialogFrame&)>& m_take;
  const std::function<void()>& m_whenOpen;
  std::vector<IPopupDialog*> m_before;
  SDialogFrame* m_dialog = nullptr;  // the first dialog shown since the start
  bool m_over = false;
  bool m_taken = false;
  int m_turns = 0;
  int m_restTurns = -1;
};

}  // namespace

bool TakeModal(fwtest::FakeHost& host, const std::function<void()>& open,
               const std::function<void(SDialogFrame&)>& take, const std::function<void()>& whenOpen) {
  auto walk = std::make_shared<ModalTake>(host, take, whenOpen);
  walk->Schedule();
  open();
  return walk->End();
}

void Take(const std::string& screen, const std::string& language, int scale, SWindowBase& root,
          std::vector<Finding>& findings, ContactSheet& sheet) {
  STextAudit::SetWholeNames(WholeNames());
  STextAudit::Clear();
  std::unique_ptr<SDC> picture(root.PaintSnapshot());
  for (const STextReport& r : STextAudit::Reports()) findings.push_back(FindingOf(screen, language, scale, r));
  STextAudit::Clear();
  ASSERT_TRUE(picture && picture->GetSurface() != nullptr) << screen;
  sheet.Add(screen, cairo_get_target(picture->GetSurface()->GetDC()));
}

void TakeScreen(const std::string& screen, const fwtest::FakeHostWindow& under, const fwtest::FakeHostWindow& over,
                ContactSheet& sheet) {
  cairo_surface_t* below = under.LastPicture();
  cairo_surface_t* above = over.LastPicture();
  ASSERT_NE(below, nullptr) << screen << ": the window under the popup never showed";
  ASSERT_NE(above, nullptr) << screen << ": the popup never showed";
  const SRect u = under.GetWindowRect();
  const SRect o = over.GetWindowRect();
  // The popup's own rectangle, where the two meet: the window shows through
  // the popup's see-through margins and shadow. The rest of the window is
  // on the sheet already, and a picture of the whole would cost the walk
  // more than its popups do.
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(above),
                                                        cairo_image_surface_get_height(above));
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);  // the desktop beyond the window
  cairo_paint(cr);
  cairo_set_source_surface(cr, below, u.left - o.left, u.top - o.top);
  cairo_paint(cr);
  cairo_set_source_surface(cr, above, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  sheet.Adopt(screen, picture);
}

std::string OutputFolder() {
  const std::string folder = OLVO_SCREENS_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

std::string OutputStem(const std::string& language, int scale) {
  return OutputFolder() + "/" + language + "-scale" + std::to_string(scale);
}

bool SheetsAsked() {
  const char* asked = std::getenv("OLVO_SCREENS_SHEETS");
  return asked != nullptr && *asked != '\0' && std::string(asked) != "0";
}

void Report(const std::string& stem, const ContactSheet& sheet, const std::vector<Finding>& findings) {
  // Packing the sheets took a quarter of the walk's processor time, and on
  // a walk that passes nobody looks at them: written when the walk fails or
  // when asked. A sheet left from an earlier run goes, so that those in the folder
  // are this run's.
  if (SheetsAsked() || !findings.empty() || ::testing::Test::HasFailure()) {
    EXPECT_TRUE(sheet.Write(stem + ".png")) << stem;
  } else {
    std::error_code ignored;
    std::filesystem::remove(stem + ".png", ignored);
  }
  std::string lines;
  for (const Finding& f : findings) lines += Line(f) + "\n";
  std::ofstream(stem + ".txt") << lines;
  EXPECT_TRUE(findings.empty()) << "texts cut, misplaced or drawn over another (also in " << stem << ".txt):\n"
                                << lines;
}

}  // namespace screenswalk
