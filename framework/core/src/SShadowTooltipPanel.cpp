/*
 * Draws a tooltip framed by pictures and works out where on the screen it goes. GetPlacement
 * measures the text, adds room for the frame and places the tip by the cursor or by a target
 * rectangle, depending on its type. On the way it may set m_multiLine, which OnDraw reads to
 * choose between wrapping and a single line, so placement has to come before painting.
 * DrawBackground then lays the frame and a white body under the text.
 */
#include "framework/SShadowTooltipPanel.h"

#include <cmath>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "framework/SToolTipContent.h"

// Indexed by the Picture enum below, so both must keep the same order; it differs from the order
// in which the frame set takes its pictures.
const wchar_t* const SShadowTooltipPanel::kPicturePaths[9] = {
    L"\\res\\tooltip\\tooltip_left_top.png",    L"\\res\\tooltip\\tooltip_right_middle.png",
    L"\\res\\tooltip\\tooltip_right_top.png",   L"\\res\\tooltip\\tooltip_left_middle.png",
    L"\\res\\tooltip\\tooltip_top_middle.png",  L"\\res\\tooltip\\tooltip_left_bottom.png",
    L"\\res\\tooltip\\tooltip_bottom_middle.png", L"\\res\\tooltip\\tooltip_right_bottom.png",
    L"\\res\\tooltip\\tooltip_bottom_tail.png",
};

namespace {

enum Picture { kLeftTop, kRightMiddle, kRightTop, kLeftMiddle, kTopMiddle, kLeftBottom, kBottomMiddle, kRightBottom, kTail };

constexpr int kTipFont = 112;
constexpr double kWrapSource = 500;  // the first measure's width, before the content's maximum applies
constexpr double kMultiLineHeight = 50;

// A missing picture counts as size 0, which lets the layout sums in DrawBackground run without a
// null check of their own.
double W(const SImage* p) { return p != nullptr ? p->GetLogicalWidth() : 0; }
double H(const SImage* p) { return p != nullptr ? p->GetLogicalHeight() : 0; }

}  // namespace

SShadowTooltipPanel::SShadowTooltipPanel(int type, UINT formatFlags) : m_type(type), m_formatFlags(formatFlags) {
  SetOwnFont(GetFont(kTipFont));
  for (int i = 0; i < 9; ++i) m_pictures[i].reset(SImage::LoadFromFile(SImage::ResolvePath(kPicturePaths[i], 0)));
  // Reading order; centre-aligned tips draw the bottom edge themselves,
  // around the tail.
  m_frame = SFrameImageSet(m_pictures[kLeftTop].get(), m_pictures[kTopMiddle].get(), m_pictures[kRightTop].get(),
                           m_pictures[kLeftMiddle].get(), m_pictures[kRightMiddle].get(),
                           m_pictures[kLeftBottom].get(),
                           type == SShadowToolTipContentBase::kCenterAligned ? nullptr : m_pictures[kBottomMiddle].get(),
                           m_pictures[kRightBottom].get());
}

SShadowTooltipPanel::~SShadowTooltipPanel() = default;

// Without content the result is a default rectangle. Content of another class still gets a tip:
// the cast gives null, so the maximum width falls back to 500 and the owner's rectangle serves as
// target.
SRect SShadowTooltipPanel::GetPlacement(const SPoint& cursor, const SRect& monitor) {
  auto* content = dynamic_cast<SShadowToolTipContentBase*>(GetContent());
  if (GetContent() == nullptr) return SRect();
  const double s = GetScaleFactor();
  const UINT flags = DT_CENTER | DT_VCENTER | DT_WORDBREAK;

  // Every length below is in screen pixels, measured once at the tip's
  // scale: wrap widths and thresholds given in design units are scaled,
  // sizes measured in pixels are not scaled again.
  const SRect measured = MeasureTextPixels(SRect(0, 0, kWrapSource * s, 1000 * s), flags);
  SRect r = BesideCursor(cursor, monitor, measured.Width() + 12 * s, measured.Height() + 4 * s, s);

  // At scale 1.5 a maximum of 300 allows 450 pixels. A wider r is measured again with wrapping at
  // 450; it keeps its top left corner and takes the wrapped text's size, without the padding added
  // above.
  const double maxWidth = (content != nullptr ? content->GetMaxWidth() : 500) * s;
  if (maxWidth < r.Width()) {
    const SRect wrapped = MeasureTextPixels(SRect(0, 0, maxWidth, 1000 * s), flags);
    r.right = r.left + wrapped.Width();
    r.bottom = r.top + wrapped.Height();
    m_multiLine = TRUE;
  }

  // These margins match what OnDraw takes off again around the text: 10 at the left, top and
  // right, 20 at the bottom.
  r = SRect::FromEdges(r.left - 10 * s, r.top - 10 * s, r.right + 10 * s, r.bottom + 20 * s);
  const double pw = r.Width();
  const double ph = r.Height();
  // The height already includes 30 units of margin, so anything above 20 units before the margins
  // counts as several lines.
  if (ph > kMultiLineHeight * s) m_multiLine = TRUE;

  SRect target;
  if (content != nullptr && content->HasTargetRect()) {
    target = content->GetTargetRect();
  } else {
    target = GetOwnerScreenRect();
  }
  int type = m_type;
  // Mirrors only the two sided types, and only in the local copy; m_type keeps the type given at
  // construction.
  if (IsRightToLeft()) {
    if (type == SShadowToolTipContentBase::kLeftAligned)
      type = SShadowToolTipContentBase::kRightAligned;
    else if (type == SShadowToolTipContentBase::kRightAligned)
      type = SShadowToolTipContentBase::kLeftAligned;
  }
  switch (type) {
    case SShadowToolTipContentBase::kNormal:
      return SRect::FromEdges(r.left, r.top + 20, r.right, r.bottom + 20);
    case SShadowToolTipContentBase::kCenterAligned: {
      // Centred over the target with the bottom edge on its top: for a target from 100 to 200 and
      // a tip 60 wide, left is 150 - 30 = 120 and right is 180.
      const double left = (target.left + target.right) / 2 - pw / 2;
      return SRect::FromEdges(left, target.top - ph, left + pw, target.top);
    }
    case SShadowToolTipContentBase::kLeftAligned:
      return SRect::FromEdges(target.left - 5, target.bottom + 5, target.left - 5 + pw, target.bottom + 5 + ph);
    case SShadowToolTipContentBase::kRightAligned:
      return SRect::FromEdges(target.right + 5 - pw, target.bottom + 5, target.right + 5, target.bottom + 5 + ph);
    default:
      return r;
  }
}

void SShadowTooltipPanel::DrawBackground(SDC* dc) {
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  SDC::DrawFrameImage(m_frame, dc, SPoint(r.left, r.top), SSize(r.Width(), r.Height()));
  if (m_type == SShadowToolTipContentBase::kCenterAligned) {
    SImage* leftBottom = m_pictures[kLeftBottom].get();
    SImage* rightBottom = m_pictures[kRightBottom].get();
    SImage* bottom = m_pictures[kBottomMiddle].get();
    SImage* tail = m_pictures[kTail].get();
    // What remains of the bottom edge between the corners once the tail is taken out. With a right
    // edge of 200, corners of 10 and a tail of 21, free is 159: 79 goes left of the tail and 80
    // right of it, so rounding leaves no gap.
    const int free = leftBottom != nullptr && rightBottom != nullptr && tail != nullptr
                         ? static_cast<int>(std::trunc(r.right - W(leftBottom) - W(rightBottom) - W(tail)))
                         : 0;
    const int half = free / 2;
    const double y = r.bottom - H(bottom);
    if (bottom != nullptr && leftBottom != nullptr && half > 0)
      dc->DrawImageExtended(bottom, SPoint(W(leftBottom), y), SSize(half, H(bottom)));
    if (tail != nullptr && leftBottom != nullptr && bottom != nullptr) {
      // The tail starts at the same height as the bottom edge but is drawn with its own height.
      dc->DrawImageExtended(tail, SPoint(W(leftBottom) + half, y), SSize(W(tail), H(tail)));
      if (free - half > 0)
        dc->DrawImageExtended(bottom, SPoint(W(leftBottom) + half + W(tail), y), SSize(free - half, H(bottom)));
    }
  }
  // Covers the middle and leaves the frame showing by 6 at the sides, 2 at the top and 15 at the
  // bottom.
  const SRect body = SRect::FromEdges(r.left + 6, r.top + 2, r.right - 6, r.bottom - 15);
  dc->FillRoundRect(&body, 0xFFFFFF, 0);
}

void SShadowTooltipPanel::OnDraw(SDC* dc) {
  DrawBackground(dc);
  SToolTipContent* content = GetContent();
  if (content == nullptr || content->GetText().IsEmpty()) return;
  SRect r;
  GetRect(r, kSpaceLocal, TRUE);
  const SRect text = SRect::FromEdges(r.left + 10, r.top + 10, r.right - 10, r.bottom - 20);
  const UINT flags = (m_multiLine ? DT_WORDBREAK : DT_SINGLELINE) | m_formatFlags | DT_VCENTER;
  dc->DrawText(content->GetText(), &text, flags, GetInheritedFont(), 0x000000, 1, 0, FALSE);
}
