#pragma once
// The header row of a table view. It owns the table's column description
// (one record per column key, in the map's order), lays the columns side by
// side from their widths, draws their titles, resizes a column when its
// right edge is dragged, keeps a sort state per column and offers two
// special columns: "Checkbox", whose header is a check box that selects all
// rows, and "Image", whose header is a delete button. It reports to one
// delegate, the table. User-interface thread only.
#include "framework/SView.h"
#include "framework/STableColumnInfoMap.h"
#include "framework/host/IWindowHost.h"

class SImage;
class STTableColumnView;

// How a header reports to its table, and a table to its owner.
class ITTableColumnViewDelegate {
 public:
  virtual ~ITTableColumnViewDelegate() = default;
  // A column header was clicked; `order` is its sort order (1 ascending).
  virtual void TableColumnView_Clicked(STTableColumnView* header, const wchar_t* key, int order) {
    (void)header;
    (void)key;
    (void)order;
  }
  // The check-all box changed.
  virtual void TableColumnView_Checked(STTableColumnView* header, BOOL checked) {
    (void)header;
    (void)checked;
  }
};

class STTableColumnView : public SView {
 public:
  static constexpr const wchar_t* kCheckedPicturePath = L"\\res\\Common\\check_select_2.png";
  static constexpr const wchar_t* kUncheckedPicturePath = L"\\res\\Common\\check_unselect_2.png";
  static constexpr const wchar_t* kDeletePicturePath = L"\\res\\music_manager\\window_btn_delete_nor.png";
  static constexpr COLORREF kTitleColour = 0x4B290A;
  static constexpr COLORREF kPressedColour = 0xF7FBFC;
  static constexpr COLORREF kBottomLineColour = 0x9A9A9C;
  static constexpr COLORREF kSeparatorColour = 0xCDD0D6;
  static constexpr COLORREF kCountColour = 0x4F4F4F;
  static constexpr int kCountFont = 111;
  static constexpr int kHandleHalfWidth = 3;

  STTableColumnView();
  ~STTableColumnView() override;

  CString GetBaseClassName() const override { return L"STTableColumnView"; }
  CString GetClassName() const override { return L"STTableColumnView"; }

  STableColumnInfoMap& GetColumnMap() { return m_columns; }
  int GetColumnCount() const { return static_cast<int>(m_columns.GetOrder().size()); }
  // Empty out of range.
  CString GetColumnKey(int index) const;
  // {x, 0, x + width, client height}, x the widths before it; all zero out
  // of range. A key the order holds but the map lacks takes no room.
  SRect GetColumnRect(int index);
  int GetTotalWidth() const;
  // The width a column needs to show `title` whole in the header's font.
  int TitleWidth(const CString& title);
  // The first column whose rectangle holds the content point, edges
  // included; -1 when none.
  int ColumnAtPoint(const SPoint& point);
  void SetCheckAll(BOOL checked);
  // Every sorted mark (state 1) and ascending order (1) becomes 0.
  void ResetColumnStates();
  BOOL HasCheckboxColumn() const;
  SRect GetCheckBoxRect(const SRect& column) const;
  // The first resizable column whose edge handle holds the pointer point;
  // -1 when none.
  int HitResizeHandle();
  static BOOL IsCheckboxKey(const wchar_t* key);
  static BOOL IsImageKey(const wchar_t* key);

  BOOL IsResizing() const { return m_resizing; }
  int GetPressedColumn() const { return m_pressedColumn; }

  BOOL OnSetCursor(SEvent* event) override;
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnMouseMove(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  void OnMouseLeave() override;

  SImage* checkedPicture = nullptr;    // owned; loaded by OnCreate
  SImage* uncheckedPicture = nullptr;  // owned
  SImage* deletePicture = nullptr;     // owned
  COLORREF backgroundColour = 0xF7FBFC;
  int checkBoxSide = 14;
  // TRUE: the "Checkbox" header shows the check-all box and the selected
  // count; FALSE: the "Image" header's delete button reports clicks.
  BOOL checkAllDisplay = FALSE;
  int selectedCount = 0;                           // written by the table
  ITTableColumnViewDelegate* delegate = nullptr;  // not owned
  int sizeCursor = IDC_SIZEWE;

 protected:
  void OnCreate() override;
  void DrawContent(SDC* dc) override;

 private:
  // The pointer in content x and own y.
  SPoint PointerOf(const SEvent& event);
  BOOL IsResizable(int index) const;
  // Lays the header out again, then its parent, so that the table reads
  // the new total width.
  void Relayout();

  STableColumnInfoMap m_columns;
  BOOL m_created = FALSE;
  SPoint m_pointer;
  SPoint m_pressPoint;
  BOOL m_resizing = FALSE;
  BOOL m_overHandle = FALSE;
  int m_handleColumn = -1;
  int m_startWidth = 0;
  int m_pressedColumn = -1;
};
