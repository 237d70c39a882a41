#pragma once
// The cells of a table view. For every visible cell the table asks its
// owner for a cell object, fills its state and value, lets it draw into the
// cell rectangle and deletes it; for a press it offers the event to a cell
// first. Cells live for one paint or one press, on the user-interface
// thread, and hold nothing between paints but a check box's toggled value.
//
// FormatByteSize is the text form of a byte count that the size cell and
// the music views show.
#include <memory>

#include "framework/SEvent.h"
#include "framework/SGeometry.h"
#include "olvo/cstring.h"
#include "olvo/types.h"

class SDC;
class SImage;
class SItemData;
class STTableView;

// "1,023B", "1.5KB", "1,023.99MB": the quotient of the largest unit that
// fits (B, KB, MB, GB, TB by powers of 1024) with thousands separators and
// up to two truncated decimals, trailing zeros dropped, then the unit.
CString FormatByteSize(UINT64 bytes);

// What the table tells a cell about its row before use.
struct SCellState {
  BOOL pressed = FALSE;   // the cell's check box is held down
  BOOL selected = FALSE;  // the row is selected or inside the drag band
  COLORREF background = 0;
  COLORREF textColour = 0;
};

class SCell {
 public:
  static constexpr UINT kTextFormat = 0x40124;  // left, vertically centred, one line, ellipsis
  static constexpr int kPlainFont = 114;
  static constexpr int kBoldFont = 115;

  SCell() = default;
  virtual ~SCell() = default;
  SCell(const SCell&) = delete;
  SCell& operator=(const SCell&) = delete;

  virtual void Draw(SDC* dc, const SRect* cell, STTableView* table) = 0;
  // A left press, the point in content coordinates and the cell's
  // rectangle in the event. TRUE: the cell took it.
  virtual BOOL OnMouseDown(SEvent* event) {
    (void)event;
    return FALSE;
  }
  // Moves while a press the cell took is held.
  virtual BOOL OnMouseMove(SEvent* event) {
    (void)event;
    return FALSE;
  }
  // What the cell shows now; the table reads a press's outcome here.
  virtual const void* GetValue() const { return value; }

  SCellState state;
  // Set by the table: valid only while the cell paints or takes a press.
  // Its type depends on the column (see STTableView); null when the row
  // lacks the field.
  const void* value = nullptr;
  BOOL highlight = FALSE;  // bold text: the row is selected or managed
  int textInset = 15;

 protected:
  // Opaque text in the state's colours, left inset by the text inset.
  void DrawCellText(SDC* dc, const SRect* cell, const wchar_t* text) const;
};

// The base of the framework's concrete cells.
class SCustomCell : public SCell {};

// "Checkbox": the value is an int, 1 checked. A press inside the box makes
// a toggled value that GetValue reports from then on.
class SCheckBoxTableCell : public SCustomCell {
 public:
  static constexpr COLORREF kFallbackColour = 0xF3F3F3;
  static constexpr COLORREF kFallbackPressedColour = 0xDEDEDE;

  void Draw(SDC* dc, const SRect* cell, STTableView* table) override;
  BOOL OnMouseDown(SEvent* event) override;
  const void* GetValue() const override { return m_toggled ? m_toggled.get() : value; }
  // The square of the box side centred in the cell.
  SRect GetBoxRect(const SRect& cell) const;

  SImage* checkedPicture = nullptr;    // not owned
  SImage* uncheckedPicture = nullptr;  // not owned
  int cornerRadius = 0;
  int boxSide = 50;

 private:
  int Value() const { return value != nullptr ? *static_cast<const int*>(value) : 0; }
  std::unique_ptr<int> m_toggled;
};

// "FileSize": the value is the row's SItemData; a missing field shows 0B.
class SFileSizeTableCell : public SCustomCell {
 public:
  void Draw(SDC* dc, const SRect* cell, STTableView* table) override;
  // The 64-bit value when not 0, else the int value widened with its sign.
  static UINT64 SizeOf(const SItemData* data);
};

// "Image": draws the prepared picture when the owner set one, else the
// default music picture, at the thumbnail size, centred. It never opens the
// file its value names: that file may sit on the earbud's volume, and this
// runs on the user-interface thread for every visible row at every scroll
// step. The owner prepares the row's picture off this thread (the row's
// binding image).
class SImageTableCell : public SCustomCell {
 public:
  static constexpr const wchar_t* kDefaultPicturePath = L"\\res\\music_manager\\MediaControllerThumbMusic.png";

  void Draw(SDC* dc, const SRect* cell, STTableView* table) override;

  // The default music picture, loaded on first use and kept for the
  // process; null when it cannot be loaded (then nothing is drawn).
  static SImage* DefaultPicture();
  // How many times the default picture was loaded from its file.
  static int DefaultPictureLoads();
  // Drops the kept picture; the next use loads it again (a new program
  // folder, tests).
  static void ForgetDefaultPicture();

  SImage* preparedPicture = nullptr;  // not owned
  int thumbnailWidth = 44;
  int thumbnailHeight = 44;
};

// Every other column: the value is the row's text (wide, zero-terminated);
// a null value draws nothing.
class SDefaultTableCell : public SCustomCell {
 public:
  void Draw(SDC* dc, const SRect* cell, STTableView* table) override;
};
