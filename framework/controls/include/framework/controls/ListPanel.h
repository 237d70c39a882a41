#pragma once
// The scrolling list of a combo box's drop-down: one 24-pixel row per item,
// a highlighted current row that follows the pointer and the arrow keys, a
// reveal animation when the drop-down opens, tool tips for texts that do
// not fit, and the chosen row reported to a delegate. Rows run down from
// the top, or, in the upward mode, up from the bottom with other selection
// colours. An item text "first|$|second" is drawn in two columns.
//
// The owner (the combo box) writes the public members before it shows the
// list. User-interface thread only.
#include <memory>
#include <vector>

#include "framework/controls/ISelectItemDelegate.h"
#include "framework/controls/SSeeThroughScrollBar.h"
#include "olvo/cstring.h"

// One item of a combo box: a value of the owner's and the text shown.
struct comboItem {
  DWORD value = 0;
  CString text;
};
using comboItemList = std::vector<std::unique_ptr<comboItem>>;

class ListPanel : public SCustomSView {
 public:
  static constexpr int kRowHeight = 24;
  static constexpr int kFont = 112;
  static constexpr UINT kTextFormat = 0x8024;  // end ellipsis, single line, centred vertically
  static constexpr int kMaxFirstColumn = 217;
  static constexpr COLORREF kCurrentFill = 0xF9F4E4;
  static constexpr COLORREF kPressedText = 0xE7A100;
  // The separator of the two columns of an item text.
  static constexpr const wchar_t* kColumnSeparator = L"|$|";

  ListPanel();
  ~ListPanel() override = default;

  CString GetBaseClassName() const override { return L"ListPanel"; }
  CString GetClassName() const override { return L"ListPanel"; }

  // The row under a point of the list's own area, -1 outside the list (or
  // below the last item).
  int HitTest(const SPoint& point);
  // Scrolls the least that shows the row.
  void EnsureItemVisible(int row);
  // The two tokens of a "first|$|second" text (split at every '|' and '$');
  // FALSE for a text without the separator.
  static BOOL SplitColumns(const CString& text, CString& first, CString& second);
  // The width of the first column for a first token.
  static int FirstColumnWidth(const CString& first);

  BOOL Layout() override;
  void OnAnimate(int id, double value) override;
  BOOL OnMouseMove(SEvent* event) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  void OnKillFocus(HWND newFocus) override;
  BOOL OnKeyDown(UINT key, LPARAM flags) override;

  const comboItemList* items = nullptr;  // the owner's; not owned
  int currentIndex = -1;                 // the highlighted row
  int pressedIndex = -1;                 // the row a click or Enter reports
  int pageSize = 0;                      // rows per Page Up / Page Down
  int toolTipIndex = -1;                 // the row a tool tip was last prepared for
  COLORREF textColour = 0x000000;
  COLORREF backgroundColour = 0xFFFFFF;
  COLORREF separatorColour = 0xC4C4C4;
  COLORREF upwardSelectionFill = 0xFF8080;
  COLORREF upwardSelectionText = 0xFFFFFF;
  BOOL pressed = FALSE;            // between a press inside the list and the release
  BOOL dropDown = TRUE;            // rows run down from the top
  BOOL animationFinished = FALSE;  // the reveal reached its end since the last showing
  double animationValue = 0;       // the reveal, 0 to 1
  ISelectItemDelegate* delegate = nullptr;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void DrawContent(SDC* dc) override;

 private:
  int ItemCount() const { return items != nullptr ? static_cast<int>(items->size()) : 0; }
  void UpdateContentSize();
  void DrawDownwardRow(SDC* dc, int row, double width);
  void PrepareToolTip();
};
