#pragma once
// What the screen walk's halves share: the languages and scales, what a
// finding is and how it reads, the contact sheet each language and scale
// leaves behind, and how a walk reports what it found.
#include <cairo.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/STextAudit.h"

#include <functional>

class SDialogFrame;
class SWindowBase;
namespace fwtest {
class FakeHost;
class FakeHostWindow;
}  // namespace fwtest

namespace screenswalk {

// Every language of the string tables, in table order ("en-US", ...).
std::vector<std::string> Languages();

// A language and a display scale (1 or 2).
using WalkParam = std::tuple<std::string, int>;
// Every language at both scales.
std::vector<WalkParam> AllLanguagesAtBothScales();
// A language of each script the real windows are walked in, at both scales.
// The sanitizer builds walk en-US at scale 1 and ar-AE at scale 2 only.
std::vector<WalkParam> FiveLanguagesAtBothScales();
// "de_DE_scale2".
std::string ParamName(const ::testing::TestParamInfo<WalkParam>& info);

struct Finding {
  std::string screen;
  std::string language;
  int scale = 1;
  // Of the report: "<frame>/<widget>", the widget's class, the text, why.
  std::string widget;
  std::string widgetClass;
  std::string text;
  std::string reason;
  // Pixels of the picture: "x,y wxh" of the text's rectangle and of its glyphs.
  std::string textRect;
  std::string glyphs;
};

// The names no text may break across lines (the product's and the
// program's, in the language in use).
std::vector<CString> WholeNames();

Finding FindingOf(const std::string& screen, const std::string& language, int scale, const STextReport& report);
// One line: screen | language | scale | widget (class) | "text" | reason |
// the text's rectangle -> its glyphs.
std::string Line(const Finding& f);

// The pictures of one language and scale side by side, each under its
// screen's name, written as one PNG.
class ContactSheet {
 public:
  ContactSheet() = default;
  ~ContactSheet();
  ContactSheet(const ContactSheet&) = delete;
  ContactSheet& operator=(const ContactSheet&) = delete;

  // Keeps a copy of the picture.
  void Add(const std::string& name, cairo_surface_t* picture);
  // Keeps the picture itself, which the sheet then owns.
  void Adopt(const std::string& name, cairo_surface_t* picture);
  size_t Count() const { return m_tiles.size(); }
  // Writes the sheet; false when it cannot be written.
  bool Write(const std::string& path) const;

 private:
  struct Tile {
    std::string name;
    cairo_surface_t* picture;
  };
  std::vector<Tile> m_tiles;
};

// Lets a window's views come to rest on the fake host: each slide view
// waits for its delay timer (fired here, as the fake host fires timers only
// when told), then fades in on the fake clock; `pump` runs the loop.
void Settle(fwtest::FakeHost& host, fwtest::FakeHostWindow* window, const std::function<void()>& pump);

// Runs `open`, which runs a dialog modally over the dialogs open before it.
// Once that dialog is fully open (`whenOpen` then runs) and its views have
// come to rest (the delay timer fired, then 500 ms of fade in steps of
// 100), `take` gets it and it is closed. False when it never opened. A
// second dialog opening over it (nobody would answer that one) fails the
// running test, and both are closed.
bool TakeModal(fwtest::FakeHost& host, const std::function<void()>& open,
               const std::function<void(SDialogFrame&)>& take, const std::function<void()>& whenOpen = {});

// Draws the tree of `root` once with the checks on, as the screen `screen`:
// what they found goes to `findings`, the picture to `sheet`.
void Take(const std::string& screen, const std::string& language, int scale, SWindowBase& root,
          std::vector<Finding>& findings, ContactSheet& sheet);

// The screen as a desktop shows a popup over a window, in the popup's
// rectangle: the window's last presented picture with the popup's over it,
// each where the host placed it, added to `sheet` as `screen`.
void TakeScreen(const std::string& screen, const fwtest::FakeHostWindow& under, const fwtest::FakeHostWindow& over,
                ContactSheet& sheet);

// The folder of the contact sheets and the findings' lists (made on use).
std::string OutputFolder();
// "<folder>/<language>-scale<scale>" without an extension.
std::string OutputStem(const std::string& language, int scale);
// Writes the findings of one walk to `stem`.txt (one Line each), and fails
// the running test when there is any finding. The sheet goes to `stem`.png
// when the walk fails or OLVO_SCREENS_SHEETS is set (not "0").
void Report(const std::string& stem, const ContactSheet& sheet, const std::vector<Finding>& findings);

}  // namespace screenswalk
