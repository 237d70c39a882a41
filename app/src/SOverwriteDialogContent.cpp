/*
 * Builds and runs the panel that asks whether a file already present is overwritten or skipped,
 * and whether that answer holds for all files. SetFilePath comes first: it gathers the name,
 * folder, size, date and picture, which OnCreate later copies into the controls. ShowDialog then
 * runs the panel in a popup and reads the answer from the buttons' selected state. The panel owns
 * the pictures, while its controls hold plain pointers to them.
 */
#include "app/SOverwriteDialogContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/SPcMediaInfo.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/SImage.h"
#include "framework/STextAudit.h"
#include "framework/STextFit.h"
#include "framework/STextFormat.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/MediaType.h"
#include "tarnic/SUtil.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

constexpr int kFontId = 112;
constexpr UINT kOneLine = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_WORD_ELLIPSIS;
constexpr const wchar_t* kPictureFolder = L"\\res\\Device\\Images\\";
constexpr const wchar_t* kMusicPicture = L"\\res\\music_manager\\MediaControllerThumbMusic.png";

// The caller owns the returned image; the uses here put it straight into an owning pointer.
SImage* LoadPicture(const CString& relative) { return SImage::LoadFromFile(SImage::ResolvePath(relative, 0)); }

// The last modification time of the file, in seconds since 1970, read from
// the open file's status: 0 when it cannot be opened for reading.
uint64_t ModificationTime(const CString& path) {
  // O_CLOEXEC keeps the descriptor out of a program started from another thread while the file is
  // open.
  const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  const int rc = ::fstat(fd, &st);
  ::close(fd);
  // A date before 1970 is negative and would turn into a huge number in the unsigned result, so it
  // counts as unknown, like a failed read.
  if (rc != 0 || st.st_mtime < 0) return 0;
  return static_cast<uint64_t>(st.st_mtime);
}

}  // namespace

SOverwriteDialogContent::SOverwriteDialogContent() = default;

// The controls borrow pictures from m_thumbnail and m_states. Dropping the pointers first means
// that no control is left with a dangling one, whatever order the members are destroyed in.
SOverwriteDialogContent::~SOverwriteDialogContent() {
  m_picture.image = nullptr;
  m_overwriteRadio.images.clear();
  m_skipRadio.images.clear();
  m_applyAllCheck.images.clear();
  m_applyAllCheck.boxImage = nullptr;
}

void SOverwriteDialogContent::SetFilePath(const CString& path) {
  m_fileName = SUtil::GetFilename(path, 1);
  m_folderPath = SUtil::GetFolderPath(path) + L"/";
  if (!m_thumbnail) {
    m_thumbnail.reset(SPcMediaInfo::LoadThumbnail(path, kThumbnailSize, kThumbnailSize));
    // The music picture stands in only for audio files without a thumbnail of their own. Other
    // kinds may leave m_thumbnail empty, and OnCreate then hands a null image to the picture
    // control.
    if (!m_thumbnail && SUtil::GetMultimediaType(path) == MEDIA_TYPE_AUDIO) {
      m_thumbnail.reset(LoadPicture(CString(kMusicPicture)));
    }
  }
  SetFileDetails(path);
}

void SOverwriteDialogContent::SetFileDetails(const CString& path) {
  const double bytes = static_cast<double>(SUtil::GetFileSizeFromPath(path));
  m_sizeText.Format(L"%s : %s", AfxGetStrRes(L"MNU_FileSize").GetString(),
                    SUtil::GetFileLengthString(bytes).GetString());
  // The date is written in the form of the program's own language setting.
  const LCID lcid = SLocale::StrLCIDToLCID(EnvironVar::GetLanguage().GetString());
  m_modifiedText.Format(L"%s : %s", AfxGetStrRes(L"MNU_RevisionDate").GetString(),
                        SUtil::GetTimeStringByLocale(ModificationTime(path), lcid).GetString());
}

// The outputs are written only when the popup ends with 1. On another result they keep the
// caller's values, so the caller should set them beforehand or test the result. Either pointer may
// be null.
int SOverwriteDialogContent::ShowDialog(int* overwrite, int* applyToAll, SWindowFrame* parent) {
  const int result = SPopupDialog::ShowPanel(this, AfxGetStrRes(L"MNU_Notify").GetString(), 1, parent, 1,
                                             SSize(kWidth, kHeight));
  if (result == 1) {
    if (overwrite != nullptr) *overwrite = m_overwriteRadio.selected ? 1 : 0;
    if (applyToAll != nullptr) *applyToAll = m_applyAllCheck.selected ? 1 : 0;
  }
  return result;
}

void SOverwriteDialogContent::CreateLabel(SLabel& label, const CString& name, const SMargin& margin,
                                          const SSize& size, UINT format, const CString& text) {
  label.SetOwnFont(GetFont(kFontId));
  label.formatFlags = format;
  label.SetText(text);
  // A width of 0 leaves the label without a fixed size; the file size line and the separator use
  // this.
  if (size.width > 0) label.SetFixedSize(size);
  label.Create(this, name, &margin, &size, TRUE);
}

void SOverwriteDialogContent::CreateRadio(SCheckButton& radio, const CString& name, double top,
                                          const CString& text) {
  radio.type = SButton::kToggleStrip;
  radio.SetImagesEx(m_states[kRadioNormal].get(), m_states[kRadioNormalHover].get(),
                    m_states[kRadioNormalPressed].get(), m_states[kRadioSelected].get(),
                    m_states[kRadioSelectedHover].get(), m_states[kRadioSelectedPressed].get(), nullptr, nullptr);
  radio.SetText(text, kFontId, 0x000000);
  // 20 high, or more where the font's marks above and below the letters
  // need it; grown as much above as below, so the line stays in place. The
  // button's text reaches a unit above it.
  constexpr double kHeight = 20;
  // kHeight is the local 20 here, not the panel height that ShowDialog uses. The unit added for
  // the text's reach is taken off again, so a fitted height of 25 gives a button 24 high.
  const double height = FitLineHeight(text.GetString(), GetFont(kFontId), kHeight + 1, true) - 1;
  // Half of the growth goes above: at top 150 and height 24 the button starts at 148 and ends at
  // 172, still centred on 160.
  const SMargin margin(15, top - (height - kHeight) / 2, 15, -1);
  const SSize size(0, height);
  radio.Create(this, name, &margin, &size, TRUE, 0, FALSE);
}

void SOverwriteDialogContent::OnCreate() {
  // The order must match the indices used to read m_states: the four check box pictures come
  // first, then the six radio pictures. A name moved here alone would show the wrong state.
  static constexpr const wchar_t* kStateFiles[kStatePictureCount] = {
      L"check_mark_normal.png", L"check_mark_over.png",        L"check_mark_press.png",
      L"check_bg.png",          L"radio_normal.png",           L"radio_normal_hover.png",
      L"radio_normal_pressed.png", L"radio_selected.png",      L"radio_selected_hover.png",
      L"radio_selected_pressed.png"};
  for (int i = 0; i < kStatePictureCount; ++i) {
    // Pictures already held are kept, so pointers given to the buttons stay valid if this runs
    // again. The loading comes before the buttons are set up because they take the raw pointers.
    if (!m_states[i]) m_states[i].reset(LoadPicture(CString(kPictureFolder) + kStateFiles[i]));
  }

  CreateLabel(m_messageLabel, L"Message Label", SMargin(15, 18, 15, -1), SSize(330, 40),
              DT_WORDBREAK | DT_NOCLIP, AfxGetStrRes(L"MSG_IncludeSameNameFile"));

  m_picture.image = m_thumbnail.get();
  m_picture.stretch = 1;
  const SMargin pictureMargin(15, 70, -1, -1);
  const SSize pictureSize(kThumbnailSize, kThumbnailSize);
  m_picture.Create(this, L"DeviceImgView Image", &pictureMargin, &pictureSize, TRUE);

  // The four text rows are 16 high and start at 70, 86, 102 and 118, so each begins where the one
  // before it ends.
  CreateLabel(m_nameLabel, L"FileName Label", SMargin(90, 70, -1, -1), SSize(330, 16), kOneLine, m_fileName);
  CreateLabel(m_folderLabel, L"FilePath Label", SMargin(90, 86, -1, -1), SSize(330, 16), kOneLine, m_folderPath);
  // A file's name and folder are shortened where they are too long.
  STextAudit::SetShortensTexts(&m_nameLabel, true);
  STextAudit::SetShortensTexts(&m_folderLabel, true);
  // The size line keeps the label's default format and the width of its text.
  CreateLabel(m_sizeLabel, L"FileSize Label", SMargin(90, 102, -1, -1), SSize(0, 16), m_sizeLabel.formatFlags,
              m_sizeText);
  CreateLabel(m_modifiedLabel, L"FileModified Label", SMargin(90, 118, -1, -1), SSize(330, 16), kOneLine,
              m_modifiedText);

  CreateRadio(m_overwriteRadio, L"Radio overwrite", 150, AfxGetStrRes(L"MNU_RecouverNPlay"));
  CreateRadio(m_skipRadio, L"Radio skip", 170, AfxGetStrRes(L"MNU_SkipNPlay"));
  m_choiceGroup.AddButton(&m_overwriteRadio);
  m_choiceGroup.AddButton(&m_skipRadio);
  // Overwrite is the default: confirming without touching the radios makes ShowDialog report 1.
  m_overwriteRadio.SetSelected(TRUE, FALSE);

  // An empty label serves as the dividing line. Passing its own formatFlags back to CreateLabel
  // keeps the format it already has.
  m_separator.separatorMode = TRUE;
  m_separator.separatorLeftInset = 10;
  m_separator.separatorRightInset = 10;
  m_separator.separatorColor = 0xDFD4CB;
  CreateLabel(m_separator, L"Separator Label", SMargin(0, 190, 0, -1), SSize(0, 20), m_separator.formatFlags,
              CString());

  m_applyAllCheck.SetImages(m_states[kCheckMarkNormal].get(), m_states[kCheckMarkOver].get(),
                            m_states[kCheckMarkPressed].get(), m_states[kCheckBox].get());
  m_applyAllCheck.SetText(AfxGetStrRes(L"MNU_ApplyToAllFiles"), kFontId, 0x000000);
  const SMargin checkMargin(15, 210, 15, -1);
  const SSize checkSize(0, 20);
  m_applyAllCheck.Create(this, L"Apply all Checkbox", &checkMargin, &checkSize, TRUE, 0, FALSE);
}

void SOverwriteDialogContent::OnDraw(SDC* dc) {
  SRect own;
  GetRect(own, kSpaceLocal, TRUE);
  dc->FillRoundRect(&own, 0xFFFFFF, 0);
}
