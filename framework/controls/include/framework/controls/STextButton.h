#pragma once
// Text on the bevelled face (STextButton), and the framework's check box
// (SCheckButton): a toggle drawn from pictures, then an optional icon and a
// text, sized to its content, with an automatic tool tip.
//
// A check box comes in two kinds (the button type):
// - kToggle, box and mark: SetImages gives the box and three marks
//   ([0] checked, [1] checked under the pointer, [2] pressed);
// - kToggleStrip, a strip of state pictures: SetImagesEx gives six to eight
//   ([0] unchecked, [1] unchecked hover, [2] unchecked pressed, [3] checked,
//   [4] checked hover, [5] checked pressed, [6] disabled unchecked,
//   [7] disabled checked).
// The pictures stay the owner's and must outlive the button.
//
// User-interface thread only.
#include <vector>

#include "framework/controls/SButton.h"
#include "olvo/cstring.h"

class SFontRecord;
class SImage;

class STextButton : public SBoardButton {
 public:
  STextButton() = default;

  CString GetBaseClassName() const override { return L"SBoardButton"; }
  CString GetClassName() const override { return L"STextButton"; }

  // Measures the content and takes its width if that is wider.
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  // The size (larger of the content width and `width`, `height`).
  void Resize(double width, double height);

  // ---- set by the owner
  CString text;
  BOOL shadow = FALSE;  // the text once more in the shadow colour, one pixel right and down
  BOOL fitToWidth = FALSE;  // shrink to the current width, with a tool tip, when the content is wider
  COLORREF textColors[4] = {0, 0, 0, 0};  // normal, hover, pressed, disabled
  COLORREF shadowColor = 0xFFFFFF;
  int fontId = 112;  // when no widget font is set up the chain
  SImage* icon = nullptr;  // before the text; not owned

  BOOL IsCreated() const { return m_created; }
  int GetContentWidth() const { return m_contentWidth; }

 protected:
  // The text's extent with the widget font up the chain, else `id`'s font;
  // empty without either.
  SRect MeasureLabel(const SRect& box, int id) const;
  // The font the text is drawn with: the widget font, else `id`'s.
  SFontRecord* LabelFont(int id) const;

  BOOL m_created = FALSE;

 private:
  void MeasureContent();

  int m_contentWidth = 0;  // text + 16, plus icon + 8
};

class SCheckButton : public STextButton {
 public:
  SCheckButton();
  ~SCheckButton() override;

  CString GetBaseClassName() const override { return L"SBoardButton"; }
  CString GetClassName() const override { return L"SCheckButton"; }

  // Made (gap + 10) x size height, then grown to the content; with
  // `fixedWidth` the width stays that of `size` and the drawing keeps to it.
  BOOL Create(SWindowBase* parent, const CString& name, const SMargin* margin, const SSize* size, BOOL visible,
              int pinned, BOOL fixedWidth);
  // A non-empty text replaces the text (an empty one keeps it); font and
  // colour are always taken; the tool tip follows. No measuring: call
  // before Create.
  virtual void SetText(const CString& newText, int newFontId, COLORREF colour);
  // The same with a widget font (owner's) instead of a font id.
  virtual void SetTextWithFont(const CString& newText, SFontRecord* font, COLORREF colour);
  void SetImages(SImage* checked, SImage* checkedHover, SImage* markPressed, SImage* box);
  // The first six are required; the seventh and eighth (disabled) kept only
  // when set. Clears the box.
  void SetImagesEx(SImage* unchecked, SImage* uncheckedHover, SImage* uncheckedPressed, SImage* checked,
                   SImage* checkedHover, SImage* checkedPressed, SImage* disabledUnchecked,
                   SImage* disabledChecked);

  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  BOOL OnLButtonUp(SEvent* event) override;

  // ---- set by the owner
  std::vector<SImage*> images;  // marks or the state strip; not owned
  SImage* boxImage = nullptr;   // not owned
  COLORREF textColor = 0;
  UINT formatFlags = 0x8024;  // DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER
  int labelFontId = 0;        // when no widget font is set up the chain
  int gap = 8;                // after the box (strip picture, icon)
  BOOL fixedWidthOn = FALSE;
  int fixedWidth = 0;

 private:
  void UpdateToolTip();
  // images[index], or null, logged once per button, when the index is past
  // the pictures the owner gave.
  SImage* ImageAt(size_t index);

  bool m_reportedMissingImage = false;
};
