/*
 * Draws a horizontal progress bar from two picture sets, a track and a bar, each made of a left,
 * middle and right slice. The style number picks a table row, which LoadPictures uses to fill the
 * two sets and the drawing methods use for sizes. SetPos stores the position, asks for a repaint
 * and, when the value changed, restarts the stall timer. If that timer runs out, OnTimer shows the
 * loading indicator that OnCreate made, for the styles that have one, until the position changes
 * again.
 */
#include "framework/controls/TarnicProgressBar.h"

#include <climits>
#include <cmath>

#include "framework/SDC.h"
#include "framework/SFrameImageSet.h"
#include "framework/SImage.h"

namespace {

// One row of the style table. Picture names are folder + "\" + stem +
// "_left" / "_middle" / "_right" + suffix + ".png".
struct StyleRow {
  int style;
  const wchar_t* backgroundFolder;
  const wchar_t* backgroundStem;
  const wchar_t* backgroundSuffix;
  const wchar_t* barFolder;
  const wchar_t* barStem;
  const wchar_t* barSuffix;
  double trackHeight;
  double smallestWidth;
  double smallestHeight;
  int lengthExtra;    // added to the computed length
  bool atCreate;      // Create loads this row
  bool atSetStyle;    // SetStyle loads this row
};

constexpr const wchar_t* kCommon = L"\\res\\Common\\progress";
constexpr const wchar_t* kHome = L"\\res\\Home\\_progress";
constexpr const wchar_t* kGraph = L"\\res\\Common\\graph";

// Create and SetStyle load different rows; the combinations neither loads
// (SetStyle 3, Create 4 to 6) draw no track and no bar, as the programs have
// always had them.
constexpr StyleRow kStyles[] = {
    {0, kCommon, L"progress", L"_bg", kCommon, L"progress", L"_bar", 6, 12, 6, 0, true, true},
    {2, kHome, L"home_progress", L"_bg_white", kHome, L"home_progress", L"_bar_white", 6, 12, 6, 0, true, true},
    {3, kHome, L"home_progress", L"_bg", kHome, L"home_progress", L"_bar", 8, 16, 8, 0, true, false},
    {4, kGraph, L"graph", L"_bg", kGraph, L"graph", L"_bar_blue", 6, 12, 6, 2, false, true},
    {5, kGraph, L"graph", L"_bg", kGraph, L"graph", L"_bar_orange", 6, 12, 6, 2, false, true},
    {6, kGraph, L"graph", L"_bg", kGraph, L"graph", L"_bar_red", 6, 12, 6, 2, false, true},
    {8, kCommon, L"progress", L"_bg", kCommon, L"progress", L"_bar_red", 6, 12, 6, 0, true, true},
};

// Null for a number without a row, such as 1 or 7; the callers then load and draw nothing.
const StyleRow* FindStyle(int style) {
  for (const StyleRow& row : kStyles) {
    if (row.style == style) return &row;
  }
  return nullptr;
}

// Styles whose stall timer shows nothing.
bool QuietStyle(int style) { return style == 0 || style == 2 || style == 7 || style == 8; }
// Styles created without the sweep.
bool GraphStyle(int style) { return style == 4 || style == 5 || style == 6; }

// The caller owns the returned set and frees it with SFrameImageSet::Delete.
SFrameImageSet* LoadSet(const wchar_t* folder, const wchar_t* stem, const wchar_t* suffix) {
  auto* set = new SFrameImageSet();
  const wchar_t* slices[3] = {L"_left", L"_middle", L"_right"};
  for (int i = 0; i < 3; ++i) {
    // The left track slice of style 2 becomes \res\Home\_progress\home_progress_left_bg_white.png.
    const CString path = CString(folder) + L"\\" + stem + slices[i] + suffix + L".png";
    set->images[i] = SImage::LoadFromFile(SImage::ResolvePath(path, 0));
  }
  return set;
}

// A set whose three images are all null counts as empty too, so LoadPictures tries the files again
// instead of keeping it.
bool IsEmpty(const SFrameImageSet* set) {
  if (set == nullptr) return true;
  for (const SImage* image : set->images) {
    if (image != nullptr) return false;
  }
  return true;
}

}  // namespace

TarnicProgressBar::~TarnicProgressBar() { ReleasePictures(); }

void TarnicProgressBar::ReleasePictures() {
  SFrameImageSet::Delete(m_background);
  SFrameImageSet::Delete(m_bar);
}

int TarnicProgressBar::BarLength(double width, int pos, int max) {
  if (max <= 0 || pos <= 0 || !(width > 0)) return 0;
  // The width is a double and is multiplied first, so the product cannot overflow an int and the
  // division keeps its fraction.
  const double length = width * pos / max;
  // The position may have been set past the maximum directly.
  if (!(length < static_cast<double>(INT_MAX))) return INT_MAX;
  // Truncates: width 200 at position 1 of 3 gives 66.67, so 66.
  return static_cast<int>(length);
}

BOOL TarnicProgressBar::Create(SWindowBase* parent, const SMargin* margin, const SSize* size) {
  const BOOL made = SWindowBase::Create(parent, L"TarnicProgressBar", margin, size, TRUE);
  // Uses the style as it is now, so it has to be set before Create.
  if (made) LoadPictures(LoadBy::kCreate);
  return made;
}

void TarnicProgressBar::LoadPictures(LoadBy by) {
  const StyleRow* row = FindStyle(style);
  // Style 3 passes here only from Create, style 4 only from SetStyle.
  if (row == nullptr || !(by == LoadBy::kCreate ? row->atCreate : row->atSetStyle)) return;
  if (IsEmpty(m_background)) {
    SFrameImageSet::Delete(m_background);
    m_background = LoadSet(row->backgroundFolder, row->backgroundStem, row->backgroundSuffix);
  }
  if (IsEmpty(m_bar)) {
    SFrameImageSet::Delete(m_bar);
    m_bar = LoadSet(row->barFolder, row->barStem, row->barSuffix);
  }
}

void TarnicProgressBar::SetStyle(int newStyle) {
  // The same style again (a refresh of the shown figures) would load the
  // same pictures from disk again.
  if (newStyle == m_styleSet && newStyle == style) return;
  // LoadPictures keeps a set that still holds images, so without this the old style's pictures
  // would stay.
  ReleasePictures();
  style = newStyle;
  LoadPictures(LoadBy::kSetStyle);
  m_styleSet = newStyle;
  Invalidate();
}

int TarnicProgressBar::SetPos(int newPosition) {
  // Only the upper end is limited; a negative position is stored and draws no bar.
  if (newPosition >= maximum) newPosition = maximum;
  // Reporting the same position again lets the stall timer run on, so a bar that is updated
  // without advancing still counts as stalled.
  if (newPosition != position) {
    if (m_loadingCreated) m_loading.SetVisible(FALSE);
    KillTimer(kStallTimer);
    SetTimer(kStallTimer, kStallMs);
  }
  const int previous = position;
  position = newPosition;
  Invalidate();
  return previous;
}

void TarnicProgressBar::OnCreate() {
  // Without an indicator m_loadingCreated stays false, which guards the SetVisible calls in SetPos
  // and OnTimer.
  if (GraphStyle(style) || m_loadingCreated) return;
  m_loading.SetKind(3);
  const SMargin margin(0, 0, 0, 0);
  const SSize size(0, 0);
  m_loadingCreated = m_loading.Create(this, L"Loading Progress Bar", &margin, &size, FALSE);
}

void TarnicProgressBar::OnTimer(UINT id) {
  if (id != kStallTimer || QuietStyle(style)) return;
  // One showing per stall is enough; SetPos arms the timer again at the next change.
  KillTimer(kStallTimer);
  if (m_loadingCreated) m_loading.SetVisible(TRUE);
}

void TarnicProgressBar::OnDraw(SDC* dc) {
  // The track goes first because the bar is painted over it from the same corner.
  DrawBackground(dc);
  DrawBar(dc);
}

void TarnicProgressBar::DrawBackground(SDC* dc) {
  const StyleRow* row = FindStyle(style);
  if (m_background == nullptr || row == nullptr) return;
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  SDC::DrawFrameImage(*m_background, dc, area.TopLeft(), SSize(area.Width(), row->trackHeight));
}

void TarnicProgressBar::DrawBar(SDC* dc) {
  const StyleRow* row = FindStyle(style);
  if (m_bar == nullptr || row == nullptr) return;
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const int length = BarLength(area.Width(), position, maximum);
  // Keeps slight progress visible: in style 0, position 1 of 100 on a width of 200 gives length 2,
  // yet a bar 12 wide is drawn.
  if (position > 0) SDC::DrawFrameImage(*m_bar, dc, area.TopLeft(), SSize(row->smallestWidth, row->smallestHeight));
  if (length > row->smallestWidth) {
    // In style 4 a computed length of 50 is drawn 52 wide.
    const double drawn = static_cast<double>(length) + row->lengthExtra;
    SDC::DrawFrameImage(*m_bar, dc, area.TopLeft(), SSize(drawn, row->trackHeight));
  }
}
