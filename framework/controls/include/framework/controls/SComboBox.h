#pragma once
// The drop-down selector: a box that shows the selected item's text and an
// arrow and, when pressed, opens its list in a drop-down window of its own
// (SComboContainer) directly below the box, or directly above it when the
// monitor has no room below for the rows (the list then runs upward). The
// opening press runs a nested loop until a pick, a second press on the box
// or the list losing the focus closes the drop-down; a pick is reported to
// the owner through ISelectItemDelegate.
//
// The owner fills `items` and sets `owner` and `selectedIndex` directly.
// User-interface thread only.
#include "framework/controls/ISelectItemDelegate.h"
#include "framework/controls/ListPanel.h"
#include "framework/controls/SComboContainer.h"
#include "framework/SWindowBase.h"

class SImage;

class SComboBox : public SWindowBase, public ISelectItemDelegate {
 public:
  static constexpr int kFont = 112;
  static constexpr UINT kTextFormat = 0x40004;  // word ellipsis, centred vertically
  static constexpr COLORREF kUpwardSelectionFill = 0x8F8F8F;
  static constexpr COLORREF kUpwardSelectionText = 0xB58153;

  SComboBox() = default;
  ~SComboBox() override;

  CString GetBaseClassName() const override { return L"SComboBox"; }
  CString GetClassName() const override { return L"SComboBox"; }

  // The widget, then its drop-down window over the box's frame window (when
  // the box is in a frame), and the pictures. FALSE without a parent.
  BOOL Create(SWindowBase* parent, const SMargin& margin, const SSize& size);

  // What the box shows of an item text: the text, or for "first|$|second"
  // its first part.
  static CString DisplayText(const CString& text);
  // The drop-down's place on the screen (pixels) for the current items.
  SRect DropDownRect();
  // Rows the drop-down shows: the item count, at most maxVisibleRows.
  int VisibleRows() const;

  BOOL IsOpen() const { return m_open; }
  BOOL IsDropUp() const { return m_dropUp; }
  BOOL IsCaptured() const { return m_captured; }
  SComboContainer& GetDropDown() { return m_dropDown; }
  ListPanel& GetList() { return m_dropDown.GetList(); }

  void SelectItem_Selected(SWindowBase* sender, int index) override;
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

  comboItemList items;             // owned; the owner appends to it
  int selectedIndex = -1;
  ISelectItemDelegate* owner = nullptr;  // not owned
  COLORREF textColour = 0x000000;
  COLORREF backgroundColour = 0xFFFFFF;
  COLORREF borderColour = 0xB2B2B2;
  COLORREF openBorderColour = 0x8F8F8F;
  int maxVisibleRows = 8;

 protected:
  void OnDraw(SDC* dc) override;

 private:
  // Opens the drop-down and returns once it has closed again.
  void Open();
  void Close();
  void UpdateDropDirection();
  // Pixels per design unit of the drop-down window.
  double DropDownScale();

  SComboContainer m_dropDown;
  BOOL m_captured = FALSE;
  BOOL m_open = FALSE;
  BOOL m_dropUp = FALSE;
  BOOL m_firstDraw = TRUE;
  SImage* m_downIcon = nullptr;
  SImage* m_arrowNormal = nullptr;
  SImage* m_arrowDim = nullptr;
  SImage* m_arrowOpen = nullptr;
  // Read by the box's automatic tool tip.
  int m_tipFont = kFont;
  UINT m_tipFormat = kTextFormat;
};
