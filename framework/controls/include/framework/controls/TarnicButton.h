#pragma once
// The styled push button of the programs' command buttons: a style number
// picks the pictures of the four states (normal, hover, pressed, disabled),
// the text colours and the font; the caption is drawn centred over the
// pictures. The button can fit its width to the caption, and is never
// narrower than its caption needs (wider than its given size or its
// maximum width where a language's caption is long: its margins keep its
// place); it cross-fades between its plain and hover looks (which the image
// and link buttons reuse).
//
// Order of use: construct; set style, background colour, auto width and
// the width bounds; SetStyle (or SetText); Create; set the owner.
//
// User-interface thread only.
#include <vector>

#include "framework/controls/HoverFade.h"
#include "framework/controls/SButton.h"
#include "olvo/cstring.h"

class SFrameImageSet;

class TarnicButton : public SBoardButton {
 public:
  // The animation of the hover cross-fade and its length.
  static constexpr int kHoverFadeAnimation = hoverfade::kAnimation;
  static constexpr DWORD kHoverFadeMs = hoverfade::kDurationMs;

  TarnicButton();
  ~TarnicButton() override;

  CString GetBaseClassName() const override { return L"SBoardButton"; }
  CString GetClassName() const override { return L"TarnicButton"; }

  // Copies `size`; a width above 0 becomes the minimum width; fits the
  // width when auto width is on; creates the visible widget, then loads the
  // style's pictures (once) and sets the tool tip. FALSE without a parent.
  BOOL Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size, int pinned = 0);
  // The style's text colours and font; a non-empty text becomes the caption
  // (refitted, the widget resized).
  void SetStyle(const CString& text);
  // Own font and colours; a non-empty text becomes the caption.
  void SetText(const CString& text, int fontId, COLORREF normal, COLORREF hoverColor, COLORREF pressedColor,
               COLORREF disabled, COLORREF fifth);
  const CString& GetText() const { return m_text; }
  // The caption `widget` shows when it is one of these buttons; empty for
  // any other widget (what a program's test driver reads of its buttons).
  static CString CaptionOf(SWindowBase* widget);
  int GetFontId() const { return m_fontId; }
  const COLORREF* GetTextColors() const { return m_textColors; }
  SSize GetButtonSize() const { return m_size; }
  SFrameImageSet* const* PictureSets() const { return m_sets; }

  BOOL Layout() override;
  void OnDraw(SDC* dc) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  // The picture paths of a style in state order (normal, hover, pressed,
  // disabled), three per state for three-slice styles, one for single
  // pictures; none for style 0. As the resources name them (backslashes).
  static std::vector<CString> StylePicturePaths(int style);
  // Every style's paths, each once: styles 0 to 15 cover every face.
  static std::vector<CString> AllPicturePaths();
  // The horizontal space kept between the caption and each side when
  // drawing, and added on each side by the width fitting.
  static int TextInset(int style);
  static int FittingSpace(int style);

  // ---- set by the user before SetStyle / Create
  int style = 0;
  COLORREF backgroundColor = 0xFFFFFF;  // behind the pictures of styles 8, 10, 14, 15
  BOOL autoWidth = FALSE;
  int minWidth = 50;
  int maxWidth = 300;

 private:
  void LoadStyleImages();
  void ReleaseImages();
  // The width as asked (the size given to Create, or the fitting's), at
  // least as wide as the caption needs.
  void FitWidthToText();
  double CaptionWidth() const;
  double NeededWidth() const;
  void UpdateToolTip();
  void TakeCaption(const CString& text);

  SFrameImageSet* m_sets[4] = {};  // normal, hover, pressed, disabled; owned
  SSize m_size;
  double m_askedWidth = 0;  // the width given to Create
  BOOL m_created = FALSE;
  CString m_text;
  COLORREF m_textColors[4] = {0, 0, 0, 0};
  COLORREF m_fifthColor = 0;
  int m_fontId = 115;
};

// Buttons side by side, left to right and `gap` apart, that the design
// places from `left`, each `width` wide: where a caption made a button
// wider, the row moves apart around the centre it was designed with. Sets
// the buttons' left margins.
void KeepButtonRowCentred(const std::vector<TarnicButton*>& row, double left, double width, double gap);
