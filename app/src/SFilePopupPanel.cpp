/*
 * Shows the contents of the transfer popup: a description, a progress row and one button that
 * cancels a running task or confirms a finished one. OnCreate builds the controls once; after that
 * the popup drives them, with UpdateProgress for copy reports, SetFirmwareProgress for firmware
 * stages and ShowTaskEnd for the end. The mode set by SetMode decides which texts, limits and
 * cancel question apply. The button's own text is the state that tells a cancel click from an OK
 * click, and the real work of both goes back to the popup.
 */
#include "app/SFilePopupPanel.h"

#include <algorithm>

#include "app/SFilePopup.h"
#include "framework/SDC.h"
#include "framework/SFont.h"
#include "framework/STextAudit.h"
#include "framework/STextFormat.h"
#include "framework/controls/SMessagePanel.h"
#include "framework/controls/SPopupDialog.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"
#include "virelle/StrRes.h"

namespace {

constexpr COLORREF kTextColor = 0x2197E0;
constexpr UINT kOneLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
constexpr UINT kWrapped = DT_WORDBREAK | DT_WORD_ELLIPSIS;

CString ProductName() { return AfxGetNameRes(L"MNU_OlvoNuvik"); }

CString Percent(int value) {
  CString text;
  text.Format(L"%d", value);
  return text;
}

// The panel's background, under everything it shows.
void FillWhite(SWindowBase& widget, SDC* dc) {
  SRect own;
  widget.GetRect(own, kSpaceLocal, TRUE);
  dc->FillRoundRect(&own, 0xFFFFFF, 0);
}

}  // namespace

void SFilePopupProgressView::OnDraw(SDC* dc) { FillWhite(*this, dc); }

SFilePopupPanel::SFilePopupPanel() = default;

// The popup is only pointed to, so nothing is deleted here.
SFilePopupPanel::~SFilePopupPanel() { m_popup = nullptr; }

// Shortens a path to its last folder and the file name. With a folder part of "/a/b", ReverseFind
// gives 2 and Mid(2) leaves "/b"; a folder "b" without a slash gets one in front, and an empty
// folder adds nothing. An empty path gives an empty text.
CString SFilePopupPanel::ProgressText(const CString& path) {
  if (path.IsEmpty()) return CString();
  const CString folder = SUtil::GetFolderPath(path);
  const int slash = folder.ReverseFind(L'/');
  const CString lastFolder = slash >= 0 ? folder.Mid(slash) : (folder.IsEmpty() ? CString() : L"/" + folder);
  return lastFolder + L"/" + SUtil::GetFilename(path, 1);
}

void SFilePopupPanel::CreateLabel(SLabel& label, SWindowBase& parent, const CString& name, const SMargin& margin,
                                  double height, int fontId, UINT format, const CString& text, BOOL visible) {
  label.SetOwnFont(GetFont(fontId));
  label.textColor = kTextColor;
  label.formatFlags = format;
  label.SetText(text);
  const SSize size(0, height);
  label.Create(&parent, name, &margin, &size, visible);
}

void SFilePopupPanel::SetLabelHeight(SLabel& label, double height) {
  label.SetSize(SSize(label.GetSize().width, height));
}

void SFilePopupPanel::OnCreate() {
  // Button_Clicked asks no cancel question while this is 1, so a newly created panel starts from
  // 0.
  m_closing = 0;
  const SMargin mainMargin(10, 17, 10, 0);
  const SSize fill(0, 0);
  m_mainView.Create(this, L"Transfer Main View Panel", &mainMargin, &fill, TRUE);

  const CString firstDescription =
      AfxGetStrRes(m_mode != kAddTracks ? L"MSG_BalancingMemoryDescription" : L"MSG_AddingNewTrackDescription");
  CreateLabel(m_descLabel, m_mainView, L"Transfer Desc Label", SMargin(0, 0, 0, -1), 36, 114, kWrapped,
              firstDescription, TRUE);
  CreateLabel(m_descLabel2, m_mainView, L"Transfer Desc Label 2", SMargin(0, 54, 0, -1), 22, 119, kWrapped,
              CString(), TRUE);

  const SMargin progressMargin(0, 46, 0, -1);
  const SSize progressSize(0, 29);
  m_progressView.Create(&m_mainView, L"Transfer Progress View Panel", &progressMargin, &progressSize, TRUE);
  // A progress report repaints this part alone (the number of the
  // firmware layout reaches above it: that layout repaints the panel).
  m_progressView.SetRenderRoot(TRUE);
  CreateLabel(m_fileLabel, m_progressView, L"Title progress bar", SMargin(0, 0, 0, -1), 16, 113,
              DT_VCENTER | DT_WORD_ELLIPSIS, CString(), TRUE);
  // The name of the file being copied: shortened where it is too long.
  STextAudit::SetShortensTexts(&m_fileLabel, true);

  m_progressBar.style = 3;
  const SMargin barMargin(0, 21, 0, -1);
  const SSize barSize(0, 8);
  m_progressBar.Create(&m_progressView, &barMargin, &barSize);
  m_progressBar.minimum = 0;
  m_progressBar.maximum = 100;
  m_progressBar.SetPos(0);

  // In a margin, -1 leaves that side open: this label hangs from the right and bottom edges. At 30
  // high and 5 above the bottom of a row 29 high, it reaches 6 above the row.
  CreateLabel(m_lbCharPercent, m_progressView, L"_lbCharPercent", SMargin(-1, -1, 0, 5), 30, 113, kOneLine, L"%",
              FALSE);
  // The sign must be created before the number, because its width sets the number's right margin:
  // a sign 12 wide gives a margin of 13, so the number ends one unit before it.
  const double signWidth = m_lbCharPercent.GetSize().width;
  CreateLabel(m_percentLabel, m_progressView, L"Label Percent", SMargin(-1, -1, signWidth + 1, 5), 30, 113,
              kOneLine, L"0", FALSE);

  m_cancelButton.style = 12;
  m_cancelButton.autoWidth = TRUE;
  m_cancelButton.minWidth = 85;
  m_cancelButton.maxWidth = 95;
  m_cancelButton.SetStyle(AfxGetStrRes(L"MNU_Tovanta_Cancel"));
  const SMargin buttonMargin(-1, 85, 0, -1);
  const SSize buttonSize(85, 27);
  m_cancelButton.Create(L"Button Cancel", &m_mainView, &buttonMargin, &buttonSize);
  m_cancelButton.owner = this;
}

void SFilePopupPanel::OnDraw(SDC* dc) { FillWhite(*this, dc); }

void SFilePopupPanel::SetMode(int mode) {
  m_mode = mode;
  // Firmware mode gets the balancing text here too; SetFirmwareProgress replaces it with the
  // firmware wording.
  m_descLabel.SetText(mode == kAddTracks ? AfxGetStrRes(L"MSG_AddingNewTrackDescription")
                                         : AfxGetStrResFormat(L"MSG_BalancingMemoryDescription", 1, ProductName()));
}

void SFilePopupPanel::ShowFirmwareLayout() {
  m_percentLabel.SetVisible(TRUE);
  // Setting the label to its own text looks idle but measures it: while it was hidden,
  // UpdateProgress may have stored a number without measuring.
  const CString percent = m_percentLabel.GetText();
  m_percentLabel.SetText(percent);
  m_lbCharPercent.SetVisible(TRUE);
  m_progressView.SetRenderRoot(FALSE);
  const SMargin margin(-1, 90, -1, -1);
  m_cancelButton.SetMargin(&margin);
}

void SFilePopupPanel::UpdateProgress(int value, const CString& path) {
  CString shown = ProgressText(path);
  // A copy report in firmware mode shows no file name and never less than kInstallFloor, so the
  // bar does not fall back from the download's share when the copy starts again at 0.
  if (m_mode == kFirmware) {
    shown.Empty();
    if (value < kInstallFloor) value = kInstallFloor;
  }
  const CString percent = Percent(value);
  // Most reports of a copy change nothing that shows (the same percent, the
  // same file): nothing is measured or repainted for them.
  const int shownValue = std::min(value, m_progressBar.maximum);
  // The bar is compared with the value capped at its maximum: a report of 130 counts as 100 here,
  // or it would look like a change each time.
  if (shownValue == m_progressBar.position && shown == m_fileLabel.GetText() && percent == m_percentLabel.GetText()) {
    return;
  }
  // Each label is measured again only when its own text changes.
  m_progressBar.SetPos(value);
  if (shown != m_fileLabel.GetText()) m_fileLabel.SetText(shown);
  if (percent != m_percentLabel.GetText()) {
    // The number shows in the firmware layout only: hidden, it is kept
    // without being measured (ShowFirmwareLayout measures it).
    if (m_percentLabel.GetOwnVisible()) {
      m_percentLabel.SetText(percent);
    } else {
      m_percentLabel.text = percent;
    }
  }
  // Painted with the window's next frame: however many records arrive in
  // one turn of the loop, the window is drawn once for them.
  m_progressView.Invalidate();
}

void SFilePopupPanel::SetFirmwareProgress(int value) {
  m_progressBar.SetPos(value);
  m_percentLabel.SetText(Percent(value));
  // The same floor that UpdateProgress uses picks the wording: below it the package is still
  // downloading, from it on it is being installed.
  const wchar_t* key = value >= kInstallFloor ? L"MSG_FUS_UpdateProgressDescription"
                                              : L"MSG_FUS_DownloadProgressDescription";
  int count = 0;
  m_descLabel.SetText(SUtil::SplitString(AfxGetStrResFormat(key, 1, ProductName()), L'.', count));
  SetLabelHeight(m_descLabel, 54);
  // The description lies outside the progress row, so the whole panel is redrawn.
  Redraw();
}

void SFilePopupPanel::ShowTaskEnd(int cancelled) {
  AfxCloseMessageBox();
  m_progressBar.SetPos(100);
  m_percentLabel.SetText(L"100");
  // This text is what makes the next click a confirmation in Button_Clicked, so the two must use
  // the same string key.
  m_cancelButton.SetStyle(AfxGetStrRes(L"MNU_Tovanta_OK"));
  m_cancelButton.SetEnabled(TRUE);
  // With 1 the completion text is left out. The popup's ShowFirmwareEnd also passes 1 for a failed
  // copy and then writes its own failure text.
  if (cancelled != 1) ShowFirmwareComplete();
  Redraw();
}

void SFilePopupPanel::ShowFirmwareComplete() {
  m_percentLabel.SetVisible(FALSE);
  m_lbCharPercent.SetVisible(FALSE);
  m_progressView.SetVisible(FALSE);
  const CString text = AfxGetStrResFormat(L"MSG_FUS_UpdateCompleteDescription", 1, ProductName());
  std::vector<CString> lines;
  int start = 0;
  // Splits the text at line feeds; Trim also drops a carriage return before one. "A\nB\nC" is cut
  // at 1 and 3 into three lines, and a text without a line feed gives one. The first two go to the
  // main description, the third to the second label, and further ones are not shown.
  for (;;) {
    const int lf = text.Find(L'\n', start);
    CString line = lf < 0 ? text.Mid(start) : text.Mid(start, lf - start);
    line.Trim();
    lines.push_back(line);
    if (lf < 0) break;
    start = lf + 1;
  }
  CString description;
  for (size_t i = 0; i < 2 && i < lines.size(); ++i) {
    if (!lines[i].IsEmpty()) description += lines[i] + L"\r\n";
  }
  m_descLabel.SetText(description);
  SetLabelHeight(m_descLabel, 72);
  if (lines.size() > 2 && !lines[2].IsEmpty()) m_descLabel2.SetText(lines[2] + L"\r\n");
  if (m_popup != nullptr) m_popup->SetPopupTitle(AfxGetStrRes(L"MNU_FUS_UpdateCompleteTitle"));
}

void SFilePopupPanel::Button_Clicked(SButton* button) {
  // Disabled before anything else, so a second click cannot arrive while the question is open.
  m_cancelButton.SetEnabled(FALSE);
  if (button != &m_cancelButton || m_popup == nullptr) return;
  if (m_cancelButton.GetText() == AfxGetStrRes(L"MNU_Tovanta_OK")) {
    // The end screen of the firmware mode.
    m_popup->StopListening();
    // The popup and this panel are still used after this call, so it must not destroy them at
    // once.
    m_popup->RequestClose();
    if (m_mode == kFirmware) m_popup->FinishFirmwareUpdate();
    return;
  }
  if (m_closing == 1) return;
  AskCancel();
}

void SFilePopupPanel::AskCancel() {
  const wchar_t* question = m_mode == kFirmware      ? L"MUA_UpdateCancelQ"
                            : m_mode == kBalanceSync ? L"MSG_SyncCancelWarning"
                            : m_mode == kAddTracks   ? L"MSG_PodcastCancelSendDevice"
                                                     : nullptr;
  // A mode without a question cannot be cancelled from here.
  if (question == nullptr) return;
  const int answer =
      SPopupDialog::ShowMessage(AfxGetStrRes(question).GetString(), AfxGetStrRes(L"MNU_Notify").GetString(), 1,
                                m_popup);
  switch (m_mode) {
    case kFirmware:
      if (answer == 1) {
        // The web callback is detached before the popup closes, so that a running download no
        // longer reports to it.
        m_popup->DetachWebCallback();
        m_popup->SetCancle();
        TLOG(1, L"UPGRADE_FIRMWARE_POPUP User cancel");
        m_popup->StopListening();
        m_popup->RequestClose();
      } else {
        // Undoes the disabling in Button_Clicked: the update goes on and can still be cancelled
        // later.
        m_cancelButton.SetEnabled(TRUE);
      }
      break;
    case kBalanceSync:
      if (answer == 1) {
        // Unlike the firmware case, this one stops the work without closing the popup itself.
        m_popup->SetCancelled();
        m_popup->StopSync();
        m_popup->ResetDoneCount();
      }
      break;
    default:
      // Only kAddTracks gets this far, since modes without a question have already returned.
      if (answer == 1) m_popup->CancelTransfer();
      break;
  }
}
