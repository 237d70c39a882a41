#include "Pictures.h"

#include <cmath>
#include <string>

namespace respainter {
namespace {

constexpr double kPi = 3.14159265358979323846;

void SetRgb(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A soft shadow around a rounded rectangle: rings of fading black.
void SoftShadow(cairo_t* cr, double x, double y, double w, double h, double r, int spread, double dy,
                double strength) {
  for (int i = spread; i >= 1; --i) {
    const double a = strength * (1.0 - static_cast<double>(i) / (spread + 1));
    RoundedRect(cr, x - i, y - i + dy, w + 2 * i, h + 2 * i, r + i);
    SetRgb(cr, 0x000000, a / spread);
    cairo_fill(cr);
  }
}

// ---- framed pieces ---------------------------------------------------------
//
// A frame is drawn whole at a sample size and cut into its eight (or nine)
// pieces: corners of `cx` x `cy` (bottom ones `by` high), edges one pixel
// long, taken from the middle of the sample.
struct FrameCut {
  int sampleWidth;
  int sampleHeight;
  int cornerWidth;
  int topHeight;
  int bottomHeight;
  std::function<void(cairo_t*, double w, double h)> drawWhole;
};

Picture Piece(const std::string& path, const FrameCut& cut, int x, int y, int w, int h) {
  return Picture{path, w, h, [cut, x, y](cairo_t* cr) {
                   cairo_save(cr);
                   cairo_translate(cr, -x, -y);
                   cut.drawWhole(cr, cut.sampleWidth, cut.sampleHeight);
                   cairo_restore(cr);
                 }};
}

// Names in reading order: left top, top middle, right top, left middle,
// right middle, left bottom, bottom middle, right bottom.
void AddFrame(std::vector<Picture>& out, const std::string& prefix, const std::string names[8], const FrameCut& c) {
  const int W = c.sampleWidth;
  const int H = c.sampleHeight;
  const int mx = W / 2;
  const int my = H / 2;
  const int rx = W - c.cornerWidth;
  const int bottom = H - c.bottomHeight;
  out.push_back(Piece(prefix + names[0], c, 0, 0, c.cornerWidth, c.topHeight));
  out.push_back(Piece(prefix + names[1], c, mx, 0, 1, c.topHeight));
  out.push_back(Piece(prefix + names[2], c, rx, 0, c.cornerWidth, c.topHeight));
  out.push_back(Piece(prefix + names[3], c, 0, my, c.cornerWidth, 1));
  out.push_back(Piece(prefix + names[4], c, rx, my, c.cornerWidth, 1));
  out.push_back(Piece(prefix + names[5], c, 0, bottom, c.cornerWidth, c.bottomHeight));
  out.push_back(Piece(prefix + names[6], c, mx, bottom, 1, c.bottomHeight));
  out.push_back(Piece(prefix + names[7], c, rx, bottom, c.cornerWidth, c.bottomHeight));
}

// Tool tips: a white balloon with a grey hairline, 6 pixels in from the
// sides, 2 from the top and 15 from the bottom, over a soft shadow. The
// tail piece carries the bottom edge with a small point in its middle.
constexpr unsigned kTipLine = 0xBDBDBD;

void TooltipWhole(cairo_t* cr, double w, double h) {
  const double x = 6, y = 2, bw = w - 12, bh = h - 17;
  SoftShadow(cr, x, y, bw, bh, 2, 4, 1.5, 0.35);
  cairo_rectangle(cr, x - 0.5, y - 0.5, bw + 1, bh + 1);
  SetRgb(cr, 0xFFFFFF);
  cairo_fill_preserve(cr);
  SetRgb(cr, kTipLine);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void TooltipTail(cairo_t* cr) {
  // The bottom edge as the bottom-middle piece draws it, then the point.
  for (int x = 0; x < 20; ++x) {
    cairo_save(cr);
    cairo_rectangle(cr, x, 0, 1, 20);
    cairo_clip(cr);
    cairo_translate(cr, x - 30, -40);
    TooltipWhole(cr, 60, 60);
    cairo_restore(cr);
  }
  cairo_move_to(cr, 3, 4.5);
  cairo_line_to(cr, 10, 12);
  cairo_line_to(cr, 17, 4.5);
  cairo_close_path(cr);
  SetRgb(cr, 0x000000, 0.08);
  cairo_save(cr);
  cairo_translate(cr, 0, 1.5);
  cairo_fill_preserve(cr);
  cairo_restore(cr);
  SetRgb(cr, 0xFFFFFF);
  cairo_fill(cr);
  cairo_move_to(cr, 3, 4.5);
  cairo_line_to(cr, 10, 11.5);
  cairo_line_to(cr, 17, 4.5);
  SetRgb(cr, kTipLine);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Popup frames: a white card with rounded corners and a hairline, 8 pixels
// in from every side, over a soft shadow. The window shadow is the shadow
// alone, the card being the window's own content.
void PopupWhole(cairo_t* cr, double w, double h) {
  SoftShadow(cr, 8, 8, w - 16, h - 16, 4, 7, 1.0, 0.45);
  RoundedRect(cr, 7.5, 7.5, w - 15, h - 15, 4);
  SetRgb(cr, 0xFFFFFF);
  cairo_fill_preserve(cr);
  SetRgb(cr, 0xCFCFCF);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void WindowShadowWhole(cairo_t* cr, double w, double h) {
  cairo_save(cr);
  SoftShadow(cr, 8, 8, w - 16, h - 16, 0, 8, 1.0, 0.5);
  cairo_restore(cr);
  // The window's own area stays clear: its content paints it.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, 8, 8, w - 16, h - 16);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// ---- loading sequences -----------------------------------------------------

std::string Numbered(const std::string& pattern, int number) {
  // The tens and the units digit, as the programs fill "%d%d".
  const std::string digits{static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10)};
  std::string path = pattern;
  path.replace(path.find("%d%d"), 4, digits);
  return path;
}

constexpr unsigned kAccent = 0x1E88E5;

// The connecting view's sync animation, made for the strip it is drawn in
// (206 x 10, across the front of the white charging case, above the text):
// six blue dots in a row, centred, the strong one stepping one dot on in
// each of the six pictures and the dots behind it fading.
constexpr int kSyncWidth = 206;
constexpr int kSyncHeight = 10;

void SyncDots(cairo_t* cr, int step) {
  constexpr int kDots = 6;
  constexpr double kPitch = 18, kRadius = 3.5;
  const double first = kSyncWidth / 2.0 - kPitch * (kDots - 1) / 2.0;
  for (int i = 0; i < kDots; ++i) {
    const int behind = ((step - 1) - i + kDots) % kDots;  // 0: the bright dot
    const double alpha = behind == 0 ? 1.0 : behind == 1 ? 0.7 : behind == 2 ? 0.5 : 0.35;
    const double r = behind == 0 ? kRadius + 1 : kRadius;
    cairo_arc(cr, first + i * kPitch, kSyncHeight / 2.0, r, 0, 2 * kPi);
    SetRgb(cr, kAccent, alpha);
    cairo_fill(cr);
  }
}

// A track with a bright segment sweeping from left to right.
void SweepBar(cairo_t* cr, double w, double h, double phase, unsigned track, unsigned colour) {
  RoundedRect(cr, 0, 0, w, h, h / 2);
  SetRgb(cr, track);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  const double seg = w / 4;
  const double x = -seg + phase * (w + seg);
  cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + seg, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.0, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                    (colour & 0xFF) / 255.0, 0.0);
  cairo_pattern_add_color_stop_rgba(g, 0.5, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                    (colour & 0xFF) / 255.0, 1.0);
  cairo_pattern_add_color_stop_rgba(g, 1.0, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                    (colour & 0xFF) / 255.0, 0.0);
  cairo_rectangle(cr, x, 0, seg, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_reset_clip(cr);
}

// A soft light gliding over a bar that its owner draws underneath.
void LightSweep(cairo_t* cr, double w, double h, double phase) {
  const double seg = w / 3;
  const double x = -seg + phase * (w + seg);
  cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + seg, 0);
  cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(g, 0.5, 1, 1, 1, 0.85);
  cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.0);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// Diagonal stripes moving to the right, for the software update.
void StripedBar(cairo_t* cr, double w, double h, double phase) {
  RoundedRect(cr, 0, 0, w, h, h / 2);
  SetRgb(cr, 0x43A047);
  cairo_fill_preserve(cr);
  cairo_clip(cr);
  const double pitch = 16;
  SetRgb(cr, 0xFFFFFF, 0.28);
  for (double x = -2 * pitch + phase * pitch * 2; x < w + pitch; x += pitch) {
    cairo_move_to(cr, x, h);
    cairo_line_to(cr, x + h, 0);
    cairo_line_to(cr, x + h + pitch / 2, 0);
    cairo_line_to(cr, x + pitch / 2, h);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  cairo_reset_clip(cr);
}

void AddLoadingSequences(std::vector<Picture>& out) {
  for (int n = 1; n <= 6; ++n) {
    out.push_back({Numbered("\\res\\Home\\_sync_ani\\home_sync_ani_%d%d.png", n), kSyncWidth, kSyncHeight,
                   [n](cairo_t* cr) { SyncDots(cr, n); }});
  }
  for (int n = 1; n <= 60; ++n) {
    const double phase = (n - 1) / 60.0;
    out.push_back({Numbered("\\res\\Animation\\loading_progress_bar_30fps\\loading_progress_bar_%d%d.png", n), 280,
                   6, [phase](cairo_t* cr) { SweepBar(cr, 280, 6, phase, 0xDCE6F0, kAccent); }});
  }
  for (int n = 1; n <= 50; ++n) {
    const double phase = (n - 1) / 50.0;
    out.push_back(
        {Numbered("\\res\\Animation\\interval_loading_progressbar_light\\interval_loading_light_%d%d.png", n), 200,
         8, [phase](cairo_t* cr) { LightSweep(cr, 200, 8, phase); }});
  }
  for (int n = 1; n <= 50; ++n) {
    const double phase = (n - 1) / 50.0;
    out.push_back({Numbered("\\res\\Animation\\SW_Update_loading_progress_bar_30fps\\"
                            "sw_update_loading_progress_bar_%d%d.png",
                            n),
                   360, 8, [phase](cairo_t* cr) { StripedBar(cr, 360, 8, phase); }});
  }
}

// ---- progress bars ---------------------------------------------------------
//
// Three slices of a pill-shaped track or bar: the rounded left end, one
// pixel of the middle (stretched by the bar) and the rounded right end.
void AddThreeSlice(std::vector<Picture>& out, const std::string& folder, const std::string& stem,
                   const std::string& suffix, int height, unsigned colour) {
  const int end = height / 2;
  const FrameCut pill{2 * end + 1, height, end, height, 0, [colour](cairo_t* cr, double w, double h) {
                        RoundedRect(cr, 0, 0, w, h, h / 2);
                        SetRgb(cr, colour);
                        cairo_fill(cr);
                      }};
  const std::string prefix = folder + "\\" + stem;
  out.push_back(Piece(prefix + "_left" + suffix + ".png", pill, 0, 0, end, height));
  out.push_back(Piece(prefix + "_middle" + suffix + ".png", pill, end, 0, 1, height));
  out.push_back(Piece(prefix + "_right" + suffix + ".png", pill, end + 1, 0, end, height));
}

void AddProgressBars(std::vector<Picture>& out) {
  const std::string common = "\\res\\Common\\progress";
  const std::string home = "\\res\\Home\\_progress";
  const std::string graph = "\\res\\Common\\graph";
  AddThreeSlice(out, common, "progress", "_bg", 6, 0xE0E0E0);
  AddThreeSlice(out, common, "progress", "_bar", 6, kAccent);
  AddThreeSlice(out, common, "progress", "_bar_red", 6, 0xE53935);
  AddThreeSlice(out, home, "home_progress", "_bg_white", 6, 0xEDEDED);
  AddThreeSlice(out, home, "home_progress", "_bar_white", 6, kAccent);
  AddThreeSlice(out, home, "home_progress", "_bg", 8, 0xDCE6F0);
  AddThreeSlice(out, home, "home_progress", "_bar", 8, kAccent);
  AddThreeSlice(out, graph, "graph", "_bg", 6, 0xE8E8E8);
  AddThreeSlice(out, graph, "graph", "_bar_blue", 6, kAccent);
  AddThreeSlice(out, graph, "graph", "_bar_orange", 6, 0xFB8C00);
  AddThreeSlice(out, graph, "graph", "_bar_red", 6, 0xE53935);
}

// ---- styled buttons ---------------------------------------------------------
//
// Each style's face in its four looks: a three-slice pill or one 80 x 30
// picture, a colour per look so a screenshot tells them apart.
void AddButtonFaces(std::vector<Picture>& out) {
  struct Face {
    const char* folder;
    const char* base;
    bool threeSlice;
    const char* words[4];
    unsigned colours[4];
  };
  const Face faces[] = {
      {"\\res\\Common\\btn", "btn_w", true, {"normal", "over", "click", "dim"},
       {0xF4F4F4, 0xE8F1FB, 0xD5E6F7, 0xEDEDED}},
      {"\\res\\Common\\btn", "btn_white_s", true, {"normal", "over", "click", "dim"},
       {0xFAFAFA, 0xF0F0F0, 0xE0E0E0, 0xF4F4F4}},
      {"\\res\\Common\\btn", "outlook_btn", false, {"nor", "over", "click", "dim"},
       {0xF2F7FC, 0xE3EEF9, 0xCFE1F4, 0xEEEEEE}},
      {"\\res\\Common\\btn", "btn_cancel", false, {"normal", "over", "click", "dim"},
       {0xE6E6E6, 0xDADADA, 0xC8C8C8, 0xEEEEEE}},
      {"\\res\\Common\\btn", "btn_line", true, {"normal", "over", "click", "dim"},
       {0x3A7BD5, 0x4A8BE5, 0x2A6BC5, 0x9DB8DD}},
      {"\\res\\home", "btn_home", true, {"normal", "over", "click", "dim"},
       {0xEEF2F6, 0xE0E8F0, 0xD0DCE8, 0xF2F2F2}},
      {"\\res\\Window", "window_menu_sel", true, {"nor", "over", "click", "nor"},
       {0x2B2B2B, 0x3C3C3C, 0x1E1E1E, 0x2B2B2B}},
      {"\\res\\Common\\btn", "btn_home_update", true, {"nor", "over", "click", "nor"},
       {0x1E88E5, 0x2196F3, 0x1565C0, 0x1E88E5}},
      {"\\res\\Common\\btn", "btn_home_title_update", true, {"nor", "over", "click", "nor"},
       {0xFFFFFF, 0xEAF3FC, 0xD6E8FA, 0xFFFFFF}},
      {"\\res\\Common\\btn", "btn_d_line", true, {"normal", "over", "click", "dim"},
       {0x1976D2, 0x2286E2, 0x0D66C2, 0x90B4DA}},
      {"\\res\\Common\\btn", "btn_gray", false, {"normal", "over", "click", "dim"},
       {0x9E9E9E, 0x8E8E8E, 0x7E7E7E, 0xC8C8C8}},
  };
  for (const Face& f : faces) {
    for (int state = 0; state < 4; ++state) {
      // Styles that reuse their normal look when disabled name it once.
      bool repeated = false;
      for (int earlier = 0; earlier < state; ++earlier) repeated |= std::string(f.words[earlier]) == f.words[state];
      if (repeated) continue;
      const std::string suffix = std::string("_") + f.words[state];
      if (f.threeSlice) {
        AddThreeSlice(out, f.folder, f.base, suffix, 30, f.colours[state]);
      } else {
        const unsigned colour = f.colours[state];
        out.push_back({std::string(f.folder) + "\\" + f.base + suffix + ".png", 80, 30, [colour](cairo_t* cr) {
                         RoundedRect(cr, 0, 0, 80, 30, 4);
                         SetRgb(cr, colour);
                         cairo_fill(cr);
                       }});
      }
    }
  }
}

// ---- tables -------------------------------------------------------------------
//
// The header's check boxes and delete button, and the default music picture
// of the thumbnail column.
void AddTablePictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\Common\\check_select_2.png", 14, 14, [](cairo_t* cr) {
                   RoundedRect(cr, 0.5, 0.5, 13, 13, 2.5);
                   SetRgb(cr, kAccent);
                   cairo_fill(cr);
                   cairo_move_to(cr, 3.5, 7.2);
                   cairo_line_to(cr, 6, 9.8);
                   cairo_line_to(cr, 10.6, 4.2);
                   cairo_set_line_width(cr, 1.8);
                   SetRgb(cr, 0xFFFFFF);
                   cairo_stroke(cr);
                 }});
  out.push_back({"\\res\\Common\\check_unselect_2.png", 14, 14, [](cairo_t* cr) {
                   RoundedRect(cr, 0.5, 0.5, 13, 13, 2.5);
                   SetRgb(cr, 0xFFFFFF);
                   cairo_fill_preserve(cr);
                   cairo_set_line_width(cr, 1);
                   SetRgb(cr, 0x9A9A9C);
                   cairo_stroke(cr);
                 }});
  out.push_back({"\\res\\music_manager\\window_btn_delete_nor.png", 16, 16, [](cairo_t* cr) {
                   // A bin: lid, handle and body with three ribs.
                   SetRgb(cr, 0x6B6B6B);
                   cairo_set_line_width(cr, 1.2);
                   cairo_move_to(cr, 2, 3.5);
                   cairo_line_to(cr, 14, 3.5);
                   cairo_move_to(cr, 6, 3.5);
                   cairo_line_to(cr, 6, 1.5);
                   cairo_line_to(cr, 10, 1.5);
                   cairo_line_to(cr, 10, 3.5);
                   cairo_stroke(cr);
                   RoundedRect(cr, 3.5, 5, 9, 9.5, 1.5);
                   cairo_stroke(cr);
                   for (double x : {6.2, 8.0, 9.8}) {
                     cairo_move_to(cr, x, 7);
                     cairo_line_to(cr, x, 12.5);
                   }
                   cairo_stroke(cr);
                 }});
  out.push_back({"\\res\\music_manager\\MediaControllerThumbMusic.png", 44, 44, [](cairo_t* cr) {
                   RoundedRect(cr, 0, 0, 44, 44, 4);
                   SetRgb(cr, 0xE4E7EB);
                   cairo_fill(cr);
                   // A pair of quavers.
                   SetRgb(cr, 0x8A94A0);
                   cairo_arc(cr, 16, 30, 4, 0, 2 * kPi);
                   cairo_fill(cr);
                   cairo_arc(cr, 29, 27, 4, 0, 2 * kPi);
                   cairo_fill(cr);
                   cairo_set_line_width(cr, 2);
                   cairo_move_to(cr, 19.5, 30);
                   cairo_line_to(cr, 19.5, 13);
                   cairo_line_to(cr, 32.5, 10);
                   cairo_line_to(cr, 32.5, 27);
                   cairo_stroke(cr);
                 }});
}

// The close button of a dialog's title bar: a white cross on the orange
// bar, on a light disc while hovered and a darker one while pressed.
void AddDialogCloseButton(std::vector<Picture>& out) {
  struct State {
    const char* word;
    unsigned disc;
    double discAlpha;
  };
  const State states[] = {{"nor", 0xFFFFFF, 0.0}, {"over", 0xFFFFFF, 0.3}, {"click", 0x000000, 0.2}};
  for (const State& s : states) {
    const State state = s;
    out.push_back({std::string("\\res\\Window\\Popup\\popup_window_close_") + s.word + ".png", 17, 17,
                   [state](cairo_t* cr) {
                     if (state.discAlpha > 0) {
                       cairo_arc(cr, 8.5, 8.5, 8.5, 0, 2 * kPi);
                       SetRgb(cr, state.disc, state.discAlpha);
                       cairo_fill(cr);
                     }
                     cairo_set_line_width(cr, 2);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     SetRgb(cr, 0xFFFFFF);
                     cairo_move_to(cr, 5, 5);
                     cairo_line_to(cr, 12, 12);
                     cairo_move_to(cr, 12, 5);
                     cairo_line_to(cr, 5, 12);
                     cairo_stroke(cr);
                   }});
  }
}


// ---- main window ------------------------------------------------------------
//
// The title bar's logo, its minimise and close buttons (a grey glyph on a
// disc that shows on hover and press), the three whole "menu select"
// faces, the drop-down menu's shadow border (margins 2, 1, 2, 4) and the
// program's icon in the sizes a desktop asks for.
void DrawLogo(cairo_t* cr, double size) {
  const double s = size / 24.0;
  RoundedRect(cr, 1 * s, 1 * s, 22 * s, 22 * s, 6 * s);
  SetRgb(cr, 0x2197E0 & 0xFFFFFF);
  cairo_fill(cr);
  // Two earbuds.
  SetRgb(cr, 0xFFFFFF);
  cairo_arc(cr, 8.5 * s, 10 * s, 3.2 * s, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, 15.5 * s, 10 * s, 3.2 * s, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_rectangle(cr, 7.4 * s, 11 * s, 2.2 * s, 7 * s);
  cairo_rectangle(cr, 14.4 * s, 11 * s, 2.2 * s, 7 * s);
  cairo_fill(cr);
}

void AddMainWindowPictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\window_logo.png", 24, 24, [](cairo_t* cr) { DrawLogo(cr, 24); }});
  struct Look {
    const char* word;
    unsigned disc;
    double discAlpha;
    unsigned glyph;
  };
  const Look looks[] = {{"nor", 0x000000, 0.0, 0x6E6E6E}, {"over", 0x000000, 0.08, 0x3C3C3C},
                        {"click", 0x000000, 0.16, 0x1E1E1E}};
  for (const Look& l : looks) {
    const Look look = l;
    auto disc = [look](cairo_t* cr) {
      if (look.discAlpha <= 0) return;
      cairo_arc(cr, 11, 11, 11, 0, 2 * kPi);
      SetRgb(cr, look.disc, look.discAlpha);
      cairo_fill(cr);
    };
    out.push_back({std::string("\\res\\Window\\window_minimum_") + l.word + ".png", 22, 22,
                   [look, disc](cairo_t* cr) {
                     disc(cr);
                     SetRgb(cr, look.glyph);
                     cairo_rectangle(cr, 6, 11, 10, 1.5);
                     cairo_fill(cr);
                   }});
    out.push_back({std::string("\\res\\Window\\window_close_") + l.word + ".png", 22, 22,
                   [look, disc](cairo_t* cr) {
                     disc(cr);
                     cairo_set_line_width(cr, 1.5);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     SetRgb(cr, look.glyph);
                     cairo_move_to(cr, 7, 7);
                     cairo_line_to(cr, 15, 15);
                     cairo_move_to(cr, 15, 7);
                     cairo_line_to(cr, 7, 15);
                     cairo_stroke(cr);
                   }});
    out.push_back({std::string("\\res\\Window\\window_menu_sel_") + l.word + ".png", 60, 20,
                   [look](cairo_t* cr) {
                     RoundedRect(cr, 0.5, 0.5, 59, 19, 9.5);
                     SetRgb(cr, 0xE6F2FC, 1.0 - look.discAlpha * 2);
                     cairo_fill(cr);
                   }});
  }

  // The menu's shadow: a soft grey border drawn whole and cut.
  const FrameCut menuShadow{40, 40, 2, 1, 4, [](cairo_t* cr, double w, double h) {
                              SetRgb(cr, 0x000000, 0.10);
                              cairo_rectangle(cr, 0, 0, w, h);
                              cairo_fill(cr);
                              SetRgb(cr, 0x000000, 0.08);
                              cairo_rectangle(cr, 1, h - 4, w - 2, 3);
                              cairo_fill(cr);
                              cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                              cairo_rectangle(cr, 2, 1, w - 4, h - 5);
                              cairo_fill(cr);
                              cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                            }};
  const std::string menuNames[8] = {"dorp_down_left_top.png",    "dorp_down_top_middle.png",
                                    "dorp_down_right_top.png",   "dorp_down_left_middle.png",
                                    "dorp_down_right_middle.png", "dorp_down_left_bottom.png",
                                    "dorp_down_bottom_middle.png", "dorp_down_right_bottom.png"};
  AddFrame(out, "\\res\\dropdown\\", menuNames, menuShadow);

  for (int size : {16, 32, 48, 128}) {
    out.push_back({"\\res\\icon\\olvo_nuvik_" + std::to_string(size) + ".png", size, size,
                   [size](cairo_t* cr) { DrawLogo(cr, size); }});
  }
}

// ---- combo box -----------------------------------------------------------------
//
// The box's arrow in its three looks (a small chevron), the unused down
// icon, and the drop-down's frame: a grey hairline 2 pixels in from the
// sides and on the top, over a shadow 4 pixels deep at the bottom.
void ComboArrow(cairo_t* cr, unsigned colour, bool up) {
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetRgb(cr, colour);
  const double tip = up ? 3 : 7;
  const double ends = up ? 7 : 3;
  cairo_move_to(cr, 1.5, ends);
  cairo_line_to(cr, 5, tip);
  cairo_line_to(cr, 8.5, ends);
  cairo_stroke(cr);
}

void DropDownWhole(cairo_t* cr, double w, double h) {
  for (int i = 1; i <= 3; ++i) {
    cairo_rectangle(cr, 1, h - 4 + i - 1, w - 2, 1);
    SetRgb(cr, 0x000000, 0.12 / i);
    cairo_fill(cr);
  }
  cairo_rectangle(cr, 1.5, 0.5, w - 3, h - 5);
  SetRgb(cr, 0xFFFFFF);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1);
  SetRgb(cr, 0x8F8F8F);
  cairo_stroke(cr);
}

void AddComboPictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\combobox\\down_icon_01.png", 10, 10, [](cairo_t* cr) { ComboArrow(cr, 0x6B6B6B, false); }});
  out.push_back({"\\res\\combobox\\spinner\\spinner_arrow_nor.png", 10, 10,
                 [](cairo_t* cr) { ComboArrow(cr, 0x4F4F4F, true); }});
  out.push_back({"\\res\\combobox\\spinner\\spinner_arrow_dim.png", 10, 10,
                 [](cairo_t* cr) { ComboArrow(cr, 0xBDBDBD, true); }});
  out.push_back({"\\res\\combobox\\spinner\\spinner_arrow_open.png", 10, 10,
                 [](cairo_t* cr) { ComboArrow(cr, 0x4F4F4F, false); }});
  const FrameCut dropDown{20, 20, 2, 1, 4, &DropDownWhole};
  const std::string names[8] = {"dorp_down_left_top.png",     "dorp_down_top_middle.png",
                                "dorp_down_right_top.png",    "dorp_down_left_middle.png",
                                "dorp_down_right_middle.png", "dorp_down_left_bottom.png",
                                "dorp_down_bottom_middle.png", "dorp_down_right_bottom.png"};
  AddFrame(out, "\\res\\combobox\\shadow\\", names, dropDown);
}

// The home views' cable, charging case, earbuds and warning sign. The cable
// runs from the left edge: its tile is a slice of the cord, its end piece the
// cord's end bending down into the plug, which goes into the case.
constexpr double kCordTop = 15;
constexpr double kCordHeight = 6;

void Cord(cairo_t* cr, double x, double w) {
  SetRgb(cr, 0xE8EEF4);
  cairo_rectangle(cr, x, kCordTop, w, kCordHeight);
  cairo_fill(cr);
  SetRgb(cr, 0xB9C6D3);
  cairo_rectangle(cr, x, kCordTop + kCordHeight - 1.5, w, 1.5);
  cairo_fill(cr);
}

void CaseBody(cairo_t* cr) {
  // The body keeps the lower part of the picture clear: the connecting
  // view's text begins 115 pixels below the picture's top.
  SetRgb(cr, 0xFFFFFF);
  RoundedRect(cr, 20, 20, 180, 90, 40);
  cairo_fill(cr);
  SetRgb(cr, 0xD5DEE8);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 22, 50);
  cairo_line_to(cr, 198, 50);
  cairo_stroke(cr);
  SetRgb(cr, 0x7FC3F5);
  cairo_arc(cr, 110, 84, 4, 0, 2 * M_PI);
  cairo_fill(cr);
}

void Earbud(cairo_t* cr, double cx) {
  SetRgb(cr, 0xF4F7FA);
  cairo_arc(cr, cx, 30, 22, 0, 2 * M_PI);
  cairo_fill(cr);
  SetRgb(cr, 0x9AA9B8);
  cairo_arc(cr, cx, 30, 9, 0, 2 * M_PI);
  cairo_fill(cr);
}

void WarningSign(cairo_t* cr) {
  SetRgb(cr, 0xF5B400);
  cairo_move_to(cr, 110, 4);
  cairo_line_to(cr, 146, 64);
  cairo_line_to(cr, 74, 64);
  cairo_close_path(cr);
  cairo_fill(cr);
  SetRgb(cr, 0x303030);
  cairo_rectangle(cr, 107, 24, 6, 24);
  cairo_rectangle(cr, 107, 52, 6, 6);
  cairo_fill(cr);
}

void AddHomePictures(std::vector<Picture>& out) {
  const std::string home = "\\res\\Home\\";
  out.push_back({home + "device_connect_cable_tiling.png", 10, 36, [](cairo_t* cr) { Cord(cr, 0, 10); }});
  out.push_back({home + "device_connect_cable.png", 120, 36, [](cairo_t* cr) {
                   // The cord bends down into the plug, which goes into the
                   // top of the case below.
                   Cord(cr, 0, 72);
                   SetRgb(cr, 0xE8EEF4);
                   cairo_set_line_width(cr, kCordHeight);
                   cairo_arc(cr, 72, kCordTop + kCordHeight / 2 + 8, 8, -M_PI / 2, 0);
                   cairo_stroke(cr);
                   SetRgb(cr, 0xCFD8E2);
                   RoundedRect(cr, 72, 24, 16, 8, 2);
                   cairo_fill(cr);
                   SetRgb(cr, 0xA4B1BF);
                   cairo_rectangle(cr, 75, 32, 10, 4);
                   cairo_fill(cr);
                 }});
  out.push_back({home + "device_connect_case.png", 220, 130, &CaseBody});
  out.push_back({home + "device_connect_earphone.png", 220, 130, [](cairo_t* cr) {
                   Earbud(cr, 80);
                   Earbud(cr, 140);
                 }});
  out.push_back({home + "device_connect_warning.png", 220, 130, &WarningSign});
}

// ---- music view ---------------------------------------------------------
//
// The title picture of the device information header: the charging case
// with both earbuds, white on the header's orange.
void AddMusicViewPictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\Home\\home_title_image.png", 96, 80, [](cairo_t* cr) {
                   SetRgb(cr, 0xFFFFFF);
                   RoundedRect(cr, 14, 34, 68, 36, 14);
                   cairo_fill(cr);
                   SetRgb(cr, 0xFFFFFF, 0.55);
                   cairo_rectangle(cr, 14, 44, 68, 2);
                   cairo_fill(cr);
                   for (double cx : {36.0, 60.0}) {
                     SetRgb(cr, 0xFFFFFF);
                     cairo_arc(cr, cx, 22, 10, 0, 2 * M_PI);
                     cairo_fill(cr);
                     SetRgb(cr, 0xF9A825);  // the header's orange
                     cairo_arc(cr, cx, 22, 4, 0, 2 * M_PI);
                     cairo_fill(cr);
                   }
                 }});
}

// The check box of the firmware offer ("do not show this again") and of
// other 16-pixel check boxes: a ticked accent box and an empty one.
void AddCheckBoxPictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\Common\\check_select.png", 16, 16, [](cairo_t* cr) {
                   RoundedRect(cr, 0.5, 0.5, 15, 15, 3);
                   SetRgb(cr, kAccent);
                   cairo_fill(cr);
                   cairo_move_to(cr, 4, 8.2);
                   cairo_line_to(cr, 7, 11.2);
                   cairo_line_to(cr, 12.2, 4.8);
                   cairo_set_line_width(cr, 2);
                   SetRgb(cr, 0xFFFFFF);
                   cairo_stroke(cr);
                 }});
  out.push_back({"\\res\\Common\\check_unselect.png", 16, 16, [](cairo_t* cr) {
                   RoundedRect(cr, 0.5, 0.5, 15, 15, 3);
                   SetRgb(cr, 0xFFFFFF);
                   cairo_fill_preserve(cr);
                   cairo_set_line_width(cr, 1);
                   SetRgb(cr, 0x9A9A9C);
                   cairo_stroke(cr);
                 }});
}

// ---- same-name question -------------------------------------------------------
//
// The check box (a box and a tick in three states) and the two-state radio
// buttons (ring, and ring with a dot), in normal, hover and pressed shades.
void CheckTick(cairo_t* cr, unsigned colour) {
  cairo_move_to(cr, 3.5, 8.2);
  cairo_line_to(cr, 6.5, 11.2);
  cairo_line_to(cr, 12.5, 4.8);
  cairo_set_line_width(cr, 2);
  SetRgb(cr, colour);
  cairo_stroke(cr);
}

void RadioRing(cairo_t* cr, unsigned ring, unsigned fill, bool dot) {
  cairo_arc(cr, 8, 8, 6.5, 0, 2 * kPi);
  SetRgb(cr, fill);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.2);
  SetRgb(cr, ring);
  cairo_stroke(cr);
  if (dot) {
    cairo_arc(cr, 8, 8, 3.5, 0, 2 * kPi);
    SetRgb(cr, ring);
    cairo_fill(cr);
  }
}

void AddSameNamePictures(std::vector<Picture>& out) {
  const std::string folder = "\\res\\Device\\Images\\";
  out.push_back({folder + "check_bg.png", 16, 16, [](cairo_t* cr) {
                   RoundedRect(cr, 1.5, 1.5, 13, 13, 2.5);
                   SetRgb(cr, 0xFFFFFF);
                   cairo_fill_preserve(cr);
                   cairo_set_line_width(cr, 1);
                   SetRgb(cr, 0x9A9A9C);
                   cairo_stroke(cr);
                 }});
  out.push_back({folder + "check_mark_normal.png", 16, 16, [](cairo_t* cr) { CheckTick(cr, kAccent); }});
  out.push_back({folder + "check_mark_over.png", 16, 16, [](cairo_t* cr) { CheckTick(cr, 0x4FB0EC); }});
  out.push_back({folder + "check_mark_press.png", 16, 16, [](cairo_t* cr) { CheckTick(cr, 0x1670AD); }});
  struct Radio {
    const char* name;
    unsigned ring, fill;
    bool dot;
  };
  const Radio radios[] = {{"radio_normal.png", 0x9A9A9C, 0xFFFFFF, false},
                          {"radio_normal_hover.png", 0x4FB0EC, 0xFFFFFF, false},
                          {"radio_normal_pressed.png", 0x1670AD, 0xE8F2FA, false},
                          {"radio_selected.png", kAccent, 0xFFFFFF, true},
                          {"radio_selected_hover.png", 0x4FB0EC, 0xFFFFFF, true},
                          {"radio_selected_pressed.png", 0x1670AD, 0xE8F2FA, true}};
  for (const Radio& r : radios) {
    out.push_back({folder + r.name, 16, 16, [r](cairo_t* cr) { RadioRing(cr, r.ring, r.fill, r.dot); }});
  }
}

// ---- device settings, update offer -------------------------------------------
//
// The earbud pair with the main side marked, the radio buttons of the side
// choice, the update offer's check box and the small program icon.
void SettingsPair(cairo_t* cr, bool leftChosen) {
  SetRgb(cr, 0xF2F4F7);
  RoundedRect(cr, 0, 0, 240, 200, 12);
  cairo_fill(cr);
  for (int side = 0; side < 2; ++side) {
    const double cx = side == 0 ? 70 : 170;
    const bool chosen = (side == 0) == leftChosen;
    if (chosen) {
      SetRgb(cr, kAccent, 0.18);
      cairo_arc(cr, cx, 92, 52, 0, 2 * kPi);
      cairo_fill(cr);
    }
    SetRgb(cr, chosen ? kAccent : 0x9A9A9C);
    cairo_arc(cr, cx, 80, 26, 0, 2 * kPi);
    cairo_fill(cr);
    RoundedRect(cr, cx - 8, 92, 16, 56, 8);
    cairo_fill(cr);
  }
}

void AddSettingsPictures(std::vector<Picture>& out) {
  out.push_back({"\\res\\Setting\\settings_main_connection_device_right.png", 240, 200,
                 [](cairo_t* cr) { SettingsPair(cr, false); }});
  out.push_back({"\\res\\Setting\\settings_main_connection_device_left.png", 240, 200,
                 [](cairo_t* cr) { SettingsPair(cr, true); }});
  // The side choice's unselected ring; the other radio and check pictures
  // are the same-name question's.
  out.push_back({"\\res\\Device\\Images\\radio_normal_new.png", 16, 16,
                 [](cairo_t* cr) { RadioRing(cr, 0x9A9A9C, 0xFFFFFF, false); }});
  // Written as an icon file (the painter wraps ".ico" pictures).
  out.push_back({"\\res\\TrayMin.ico", 48, 48, [](cairo_t* cr) { DrawLogo(cr, 48); }});
}

}  // namespace

std::vector<Picture> AllPictures() {
  std::vector<Picture> out;

  const FrameCut tip{60, 60, 10, 10, 20, &TooltipWhole};
  const std::string tipNames[8] = {"tooltip_left_top.png",    "tooltip_top_middle.png",  "tooltip_right_top.png",
                                   "tooltip_left_middle.png", "tooltip_right_middle.png", "tooltip_left_bottom.png",
                                   "tooltip_bottom_middle.png", "tooltip_right_bottom.png"};
  AddFrame(out, "\\res\\tooltip\\", tipNames, tip);
  out.push_back({"\\res\\tooltip\\tooltip_bottom_tail.png", 20, 20, &TooltipTail});

  const FrameCut popup{64, 64, 16, 16, 16, &PopupWhole};
  const std::string popupNames[8] = {"pop_up_window_left_top.png",    "pop_up_window_middle_top.png",
                                     "pop_up_window_right_top.png",   "pop_up_window_left_middle.png",
                                     "pop_up_window_right_middle.png", "pop_up_window_left_bottom.png",
                                     "pop_up_window_bottom_middle.png", "pop_up_window_right_bottom.png"};
  AddFrame(out, "\\res\\Window\\Popup\\", popupNames, popup);

  const FrameCut shadow{64, 64, 16, 16, 16, &WindowShadowWhole};
  const std::string shadowNames[8] = {"bg_shadow_left_top.png",    "bg_shadow_top_middle.png",
                                      "bg_shadow_right_top.png",   "bg_shadow_left_middle.png",
                                      "bg_shadow_right_middle.png", "bg_shadow_left_bottom.png",
                                      "bg_shadow_bottom_middle.png", "bg_shadow_right_bottom.png"};
  AddFrame(out, "\\res\\Window\\bg\\", shadowNames, shadow);

  AddLoadingSequences(out);
  AddProgressBars(out);
  AddButtonFaces(out);
  AddTablePictures(out);
  AddDialogCloseButton(out);
  AddMainWindowPictures(out);
  AddComboPictures(out);
  AddHomePictures(out);
  AddMusicViewPictures(out);
  AddCheckBoxPictures(out);
  AddSameNamePictures(out);
  AddSettingsPictures(out);
  return out;
}

}  // namespace respainter
