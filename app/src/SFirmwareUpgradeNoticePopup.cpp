/*
 * Asks the user in two steps whether to update the firmware: a notice with the versions and the
 * description, then a warning with precautions and steps. Both panels live in one dialog and are
 * laid out from the measured heights of their wrapped texts plus fixed offsets, so the height sums
 * and the label positions must change together. Update on the notice swaps in the warning while
 * the window height follows the fade. The choice is stored through the popup's Answer, which must
 * come before CloseDialog because a closing popup takes no answer.
 */
#include "app/SFirmwareUpgradeNoticePopup.h"

#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextFormat.h"
#include "tarnic/EnvironVar.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kRegularFont = 114;  // 13 px
constexpr int kBoldFont = 115;     // 13 px bold
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kFrameGrey = 0xABABAB;
constexpr COLORREF kLatestColour = 0x25A8F9;
constexpr UINT kNoticeOneLine = DT_VCENTER | DT_SINGLELINE | DT_WORD_ELLIPSIS;
constexpr UINT kNoticeWrapped = DT_WORDBREAK;
// Texts 410 wide start at 20 and so end at 430, the frame's right line. Details start at 35 and
// end at 410, bullet texts start at 43 and end at 415, both inside the frame.
constexpr double kTextWidth = 410;
constexpr double kDetailWidth = 375;
constexpr double kBulletTextWidth = 372;
constexpr double kLineHeight = 19;
// The footer: 75 above the panel's bottom, 47 high, the buttons 124 x 31
// at 98 and 227.
constexpr double kFooterFromBottom = 75;
constexpr double kFooterHeight = 47;
const SSize kButtonSize(124, 31);
// The first button ends at 98 + 124 = 222, and the gap of 5 gives the second one's left edge, 227.
constexpr double kButtonGap = 5;  // between the two buttons of the footer

const wchar_t* const kCheckUnselect = L"\\res\\Common\\check_unselect.png";
const wchar_t* const kCheckSelect = L"\\res\\Common\\check_select.png";
// These are the values handed to Answer. Cancelling the warning stores neither of them.
const wchar_t* const kUpdateNow = L"UpdateNow";
const wchar_t* const kUpdateLater = L"UpdateLater";

CString NoticeProductName() { return AfxGetNameRes(L"MNU_OlvoNuvik"); }

// A label of font `font` in `parent` at (left, top), width x height.
void PlaceLabel(SLabel& label, SWindowBase& parent, const wchar_t* name, const CString& text, double left, double top,
                double width, double height, UINT format, int font = kRegularFont, COLORREF colour = 0x000000) {
  label.SetOwnFont(GetFont(font));
  label.formatFlags = format;
  label.textColor = colour;
  label.SetText(text);
  // The label keeps the size the caller worked out, since the positions of the labels below it are
  // computed from that size.
  label.SetFixedSize(SSize(width, height));
  const SMargin margin(left, top, -1, -1);
  const SSize size(width, height);
  label.Create(&parent, name, &margin, &size, TRUE);
}

// The content (labels) and footer (buttons) of a panel `height` high.
void PlaceContentAndFooter(SWindowBase& panel, SWindowBase& content, SWindowBase& footer, int height) {
  const SMargin contentMargin(0, 0, 0, -1);
  // For a panel 400 high the content covers 0 to 325 and the footer 325 to 372, which leaves 28
  // free at the bottom.
  const SSize contentSize(0, height - kFooterFromBottom);
  content.Create(&panel, L"Content Window", &contentMargin, &contentSize, TRUE);
  const SMargin footerMargin(0, height - kFooterFromBottom, 0, -1);
  const SSize footerSize(0, kFooterHeight);
  footer.Create(&panel, L"Footer Window", &footerMargin, &footerSize, TRUE);
}

void PlaceButton(TarnicButton& button, SWindowBase& footer, const wchar_t* name, int style, const wchar_t* textKey,
                 double left, IButtonDelegate* owner) {
  button.style = style;
  button.SetStyle(AfxGetStrRes(textKey));
  const SMargin margin(left, -1, -1, -1);
  button.Create(name, &footer, &margin, &kButtonSize);
  button.owner = owner;
}

// The white panel and the grey frame around its details.
void DrawPanel(SWindowBase& panel, SDC* dc, int boxTop, int boxBottom) {
  SRect area;
  panel.GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, kWhite, 0);
  // The frame is four filled strips, each one unit thick: top, left, right and bottom. The sides
  // run from boxTop to boxBottom, and the bottom strip lies directly under them.
  const SRect lines[] = {SRect::FromEdges(20, boxTop, 430, boxTop + 1), SRect::FromEdges(20, boxTop, 21, boxBottom),
                         SRect::FromEdges(430, boxTop, 431, boxBottom),
                         SRect::FromEdges(20, boxBottom, 430, boxBottom + 1)};
  for (const SRect& line : lines) dc->FillRoundRect(&line, kFrameGrey, 0);
}

}  // namespace

// ---- measuring

namespace firmwarenotice {

double MeasureWrapped(int fontId, const CString& text, double width) {
  // The huge height keeps a long text from being cut, so the result depends on the width alone.
  const SRect box(0, 0, width, 100000);
  return SDC::MeasureText(fontId, text.GetString(), &box, DT_WORDBREAK, FALSE).Height();
}

CString NoticeText() { return AfxGetStrResFormat(L"MSG_FirmwareUpdateMessage", 1, NoticeProductName()); }

// 232 is the fixed part of the notice's layout. With texts 38 and 57 high the panel is 327 high:
// the frame runs from 89 to 222, the check box row starts at 229 and the footer at 252. Moving a
// label in OnCreate means changing this number as well.
int NoticeHeight(const CString& description, const TextHeight& measure) {
  return static_cast<int>(measure(kRegularFont, NoticeText(), kTextWidth) +
                          measure(kRegularFont, description, kDetailWidth) + 232);
}

}  // namespace firmwarenotice

// ---- the notice

SFirmwareUpgradeNoticePanel::SFirmwareUpgradeNoticePanel(SFirmwareUpgradeNoticePopup* popup, SDeviceInfoView* owner,
                                                         int height, const CString& currentVersion,
                                                         const CString& latestVersion, const CString& size,
                                                         const CString& description,
                                                         firmwarenotice::TextHeight measure)
    : m_popup(popup),
      m_owner(owner),
      m_height(height),
      m_currentVersion(currentVersion),
      m_latestVersion(latestVersion),
      m_size(size),
      m_description(description),
      m_measure(std::move(measure)) {
  // The fade is needed for more than looks: its steps resize the window in OnAnimate when the
  // warning takes over.
  SetFade(TRUE);
  SetSlide(FALSE);
}

SFirmwareUpgradeNoticePanel::~SFirmwareUpgradeNoticePanel() = default;

void SFirmwareUpgradeNoticePanel::OnCreate() {
  // The pictures are loaded once and kept if OnCreate runs again.
  if (!m_checkSelectImage) {
    m_checkUnselectImage.reset(SImage::LoadFromFile(SImage::ResolvePath(kCheckUnselect, 0)));
    m_checkSelectImage.reset(SImage::LoadFromFile(SImage::ResolvePath(kCheckSelect, 0)));
  }
  const CString notice = firmwarenotice::NoticeText();
  // These must use the same fonts and widths as NoticeHeight, or the content no longer fits the
  // height the panel was given.
  const double hN = m_measure(kRegularFont, notice, kTextWidth);
  const double hD = m_measure(kRegularFont, m_description, kDetailWidth);
  PlaceContentAndFooter(*this, m_content, m_footer, m_height);

  PlaceLabel(m_noticeLabel, m_content, L"Notice Label", notice, 20, 17, kTextWidth, hN, kNoticeWrapped);
  // From here each top is counted from the end of the notice text. The three version and size
  // lines and the description follow in steps of 18, at 60, 78, 96 and 114, so labels 19 high
  // overlap by one unit.
  PlaceLabel(m_updateInfoLabel, m_content, L"UpdateInfo Label", AfxGetStrRes(L"MNU_FirmwareUpdateInfo"), 20, hN + 29,
             kTextWidth, kLineHeight, kNoticeOneLine);
  PlaceLabel(m_currentLabel, m_content, L"CurrentVer Label",
             AfxGetStrRes(L"MNU_FirmwareUpdateCurrentVersion") + L": " + m_currentVersion, 35, hN + 60, kDetailWidth,
             kLineHeight, kNoticeOneLine);
  PlaceLabel(m_latestLabel, m_content, L"LatestVer Label",
             AfxGetStrRes(L"MNU_FirmwareUpdateLatestVersion") + L": " + m_latestVersion, 35, hN + 78, kDetailWidth,
             kLineHeight, kNoticeOneLine, kBoldFont, kLatestColour);
  PlaceLabel(m_sizeLabel, m_content, L"Size Label", AfxGetStrRes(L"MNU_Size") + L": " + m_size, 35, hN + 96,
             kDetailWidth, kLineHeight, kNoticeOneLine);
  PlaceLabel(m_descriptionLabel, m_content, L"Des Label", m_description, 35, hN + 114, kDetailWidth, hD,
             DT_WORDBREAK | DT_VCENTER);

  // The box row: the picture, 8 of space and the text on one line.
  const CString checkText = AfxGetStrRes(L"MNU_CheckboxText");
  const SRect textBox(0, 0, kTextWidth, 40);
  const double textWidth =
      SDC::MeasureText(kRegularFont, checkText.GetString(), &textBox, DT_SINGLELINE | DT_VCENTER, FALSE).Width();
  // A picture that did not load counts as 0, and the row is then sized by its text. With a picture
  // of 16 x 16 and a text 120 wide the row is 144 x 20.
  const double pictureWidth = m_checkSelectImage ? m_checkSelectImage->GetLogicalWidth() : 0;
  const double pictureHeight = m_checkSelectImage ? m_checkSelectImage->GetLogicalHeight() : 0;
  const SSize rowSize(pictureWidth + textWidth + 8, pictureHeight + 4);
  const SMargin rowMargin(20, hN + hD + 134, -1, -1);
  m_checkboxRow.Create(&m_content, L"WindowCheckbox", &rowMargin, &rowSize, TRUE);
  // The panel keeps ownership of both pictures; the check box is given plain pointers.
  SImage* select = m_checkSelectImage.get();
  m_checkbox.SetImages(select, select, select, m_checkUnselectImage.get());
  m_checkbox.SetText(checkText, kRegularFont, 0x000000);
  const SMargin fill(0, 0, 0, 0);
  m_checkbox.Create(&m_checkboxRow, L"Checkbox", &fill, &rowSize, TRUE, 0, FALSE);
  // Clicks on the box arrive in Button_Clicked, which ignores them and reads the box when a button
  // is pressed.
  m_checkbox.owner = this;

  PlaceButton(m_updateButton, m_footer, L"UpdateNow Button", 12, L"MNU_Tovanta_Update", 98, this);
  PlaceButton(m_laterButton, m_footer, L"UpdateLater Button", 2, L"MNU_FirmwareUpdateLater", 227, this);
  // The left edge, width and gap repeat the placement above, so a change to one needs the other.
  KeepButtonRowCentred({&m_updateButton, &m_laterButton}, 98, kButtonSize.width, kButtonGap);
  // The heading ends at hN + 48, so the frame begins 3 below it.
  m_boxTop = static_cast<int>(hN + 51);
  // The description ends at hN + hD + 114. The frame closes 13 below that, and the check box row
  // starts 7 further down.
  m_boxBottom = static_cast<int>(hN + hD + 127);
}

void SFirmwareUpgradeNoticePanel::OnDraw(SDC* dc) { DrawPanel(*this, dc, m_boxTop, m_boxBottom); }

void SFirmwareUpgradeNoticePanel::OnAnimate(int id, double value) {
  // The window follows the fade-out from the notice's height to the warning's.
  if (id == kFadeOutAnimation) m_popup->SetTransitionHeight(value);
  // The base class gets each step as well, including the fade-out that has just resized the
  // window.
  SSlideView::OnAnimate(id, value);
}

void SFirmwareUpgradeNoticePanel::Button_Clicked(SButton* button) {
  if (button != &m_updateButton && button != &m_laterButton) return;  // the box is read here, not on its click
  if (m_popup->IsClosing()) return;
  // Saved for either button, even if the warning is cancelled afterwards. An empty box writes
  // nothing, so an earlier setting stays.
  if (m_checkbox.selected) EnvironVar::SetDontUpgradeFirmwareAgain(1);
  if (button == &m_updateButton) {
    // No answer is stored yet: the update counts as accepted only when the warning is confirmed.
    m_popup->ShowWarning();
  } else {
    m_popup->Answer(kUpdateLater);
    m_popup->CloseDialog(TRUE);
  }
}

// ---- the warning

SFirmwareUpgradeWarningPanel::SFirmwareUpgradeWarningPanel(SFirmwareUpgradeNoticePopup* popup,
                                                           SDeviceInfoView* owner,
                                                           firmwarenotice::TextHeight measure)
    : m_popup(popup), m_owner(owner), m_measure(std::move(measure)) {
  SetFade(TRUE);
  SetSlide(FALSE);
  // Measuring happens in the constructor, so the height is known before the panel is created. 220
  // is the fixed part: the footer then starts at the sum of the texts + 145, which is 8 below the
  // frame's bottom line.
  const Heights h = Measure();
  m_height = static_cast<int>(h.start + h.recommend + h.charger + h.progress1 + h.progress2 + h.progress3 + 220);
}

// Fonts, widths and string keys must match the rows in OnCreate: each height here is the height of
// one wrapped label there, and it also moves the labels below.
SFirmwareUpgradeWarningPanel::Heights SFirmwareUpgradeWarningPanel::Measure() const {
  Heights h;
  h.start = m_measure(kRegularFont, AfxGetStrResFormat(L"MNU_FirmwareUpdateWarningStart", 1, NoticeProductName()),
                      kTextWidth);
  h.recommend = m_measure(kRegularFont, AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionRecomment"), kBulletTextWidth);
  h.charger = m_measure(kRegularFont, AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionChager"), kBulletTextWidth);
  h.progress1 = m_measure(kRegularFont, AfxGetStrRes(L"MNU_FirmwareUpdateProgress1"), kBulletTextWidth);
  h.progress2 = m_measure(kRegularFont, AfxGetStrRes(L"MNU_FirmwareUpdateProgress2"), kBulletTextWidth);
  h.progress3 = m_measure(kRegularFont, AfxGetStrRes(L"MNU_FirmwareUpdateProgress3"), kBulletTextWidth);
  return h;
}

void SFirmwareUpgradeWarningPanel::OnCreate() {
  const Heights h = Measure();
  // The part shared by everything below the two precautions. With heights of 34, 17 and 34 it is
  // 85: the precautions start at 117 and 134 and end at 168, the progress heading is at 188 and
  // the first step at 211.
  const double yC = h.start + h.recommend + h.charger;
  PlaceContentAndFooter(*this, m_content, m_footer, m_height);
  struct Row {
    const wchar_t* name;
    CString text;
    double left, top, width, height;
    UINT format;
  };
  const Row rows[9] = {
      {L"Notice Label", AfxGetStrResFormat(L"MNU_FirmwareUpdateWarningStart", 1, NoticeProductName()), 20, 17,
       kTextWidth, h.start, kNoticeWrapped},
      {L"Precaution Label", AfxGetStrRes(L"MNU_FirmwareUpdateInfo"), 20, h.start + 29, kTextWidth, kLineHeight,
       kNoticeOneLine},
      {L"PrecautionAgo Label", AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionAgo"), 35, h.start + 60, 380, kLineHeight,
       kNoticeOneLine},
      {L"PrecautionRecomment Label", AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionRecomment"), 43, h.start + 83,
       kBulletTextWidth, h.recommend, kNoticeWrapped},
      {L"PrecautionChager Label", AfxGetStrRes(L"MNU_FirmwareUpdatePrecautionChager"), 43, h.start + h.recommend + 83,
       kBulletTextWidth, h.charger, kNoticeWrapped},
      {L"UpdateProgress Label", AfxGetStrRes(L"MNU_FirmwareUpdateProgress"), 35, yC + 103, 380, kLineHeight,
       kNoticeOneLine},
      {L"UpdateProgress1 Label", AfxGetStrRes(L"MNU_FirmwareUpdateProgress1"), 43, yC + 126, kBulletTextWidth,
       h.progress1, kNoticeWrapped},
      // The second step's label shares its name with the heading line.
      {L"UpdateProgress Label", AfxGetStrRes(L"MNU_FirmwareUpdateProgress2"), 43, yC + h.progress1 + 126,
       kBulletTextWidth, h.progress2, kNoticeWrapped},
      {L"UpdateProgress3 Label", AfxGetStrRes(L"MNU_FirmwareUpdateProgress3"), 43, yC + h.progress1 + h.progress2 + 126,
       kBulletTextWidth, h.progress3, kNoticeWrapped},
  };
  // The count must agree with the rows above, and m_labels needs a place for each of them.
  for (size_t i = 0; i < 9; ++i) {
    const Row& r = rows[i];
    PlaceLabel(m_labels[i], m_content, r.name, r.text, r.left, r.top, r.width, r.height, r.format);
  }
  PlaceButton(m_okButton, m_footer, L"Ok Button", 12, L"FUS_MNU_Confirm", 98, this);
  PlaceButton(m_cancelButton, m_footer, L"Cancel Button", 2, L"MNU_Tovanta_Cancel", 227, this);
  KeepButtonRowCentred({&m_okButton, &m_cancelButton}, 98, kButtonSize.width, kButtonGap);
  m_boxTop = static_cast<int>(h.start + 51);
  // The last step ends at the same sum + 126, so the frame closes 11 below it.
  m_boxBottom = static_cast<int>(yC + h.progress1 + h.progress2 + h.progress3 + 137);
  // Seven below the top of each wrapped label.
  const double bullets[5] = {h.start + 90, h.start + h.recommend + 90, yC + 133, yC + h.progress1 + 133,
                             yC + h.progress1 + h.progress2 + 133};
  // Fractions are dropped here once; OnDraw then works from the stored tops without measuring
  // again.
  for (int i = 0; i < 5; ++i) m_bullets[i] = static_cast<int>(bullets[i]);
  // SetTransitionHeight needs this as its target, so it has to be known before the notice starts
  // to fade out.
  m_popup->SetWarningHeight(m_height);
}

void SFirmwareUpgradeWarningPanel::OnDraw(SDC* dc) {
  DrawPanel(*this, dc, m_boxTop, m_boxBottom);
  for (int top : m_bullets) {
    // A dot of 3 x 3 at 35 to 38, which leaves 5 before the bullet text at 43.
    const SRect dot = SRect::FromEdges(35, top, 38, top + 3);
    dc->FillCircle(&dot);
  }
}

void SFirmwareUpgradeWarningPanel::Button_Clicked(SButton* button) {
  if (button != &m_okButton && button != &m_cancelButton) return;
  if (m_popup->IsClosing()) return;
  // Cancel stores no answer, so the popup keeps whatever m_answer held before.
  if (button == &m_okButton) m_popup->Answer(kUpdateNow);
  m_popup->CloseDialog(TRUE);
}

// ---- the popup

SFirmwareUpgradeNoticePopup::SFirmwareUpgradeNoticePopup(SWindowFrame* parent, SDeviceInfoView* owner,
                                                         const CString& currentVersion, const CString& latestVersion,
                                                         const CString& size, const CString& description, int height,
                                                         firmwarenotice::TextHeight measure)
    : SDialogFrame(parent),
      m_noticePanel(this, owner, height, currentVersion, latestVersion, size, description, measure),
      m_warningPanel(this, owner, measure),
      m_owner(owner),
      m_noticeHeight(height) {
  // Both panels were given this popup while it was still being constructed. Their constructors may
  // only keep the pointer and must not call through it.
  m_panel.color = kWhite;
}

SFirmwareUpgradeNoticePopup::~SFirmwareUpgradeNoticePopup() = default;

int SFirmwareUpgradeNoticePopup::OnCreate() {
  // A failed base creation is passed on before a child is created in a frame that does not exist.
  if (SDialogFrame::OnCreate() == -1) return -1;
  const SMargin fill(0, 0, 0, 0);
  const SSize none(0, 0);
  m_panel.Create(&GetContentArea(), L"_panel", &fill, &none, TRUE);
  const SMargin top(0, 0, 0, -1);
  const SSize noticeSize(0, m_noticeHeight - 30);
  m_noticePanel.Create(&m_panel, L"FirmwareUpgradePanel", &top, &noticeSize, TRUE);
  // Created hidden together with the notice, so ShowWarning only has to switch visibility. With a
  // margin of 0 on all four sides it fills the dialog's panel, whatever height the transition
  // gives it.
  m_warningPanel.Create(&m_panel, L"FirmwareUpgradeWarningPanel", &fill, &none, FALSE);
  SetTitle(AfxGetStrRes(L"MNU_FirmwareUpdateTitle"));
  return 0;
}

void SFirmwareUpgradeNoticePopup::SetTransitionHeight(double value) {
  IHostWindow* window = GetHostWindow();
  if (window == nullptr) return;
  // Moves in a straight line between the two heights: from 327 to 427, a value of 0.5 gives 377,
  // plus kTransitionExtra. The result is in unscaled units; the scale factor is applied below.
  const int height =
      static_cast<int>((m_warningHeight - m_noticeHeight) * value + m_noticeHeight + kTransitionExtra);
  const double scale = GetScaleFactor();
  const int width = static_cast<int>(kTransitionWidth * scale);
  const int pixels = static_cast<int>(height * scale);
  const SRect r = window->GetWindowRect();
  // The left and top edges stay where they are, so the window grows or shrinks at its lower edge.
  window->SetBounds(static_cast<int>(r.left), static_cast<int>(r.top), width, pixels);
  // The size message is delivered directly, so the contents are laid out for the new size within
  // the same animation step. MAKELPARAM packs the width into the low word and the height into the
  // high word.
  WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, pixels));
}

void SFirmwareUpgradeNoticePopup::ShowWarning() {
  // Hiding the notice is what sets off its fade-out, and with it the height change in OnAnimate.
  m_noticePanel.SetVisible(FALSE);
  m_warningPanel.SetVisible(TRUE);
  // The focus leaves the hidden notice for the warning's buttons.
  BuildTabOrder();
}

SButton* SFirmwareUpgradeNoticePopup::GetDefaultButton() {
  // The default button follows the visible step: Update on the notice, the confirm button once the
  // warning is shown.
  if (m_warningPanel.GetOwnVisible()) return &m_warningPanel.GetConfirmButton();
  return &m_noticePanel.GetUpdateButton();
}

void SFirmwareUpgradeNoticePopup::Answer(const CString& answer) {
  // An answer that arrives once closing has begun is dropped, so a late click cannot replace the
  // one already given.
  if (!IsClosing()) m_answer = answer;
}
