/*
 * Paints the kinds of table cell: plain text, byte sizes, check boxes and thumbnails. The table
 * gives a cell its value as an untyped pointer, and the Draw of that kind casts it to the type it
 * expects, so value and kind must match. Text and byte sizes both end in DrawCellText, which
 * applies the inset, font and colours. Thumbnails without a picture of their own share one default
 * picture, loaded on first need and guarded by a lock.
 */
#include "framework/controls/STableCells.h"

#include <cmath>

#include "framework/SDC.h"
#include "framework/SImage.h"
#include "framework/SItemData.h"
#include "olvo/mutex.h"

// ---------------------------------------------------------------- byte sizes

CString FormatByteSize(UINT64 bytes) {
  // A size uses the first unit whose limit it stays below. 1,023 bytes gives 1,023B, while 1,024
  // is no longer below the first limit and gives 1KB.
  struct Unit {
    UINT64 below;
    UINT64 divisor;
    const wchar_t* name;
  };
  constexpr UINT64 kKB = 1024ULL;
  constexpr UINT64 kMB = kKB * 1024;
  constexpr UINT64 kGB = kMB * 1024;
  constexpr UINT64 kTB = kGB * 1024;
  static constexpr Unit kUnits[] = {{kKB, 1, L"B"}, {kMB, kKB, L"KB"}, {kGB, kMB, L"MB"}, {kTB, kGB, L"GB"}};
  // Sizes that pass every limit in the table stay in terabytes, however large.
  UINT64 divisor = kTB;
  const wchar_t* unit = L"TB";
  for (const Unit& u : kUnits) {
    if (bytes < u.below) {
      divisor = u.divisor;
      unit = u.name;
      break;
    }
  }
  // The fraction is cut to two digits, not rounded. 1,536 bytes gives 1 and a remainder of 512, so
  // 512 * 100 / 1024 = 50, shown as 1.5KB.
  const UINT64 q = bytes / divisor;
  // The remainder is below 2^40, so times 100 cannot overflow.
  const UINT64 f = (bytes % divisor) * 100 / divisor;

  std::wstring text = std::to_wstring(q);
  for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3) text.insert(static_cast<size_t>(at), 1, L',');
  // A fraction of 4 must read .04, hence the added zero. Since the fraction is above 0, trimming
  // the trailing zeros stops at one of its digits and cannot reach the point or the whole number.
  if (f > 0) {
    text += L'.';
    if (f < 10) text += L'0';
    text += std::to_wstring(f);
    while (!text.empty() && text.back() == L'0') text.pop_back();
  }
  text += unit;
  return CString(text);
}

// ---------------------------------------------------------------- base

void SCell::DrawCellText(SDC* dc, const SRect* cell, const wchar_t* text) const {
  if (text == nullptr) return;
  const SRect r = SRect::FromEdges(cell->left + textInset, cell->top, cell->right, cell->bottom);
  dc->DrawTextInRect(highlight ? kBoldFont : kPlainFont, text, &r, kTextFormat, state.textColour, 0, state.background,
                     FALSE);
}

// ---------------------------------------------------------------- check box

SRect SCheckBoxTableCell::GetBoxRect(const SRect& cell) const {
  const double left = cell.left + (cell.Width() - boxSide) * 0.5;
  const double top = cell.top + (cell.Height() - boxSide) * 0.5;
  return SRect(left, top, boxSide, boxSide);
}

// Only a press on the box itself is taken. Elsewhere in the cell FALSE lets the table treat it as
// a press on the row. The new state is kept in the cell and the bound value is left alone; the
// table reads the state back and applies it.
BOOL SCheckBoxTableCell::OnMouseDown(SEvent* event) {
  if (!GetBoxRect(event->rect).Contains(event->point)) return FALSE;
  if (!m_toggled) m_toggled = std::make_unique<int>(0);
  *m_toggled = Value() != 1 ? 1 : 0;
  return TRUE;
}

void SCheckBoxTableCell::Draw(SDC* dc, const SRect* cell, STTableView* table) {
  (void)table;
  const SRect box = GetBoxRect(*cell);
  const int* v = static_cast<const int*>(GetValue());
  // A missing value, or one other than 1, counts as unchecked.
  const bool checked = v != nullptr && *v == 1;
  // A held box already shows what it will become.
  const bool looksChecked = checked != (state.pressed != FALSE);
  SImage* picture = looksChecked ? checkedPicture : uncheckedPicture;
  if (picture == nullptr) {
    dc->FillRoundRect(&box, state.pressed ? kFallbackPressedColour : kFallbackColour, cornerRadius);
    return;
  }
  const double w = picture->GetLogicalWidth();
  const double h = picture->GetLogicalHeight();
  const SPoint at(box.left + std::fabs(box.Width() - w) * 0.5, box.top + std::fabs(box.Height() - h) * 0.5);
  dc->DrawImage(nullptr, picture, at, 0, 0);
}

// ---------------------------------------------------------------- byte size

UINT64 SFileSizeTableCell::SizeOf(const SItemData* data) {
  if (data == nullptr) return 0;
  // The 64-bit field wins. When it is 0, the size is taken from the 32-bit one.
  if (data->value64 != 0) return data->value64;
  return static_cast<UINT64>(static_cast<INT64>(data->value));
}

void SFileSizeTableCell::Draw(SDC* dc, const SRect* cell, STTableView* table) {
  (void)table;
  // This kind expects the whole SItemData as its value, not a string, because the size may be in
  // either of two fields.
  const CString text = FormatByteSize(SizeOf(static_cast<const SItemData*>(value)));
  DrawCellText(dc, cell, text);
}

// ---------------------------------------------------------------- thumbnail

namespace {

// One store serves the whole process, and its fields may be touched only with the lock held.
struct DefaultPictureStore {
  olvo::Mutex lock;
  SImage* picture OLVO_GUARDED_BY(lock) = nullptr;  // owned
  bool tried OLVO_GUARDED_BY(lock) = false;
  int loads OLVO_GUARDED_BY(lock) = 0;
};

DefaultPictureStore& Store() {
  // Never destroyed: cells may draw from static destructors' paths.
  static auto* store = new DefaultPictureStore();
  return *store;
}

}  // namespace

// The lock is held during the load, so two threads cannot both load the picture. The store keeps
// ownership and callers must not delete the result, which is null after a failed load.
SImage* SImageTableCell::DefaultPicture() {
  DefaultPictureStore& s = Store();
  olvo::MutexLock hold(s.lock);
  if (!s.tried) {
    // Tried once: a missing picture is not looked for again at every paint.
    s.tried = true;
    ++s.loads;
    s.picture = SImage::LoadFromFile(SImage::ResolvePath(kDefaultPicturePath, 0));
  }
  return s.picture;
}

int SImageTableCell::DefaultPictureLoads() {
  DefaultPictureStore& s = Store();
  olvo::MutexLock hold(s.lock);
  return s.loads;
}

// Deletes the picture and allows a new attempt. Pointers handed out earlier become invalid, so no
// cell may be drawing with one at this time.
void SImageTableCell::ForgetDefaultPicture() {
  DefaultPictureStore& s = Store();
  olvo::MutexLock hold(s.lock);
  delete s.picture;
  s.picture = nullptr;
  s.tried = false;
  s.loads = 0;
}

void SImageTableCell::Draw(SDC* dc, const SRect* cell, STTableView* table) {
  (void)table;
  SImage* picture = preparedPicture != nullptr ? preparedPicture : DefaultPicture();
  if (picture == nullptr) return;
  const SSize size(thumbnailWidth, thumbnailHeight);
  const SPoint at(cell->left + (cell->Width() - thumbnailWidth) * 0.5,
                  cell->top + (cell->Height() - thumbnailHeight) * 0.5);
  dc->DrawImage(&size, picture, at, 0, 0);
}

// ---------------------------------------------------------------- text

void SDefaultTableCell::Draw(SDC* dc, const SRect* cell, STTableView* table) {
  (void)table;
  // A null value draws nothing, as DrawCellText returns at once.
  DrawCellText(dc, cell, static_cast<const wchar_t*>(value));
}
