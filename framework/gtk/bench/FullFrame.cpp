/*
 * Builds a 200-cell text table and times single frames of it, either up to the X server's drawing
 * or only into the back buffer. ScreenFrame must be started, then shown with a root, before a
 * frame can be timed, since both timing methods use the root that Show stores. TimeFrames changes
 * the table's texts when asked, picks one of the two methods and hands its seconds to the
 * benchmark. For an on-screen frame, two GLib sources share one PaintWatch, and whichever sees its
 * condition first ends the nested loop.
 */
#include "FullFrame.h"

#include <gtk/gtk.h>

#include <chrono>

#include "framework/IRendering.h"
#include "framework/SFont.h"
#include "framework/SWindowFrame.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "framework/gtk/testing/GuiHarness.h"

namespace fullframe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kCellFlags = 0x40124;  // word ellipsis, single line, vertical centring
constexpr int kCellFont = 114;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Ends a loop level once the window has drawn a picture newer than the
// count it started from. The host draws a presented picture at once, inside
// the loop's turn that renders the frame; the check runs as an idle source
// of the main context, between the loop's turns.
struct PaintWatch {
  SGtkHostWindow* window = nullptr;
  SDispatcherFrame* level = nullptr;
  long drawsBefore = 0;
  // These two flags also record which source has already removed itself, so that DrawnFrameSeconds
  // removes only a source that still exists.
  bool drawn = false;
  bool timedOut = false;
};

gboolean CheckDrawn(gpointer data) {
  auto* watch = static_cast<PaintWatch*>(data);
  if (watch->window->PictureDrawCount() <= watch->drawsBefore) return G_SOURCE_CONTINUE;
  watch->drawn = true;
  watch->level->m_continue = FALSE;
  return G_SOURCE_REMOVE;
}

gboolean Timeout(gpointer data) {
  auto* watch = static_cast<PaintWatch*>(data);
  watch->timedOut = true;
  watch->level->m_continue = FALSE;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::vector<std::wstring> CellTexts(int first) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < kTexts; ++i) {
    const int n = first + i;
    switch (i % 4) {
      case 0: texts.push_back(L"Track " + std::to_wstring(n) + L" - Rock & Roll"); break;
      case 1: texts.push_back(L"Artist name number " + std::to_wstring(n)); break;
      // Adding 10 keeps the part after the colon at two digits, 10 to 59: n = 202 gives "22:12".
      case 2: texts.push_back(std::to_wstring(n % 60) + L":" + std::to_wstring(10 + n % 50)); break;
      default: texts.push_back(L"An album title long enough to be cut off " + std::to_wstring(n)); break;
    }
  }
  return texts;
}

void DrawCells(SDC& dc, const std::vector<std::wstring>& texts) {
  static const double kColumns[4][2] = {{8, 300}, {316, 220}, {544, 60}, {612, 290}};
  for (size_t i = 0; i < texts.size(); ++i) {
    const size_t row = i / 4, column = i % 4;
    // Text 5 is row 1, column 1, so its cell starts at (316, 18) and is 220 x 14. The last row,
    // 49, ends at 704, inside the frame's height of 718.
    const SRect cell(kColumns[column][0], 4 + static_cast<double>(row) * 14, kColumns[column][1], 14);
    dc.DrawTextInRect(kCellFont, texts[i].c_str(), &cell, kCellFlags, 0x202020, 0, 0xFFFFFF, FALSE);
  }
}

void TextTable::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const SRect whole(0, 0, area.Width(), area.Height());
  // The buffer is kept between paints and made anew only on the first one or when the target's
  // scale differs. It therefore still holds the previous texts, which is why each paint clears it
  // first.
  if (!m_buffer || m_buffer->GetScale() != dc->GetScale()) {
    m_buffer = std::make_unique<SDC>(0, nullptr);
    m_buffer->SetScale(dc->GetScale());
    m_buffer->Create(&whole, 1);
  }
  m_buffer->ClearRect(&whole);
  DrawCells(*m_buffer, m_texts);
  dc->DrawDC(nullptr, m_buffer.get(), 0, 0, area.left, area.top, 0, 0, 1.0);
}

ScreenFrame::~ScreenFrame() {
  // Torn down in the reverse of the order of making. The explicit resets matter: members left to
  // the compiler would go only after this body, and so after ReleaseFonts.
  m_frame.reset();
  m_app.reset();
  m_host.reset();
  if (m_fonts) ReleaseFonts();
}

bool ScreenFrame::Start(std::string* error) {
  if (!guitest::StartDisplay(error)) return false;
  m_host = std::make_unique<SGtkHost>();
  if (!m_host->IsOpen()) {
    *error = "the GTK host could not open the display";
    return false;
  }
  m_app = std::make_unique<SGUIApp>();
  InitFonts(L"en-US");
  m_fonts = true;
  return true;
}

bool ScreenFrame::Show(SWindowBase& root, std::string* error) {
  m_frame = std::make_unique<fwtest::TestFrame>();
  if (!m_frame->Create(nullptr, SSize(kFrameWidth, kFrameHeight), L"bench")) {
    *error = "no window";
    return false;
  }
  root.AttachToFrame(m_frame->GetAgent(), L"root");
  // Borrowed, not owned: the root must stay alive for as long as frames are timed.
  m_root = &root;
  m_frame->ShowWindow(SW_SHOW);
  SGtkHostWindow* window = m_host->WindowOf(m_frame->GetSafeHwnd());
  if (window == nullptr ||
      !guitest::RunUntil(m_app->GetDispatcher(), [window] { return window->IsMapped() && window->PictureDrawCount() > 0; })) {
    *error = "the window did not show a picture";
    return false;
  }
  guitest::RunFor(m_app->GetDispatcher(), 100);
  return true;
}

double ScreenFrame::DrawnFrameSeconds() {
  PaintWatch watch;
  watch.window = m_host->WindowOf(m_frame->GetSafeHwnd());
  if (watch.window == nullptr) return -1;
  SDispatcherFrame level;
  watch.level = &level;
  // Read before the invalidation, so that only a picture drawn after this point counts.
  watch.drawsBefore = watch.window->PictureDrawCount();
  const auto start = Clock::now();
  m_root->Invalidate();
  const guint check = g_idle_add_full(G_PRIORITY_LOW, CheckDrawn, &watch, nullptr);
  const guint timeout = g_timeout_add(2000, Timeout, &watch);
  m_app->GetDispatcher().RunMessageLoop(&level);
  gdk_display_sync(gdk_display_get_default());
  const double took = SecondsSince(start);
  // Both sources point at `watch` on this stack frame, so neither may outlive the call.
  if (!watch.drawn) g_source_remove(check);
  if (!watch.timedOut) g_source_remove(timeout);
  return watch.drawn ? took : -1;
}

double ScreenFrame::RenderedFrameSeconds() {
  const auto start = Clock::now();
  if (SDC* dc = m_root->Render()) dc->GetSurface()->Flush();
  return SecondsSince(start);
}

void TimeFrames(benchmark::State& state, ScreenFrame& screen, TextTable& table) {
  const bool onScreen = state.range(0) != 0;
  const bool cached = state.range(1) != 0;
  int first = 0;
  for (auto _ : state) {
    // The increment comes first, so the first uncached frame starts at 200 and does not repeat
    // texts made from 0. This work lies outside the measured time.
    if (!cached) table.SetTexts(CellTexts(first += kTexts));
    const double took = onScreen ? screen.DrawnFrameSeconds() : screen.RenderedFrameSeconds();
    if (took < 0) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    state.SetIterationTime(took);
  }
}

}  // namespace fullframe
