#pragma once
// What went wrong with the texts the widgets drew, for tests (compiled in
// only in test builds, and off until a test or the test driver turns it
// on). Every text drawn through SDC::DrawText is checked as it is drawn:
//   - "cut without an ellipsis": its glyphs reach past its rectangle (a
//     line lost, letters cut off) and the layout did not shorten it
//     (a design unit of slack, two sideways);
//   - "shortened with an ellipsis": the layout shortened it, in a widget
//     that does not shorten its texts by design (SetShortensTexts);
//   - "drawn outside its box": its glyphs leave the box of the widget
//     drawing it;
//   - "drawn over the text of <widget>": within one painting of a tree, its
//     visible glyphs meet another widget's;
//   - "breaks the name <name> across lines": a line of the wrapped text
//     begins inside one of the names set to be kept whole.
// A report names the frame's root and the widget by their names; the same
// report is kept once however often the text is drawn again.
#include <atomic>
#include <vector>

#include "framework/SGeometry.h"
#include "olvo/cstring.h"

class SWindowBase;

struct STextReport {
  CString frame;        // name of the root widget of the tree
  CString widget;       // names from below the root down to the widget, joined by "/"
  CString widgetClass;  // the widget's class name
  CString text;
  CString reason;
  SRect box;        // the widget's box, in pixels of the picture
  SRect textRect;   // the rectangle the text was given
  SRect glyphs;     // where its glyphs went, unclipped
};

class STextAudit {
 public:
  // Whether the checks are built into this build at all.
  static bool IsAvailable();
  static void SetEnabled(bool enabled);
  static bool IsEnabled() { return s_enabled.load(std::memory_order_relaxed); }
  // The reports since the last Clear, oldest first.
  static std::vector<STextReport> Reports();
  static void Clear();
  // The names a wrapped text must never break across lines (the product's,
  // say); a space in them matches a no-break space of the text. None until
  // set; Clear keeps them.
  static void SetWholeNames(const std::vector<CString>& names);
  // The widget shortens its texts with an ellipsis by design (file names,
  // the fields of a table's rows): everywhere else a text shown shortened
  // is a fault. Kept in every build, as the widgets say it where they are
  // made; a widget going is forgotten.
  static void SetShortensTexts(const SWindowBase* widget, bool on);
  static bool ShortensTexts(const SWindowBase* widget);
  // One line per report: frame, widget, class, text, reason, separated by
  // tabs (tabs and line breaks of the texts become spaces).
  static CString Describe(const STextReport& report);

  // The drawing code's side. A painting of a tree into `picture`: the
  // outermost one compares the texts drawn into that picture when it ends
  // (texts drawn into pictures of their own on the way, such as a table's
  // rows, are checked each by itself).
  class PaintPass {
   public:
    explicit PaintPass(const void* picture);
    ~PaintPass();
    PaintPass(const PaintPass&) = delete;
    PaintPass& operator=(const PaintPass&) = delete;

   private:
    bool m_active;
  };
  // The widget whose drawing code runs on this thread now.
  class Drawing {
   public:
    explicit Drawing(const SWindowBase* widget);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

   private:
    const SWindowBase* m_previous;
    bool m_active;
  };
  // A text drawn in pixels of its picture (at `scale` pixels a design
  // unit): the widget's box, the text's rectangle, where its glyphs went,
  // the part of the picture not clipped away (empty: no clip), and whether
  // the layout added an ellipsis; where its second and later lines begin
  // (characters into the text).
  // `picture`: the picture drawn into.
  static void NoteText(const void* picture, const wchar_t* text, const SRect& box, const SRect& textRect,
                       const SRect& glyphs, const SRect& visible, bool ellipsized, double scale,
                       const std::vector<int>& lineStarts = {});

 private:
  static std::atomic<bool> s_enabled;
};
