/*
 * Lays out and paints three views around the same row of pictures, a cable, a case and a picture
 * over the case: a connecting view with a frame animation, a failure view that switches between
 * text pages, and a welcome panel. Each view loads its pictures before placing anything, because
 * their heights decide where the rest goes. The helpers in home measure texts in design units, so
 * that rows can grow with taller fonts or more lines. Visibility starts and stops the animation,
 * whose callbacks choose the frame that the next draw shows.
 */
#include "app/HomeViews.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/SDummyPanelTextContainer.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"
#include "tarnic/Log.h"
#include "virelle/StrRes.h"

namespace home {

namespace {

std::unique_ptr<SImage> Load(const CString& relative) {
  return std::unique_ptr<SImage>(SImage::LoadFromFile(SImage::ResolvePath(relative, 0)));
}

// A filled slot is kept, even if a later call names another picture; a slot that is still null is
// tried again.
void LoadOnce(std::unique_ptr<SImage>& slot, const wchar_t* relative) {
  if (!slot) slot = Load(CString(relative));
}

// Own area in design units.
SRect OwnArea(SWindowBase& widget) {
  SRect r;
  widget.GetRect(r, kSpaceLocal, TRUE);
  return r;
}

// Cuts towards zero, so 12.9 becomes 12; the layouts use it to keep positions on whole design
// units.
int Whole(double v) { return static_cast<int>(v); }

}  // namespace

void DrawBackground(SWindowBase& widget, SDC* dc) {
  const SRect area = OwnArea(widget);
  dc->FillRoundRect(&area, kBackground, 12);
  // The lower half is painted again with radius 0, which squares off the bottom corners and leaves
  // the top ones rounded.
  const SRect lower = SRect::FromEdges(area.left, area.top + area.Height() / 2, area.right, area.bottom);
  dc->FillRoundRect(&lower, kBackground, 0);
}

// Gives 0 when there is nothing to measure; LineHeight and WrappedHeight then fall back to the
// caller's minimum.
double TextHeight(int fontId, const CString& text, double width, UINT flags) {
  SFontRecord* font = GetFont(fontId);
  if (font == nullptr || text.IsEmpty() || width <= 0) return 0;
  // The width is in design units, and breaks the text as the label drawn
  // at that width does at every scale. The measure adds one pixel to the
  // extent, which a line does not take. (It also gives the font its scale,
  // which a font not used before lacks.)
  const SRect area(0, 0, width, 4000);
  const SRect r = SDC::CalcTextRect(text, &area, flags, font, FALSE);
  if (font->scale <= 0) return 0;
  // The extra pixel can be taken off in device pixels only, so the height is scaled, reduced and
  // scaled back. At scale 1.5 a measured 14.67 is 22 pixels, less one is 21, which gives 14 units.
  // Rounding up keeps the last pixel row inside the label.
  const double pixels = std::round(r.Height() * font->scale) - 1;
  if (pixels <= 0) return 0;
  return std::ceil(pixels / font->scale);
}

double LineHeight(int fontId, const CString& text, double atLeast) {
  // The width of 4000 is far more than a label has, so the result is the height of one unbroken
  // line.
  return std::max(atLeast, TextHeight(fontId, text, 4000, DT_SINGLELINE));
}

double WrappedHeight(int fontId, const CString& text, double width, double atLeast) {
  return std::max(atLeast, TextHeight(fontId, text, width, DT_WORDBREAK));
}

// A missing picture counts as 0 by 0, so the layouts still get numbers to work with.
SSize SizeOf(const SImage* picture) {
  return picture ? SSize(picture->GetLogicalWidth(), picture->GetLogicalHeight()) : SSize(0, 0);
}

void Pictures::Load(const SWindowBase& owner, const wchar_t* overCase) {
  if (!cable) {
    cable = home::Load(CString(L"\\res\\Home\\device_connect_cable.png"));
    // The flip belongs inside the test for an empty slot: a second call would otherwise mirror the
    // same picture back.
    if (cable && owner.IsRightToLeft()) cable->FlipHorizontally();
  }
  LoadOnce(tile, L"\\res\\Home\\device_connect_cable_tiling.png");
  LoadOnce(box, L"\\res\\Home\\device_connect_case.png");
  LoadOnce(over, overCase);
}

// The cable, the case and the picture over the case, each visible with id
// 0, in that order (later ones are drawn over earlier ones). The case and
// the picture over it are centred, or centred horizontally at `caseTop`.
void CreatePictures(SWindowBase& parent, Pictures& pictures, SCable& cable, const CString& cableName,
                    const SMargin& cableMargin, SStaticImage& box, const CString& boxName, SStaticImage& over,
                    double caseTop) {
  // The cable's width is fixed at 435, and its height is taken from the end picture.
  const SSize cableSize(435, SizeOf(pictures.cable.get()).height);
  cable.endImage = pictures.cable.get();
  cable.tileImage = pictures.tile.get();
  cable.length = 435;
  cable.Create(&parent, cableName, &cableMargin, &cableSize, TRUE);

  const SMargin caseMargin(-1, caseTop, -1, -1);
  // Both names are made CString, since the tuples in a braced list must have one type. A null
  // picture still gets its widget, with size 0 by 0.
  for (auto [widget, picture, name] : {std::tuple{&box, pictures.box.get(), boxName},
                                       std::tuple{&over, pictures.over.get(), CString(L"Static fail image")}}) {
    widget->image = picture;
    widget->stretch = 0;
    if (picture) picture->useCachedBitmap = 0;
    const SSize size = SizeOf(picture);
    widget->Create(&parent, name, &caseMargin, &size, TRUE);
  }
}

}  // namespace home

// ---- SConnectingControl

int SConnectingControl::FrameIndex(double value) { return static_cast<int>(kFrames * value * 0.999); }

// Returns null, and OnDraw then paints nothing, unless the mode is the sync mode, the animation
// runs and the frame number lies within the loaded list.
SImage* SConnectingControl::CurrentFrame() const {
  if (mode != kSyncMode || !IsAnimationRunning(kAnimation)) return nullptr;
  if (m_frame < 0 || static_cast<size_t>(m_frame) >= m_frames.size()) return nullptr;
  return m_frames[static_cast<size_t>(m_frame)].get();
}

void SConnectingControl::OnCreate() {
  m_frames.clear();
  for (int n = 1; n <= kFrames; ++n) {
    CString path;
    // The name holds the tens of n - 1 followed by n itself: 1 gives "01", 10 gives "010" and 11
    // gives "111". Each n takes one place in the list, so frame index i belongs to picture i + 1.
    path.Format(L"\\res\\Home\\_sync_ani\\home_sync_ani_%d%d.png", (n - 1) / 10, n);
    m_frames.emplace_back(SImage::LoadFromFile(SImage::ResolvePath(path, 0)));
  }
}

void SConnectingControl::OnAnimationStart(int id) {
  // Starting again at the first frame keeps the last frame of an earlier run from showing until
  // the first OnAnimate.
  if (id == kAnimation) m_frame = 0;
}

void SConnectingControl::OnAnimate(int id, double value) {
  if (id != kAnimation) return;
  // The factor 0.999 in FrameIndex keeps a value of 1 inside the list: with 20 frames it gives
  // 19.98, cut to 19, where a plain product would give 20.
  m_frame = FrameIndex(value);  // the scheduler repaints the animating tree
}

void SConnectingControl::OnDraw(SDC* dc) {
  if (SImage* frame = CurrentFrame()) dc->DrawImage(nullptr, frame, SPoint(0, 0), 0, 0);
}

// ---- SConnectingView

void SConnectingView::OnCreate() {
  const double viewHeight = home::OwnArea(*this).Height();
  m_pictures.Load(*this, L"\\res\\Home\\device_connect_earphone.png");
  const double cableHeight = home::SizeOf(m_pictures.cable.get()).height;
  const double caseHeight = home::SizeOf(m_pictures.box.get()).height;

  // The case is centred, so its top is at (viewHeight - caseHeight) / 2, and the cable ends 10
  // units below that. With heights of 400 for the view, 100 for the case and 120 for the cable,
  // the cable starts at 40 and ends at 160, while the case starts at 150.
  const SMargin cableMargin(0, (viewHeight - caseHeight) / 2 - cableHeight + 10, -1, -1);
  home::CreatePictures(*this, m_pictures, m_cable, L"Connecting cable image", cableMargin, m_case,
                       L"Static fail image", m_earphone, -1);

  // With a view of 400 and a cable of 120 this is 260 + 8 = 268; the animation sits there and the
  // label 24 units further down.
  const int y = home::Whole((viewHeight + cableHeight) / 2) + 8;
  const SMargin controlMargin(-1, y, -1, -1);
  const SSize controlSize(206, 10);
  m_control.Create(this, L"Connecting Control", &controlMargin, &controlSize, TRUE);

  m_label.SetOwnFont(GetFont(kFont));
  m_label.textColor = 0xFFFFFF;
  m_label.formatFlags = DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_WORD_ELLIPSIS;
  const SMargin labelMargin(240, y + 24, 240, -1);
  const SSize labelSize(0, kLineHeight);
  m_label.Create(this, L"Des label", &labelMargin, &labelSize, TRUE);
  // Has to follow the label's creation, because it reads the label's size and replaces the
  // one-line height given above.
  SetOneSide(TRUE);
}

// Chooses between the two messages and fits the label's height to the chosen one, so it can be
// called again whenever the state changes.
void SConnectingView::SetOneSide(BOOL oneSide) {
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  const CString text = oneSide ? AfxGetStrResFormat(L"MSG_ConnectingOneSide", 2, product, product)
                               : AfxGetStrRes(L"MSG_Tovanta_ConnectingDevice");
  // The 480 is the label's left and right margin of 240 each, set in OnCreate; the two places must
  // change together.
  const int width = home::Whole(home::OwnArea(*this).Width() - 480);
  std::vector<CString> lines;
  SDummyPanelTextContainer::SplitTextIntoLines(text, lines, width, kMaxLines, kFont);
  // 18 a line, or the font's own line where it is taller (the CJK fonts);
  // and as many lines as the label's own wrapping makes of the text, where
  // that breaks it into more (a script without spaces), up to the five.
  const double line = home::LineHeight(kFont, text, kLineHeight);
  // A wrapped height of 54 at 18 a line makes 3 lines. Rounding absorbs small differences between
  // the measure and a whole number of lines.
  const auto wrapped = static_cast<size_t>(std::lround(home::WrappedHeight(kFont, text, width, 0) / line));
  // The larger of the two counts wins, within the limit: 2 lines from the splitter and 3 from the
  // measure give 3.
  const size_t n = std::min(std::max(lines.size(), wrapped), static_cast<size_t>(kMaxLines));
  // Each line also holds the marks some scripts put above and below the
  // letters.
  const double fitted = FitLineHeight(text.GetString(), GetFont(kFont), line, true);
  m_label.SetSize(SSize(m_label.GetSize().width, fitted * static_cast<double>(n)));
  m_label.SetText(text);
}

void SConnectingView::OnVisibleChanged(BOOL visible) {
  if (visible) {
    // CurrentFrame returns null in another mode, so the mode is set before the animation starts.
    m_control.mode = SConnectingControl::kSyncMode;
    m_control.StartAnimation(SConnectingControl::kAnimation, 2000, -1, 0);
  } else {
    // Once stopped, CurrentFrame gives null, so no stale frame is painted.
    m_control.StopAnimation(SConnectingControl::kAnimation);
  }
}

void SConnectingView::OnDraw(SDC* dc) { home::DrawBackground(*this, dc); }

// ---- SDeviceFailView

void SDeviceFailView::OnCreate() {
  m_pages.clear();
  const double viewHeight = home::OwnArea(*this).Height();
  m_pictures.Load(*this, L"\\res\\Home\\device_connect_warning.png");
  const double cableHeight = home::SizeOf(m_pictures.cable.get()).height;
  const double caseHeight = home::SizeOf(m_pictures.box.get()).height;
  const int y0 = home::Whole((viewHeight - home::SizeOf(m_pictures.over.get()).height) / 2);
  // The pages start 6 units below the case's height, counted from the top of the centred warning
  // picture. A view of 400, a warning of 100 and a case of 120 give y0 = 150 and y1 = 276.
  const int y1 = home::Whole(y0 + caseHeight + 6);

  const SMargin pageMargin(0, y1, 0, 0);
  const SSize none(0, 0);
  // One line of text on a page. Top and height are the planned values in design units, before any
  // row has grown; the label is a member of the view and is not owned here.
  struct Row {
    SLabel* label;
    const wchar_t* name;
    CString text;
    double top;
    double height;
    int font;
    UINT format;
  };
  CString failText = AfxGetStrRes(L"MSG_ConnectingFail");
  // The string table writes a line break as a backslash and an n; the label needs a real newline.
  failText.Replace(L"\\n", L"\n");
  const UINT wrapped = DT_CENTER | DT_WORDBREAK | DT_NOCLIP;
  // The rows' heights are the least a row takes: a text that needs more
  // (more lines at the page's width, or a font whose lines are taller) gets
  // it, and the rows below move down by as much, keeping their gaps.
  const double textWidth = home::OwnArea(*this).Width() - 2 * kPageInset;
  // Creates the labels of one page from top to bottom. The rows must come in that order, since
  // growth is passed on only to the rows that follow.
  auto createRows = [textWidth](SWindowBase& page, std::initializer_list<Row> rows) {
    double moved = 0;
    for (const Row& row : rows) {
      const bool wraps = (row.format & DT_WORDBREAK) != 0;
      // A wrapped text is broken into its lines here, between words (a
      // Korean text at its spaces only), and shown as those lines.
      CString text = row.text;
      if (wraps) {
        std::vector<CString> lines;
        SDummyPanelTextContainer::SplitTextIntoLines(row.text, lines, static_cast<int>(textWidth), 0, row.font);
        text.Empty();
        // The test for an empty text keeps a newline from being put before the first line.
        for (const CString& line : lines) text += (text.IsEmpty() ? L"" : L"\n") + line;
      }
      row.label->SetOwnFont(GetFont(row.font));
      row.label->textColor = 0xFFFFFF;
      row.label->formatFlags = row.format;
      row.label->SetText(text);
      // Measures the rejoined text, not row.text, so that the height agrees with the breaks the
      // label shows.
      const double height = wraps ? home::WrappedHeight(row.font, text, textWidth, row.height)
                                  : home::LineHeight(row.font, text, row.height);
      const SMargin m(kPageInset, row.top + moved, kPageInset, -1);
      const SSize s(0, height);
      row.label->Create(&page, row.name, &m, &s, TRUE);
      // Adds the growth alone, not the whole height. If a row planned at 30 with height 20 needs
      // 40, the next one moves from 50 to 70.
      moved += height - row.height;
    }
  };

  // Both pages cover the same area and are created hidden; SetFailType shows the one that applies.
  m_failPage.Create(this, L"FailView View", &pageMargin, &none, FALSE);
  createRows(m_failPage, {{&m_failLabel, L"Label Connect fail recovery guide 1", failText, 0, 40, 118, wrapped}});
  m_severalPage.Create(this, L"FailView NOT MTP View", &pageMargin, &none, FALSE);
  createRows(m_severalPage,
             {{&m_severalTitle, L"Label Connect fail recovery guide 2", AfxGetStrRes(L"MSG_DeviceConnectCountTitle"),
               0, 20, 119, DT_CENTER | DT_NOCLIP | DT_WORD_ELLIPSIS},
              {&m_severalText, L"Label Connect fail NOT MTP guide 1", AfxGetStrRes(L"MSG_DeviceConnectCount1"), 30,
               20, 119, wrapped},
              {&m_severalHint, L"Label Connect fail NOT MTP guide 3",
               AfxGetStrResFormat(L"MSG_DeviceConnectCount2", 1, AfxGetNameRes(L"MNU_OlvoNuvik")), 50, 40, 119,
               wrapped}});

  const SMargin cableMargin(0, (viewHeight - caseHeight) / 2 - cableHeight + 10, -1, -1);
  home::CreatePictures(*this, m_pictures, m_cable, L"Static fail image Cable", cableMargin, m_case,
                       L"Static fail image Case", m_warning, -1);
  // The map points to members of this view and owns nothing. Until these entries exist,
  // SetFailType finds no page and changes nothing.
  m_pages[kConnectionFailed] = &m_failPage;
  m_pages[kSeveralDevices] = &m_severalPage;
}

SWindowBase* SDeviceFailView::GetPage(int type) {
  // A lookup with find leaves the map unchanged, where the index operator would add a null page
  // for an unknown type.
  auto it = m_pages.find(type);
  return it == m_pages.end() ? nullptr : it->second;
}

// Switches to the page of the given type. An unknown type is logged and the current page stays;
// the type already shown is left alone.
void SDeviceFailView::SetFailType(int type) {
  SWindowBase* page = GetPage(type);
  if (page == nullptr) {
    TLOG(3, L"the failure view has no page of type %d; it stays as it is", type);
    return;
  }
  if (type == m_type) return;
  // Type 0 means that nothing has been chosen yet; the new page then stands in for the old one and
  // is hidden just before it is shown.
  if (m_type == 0) m_type = type;
  // The old page is hidden first, because both lie in the same place and their texts would
  // overlap.
  if (SWindowBase* shown = GetPage(m_type)) shown->SetVisible(FALSE);
  m_type = type;
  page->SetVisible(TRUE);
}

void SDeviceFailView::OnDraw(SDC* dc) { home::DrawBackground(*this, dc); }

// ---- SDummyPanel and SDummyView

void SDummyPanel::OnCreate() {
  m_pictures.Load(*this, L"\\res\\Home\\device_connect_earphone.png");
  const CString program = AfxGetNameRes(L"MNU_PCToolName");
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  const CString title = AfxGetStrResFormat(L"MSG_Welcome", 1, program);
  const CString description = AfxGetStrResFormat(L"MSG_WelcomeToOlvoNuvik1", 2, program, product);
  const CString prompt = AfxGetStrRes(L"MSG_WelcometoTovanta2");

  const SMargin blockMargin(0, -1, 0, -1);
  const SSize none(0, 0);
  // Created without a height, which is known only after the last text has been measured; the final
  // SetSize supplies it.
  m_block.Create(this, L"Welcome Panel", &blockMargin, &none, TRUE);

  // Creates one text box in the block and returns the height it has after its text was set, which
  // places the next item.
  auto text = [&](SDummyPanelTextContainer& box, const wchar_t* name, double top, const CString& value,
                  int maxLines, int lineHeight, UINT format, int font) {
    const SMargin m(203, top, 203, -1);
    box.Create(&m_block, name, &m, &none, TRUE);
    box.SetText(value, maxLines, lineHeight, format, font);
    return box.GetSize().height;
  };
  const double titleHeight = text(m_title, L"DeviceDummyViewDescWelcome Text Container", 0, title, 2, 35,
                                  DT_CENTER, 141);
  const int y1 = home::Whole(titleHeight + 10);
  const double descriptionHeight =
      text(m_description, L"DeviceDummyViewDesc3 Text Container", y1, description, 5, 20, 0, 118);
  const int y2 = home::Whole(y1 + descriptionHeight + 21);
  // Here the case stands below the cable instead of being centred in the view. A title of 35, a
  // description of 40 and a cable of 120 give y1 = 45, y2 = 106 and y3 = 227.
  const int y3 = home::Whole(y2 + home::SizeOf(m_pictures.cable.get()).height + 1);
  const SMargin cableMargin(0, y2, -1, -1);
  home::CreatePictures(m_block, m_pictures, m_cable, L"cable image", cableMargin, m_case, L"Static fail image",
                       m_earphone, y3);
  const int y4 = home::Whole(y3 + home::SizeOf(m_pictures.box.get()).height + 10);
  const double promptHeight =
      text(m_prompt, L"DeviceDummyViewDesc5 Text Container", y4, prompt, 2, 20, DT_CENTER, 118);
  // Continuing that example, a case of 100 puts the prompt at 337, and a prompt of 20 makes the
  // block 357 high.
  m_block.SetSize(SSize(0, home::Whole(y4 + promptHeight)));
}

void SDummyPanel::OnDraw(SDC* dc) { home::DrawBackground(*this, dc); }

void SDummyView::OnCreate() {
  // Leaves the top 52 units of the view free above the panel.
  const SMargin m(0, 52, 0, 0);
  const SSize none(0, 0);
  m_panel.Create(this, L"Dapra Dummy Panel", &m, &none, TRUE);
}
