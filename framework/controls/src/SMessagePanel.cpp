/*
 * Provides the two parts of a message box: a panel that draws the text and a row of up to three
 * buttons that yields the answer. The row's OnCreate fills its items from the button set, creates
 * the buttons and registers them as tab stops. A click or key press ends in Button_Clicked, which
 * stores the result id and posts WM_CLOSE to the dialog. Labels of the caller's own must be set
 * before the row is created, because the set's texts fill only the empty ones.
 */
#include "framework/controls/SMessagePanel.h"

#include "framework/SDC.h"
#include "framework/SDispatcher.h"
#include "framework/SWindowAgent.h"
#include "virelle/StrRes.h"

namespace {

// Points to the panel constructed last and does not own it.
SMessagePanel* g_currentPanel = nullptr;  // user-interface thread only

constexpr COLORREF kWhite = 0xFFFFFF;

struct ButtonSpec {
  int id;
  // A string resource key for AfxGetStrRes, not the text itself.
  const wchar_t* key;
};

// The items of a button set; id 0 ends the set.
void SetSpecs(UINT type, ButtonSpec (&out)[SMessageButtonPanel::kItems]) {
  // Rows and ids follow the Win32 message box: row 4 is MB_YESNO, with 6 for IDYES and 7 for IDNO.
  static const ButtonSpec kSets[7][SMessageButtonPanel::kItems] = {
      {{1, L"FUS_MNU_Confirm"}, {0, nullptr}, {0, nullptr}},
      {{1, L"MNU_Tovanta_OK"}, {2, L"MNU_Tovanta_Cancel"}, {0, nullptr}},
      {{3, L"MNU_Abort"}, {4, L"MNU_Retry"}, {5, L"MNU_Ignore"}},
      {{6, L"MNU_Yes"}, {7, L"MNU_No"}, {2, L"MNU_Tovanta_Cancel"}},
      {{6, L"MNU_Yes"}, {7, L"MNU_No"}, {0, nullptr}},
      {{4, L"MNU_Retry"}, {2, L"MNU_Tovanta_Cancel"}, {0, nullptr}},
      {{2, L"MNU_Tovanta_Cancel"}, {10, L"MNU_Retry"}, {11, L"MNU_Continue"}},
  };
  // Expects the bare set number; a value outside 0 to 6, such as 7, gets the single button of row
  // 0.
  const UINT row = type >= 1 && type <= 6 ? type : 0;
  for (int i = 0; i < SMessageButtonPanel::kItems; ++i) out[i] = kSets[row][i];
}

}  // namespace

// ---------------------------------------------------------------- message panel

SMessagePanel::SMessagePanel(const wchar_t* message) : m_message(message != nullptr ? message : L"") {
  g_currentPanel = this;
}

SMessagePanel::~SMessagePanel() {
  m_createdFlag = FALSE;
  // A newer panel may have taken the place already, and its pointer must survive this one's end.
  if (g_currentPanel == this) g_currentPanel = nullptr;
}

SMessagePanel* SMessagePanel::GetCurrent() { return g_currentPanel; }

void SMessagePanel::OnCreate() { m_createdFlag = TRUE; }

void SMessagePanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, kWhite, 0);
  SRect text = SRect::FromEdges(area.left + 10, area.top + 10, area.right - 10, area.bottom - 10);
  // Fitted once, at the first drawing. Text 150 high in a space of 100 makes the panel 170 high,
  // 10 for each edge, and is drawn in the measured rectangle. The flag is set first, so a drawing
  // caused by SetSize does not measure again.
  if (!m_fitted) {
    m_fitted = TRUE;
    const SRect measured = SDC::MeasureText(kFont, m_message, &text, m_format, FALSE);
    if (text.Height() < measured.Height()) {
      SetSize(SSize(measured.Width() + 20, measured.Height() + 20));
      text = measured;
    }
  }
  dc->DrawTextInRect(kFont, m_message, &text, m_format, 0, 1, kWhite, FALSE);
}

BOOL SMessagePanel::OnKeyDown(UINT key, LPARAM flags) {
  if (key == VK_ESCAPE) ClosePopup();
  return SWindowBase::OnKeyDown(key, flags);
}

void AfxCloseMessageBox() {
  SMessagePanel* panel = SMessagePanel::GetCurrent();
  if (panel != nullptr && panel->IsPanelCreated()) panel->ClosePopup();
}

// ---------------------------------------------------------------- button row

void SMessageButtonPanel::SetLabels(const CStringList* labels) {
  if (labels == nullptr) return;
  int i = 0;
  for (const CString& label : *labels) {
    if (i == kItems) break;  // only three items exist
    m_items[i++].label = label;
  }
}

void SMessageButtonPanel::SetButtons(UINT type) {
  ButtonSpec specs[kItems];
  SetSpecs(type, specs);
  for (int i = 0; i < kItems; ++i) {
    m_items[i].resultId = specs[i].id;
    // A label given by the caller stays, while the id comes from the set. For type 4 with the one
    // label "Save", the first button reads "Save" and answers 6, and the second takes the text of
    // MNU_No and answers 7.
    if (specs[i].key != nullptr && m_items[i].label.IsEmpty()) m_items[i].label = AfxGetStrRes(specs[i].key);
  }
}

// Counts up to the first id 0, so the used items must lie at the front: two for type 4, three for
// type 3.
int SMessageButtonPanel::UsedCount() const {
  int n = 0;
  while (n < kItems && m_items[n].resultId != 0) ++n;
  return n;
}

// Goes by the displayed text, so a caller's own label that equals a cancelling text, in whatever
// case, gets the cancel style too.
int SMessageButtonPanel::StyleForLabel(const CString& label) {
  // The music store's Retry is not among them: its text is the plain
  // "Retry" of every table, and a Retry is the answer a box proposes (the
  // retry sets, the network-failure boxes of the updater and Faultpost),
  // which then had no default button at all.
  static const wchar_t* const kCancelling[] = {L"MNU_Tovanta_Cancel", L"FUS_MNU_No", L"MNU_SKIPCONVERSION"};
  if (label.IsEmpty()) return kCancelStyle;
  for (const wchar_t* key : kCancelling) {
    if (label.CompareNoCase(AfxGetStrRes(key)) == 0) return kCancelStyle;
  }
  return kDefaultStyle;
}

void SMessageButtonPanel::OnCreate() {
  CreateButtons(m_type);
  RegisterTabStops();
}

void SMessageButtonPanel::CreateButtons(UINT type) {
  SetButtons(type);
  const int n = UsedCount();
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  // There is one gap fewer than buttons. In an area of 400, two buttons of 100 with a gap of 10
  // take 210 and start at 95; the cast drops any fraction.
  const double left = static_cast<int>((area.Width() - (kButtonWidth * n + kButtonGap * (n - 1))) * 0.5);
  double x = left;
  std::vector<TarnicButton*> row;
  for (int i = 0; i < n; ++i) {
    SMessageButtonItem& item = m_items[i];
    item.button.owner = this;
    item.button.style = StyleForLabel(item.label);
    item.button.SetStyle(item.label);
    const SMargin margin(x, -1, -1, -1);
    const SSize size(kButtonWidth, kButtonHeight);
    item.button.Create(item.label, this, &margin, &size);
    row.push_back(&item.button);
    x += kButtonWidth + kButtonGap;
  }
  // Needs the start of the row, which is why left is kept apart from x: x has moved past the last
  // button by now.
  KeepButtonRowCentred(row, left, kButtonWidth, kButtonGap);
}

void SMessageButtonPanel::RegisterTabStops() {
  SWindowAgent* agent = GetFrameAgent();
  if (agent != nullptr) agent->ClearTabStops();
  m_labelledCount = 0;
  for (SMessageButtonItem& item : m_items) {
    // A label beyond the set's buttons has no created button behind it, so it neither becomes a
    // tab stop nor counts for the arrow keys.
    if (item.label.IsEmpty() || !item.button.IsCreated()) continue;
    if (agent != nullptr) agent->AddTabStop(&item.button);
    ++m_labelledCount;
  }
  if (m_items[0].button.IsCreated()) m_items[0].button.SetFocus();
}

int SMessageButtonPanel::FocusedIndex() const {
  SWindowAgent* agent = GetFrameAgent();
  const SWindowBase* focused = agent != nullptr ? agent->GetFocusedWidget() : nullptr;
  for (int i = 0; i < kItems; ++i) {
    if (focused == &m_items[i].button) return i;
  }
  // With the focus elsewhere, or no agent, the first button stands in, so Enter answers with it.
  return 0;
}

BOOL SMessageButtonPanel::OnKeyDown(UINT key, LPARAM flags) {
  const int i = FocusedIndex();
  if (key == VK_RETURN || key == VK_SPACE) {
    // Taken here: the dialog frame above would press the focused button
    // a second time.
    Button_Clicked(&m_items[i].button);
    return TRUE;
  }
  if ((key == VK_LEFT || key == VK_RIGHT) && m_labelledCount > 0) {
    // With no labelled button the focus stays where it is.
    int next = (i + (key == VK_LEFT ? -1 : 1)) % m_labelledCount;
    // The remainder keeps its sign in C++: left from button 0 of 3 gives -1 and wraps to 2, while
    // right from 2 gives 3 % 3 = 0.
    if (next < 0) next = m_labelledCount - 1;
    m_items[next].button.SetFocus();
  }
  return SWindowBase::OnKeyDown(key, flags);
}

void SMessageButtonPanel::Button_Clicked(SButton* button) {
  // A second press (Enter and a click in one turn) or one while the dialog
  // closes would change an answer its caller may have acted on already.
  const auto* dialog = dynamic_cast<SDialogFrame*>(m_dialog);
  if (m_closeRequested || (dialog != nullptr && dialog->IsClosing())) return;
  // A button that is not in the row leaves the result as it was; the dialog is still asked to
  // close.
  for (int i = 0; i < kItems && m_items[i].resultId != 0; ++i) {
    if (&m_items[i].button == button) {
      m_result = m_items[i].resultId;
      break;
    }
  }
  if (m_dialog != nullptr && m_dialog->GetSafeHwnd() != nullptr) {
    if (SDispatcher* d = SDispatcher::GetInstance()) {
      d->PostMessage(m_dialog->GetSafeHwnd(), WM_CLOSE, 0, 0);
      // Set only once the close is posted. If there was no window or dispatcher, a later press can
      // try again.
      m_closeRequested = TRUE;
    }
  }
}

void SMessageButtonPanel::OnDraw(SDC* dc) {
  SRect area;
  GetRect(area, kSpaceLocal, TRUE);
  dc->FillRoundRect(&area, 0xFFFFFF, 0);
}
