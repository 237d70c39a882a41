#pragma once
// A table over an item list: one row per item, one column per column key
// of its header, alternating row backgrounds, one cell object per visible
// cell and paint (made by the owner's CreateCell), and selection by click,
// Ctrl and Shift click, a drag band with automatic scrolling, the arrow
// keys and the header's check box.
//
// The header is a sibling of the table, created in the table's parent. The
// bound list may be filled and sorted by worker threads: the table holds
// the list's lock only to count rows, to copy the visible rows before
// painting (the copy holds a reference on each) and to walk or write rows.
// Everything else runs on the user-interface thread.
//
// Cell values by column key (case-insensitive): "Checkbox" an int (1 when
// the row is selected or inside the band); "FileSize", "DateModified",
// "DateTaken", "DateCreated" the row's SItemData (null when missing);
// "Rating" an int; "Image" the text of the row's "PlayFilePath"; any other
// key the text of the row's field, null when missing.
#include <memory>
#include <vector>

#include "framework/SItemsView.h"
#include "framework/controls/STTableColumnView.h"
#include "framework/controls/STableCells.h"

class STTableView;

// The owner's context menu.
class IPopupMenuDelegate {
 public:
  virtual ~IPopupMenuDelegate() = default;
  // `point` is in screen pixels.
  virtual void PopupMenu_Requested(STTableView* table, SPoint* point) = 0;
};

// A run of rows or columns.
class SRange {
 public:
  SRange() = default;
  SRange(int first_, int count_) : first(first_), count(count_) {}
  virtual ~SRange() = default;
  SRange(const SRange&) = default;
  SRange& operator=(const SRange&) = default;
  bool operator==(const SRange& o) const { return first == o.first && count == o.count; }

  int first = 0;
  int count = 0;
};

// The cell under a press that a cell took, until the release.
class SMouseDownTableCell {
 public:
  SMouseDownTableCell() = default;
  virtual ~SMouseDownTableCell() = default;
  SMouseDownTableCell(const SMouseDownTableCell&) = delete;
  SMouseDownTableCell& operator=(const SMouseDownTableCell&) = delete;

  std::unique_ptr<SCell> cell;
  // A reference is held while recorded, so a row that a worker removes
  // meanwhile stays valid until the release.
  SItem* row = nullptr;
  CString columnKey;
  CString text;  // the row's text under the column key at the press
  int number = 0;  // the row's int under the column key at the press
  SRect rect;      // content coordinates
};

class STTableView : public SItemsView, public ITTableColumnViewDelegate {
 public:
  static constexpr UINT kKeyUp = 0x26;
  static constexpr UINT kKeyDown = 0x28;
  static constexpr int kHeaderFont = 113;
  static constexpr int kCheckboxSeparatorInset = 60;
  static constexpr int kSeparatorRightGap = 16;

  STTableView();
  ~STTableView() override;

  CString GetBaseClassName() const override { return L"STTableView"; }
  CString GetClassName() const override { return L"STTableView"; }

  // Stores the parent (the header is created in it too) and creates the
  // view, visible.
  BOOL Create(const CString& name, SWindowBase* parent, const SMargin* margin, const SSize* size, int policy);
  using SItemsView::Create;

  STTableColumnView& GetHeader() { return m_header; }
  // Content height from the row count, content width from the header.
  BOOL Layout() override;

  // Orientation 1: the header follows the horizontal scroll offset.
  virtual void SetScrollOffset(int orientation, int offset, int reserved);
  // A new cell for the column key and row, owned by the caller; null for
  // none.
  virtual SCell* CreateCell(const wchar_t* key, int row) = 0;

  void SetItemList(SItemList* list, const CString& keyField) override;
  void AddItem(const SItem& item) override;
  void AddItems(SItemList* other) override;
  void RemoveSelectedItems() override;
  void SelectAll() override;
  void DeselectAll() override;
  void SelectItem(SItem* item, int clearOthers) override;
  // Adds the keys to the selection; the header box is checked when the
  // vector was not empty and every row is selected.
  void SelectItems(std::vector<CString> keys);
  void UpdateCheckAll();
  // Scrolls the least that shows the key's row whole (no row: nothing).
  void ShowRow(const CString& key);

  SRect GetRowRect(double width, int row) const;
  SRect GetCellRect(int column, const SRect& rowRect);
  // The rows that meet the visible area, worked out from the scroll
  // position; the same answer as testing each row from the first.
  virtual SRange GetVisibleRows();
  // The same by testing the rows one by one from row 0.
  SRange GetVisibleRowsByWalk();
  SRange GetVisibleColumns(int firstRow);
  int ColumnAtPoint(const SPoint& contentPoint);
  // The band between the press point and the pointer, content coordinates;
  // all zero without a band.
  SRect GetDragRect();
  BOOL IsBandActive() const { return m_bandActive; }
  int GetBandFirstRow() const { return m_bandFirstRow; }
  int GetBandLastRow() const { return m_bandLastRow; }
  const SMouseDownTableCell& GetPressRecord() const { return m_press; }
  CString GetSortKey() const { return m_sortKey; }
  int GetSortOrder() const { return m_sortOrder; }

  // ---- the header's reports
  void TableColumnView_Clicked(STTableColumnView* header, const wchar_t* key, int order) override;
  void TableColumnView_Checked(STTableColumnView* header, BOOL checked) override;

  // ---- mouse and keyboard
  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnMouseMove(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  BOOL OnRButtonUp(SEvent* event) override;
  BOOL OnLButtonDblClk(SEvent* event) override;
  BOOL OnKeyDown(UINT key, LPARAM flags) override;

  int rowHeight = 27;
  int headerHeight = 41;
  int headerTop = 0;
  CString secondarySortKey;
  COLORREF backgroundColour = 0xFFFFFF;
  COLORREF evenRowColour = 0xF8F8F8;
  COLORREF oddRowColour = 0xFFFFFF;
  COLORREF oddRowLineColour = 0xF8F8F8;
  COLORREF evenRowLineColour = 0xF8F8F8;
  COLORREF bandRowColour = 0xFCDEC5;
  COLORREF textColour = 0x0F0F0F;
  COLORREF bandTextColour = 0xF7FBFC;
  COLORREF bandFillColour = 0xF7FBFC;
  COLORREF bandInnerLineColour = 0xF7FBFC;
  COLORREF bandOuterLineColour = 0xF7FBFC;
  BYTE bandTransparency = 0xBF;
  int bandLineWidth = 1;
  IPopupMenuDelegate* popupMenuDelegate = nullptr;     // not owned
  ITListViewDelegate* listDelegate = nullptr;          // not owned
  ITTableColumnViewDelegate* ownerColumnDelegate = nullptr;  // not owned

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  void DrawContent(SDC* dc) override;
  bool ShownRowsChanged() override;
  // While a list fills, its rows in view are repainted at most once per
  // kArrivalRepaintMs: rows arriving faster than anyone reads them would
  // repaint every row in view each time.
  static constexpr DWORD kArrivalRepaintMs = 200;
  void RowsArrived() override;
  void OnTimer(UINT id) override;
  void OnScrollPositionChanged(int orientation, double position, double range) override;
  // The header's check box and count follow every change of the selection.
  void OnSelectionChanged() override;
  // Fills the cell's state as for painting.
  // Fills the cell's state: pressed for the check box cell of the recorded
  // press on this row, selected for a selected row or one inside the band.
  void PrepareCell(SCell* cell, const CString& key, const SItem* row, BOOL selected, COLORREF background,
                   COLORREF text);

 private:
  // Content size from the rows and the header.
  void UpdateContentSize();
  SPoint ContentPoint(const SPoint& point);
  int RowAt(const SPoint& contentPoint) const;
  // The integer of a row's field under the list lock; 0 when missing.
  int ReadInt(SItem* row, const wchar_t* field);
  // Writes an int field under the list lock (workers may be sorting).
  void WriteInt(SItem* row, const wchar_t* field, int value);
  void SetHeaderCheckFromSelection();
  void BeginPress(const SEvent& event, const SPoint& contentPoint);
  void RecordCellPress(const SRect& rect, std::unique_ptr<SCell> cell, SItem* row, const CString& key);
  // Gives the cell its value for the row and key; `number` holds an int
  // value and must outlive the cell's use of it.
  void SetCellValue(SCell* cell, const CString& key, const SItem* row, BOOL checked, int* number);
  void FinishCellPress();
  void ClearPressRecord();
  void UpdateDragRows();
  void EndDrag();
  void ResetHeaderIfEmpty();
  void Sort(const CString& key, int order);
  // What the rows in view hold and how they are placed, as a number that
  // any change of them changes (in practice): the view's size and scroll
  // position, the rows and columns in view, every field of those rows and
  // whether each is selected.
  size_t ShownRowsFingerprint();

  STTableColumnView m_header;
  size_t m_paintedRows = 0;  // ShownRowsFingerprint as the rows were last painted
  DWORD m_rowsPaintedAt = 0;  // SHost::GetTickCount when they were last painted whole
  UINT m_arrivalTimer = 0;    // a held repaint of arrived rows is due

  SMouseDownTableCell m_press;
  BOOL m_headerCreated = FALSE;
  CString m_sortKey = L"FileName";
  int m_sortOrder = 1;
  BOOL m_bandActive = FALSE;
  SPoint m_pressPoint;
  SPoint m_currentPoint;
  int m_bandFirstRow = -1;
  int m_bandLastRow = -1;
  SWindowBase* m_parent = nullptr;
};
