/*
 * Plays a loading animation from numbered picture files, for one of four kinds picked by m_kind. A
 * table row per kind gives the file names, the picture count, the cycle time and the id under
 * which the animation runs. OnCreate loads the pictures into m_frames, SetVisible starts or stops
 * the run, and OnAnimate turns its progress into m_frameIndex. OnDraw paints that picture and
 * notes in m_paintedIndex, and for kind 1 in m_paintedLook, what is now on the screen.
 * InvalidateStepped compares these notes with the present state to repaint as little as it can.
 */
#include "framework/SLoadingAnimationControl.h"

#include <algorithm>

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"

namespace {

struct KindInfo {
  int kind;
  const wchar_t* pattern;  // "%d%d": the tens and the units digit
  int count;
  DWORD cycleMs;
  int animationId;
};

// The patterns hold exactly two digits, so a count has to stay below 100. A kind without a row
// here gets no pictures, and 0 as its id and cycle time.
constexpr KindInfo kKinds[] = {
    {1, L"\\res\\Home\\_sync_ani\\home_sync_ani_%d%d.png", 12, 2000, 7001},
    {2, L"\\res\\Animation\\loading_progress_bar_30fps\\loading_progress_bar_%d%d.png", 60, 2000, 130490},
    {3, L"\\res\\Animation\\interval_loading_progressbar_light\\interval_loading_light_%d%d.png", 50, 1600, 130492},
    {4, L"\\res\\Animation\\SW_Update_loading_progress_bar_30fps\\sw_update_loading_progress_bar_%d%d.png", 50, 1660,
     130491},
};

const KindInfo* Find(int kind) {
  for (const KindInfo& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// The sync animation plays its six pictures forward, then back.
int PictureNumber(int kind, int index) { return kind == 1 ? (index < 6 ? index + 1 : 12 - index) : index + 1; }

// PictureRect and OnDraw both place the picture with the gap and the text height; the two must go
// on using the same values.
constexpr int kTextGap = 20;
constexpr int kTextHeight = 19;
constexpr int kTextFont = 114;

}  // namespace

SLoadingAnimationControl::~SLoadingAnimationControl() { DeleteFrames(); }

void SLoadingAnimationControl::DeleteFrames() {
  // m_frames owns its pictures. An entry may be null, which delete accepts.
  for (SImage* image : m_frames) delete image;
  m_frames.clear();
}

std::vector<CString> SLoadingAnimationControl::PicturePaths(int kind) {
  std::vector<CString> paths;
  const KindInfo* info = Find(kind);
  if (info == nullptr) return paths;
  for (int i = 0; i < info->count; ++i) {
    // For kind 1 the indexes 0 to 5 give pictures 1 to 6 and 6 to 11 give 6 down to 1, so 6 shows
    // twice at the turn and 1 twice where the cycle starts over.
    const int n = PictureNumber(kind, i);
    CString path;
    // Picture 7 becomes "07" and picture 60 becomes "60".
    path.Format(info->pattern, n / 10, n % 10);
    paths.push_back(path);
  }
  return paths;
}

int SLoadingAnimationControl::AnimationId(int kind) {
  const KindInfo* info = Find(kind);
  return info != nullptr ? info->animationId : 0;
}

DWORD SLoadingAnimationControl::CycleMs(int kind) {
  const KindInfo* info = Find(kind);
  return info != nullptr ? info->cycleMs : 0;
}

void SLoadingAnimationControl::OnCreate() {
  // A second OnCreate would otherwise add its pictures behind the old ones and shift the meaning
  // of m_frameIndex.
  DeleteFrames();
  for (const CString& path : PicturePaths(m_kind)) m_frames.push_back(SImage::LoadFromFile(SImage::ResolvePath(path, 0)));
}

void SLoadingAnimationControl::SetVisible(BOOL show) {
  SWindowBase::SetVisible(show);
  const int id = AnimationId(m_kind);
  if (id == 0) return;
  // Stopped in both cases, so showing a control that is already running begins a new run.
  StopAnimation(id);
  if (show) StartAnimation(id, CycleMs(m_kind), -1, 0, nullptr, TRUE);
}

void SLoadingAnimationControl::OnAnimationStart(int id) {
  (void)id;
  m_frameIndex = 0;
}

void SLoadingAnimationControl::OnAnimate(int id, double value) {
  (void)id;
  // Just under the count, so that the value 1.0 still names the last one.
  m_frameIndex = static_cast<int>(static_cast<double>(m_frames.size()) * value * static_cast<double>(0.999f));
}

bool SLoadingAnimationControl::LookChangedByStep() {
  // The sequence steps with every tick of the scheduler (about 30 a
  // second), its pictures change a few times a second.
  return !IsAnimating() || m_frameIndex != m_paintedIndex;
}

// Gathers what the drawing of kind 1 depends on besides the picture itself. Anything new that this
// drawing uses belongs in here too, or InvalidateStepped would repaint the picture alone after it
// changed.
SLoadingAnimationControl::Look SLoadingAnimationControl::CurrentLook() {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  return Look{area.Width(), area.Height(), m_text, m_textColor, m_backgroundColor, m_textShadow, m_veil};
}

SRect SLoadingAnimationControl::PictureRect(size_t index, const Look& look) const {
  // Placed by the first picture, as OnDraw places each; a missing one
  // covers as much as the first.
  const SImage* first = m_frames.empty() ? nullptr : m_frames[0];
  if (first == nullptr) return SRect();
  const SImage* picture = index < m_frames.size() && m_frames[index] != nullptr ? m_frames[index] : first;
  const double iw = first->GetLogicalWidth();
  const double ih = first->GetLogicalHeight();
  const double x = (look.width - iw) / 2;
  // In a height of 200 a picture 60 high starts at 70, or with text at (200 - 60 - 20 - 19) / 2 =
  // 50.5.
  const double y = !look.text.IsEmpty() ? (look.height - ih - kTextGap - kTextHeight) / 2 : (look.height - ih) / 2;
  return SRect::FromEdges(x, y, x + picture->GetLogicalWidth(), y + picture->GetLogicalHeight());
}

void SLoadingAnimationControl::InvalidateStepped() {
  // Only kind 1 records m_paintedLook, so the other kinds repaint in full. The same goes when the
  // last OnDraw painted nothing (-1) or when size, text or colours have changed since.
  const bool pictureAlone = m_kind == 1 && m_paintedIndex >= 0 && m_frameIndex >= 0 &&
                            static_cast<size_t>(m_frameIndex) < m_frames.size() && m_paintedLook == CurrentLook();
  if (!pictureAlone) {
    Invalidate();
    return;
  }
  // The picture painted last goes, the new one comes.
  const SRect was = PictureRect(static_cast<size_t>(m_paintedIndex), m_paintedLook);
  const SRect now = PictureRect(static_cast<size_t>(m_frameIndex), m_paintedLook);
  // Pictures may differ in size, so the part covers both rectangles; a smaller new picture would
  // otherwise leave the rim of the old one standing.
  InvalidatePart(SRect::FromEdges(std::min(was.left, now.left), std::min(was.top, now.top),
                                  std::max(was.right, now.right), std::max(was.bottom, now.bottom)));
}

void SLoadingAnimationControl::OnDraw(SDC* dc) {
  // Stays -1 on the early returns below, which makes the next InvalidateStepped repaint
  // everything.
  m_paintedIndex = -1;
  if (m_frames.empty() || !IsAnimating() || m_frameIndex < 0 ||
      static_cast<size_t>(m_frameIndex) >= m_frames.size())
    return;
  const SImage* first = m_frames[0];
  if (first == nullptr) return;
  m_paintedIndex = m_frameIndex;
  const double iw = first->GetLogicalWidth();
  const double ih = first->GetLogicalHeight();
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  const double W = area.Width();
  const double H = area.Height();
  SImage* current = m_frames[static_cast<size_t>(m_frameIndex)];
  switch (m_kind) {
    case 1: {
      m_paintedLook = CurrentLook();
      const bool hasText = !m_text.IsEmpty();
      const double x = (W - iw) / 2;
      const double y = hasText ? (H - ih - kTextGap - kTextHeight) / 2 : (H - ih) / 2;
      // The low byte of m_veil goes into the colour's top byte, which SRenderingCore reads as
      // transparency: 0 gives solid white, 128 about half. 255 would be wholly clear and selects
      // the background colour instead.
      const COLORREF fill = (m_veil & 0xFF) == 255 ? m_backgroundColor
                                                   : (static_cast<COLORREF>(m_veil & 0xFF) << 24) | 0xFFFFFF;
      dc->FillRoundRect(&area, fill, 0);
      if (current != nullptr) dc->DrawImage(nullptr, current, SPoint(x, y), 0, 0);
      if (hasText) {
        const SRect textRect = SRect::FromEdges(0, y + ih + kTextGap, W, y + ih + kTextGap + kTextHeight);
        dc->DrawText(m_text, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS,
                     GetFont(kTextFont), m_textColor, 1, 0, m_textShadow);
      }
      break;
    }
    case 2:
    case 4:
      dc->FillRoundRect(&area, m_backgroundColor, 0);
      if (current != nullptr) dc->DrawImage(nullptr, current, SPoint(0, 0), 0, 0);
      break;
    case 3: {
      // This kind fills no background. Starting at 2 with the width cut by 4 leaves 2 free on
      // either side.
      const SSize size(W - 4, H);
      if (current != nullptr) dc->DrawImage(&size, current, SPoint(2, 2), 0, 0);
      break;
    }
    default:
      break;
  }
}
