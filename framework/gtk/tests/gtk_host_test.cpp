#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"

namespace guitest {
namespace {

using Clock = std::chrono::steady_clock;

long Ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// ------------------------------------------------------------- start

// The host makes no GL context, so opening the display loads no GL driver
// (GDK would otherwise probe the server's GLX for its visuals and load
// the system's driver: Mesa's software renderer and its LLVM, tens of
// megabytes). The setting that says so is for GDK's start alone: the
// programs this one starts find the environment as it was.
TEST_F(GuiTest, OpeningTheDisplayLoadsNoGlDriver) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM"}) {
      EXPECT_EQ(line.find(driver), std::string::npos) << line;
    }
  }
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
}

// ------------------------------------------------------------- placement

struct PlacementCase {
  const char* name;
  int x, y, width, height;
  BOOL plain;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class WindowPlacementTest : public GuiTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowPlacementTest, MapsAtTheRequestedSizeAndPlace) {
  const PlacementCase& c = GetParam();
  RecordingFrame frame(c.plain);
  ASSERT_TRUE(frame.Open(c.x, c.y, c.width, c.height));
  SGtkHostWindow* w = WindowOf(frame);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->IsMapped());  // made hidden
  ASSERT_TRUE(ShowAndWait(frame));
  EXPECT_EQ(ServerRect(w), SRect(c.x, c.y, c.width, c.height));
  EXPECT_EQ(w->GetWindowRect(), SRect(c.x, c.y, c.width, c.height));
  EXPECT_EQ(w->ClientToScreen(SPoint(5, 7)), SPoint(c.x + 5, c.y + 7));
  EXPECT_EQ(frame.Count(WM_SHOWWINDOW), 1);
  // Hiding unmaps it, and the frame hears of it.
  frame.ShowWindow(SW_HIDE);
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return !w->IsMapped() && frame.Count(WM_SHOWWINDOW) == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Frames, WindowPlacementTest,
                         ::testing::Values(PlacementCase{"plain", 120, 90, 320, 200, TRUE},
                                           PlacementCase{"layered", 400, 300, 161, 97, FALSE},
                                           PlacementCase{"corner", 0, 0, 64, 48, TRUE}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- pictures

// The screen shows exactly what the frame drew: the opaque back buffer,
// read back from the X server, within 2/255 per channel.
TEST_F(GuiTest, ScreenshotOfTheWindowMatchesTheBackBuffer) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(50, 40, 300, 220));
  ASSERT_TRUE(ShowAndWait(frame));
  RunFor(dispatcher(), 50);  // let a repaint after mapping settle

  SDC* back = frame.GetAgent()->GetBackBuffer();
  ASSERT_NE(back, nullptr);
  cairo_surface_t* buffer = cairo_get_target(back->GetSurface()->GetDC());
  cairo_surface_flush(buffer);
  ASSERT_EQ(cairo_image_surface_get_width(buffer), 300);
  ASSERT_EQ(cairo_image_surface_get_height(buffer), 220);
  GdkPixbuf* shot = GrabScreen(50, 40, 300, 220);
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(SavePng(shot, "back-buffer-match").empty());

  const unsigned char* screen = gdk_pixbuf_get_pixels(shot);
  const int screenStride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const unsigned char* data = cairo_image_surface_get_data(buffer);
  const int stride = cairo_image_surface_get_stride(buffer);
  int worst = 0;
  int opaque = 0;
  for (int y = 0; y < 220; ++y) {
    for (int x = 0; x < 300; ++x) {
      const uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      if (cairo_image_surface_get_format(buffer) == CAIRO_FORMAT_ARGB32 && (px >> 24) != 0xFF) continue;
      ++opaque;
      const int want[3] = {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF),
                           static_cast<int>(px & 0xFF)};
      const unsigned char* got = screen + y * screenStride + x * channels;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(want[c] - got[c]));
    }
  }
  g_object_unref(shot);
  EXPECT_GT(opaque, 300 * 220 / 2);
  EXPECT_LE(worst, 2);
}

// Each presented picture replaces the one before on the screen.
TEST_F(GuiTest, ANewPresentReachesTheScreen) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(10, 10, 40, 30));
  ASSERT_TRUE(ShowAndWait(frame));
  RunFor(dispatcher(), 30);  // the frame's own repaints are done
  SGtkHostWindow* w = WindowOf(frame);
  for (COLORREF colour : {RGB(255, 0, 0), RGB(0, 0, 255)}) {
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const long draws = w->PictureDrawCount();
    w->Present(picture, 255, TRUE);
    cairo_surface_destroy(picture);  // the host keeps its own reference
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
    GdkPixbuf* shot = GrabScreen(30, 25, 1, 1);
    ASSERT_NE(shot, nullptr);
    const unsigned char* p = gdk_pixbuf_get_pixels(shot);
    EXPECT_EQ(p[0], GetRValue(colour));
    EXPECT_EQ(p[2], GetBValue(colour));
    g_object_unref(shot);
  }
}

// Without a compositing manager the window shows its picture over the
// neutral colour (240, 240, 240) where it is not opaque, at the window's
// constant opacity: whole presents and presents of a part alike, the part
// leaving the rest of the window as it was. (Pixels under half opaque
// are cut away with the window's shape.)
struct BlendCase {
  const char* name;
  double rgba[4];  // the picture's colour, straight alpha
  int alpha;       // the window's opacity
  BOOL opaque;
};

class PresentBlendTest : public GuiTest, public ::testing::WithParamInterface<BlendCase> {};

// What the screen shows of channel `c` in [0, 1] at picture alpha `a`.
int Blended(double c, double a, int alpha) {
  const double m = alpha / 255.0;
  return static_cast<int>(std::lround(255 * (c * a * m) + 240 * (1 - a * m)));
}

TEST_P(PresentBlendTest, TheScreenShowsThePictureOverTheNeutralColour) {
  const BlendCase& k = GetParam();
  // A layered frame for the pictures with transparency (its window's shape
  // follows them), a plain one for the opaque.
  RecordingFrame frame(k.opaque);
  ASSERT_TRUE(frame.Open(120, 80, 40, 30));
  ASSERT_TRUE(ShowAndWait(frame));
  RunFor(dispatcher(), 30);  // the frame's own repaints are done
  SGtkHostWindow* w = WindowOf(frame);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
  const auto fill = [&](double left, double width, const double* rgba) {
    cairo_t* cr = cairo_create(picture);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_rectangle(cr, left, 0, width, 30);
    cairo_fill(cr);
    cairo_destroy(cr);
  };
  const auto expectScreen = [&](int x, const double* rgba, const char* what) {
    GdkPixbuf* shot = GrabScreen(120 + x, 95, 1, 1);
    ASSERT_NE(shot, nullptr);
    const unsigned char* p = gdk_pixbuf_get_pixels(shot);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(p[c], Blended(rgba[c], rgba[3], k.alpha), 1) << what << ", channel " << c;
    }
    g_object_unref(shot);
  };
  fill(0, 40, k.rgba);
  long draws = w->PictureDrawCount();
  w->Present(picture, k.alpha, k.opaque);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
  expectScreen(30, k.rgba, "whole");

  const double green[4] = {0.1, 0.8, 0.3, k.opaque ? 1.0 : 0.6};
  fill(0, 20, green);
  draws = w->PictureDrawCount();
  w->PresentPart(picture, k.alpha, k.opaque, SRect(0, 0, 20, 30));
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
  expectScreen(5, green, "the part");
  expectScreen(30, k.rgba, "beside the part");

  // Two parts apart: each shown, what lies between them as it was.
  const double blue[4] = {0.2, 0.3, 0.9, k.opaque ? 1.0 : 0.7};
  fill(0, 40, blue);
  draws = w->PictureDrawCount();
  w->PresentParts(picture, k.alpha, k.opaque, {SRect(0, 0, 10, 30), SRect(28, 0, 12, 30)});
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
  expectScreen(5, blue, "the first part");
  expectScreen(15, green, "between the parts");
  expectScreen(22, k.rgba, "between the parts, further");
  expectScreen(33, blue, "the second part");
  cairo_surface_destroy(picture);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PresentBlendTest,
    ::testing::Values(BlendCase{"opaque", {0.2, 0.4, 0.6, 1.0}, 255, TRUE},
                      BlendCase{"translucent", {1.0, 0.0, 0.5, 0.5}, 255, FALSE},
                      BlendCase{"dark", {0.0, 0.0, 0.0, 0.55}, 255, FALSE},
                      BlendCase{"fading_opaque", {0.2, 0.4, 0.6, 1.0}, 128, TRUE},
                      BlendCase{"fading_translucent", {0.9, 0.3, 0.1, 0.7}, 77, FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

// Premultiplied pixels of `picture` with detail everywhere, moved by
// `seed`; opaque ones, or alphas on both sides of half.
void PaintNoise(cairo_surface_t* picture, int seed, bool opaque) {
  cairo_surface_flush(picture);
  unsigned char* data = cairo_image_surface_get_data(picture);
  const int width = cairo_image_surface_get_width(picture);
  for (int y = 0; y < cairo_image_surface_get_height(picture); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(picture));
    for (int x = 0; x < width; ++x) {
      const uint32_t a = opaque ? 255u : static_cast<uint32_t>((x * 29 + y * 7 + seed * 61 + 3) % 256);
      const uint32_t r = a * static_cast<uint32_t>((x * 53 + y + seed) % 256) / 255;
      const uint32_t g = a * static_cast<uint32_t>((y * 17 + 90 + seed * 3) % 256) / 255;
      const uint32_t b = a * static_cast<uint32_t>((255 - x * 5 + y * 3 + seed * 7) % 256) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(picture);
}

// Each pixel of a see-through picture is blended on its own, and the
// window is cut to its pixels at least half opaque: a row whose pixels all
// differ (their colour, their alpha on both sides of half), presented whole
// and in an unaligned part, at full and at partial opacity, over another
// window. Pictures that keep the cut and pictures that change it alike.
TEST_F(GuiTest, EveryPixelOfASeeThroughPictureIsBlendedOrCutOnItsOwn) {
  ASSERT_FALSE(host->IsComposited());  // bare Xvfb
  constexpr int kX = 230, kY = 40, kWidth = 45, kHeight = 4;
  RecordingFrame below;
  ASSERT_TRUE(below.Open(kX, kY, kWidth, kHeight));
  ASSERT_TRUE(ShowAndWait(below));
  RunFor(dispatcher(), 30);
  // What shows where the window above is cut away.
  GdkPixbuf* beneath = GrabScreen(kX, kY + 2, kWidth, 1);
  ASSERT_NE(beneath, nullptr);
  const unsigned char* under = gdk_pixbuf_get_pixels(beneath);
  const int underChannels = gdk_pixbuf_get_n_channels(beneath);

  for (const int alpha : {255, 77}) {
    SCOPED_TRACE(alpha);
    RecordingFrame frame(FALSE);
    ASSERT_TRUE(frame.Open(kX, kY, kWidth, kHeight));
    ASSERT_TRUE(ShowAndWait(frame));
    RunFor(dispatcher(), 30);  // the frame's own repaints are done
    SGtkHostWindow* w = WindowOf(frame);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    // The row's first pixel that the screen does not show as expected, or
    // "" when it shows them all.
    const auto mismatch = [&]() -> std::string {
      GdkPixbuf* shot = GrabScreen(kX, kY + 2, kWidth, 1);
      if (shot == nullptr) return "no screenshot";
      const unsigned char* screen = gdk_pixbuf_get_pixels(shot);
      const int channels = gdk_pixbuf_get_n_channels(shot);
      const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                          2 * cairo_image_surface_get_stride(picture));
      std::string wrong;
      for (int x = 0; x < kWidth && wrong.empty(); ++x) {
        const uint32_t a = row[x] >> 24;
        const double m = alpha / 255.0;
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = (row[x] >> (16 - 8 * c)) & 0xFF;
          // Under half opaque: cut away, the window below shows.
          const int expected = a < 128 ? under[x * underChannels + c]
                                       : static_cast<int>(std::lround(v * m + 240 * (1 - a * m / 255)));
          if (std::abs(screen[x * channels + c] - expected) > 1) {
            wrong = "pixel " + std::to_string(x) + " (alpha " + std::to_string(a) + "), channel " +
                    std::to_string(c) + ": " + std::to_string(screen[x * channels + c]) + " instead of " +
                    std::to_string(expected);
            break;
          }
        }
      }
      g_object_unref(shot);
      return wrong;
    };
    // A cut that grows uncovers the window below, which repaints that part
    // once the desktop tells it to.
    const auto expectRow = [&](const char* what) {
      RunUntil(dispatcher(), [&] { return mismatch().empty(); });
      EXPECT_EQ(mismatch(), "") << what;
    };
    PaintNoise(picture, 0, false);
    long draws = w->PictureDrawCount();
    w->Present(picture, alpha, FALSE);
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
    expectRow("whole");
    // Another cut, shown through a part as wide as the window.
    PaintNoise(picture, 1, false);
    draws = w->PictureDrawCount();
    w->PresentPart(picture, alpha, FALSE, SRect(0, 0, kWidth, kHeight));
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
    expectRow("another cut");
    // New colours that keep the cut, shown through a part that starts off
    // the four-pixel grid and ends in the last pixel.
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(picture));
      for (int x = 3; x < kWidth; ++x) row[x] = (row[x] & 0xFF000000u) | ((row[x] >> 1) & 0x7F7F7Fu);
    }
    cairo_surface_mark_dirty(picture);
    draws = w->PictureDrawCount();
    w->PresentPart(picture, alpha, FALSE, SRect(3, 0, kWidth - 3, kHeight));
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; }));
    expectRow("the same cut");
    cairo_surface_destroy(picture);
  }
  g_object_unref(beneath);
}

// ------------------------------------------------------------- uploads

// The screen's pixels in a rectangle, three bytes each, row after row.
std::vector<unsigned char> ScreenPixels(int x, int y, int width, int height) {
  GdkPixbuf* shot = GrabScreen(x, y, width, height);
  std::vector<unsigned char> out;
  if (shot == nullptr) return out;
  const unsigned char* p = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned char* px = p + row * stride + col * channels;
      out.insert(out.end(), px, px + 3);
    }
  }
  g_object_unref(shot);
  return out;
}

// The first pixel where two screens differ, or "".
std::string FirstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      const size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + "), channel " +
             std::to_string(i % 3) + ": " + std::to_string(a[i]) + " and " + std::to_string(b[i]);
    }
  }
  return "";
}

// Sets how long after its first picture a window may share memory with
// the server, for one test; the default again after it.
struct SharedDelay {
  explicit SharedDelay(long long us) { SGtkHostWindow::SetSharedUploadDelayUs(us); }
  ~SharedDelay() { SGtkHostWindow::SetSharedUploadDelayUs(kDefault); }
  SharedDelay(const SharedDelay&) = delete;
  SharedDelay& operator=(const SharedDelay&) = delete;
  static inline const long long kDefault = SGtkHostWindow::SharedUploadDelayUs();
};
struct SharedDelayOff : SharedDelay {
  SharedDelayOff() : SharedDelay(0) {}
};

// Pictures drawn straight to the window reach the X server through memory
// shared with it or through the socket; the screen shows the same either
// way, pixel for pixel: opaque and see-through pictures (cut where under
// half opaque), whole and in parts off the four-pixel grid (one reaching
// the last row and column), at full and partial opacity. A part leaves the
// rest of the window as it was, even where the picture has changed there.
TEST_F(GuiTest, SharedMemoryAndTheSocketShowTheSamePictures) {
  using Upload = SGtkHostWindow::Upload;
  // Larger than one band of the socket path, of odd size.
  constexpr int kX = 300, kY = 200, kWidth = 181, kHeight = 123;
  struct Step {
    const char* what;
    int alpha;
    SRect part;  // empty: the whole picture
  };
  const Step steps[] = {
      {"whole", 255, SRect()},
      {"a small part", 255, SRect(7, 5, 101, 67)},
      {"whole, fading", 77, SRect()},
      {"a large part to the corner, fading", 77, SRect(1, 30, kWidth - 1, kHeight - 30)},
  };
  for (const BOOL opaque : {TRUE, FALSE}) {
    SCOPED_TRACE(opaque ? "opaque" : "see-through");
    std::vector<std::vector<unsigned char>> bySocket;
    // The automatic choice at once, not after a window's first second.
    const SharedDelayOff noDelay;
    for (const Upload upload : {Upload::Socket, Upload::Shared, Upload::Automatic}) {
      const char* name = upload == Upload::Socket ? "socket" : upload == Upload::Shared ? "shared" : "automatic";
      SCOPED_TRACE(name);
      RecordingFrame frame(opaque);
      ASSERT_TRUE(frame.Open(kX, kY, kWidth, kHeight));
      ASSERT_TRUE(ShowAndWait(frame));
      RunFor(dispatcher(), 30);  // the frame's own repaints are done
      SGtkHostWindow* w = WindowOf(frame);
      w->SetUpload(upload);
      const long sharedBefore = w->SharedUploadCount();
      cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
      for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        PaintNoise(picture, static_cast<int>(i), opaque);
        const long draws = w->PictureDrawCount();
        if (step.part.Width() > 0) {
          w->PresentPart(picture, step.alpha, opaque, step.part);
        } else {
          w->Present(picture, step.alpha, opaque);
        }
        ASSERT_TRUE(RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; })) << step.what;
        std::vector<unsigned char> screen = ScreenPixels(kX, kY, kWidth, kHeight);
        ASSERT_FALSE(screen.empty());
        if (upload == Upload::Socket) {
          bySocket.push_back(std::move(screen));
        } else {
          EXPECT_EQ(FirstDifference(bySocket[i], screen, kWidth), "") << step.what;
        }
      }
      cairo_surface_destroy(picture);
      // The server offers shared memory (Xvfb does): the path was taken.
      if (upload == Upload::Socket) {
        EXPECT_EQ(w->SharedUploadCount(), sharedBefore);
      } else if (upload == Upload::Shared) {
        EXPECT_EQ(w->SharedUploadCount() - sharedBefore, static_cast<long>(std::size(steps)));
      } else {
        EXPECT_GT(w->SharedUploadCount(), sharedBefore);
      }
    }
  }
}

// A window's pictures within the delay after its first go through the
// socket, however large (a start or a popup's opening would otherwise wait
// for the server to attach a segment); past it, the next large picture at
// the same size goes through shared memory.
TEST_F(GuiTest, AWindowSharesMemoryOnlyOnceItsFirstPicturesAreOut) {
  constexpr int kX = 260, kY = 160, kWidth = 240, kHeight = 150;
  const SharedDelay longDelay(3600LL * 1000 * 1000);
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(kX, kY, kWidth, kHeight));
  ASSERT_TRUE(ShowAndWait(frame));
  RunFor(dispatcher(), 30);
  SGtkHostWindow* w = WindowOf(frame);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  const auto present = [&](int seed) {
    PaintNoise(picture, seed, true);
    const long draws = w->PictureDrawCount();
    w->Present(picture, 255, TRUE);
    return RunUntil(dispatcher(), [&] { return w->PictureDrawCount() > draws; });
  };
  const long before = w->SharedUploadCount();
  for (int seed = 1; seed <= 3; ++seed) ASSERT_TRUE(present(seed));
  EXPECT_EQ(w->SharedUploadCount(), before) << "within the delay";
  SGtkHostWindow::SetSharedUploadDelayUs(0);
  ASSERT_TRUE(present(4));
  EXPECT_EQ(w->SharedUploadCount(), before + 1) << "past the delay";
  cairo_surface_destroy(picture);
}

// A window resized between presents (larger, smaller, larger again) shows
// each picture of its new size whole and exactly, through memory shared
// at that size: one of the old size would be too small, or cut the rows
// at the wrong width. (Every size is more than one band of the socket
// path, which takes smaller pictures.)
TEST_F(GuiTest, PresentsAfterAResizeShowThePictureOfTheNewSize) {
  using Upload = SGtkHostWindow::Upload;
  constexpr int kX = 250, kY = 150;
  const SharedDelayOff noDelay;
  for (const Upload upload : {Upload::Shared, Upload::Automatic}) {
    SCOPED_TRACE(upload == Upload::Shared ? "shared" : "automatic");
    RecordingFrame frame;
    ASSERT_TRUE(frame.Open(kX, kY, 200, 100));
    ASSERT_TRUE(ShowAndWait(frame));
    RunFor(dispatcher(), 30);
    SGtkHostWindow* w = WindowOf(frame);
    w->SetUpload(upload);
    int seed = 0;
    for (const auto& [width, height] :
         {std::pair{200, 100}, std::pair{243, 151}, std::pair{171, 113}, std::pair{243, 151}}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
      // The first present sizes the window; the next ones at that size go
      // straight to it.
      const long sharedBefore = w->SharedUploadCount();
      for (int present = 0; present < 3; ++present) {
        PaintNoise(picture, ++seed, true);
        const long draws = w->PictureDrawCount();
        w->Present(picture, 255, TRUE);
        ASSERT_TRUE(RunUntil(dispatcher(), [&, width = width, height = height] {
          return w->PictureDrawCount() > draws && gtk_widget_get_allocated_width(w->Widget()) == width &&
                 gtk_widget_get_allocated_height(w->Widget()) == height;
        }));
      }
      EXPECT_GT(w->SharedUploadCount(), sharedBefore);
      // The screen shows the last picture exactly (it is opaque).
      std::vector<unsigned char> expected;
      cairo_surface_flush(picture);
      for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                            y * cairo_image_surface_get_stride(picture));
        for (int x = 0; x < width; ++x) {
          const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16),
                                        static_cast<unsigned char>(row[x] >> 8), static_cast<unsigned char>(row[x])};
          expected.insert(expected.end(), rgb, rgb + 3);
        }
      }
      EXPECT_EQ(FirstDifference(expected, ScreenPixels(kX, kY, width, height), width), "");
      cairo_surface_destroy(picture);
    }
  }
}

// Work that waits for the first picture runs once, after it is drawn;
// asked for later, it runs soon; a window gone first drops it.
TEST_F(GuiTest, WorkWaitingForTheFirstPictureRunsAfterItOnce) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(10, 10, 40, 30));
  SGtkHostWindow* w = WindowOf(frame);
  ASSERT_NE(w, nullptr);
  std::vector<long> drawsSeen;  // the window's picture draws when each ran
  w->WhenPictureShown([&] { drawsSeen.push_back(w->PictureDrawCount()); });
  w->WhenPictureShown([&] { drawsSeen.push_back(w->PictureDrawCount()); });
  RunFor(dispatcher(), 30);
  EXPECT_TRUE(drawsSeen.empty()) << "not shown yet";
  ASSERT_TRUE(ShowAndWait(frame));
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return drawsSeen.size() == 2; }));
  EXPECT_GE(drawsSeen[0], 1);
  EXPECT_GE(drawsSeen[1], 1);
  bool late = false;
  w->WhenPictureShown([&] { late = true; });
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return late; }));
  RunFor(dispatcher(), 30);
  EXPECT_EQ(drawsSeen.size(), 2u) << "each runs once";

  RecordingFrame gone;
  ASSERT_TRUE(gone.Open(60, 10, 40, 30));
  bool ran = false;
  WindowOf(gone)->WhenPictureShown([&] { ran = true; });
  gone.DestroyWindow();
  RunFor(dispatcher(), 30);
  EXPECT_FALSE(ran);
}

// A frame that repaints inside its creation, before it is sized, presents
// an empty picture: the window keeps the size it was made with, then and
// once shown.
TEST_F(GuiTest, AnEmptyPictureLeavesTheWindowItsSize) {
  RecordingFrame frame(FALSE);
  ASSERT_TRUE(frame.Open(400, 300, 161, 97));
  SGtkHostWindow* w = WindowOf(frame);
  ASSERT_NE(w, nullptr);
  cairo_surface_t* empty = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  w->Present(empty, 255, FALSE);
  EXPECT_EQ(w->GetWindowRect(), SRect(400, 300, 161, 97));
  ASSERT_TRUE(ShowAndWait(frame));
  w->Present(empty, 255, FALSE);
  RunFor(dispatcher(), 50);
  cairo_surface_destroy(empty);
  EXPECT_EQ(w->GetWindowRect(), SRect(400, 300, 161, 97));
  EXPECT_EQ(ServerRect(w), SRect(400, 300, 161, 97));
}

// A card with a transparent margin around it, as frames with shadows and
// rounded corners draw themselves.
class Card : public SWindowBase {
 protected:
  void OnDraw(SDC* dc) override {
    SRect r;
    GetRect(r, kSpaceLocal, TRUE);
    const SRect card(20, 20, r.Width() - 40, r.Height() - 40);
    dc->FillRoundRect(&card, RGB(0x30, 0x60, 0x90), 0);
  }
};

// Without a compositing manager the transparent margin of a layered frame
// is cut away from the window: the desktop shows through it.
TEST_F(GuiTest, TheTransparentMarginOfALayeredWindowIsCutAwayWithoutACompositor) {
  ASSERT_FALSE(host->IsComposited());  // bare Xvfb
  SWindowFrame frame;
  frame.SetPlainWindow(FALSE);
  const SRect r(300, 300, 160, 120);
  ASSERT_TRUE(frame.CreateEx(0, L"", L"card", 0, &r, nullptr, 0, nullptr, 0));
  Card card;
  card.AttachToFrame(frame.GetAgent(), L"card");
  ASSERT_TRUE(ShowAndWait(frame));
  RunFor(dispatcher(), 30);
  GdkPixbuf* inside = GrabScreen(380, 360, 1, 1);
  GdkPixbuf* margin = GrabScreen(305, 305, 1, 1);
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(margin, nullptr);
  const unsigned char* in = gdk_pixbuf_get_pixels(inside);
  EXPECT_EQ((std::vector<int>{in[0], in[1], in[2]}), (std::vector<int>{0x30, 0x60, 0x90}));
  // Not the card, and not the colour a window would fill it with.
  const unsigned char* out = gdk_pixbuf_get_pixels(margin);
  EXPECT_NE((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{0x30, 0x60, 0x90}));
  EXPECT_NE((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{240, 240, 240}));
  g_object_unref(inside);
  g_object_unref(margin);
  SavePng(GrabScreen(290, 290, 180, 140), "layered-without-compositor");
  frame.DestroyWindow();
}

// ------------------------------------------------------------- scale

struct ScaleCase {
  int dpi;
  double scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.dpi << " dpi gives scale " << c.scale; }

class DisplayScaleTest : public GuiTest, public ::testing::WithParamInterface<ScaleCase> {};

// A frame that follows the display scale gets a window of its design size
// times the scale, in real pixels (GDK adds no scale of its own).
TEST_P(DisplayScaleTest, AFrameFollowingTheScaleGetsAWindowOfItsDesignSizeTimesTheScale) {
  Start(GetParam().dpi);
  EXPECT_EQ(host->GetScreenDpiX(), GetParam().dpi);
  EXPECT_EQ(GetUIScale(), GetParam().scale);
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(30, 20, 200, 150, /*scaleMode=*/1));
  ASSERT_TRUE(ShowAndWait(frame));
  const double s = GetParam().scale;
  EXPECT_EQ(ServerRect(WindowOf(frame)), SRect(30, 20, 200 * s, 150 * s));
  EXPECT_EQ(frame.GetDesignSize(), SSize(200, 150));
}

INSTANTIATE_TEST_SUITE_P(Dpi, DisplayScaleTest,
                         ::testing::Values(ScaleCase{96, 1.0}, ScaleCase{120, 1.0}, ScaleCase{144, 2.0},
                                           ScaleCase{192, 2.0}),
                         [](const auto& info) { return "dpi" + std::to_string(info.param.dpi); });

// Without an override the scale comes from the desktop: Xvfb says 96 DPI.
TEST_F(GuiTest, TheDesktopsResolutionGivesTheScale) {
  EXPECT_EQ(host->GetScreenDpiX(), 96);
  EXPECT_EQ(GetUIScale(), 1.0);
}

// ------------------------------------------------------------- queries

TEST_F(GuiTest, CursorAndMonitorQueriesAnswerInScreenPixels) {
  XInput input;
  ASSERT_TRUE(input.IsOpen());
  input.MoveTo(321, 234);
  EXPECT_EQ(host->GetCursorPos(), SPoint(321, 234));
  EXPECT_EQ(host->GetMonitorRect(SPoint(321, 234)), SRect(0, 0, 1280, 1024));
  // A point off the screen belongs to the nearest monitor.
  EXPECT_EQ(host->GetMonitorRect(SPoint(5000, -40)), SRect(0, 0, 1280, 1024));
  EXPECT_EQ(host->GetWorkArea(SPoint(10, 10)), SRect(0, 0, 1280, 1024));
}

// ------------------------------------------------------------- timers

TEST_F(GuiTest, ATimerFiresAfterItsIntervalAndStopsWhenKilled) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(0, 0, 20, 20));
  SGtkHostWindow* w = WindowOf(frame);
  const auto start = Clock::now();
  w->SetTimer(7, 50);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(WM_TIMER) >= 1; }));
  EXPECT_GE(Ms(Clock::now() - start), 49);  // never early
  EXPECT_EQ(frame.log.back().message, WM_TIMER);
  EXPECT_EQ(frame.log.back().wParam, 7);
  // It keeps firing until killed.
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(WM_TIMER) >= 2; }));
  w->KillTimer(7);
  const int fired = frame.Count(WM_TIMER);
  RunFor(dispatcher(), 150);
  EXPECT_EQ(frame.Count(WM_TIMER), fired);
}

// The loop runs the desktop's due timeouts before it takes the next queued
// message, so an expiry can wait in the queue behind a message whose handler
// kills the timer (a loaded machine makes that common): it never arrives.
TEST_F(GuiTest, AnExpiryQueuedBeforeTheKillNeverReachesTheWindow) {
  constexpr UINT kKillNow = WM_USER + 7;
  struct KillingFrame : RecordingFrame {
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == kKillNow) onKill();
      return RecordingFrame::WindowProc(message, wParam, lParam);
    }
    std::function<void()> onKill;
  } frame;
  ASSERT_TRUE(frame.Open(0, 0, 20, 20));
  SGtkHostWindow* w = WindowOf(frame);
  frame.onKill = [w] { w->KillTimer(7); };
  w->SetTimer(7, 10);
  ASSERT_TRUE(dispatcher().PostMessage(frame.GetSafeHwnd(), kKillNow, 0, 0));
  // Makes the timer due before the loop runs: its expiry is then posted
  // behind the message that kills it. The sleep only bounds the interval
  // from below; nothing waits for a transition here.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(kKillNow) == 1; }));
  RunFor(dispatcher(), 100);
  EXPECT_EQ(frame.Count(WM_TIMER), 0);
}

TEST_F(GuiTest, ArmingATimerAgainRestartsItWithTheNewInterval) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(0, 0, 20, 20));
  SGtkHostWindow* w = WindowOf(frame);
  w->SetTimer(3, 10000);
  const auto start = Clock::now();
  w->SetTimer(3, 30);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(WM_TIMER) >= 1; }));
  EXPECT_GE(Ms(Clock::now() - start), 29);
  // A window destroyed with a timer armed sends nothing more.
  frame.DestroyWindow();
  RunFor(dispatcher(), 80);
}

// ------------------------------------------------------------- the loop

class Receiver : public IDispatcherInvokeDelegate {
 public:
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    ++calls;
    arg->result = 42;
    if (onCall) onCall(arg);
  }
  std::atomic<int> calls{0};
  std::function<void(SInvokeArgument*)> onCall;
};

// An idle loop sleeps in the GLib main context (it does not poll), and a
// worker's Invoke wakes it: the loop ends through the invoked call, not
// through its watchdog a minute later. How soon the call comes is measured
// by the benchmark BM_WorkersInvokeWakesTheIdleLoop.
TEST_F(GuiTest, AWorkersInvokeWakesTheIdleLoop) {
  Receiver receiver;
  SDispatcherFrame level;
  receiver.onCall = [&](SInvokeArgument*) { level.m_continue = FALSE; };
  // A watchdog of its own, independent of the wake-up under test.
  struct Watchdog {
    SDispatcherFrame* level;
    bool fired;
  } watchdog{&level, false};
  const guint watchdogId = g_timeout_add(
      60000, [](gpointer data) -> gboolean {
        auto* w = static_cast<Watchdog*>(data);
        w->fired = true;
        w->level->m_continue = FALSE;
        return G_SOURCE_REMOVE;
      },
      &watchdog);
  const long waitsBefore = host->WaitCount();
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    dispatcher().Invoke(new SInvokeArgument(1, 0), &receiver);
  });
  dispatcher().RunMessageLoop(&level);
  worker.join();
  if (!watchdog.fired) g_source_remove(watchdogId);
  EXPECT_FALSE(watchdog.fired) << "the loop slept through the Invoke";
  ASSERT_EQ(receiver.calls.load(), 1);
  // 150 ms idle took a handful of waits, not one per millisecond.
  EXPECT_LT(host->WaitCount() - waitsBefore, 10);
}

TEST_F(GuiTest, AWorkersInvokeSyncRunsOnTheUiThreadAndReturnsTheAnswer) {
  Receiver receiver;
  std::thread::id ranOn;
  receiver.onCall = [&](SInvokeArgument*) { ranOn = std::this_thread::get_id(); };
  intptr_t result = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SInvokeArgument arg(2, 0);
    result = dispatcher().InvokeSync(&arg, &receiver, -7);
    done = true;
  });
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A window that is also the receiver of invoked records.
struct WindowReceiver : public Receiver {
  RecordingFrame frame;
};

// The worker's blocking call must not hang when its target window goes away
// before the loop got to it: it returns the cancel result.
TEST_F(GuiTest, AWorkersInvokeSyncToAWindowDestroyedWhileItWaitsReturnsTheCancelResult) {
  auto target = std::make_unique<WindowReceiver>();
  ASSERT_TRUE(target->frame.Open(10, 10, 50, 50));
  Receiver busy;  // keeps the loop busy while the worker queues its call
  std::thread worker;
  std::atomic<intptr_t> result{0};
  std::atomic<bool> done{false};
  busy.onCall = [&](SInvokeArgument*) {
    const long wakes = host->wakeUps.load();
    worker = std::thread([&, t = static_cast<IDispatcherInvokeDelegate*>(target.get())] {
      SInvokeArgument arg(3, 0);
      result = dispatcher().InvokeSync(&arg, t, -7);
      done = true;
    });
    // The call is queued once it has woken the loop.
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (host->wakeUps.load() == wakes && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    target.reset();  // the window goes, with the receiver
  };
  dispatcher().Invoke(new SInvokeArgument(1, 0), &busy);
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result.load(), -7);
}

// An agent window: a registered handle with no native window, reached by
// workers' posts and its own timers.
class AgentWindow : public IWindowProc {
 public:
  AgentWindow() : handle(SWindowRegistry::Instance().Register(this)) {}
  ~AgentWindow() override { SWindowRegistry::Instance().Unregister(handle); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    log.push_back(LoggedMessage{message, wParam, 0});
    return 0;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& m : log) n += m.message == message ? 1 : 0;
    return n;
  }
  HWND handle;
  std::vector<LoggedMessage> log;
};

TEST_F(GuiTest, AMessageOnlyWindowGetsWorkersPostsAndItsTimers) {
  AgentWindow agent;
  std::unique_ptr<IHostWindow> window(host->CreateMessageWindow(agent.handle));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->IsVisible());
  window->SetTimer(4, 20);
  std::thread worker([&] { dispatcher().PostMessage(agent.handle, WM_USER + 100, 7, 0); });
  EXPECT_TRUE(RunUntil(dispatcher(), [&] { return agent.Count(WM_USER + 100) == 1 && agent.Count(WM_TIMER) >= 1; }));
  worker.join();
  window.reset();  // its timers end with it
  // A tick posted just before the end may still be in the queue, as a
  // desktop's would: a marker posted now arrives after it.
  dispatcher().PostMessage(agent.handle, WM_USER + 101, 0, 0);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return agent.Count(WM_USER + 101) == 1; }));
  const int fired = agent.Count(WM_TIMER);
  RunFor(dispatcher(), 60);
  EXPECT_EQ(agent.Count(WM_TIMER), fired);
}

// ------------------------------------------------------------- closing

TEST_F(GuiTest, ACloseRequestFromTheWindowManagerArrivesAsWmClose) {
  RecordingFrame frame;
  ASSERT_TRUE(frame.Open(200, 200, 100, 80));
  ASSERT_TRUE(ShowAndWait(frame));
  XInput input;
  input.RequestClose(WindowOf(frame)->XWindow());
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return frame.Count(WM_CLOSE) == 1; }));
  // The frame's default answer destroys the window.
  EXPECT_EQ(frame.GetSafeHwnd(), nullptr);
  EXPECT_EQ(frame.Count(WM_DESTROY), 1);
}

// A logout's SIGTERM or SIGHUP and Ctrl+C's SIGINT, raised by another
// thread, wake the idle loop and run the handler on the user-interface
// thread, once a signal; cleared, each signal has its default action again.
TEST_F(GuiTest, TerminationSignalsRunTheHandlerOnTheLoop) {
  std::atomic<int> calls{0};
  std::thread::id ranOn;
  host->OnTerminationSignals([&] {
    ranOn = std::this_thread::get_id();
    ++calls;
  });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int before = calls.load();
    std::thread worker([signal] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(::getpid(), signal);
    });
    EXPECT_TRUE(RunUntil(dispatcher(), [&] { return calls.load() > before; }, 30000));
    worker.join();
    EXPECT_EQ(calls.load(), before + 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  }
  host->OnTerminationSignals(nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now{};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

// A frame that changes its size step by step (a popup growing with its
// transition) asks faster than a starved program takes the desktop's
// notices: the notice of an earlier step, taken after the last step was
// asked for, is no news. Before, the frame was sized back to that step,
// and a popup stayed at the height of its transition's first step.
TEST_F(GuiTest, ALateNoticeOfAnEarlierSizeLeavesTheFrameItsLastSize) {
  const struct {
    const char* name;
    std::vector<int> notices;  // heights, as the desktop sends them back
  } cases[] = {
      {"every step", {110, 130, 150}},
      {"the first step only", {110}},
      {"a step skipped", {130, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFrame frame;
    ASSERT_TRUE(frame.Open(200, 200, 100, 80));
    ASSERT_TRUE(ShowAndWait(frame));
    SGtkHostWindow* w = WindowOf(frame);
    for (int height : {110, 130, 150}) w->SetBounds(200, 200, 100, height);
    frame.log.clear();
    for (int height : c.notices) {
      GdkEvent* event = gdk_event_new(GDK_CONFIGURE);
      event->configure.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w->Widget())));
      event->configure.x = 200;
      event->configure.y = 200;
      event->configure.width = 100;
      event->configure.height = height;
      gboolean handled = FALSE;
      g_signal_emit_by_name(w->Widget(), "configure-event", event, &handled);
      gdk_event_free(event);
    }
    // The desktop's own notice of the last size comes too.
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return ServerRect(w).Height() == 150; }));
    RunFor(dispatcher(), 30);
    EXPECT_EQ(w->GetClientSize(), SSize(100, 150));
    EXPECT_EQ(frame.Count(WM_SIZE), 0);
  }
}

// ------------------------------------------------------------- gallery

struct GalleryCase {
  const char* name;
  const char* environment;  // set for the program only
  int width;
  int height;
};

void PrintTo(const GalleryCase& c, std::ostream* os) { *os << c.name; }

class GalleryTest : public GuiTest, public ::testing::WithParamInterface<GalleryCase> {};

// The gallery program opens its frame and writes a screenshot of it (kept
// in the build folder for review). A desktop at double scale (GDK told so)
// gives a window of twice the size in real pixels: the scale is found, and
// GDK does not scale the picture a second time.
TEST_P(GalleryTest, TheGalleryWritesItsScreenshot) {
  const GalleryCase& c = GetParam();
  const std::string path = ScreenshotDir() + "/" + c.name + ".png";
  std::remove(path.c_str());
  const std::string command =
      std::string(c.environment) + " '" + OLVO_GALLERY_PROGRAM + "' --screenshot '" + path + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  GError* error = nullptr;
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(shot, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(shot), c.width);
  EXPECT_EQ(gdk_pixbuf_get_height(shot), c.height);
  // The title band is blue, the page below it light.
  const int scale = c.width / 560;
  const unsigned char* p = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int n = gdk_pixbuf_get_n_channels(shot);
  const unsigned char* band = p + 5 * scale * stride + 500 * scale * n;
  EXPECT_GT(band[2], band[0] + 60);
  const unsigned char* page = p + 390 * scale * stride + 5 * scale * n;
  EXPECT_GT(page[0], 0xE0);
  g_object_unref(shot);
}

INSTANTIATE_TEST_SUITE_P(Desktops, GalleryTest,
                         ::testing::Values(GalleryCase{"gallery", "", 560, 400},
                                           GalleryCase{"gallery_scale2", "GDK_SCALE=2", 1120, 800}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace guitest
