#pragma once
// Buttons of the programs' views that are not styled command buttons:
// - SImageButton: a picture per interaction state (normal, hover, pressed,
//   disabled) and per visual state of the button's state cycle, centred,
//   with an optional caption over it;
// - SLinkButton: underlined coloured text (and an optional icon) that
//   reports clicks like any button and sizes itself to its text;
// - SHyperlinkButton: a text that opens an address with the desktop's
//   program for it, with a hand cursor and a visited colour.
// The image and link buttons cross-fade between their plain and hover looks
// like the styled button. Pictures stay the owner's.
//
// User-interface thread only.
#include <vector>

#include "framework/controls/SButton.h"
#include "olvo/cstring.h"

class SFontRecord;
class SImage;

class SImageButton : public SBoardButton {
 public:
  static constexpr int kNormal = 0;
  static constexpr int kHover = 1;
  static constexpr int kPressed = 2;
  static constexpr int kDisabled = 3;

  SImageButton();
  ~SImageButton() override;

  CString GetBaseClassName() const override { return L"SBoardButton"; }
  CString GetClassName() const override { return L"SImageButton"; }

  // A visible button; the pictures are placed once it exists.
  BOOL Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size, int pinned = 0);
  // The pictures of visual state `index`; ignored unless 0 <= index < the
  // state count.
  void SetImage(int index, SImage* normal, SImage* hoverPicture, SImage* pressedPicture, SImage* disabled);
  // A new count drops every picture set so far.
  void SetStateCount(int count) override;
  void SetStateIndex(int index) override;
  BOOL Layout() override;
  void OnDraw(SDC* dc) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  // Where the pictures of interaction state `which` (kNormal..kDisabled)
  // are drawn: state 0's picture centred in the own area.
  SPoint Position(int which) const { return m_positions[which]; }

  // ---- set by the owner
  CString caption;
  COLORREF captionColor = 0;
  COLORREF captionHoverColor = 0;
  int captionFontId = 0;
  COLORREF backgroundColor = 0xFFFFFF;

 private:
  void PlacePictures();
  // Picture `which` of the current visual state, null when unset.
  SImage* PictureOf(int which) const;

  std::vector<SImage*> m_pictures[4];  // per interaction state, one per visual state
  SPoint m_positions[4];
  BOOL m_created = FALSE;
};

class SLinkButton : public SButton {
 public:
  SLinkButton();
  ~SLinkButton() override;

  CString GetBaseClassName() const override { return L"SButton"; }
  CString GetClassName() const override { return L"SLinkButton"; }

  // The link look: font 113 underlined, the link colours.
  void SetLinkStyle();
  // A width above 0 becomes the minimum width; with auto size the width
  // follows the text. Creates the visible button.
  BOOL Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size, int pinned = 0);
  // The whole text as the tool tip when it does not fit.
  void SetToolTip();
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  SFontRecord* GetLinkFont() const { return m_linkFont; }

  // ---- set by the owner
  CString text;
  int fontId = 113;  // measures the text
  COLORREF colors[4] = {0, 0, 0, 0};  // normal, hover, pressed, disabled
  BOOL autoSize = FALSE;
  int minWidth = 30;
  int maxWidth = 300;  // wins over the minimum
  SImage* icons[4] = {nullptr, nullptr, nullptr, nullptr};  // normal, hover, pressed, disabled
  int iconGap = 5;
  COLORREF backgroundColor = 0xFFFFFF;

 private:
  void FitWidth();

  SFontRecord* m_linkFont = nullptr;  // owned
  SSize m_size;
  BOOL m_created = FALSE;
};

class SHyperlinkButton : public SWindowBase {
 public:
  SHyperlinkButton() = default;
  ~SHyperlinkButton() override;
  SHyperlinkButton(const SHyperlinkButton&) = delete;
  SHyperlinkButton& operator=(const SHyperlinkButton&) = delete;

  CString GetClassName() const override { return L"SHyperlinkButton"; }

  // The drawing font, owned from here on (the previous one is deleted).
  void SetLinkFont(SFontRecord* font);
  SFontRecord* GetLinkFont() const { return m_font; }

  BOOL OnMouseMove(SEvent* event) override;
  BOOL OnLButtonDown(SEvent* event) override;
  // Opens the address; when the desktop refuses it and a fallback program
  // is set, starts that program with the address.
  BOOL OnLButtonUp(SEvent* event) override;
  void OnDraw(SDC* dc) override;

  // ---- set by the owner before the widget is shown
  CString text;
  CString address;
  CString fallbackProgram;
  int fontId = 113;  // measures the text
  COLORREF colors[4] = {0, 0, 0, 0};  // normal, hover, pressed, visited
  BOOL visited = FALSE;
  BOOL pressed = FALSE;

 private:
  void Open();

  SFontRecord* m_font = nullptr;  // owned
};
