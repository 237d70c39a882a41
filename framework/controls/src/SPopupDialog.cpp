/*
 * Runs a modal dialog around a content widget, with or without a row of answer buttons. The static
 * Show functions find a parent, build the dialog on the stack and pass it to Run, which sets it
 * up, runs it and returns the result. When the dialog really closes, OnClose fixes the answer once
 * and reports it to the handler, if there is one. kClosed stands for no answer: no parent, no
 * window, no buttons or the close button.
 */
#include "framework/controls/SPopupDialog.h"

#include <algorithm>
#include <utility>

#include "framework/SDC.h"
#include "framework/SGUIApp.h"
#include "framework/host/IWindowHost.h"

SPopupDialog::SPopupDialog(SWindowBase* content, const CString& title, UINT type, SWindowFrame* parent)
    : SDialogFrame(parent), m_content(content), m_buttonPanel(type, this), m_hasButtons(TRUE), m_title(title) {}

SPopupDialog::SPopupDialog(SWindowBase* content, const CString& title, SWindowFrame* parent)
    : SDialogFrame(parent), m_content(content), m_hasButtons(FALSE), m_title(title) {}

// Falls back to the application's main window. If that is missing too, the result is null and the
// callers return kClosed without a dialog.
SWindowFrame* SPopupDialog::ResolveParent(SWindowFrame* parent) {
  if (parent != nullptr) return parent;
  SGUIApp* app = SGUIApp::GetInstance();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

SSize SPopupDialog::MessageDesignSize(const wchar_t* message) {
  // Only the extent matters for the measuring: 399 wide and 170 high.
  const SRect wrap(100, 100, 499, 269);
  const SRect measured = SDC::MeasureText(SMessagePanel::kFont, message != nullptr ? message : L"", &wrap,
                                          SMessagePanel::kFormat, FALSE);
  // The cast drops the fraction, so a text 60.7 high counts as 60 before the chrome is added. The
  // minimum height applies afterwards, to the sum.
  const double height = static_cast<int>(measured.bottom - measured.top) + kMessageChrome;
  return SSize(kMessageWidth, std::max(height, kMessageMinHeight));
}

int SPopupDialog::Run(SPopupDialog& dialog, const CStringList* labels, const SSize& size, int flag) {
  // Must precede RunModal: the buttons take their texts when the row is created.
  if (dialog.m_hasButtons) dialog.m_buttonPanel.SetLabels(labels);
  dialog.SetFrameSize(size);
  dialog.SetContentFlag(flag);
  // A window that cannot be made leaves nothing to end a loop: no result.
  if (!dialog.RunModal()) return kClosed;
  return dialog.GetResult();
}

int SPopupDialog::ShowMessage(const wchar_t* message, const wchar_t* title, UINT type, SWindowFrame* parent) {
  return ShowMessage(message, title, type, nullptr, parent);
}

int SPopupDialog::ShowMessage(const wchar_t* message, const wchar_t* title, UINT type, const CStringList* labels,
                              SWindowFrame* parent, AnswerHandler onAnswer) {
  parent = ResolveParent(parent);
  if (parent == nullptr) return kClosed;
  // Declared before the dialog, which keeps a pointer to it, so the panel is destroyed after the
  // dialog.
  SMessagePanel panel(message);
  SPopupDialog dialog(&panel, title != nullptr ? title : L"", type, parent);
  dialog.SetAnswerHandler(std::move(onAnswer));
  return Run(dialog, labels, MessageDesignSize(message), 1);
}

int SPopupDialog::ShowPanel(SWindowBase* content, const wchar_t* title, UINT type, SWindowFrame* parent, int flag,
                            SSize size) {
  return ShowPanelEx(content, title, type, nullptr, parent, flag, size);
}

int SPopupDialog::ShowPanelEx(SWindowBase* content, const wchar_t* title, UINT type, const CStringList* labels,
                              SWindowFrame* parent, int flag, SSize size) {
  parent = ResolveParent(parent);
  if (parent == nullptr) return kClosed;
  SPopupDialog dialog(content, title != nullptr ? title : L"", type, parent);
  return Run(dialog, labels, size, flag);
}

int SPopupDialog::ShowContent(SWindowBase* content, const wchar_t* title, SWindowFrame* parent, int flag,
                              SSize size) {
  parent = ResolveParent(parent);
  if (parent == nullptr) return kClosed;
  SPopupDialog dialog(content, title != nullptr ? title : L"", parent);
  return Run(dialog, nullptr, size, flag);
}

// Once fixed, the answer no longer follows the button row or the close button.
int SPopupDialog::GetResult() const { return m_answerFixed ? m_answer : CurrentResult(); }

int SPopupDialog::CurrentResult() const {
  if (!m_hasButtons || m_closedByCloseButton) return kClosed;
  return m_buttonPanel.GetResult();
}

void SPopupDialog::OnClose() {
  // The base decides first whether the dialog closes; IsClosing below reads that decision.
  SDialogFrame::OnClose();
  // A request the dialog ignored (its close button hidden) decides nothing.
  if (m_answerFixed || !IsClosing()) return;
  m_answerFixed = TRUE;
  m_answer = CurrentResult();
  // The handler hears only of real answers; closing without one shows in the return value alone.
  if (m_answer == kClosed || !m_onAnswer) return;
  // Taken first: the handler may run a loop of its own, in which the
  // zoom-out's end closes this dialog again.
  const AnswerHandler handler = std::exchange(m_onAnswer, nullptr);
  handler(m_answer);
}

int SPopupDialog::OnCreate() {
  if (SDialogFrame::OnCreate() == -1) return -1;
  SetTitle(m_title);
  const SSize base = GetDesignSize();
  const double contentHeight = base.height + (m_hasButtons ? 11 : 0);
  // Keeps the bottom of the content clear of the button row.
  const double bottomInset = m_hasButtons ? SMessageButtonPanel::kRowHeight : 0;
  if (m_hasButtons) {
    const SMargin margin(0, -1, 0, 0);
    const SSize size(base.width, SMessageButtonPanel::kRowHeight);
    m_buttonPanel.Create(&GetContentArea(), L"SMessageButtonPanel", &margin, &size, TRUE);
  }
  if (m_content != nullptr) {
    // The cast is unchecked and rests on the class name alone, so a content class reporting this
    // name must derive from SPopupPanelBase.
    if (m_content->GetClassName().CompareNoCase(L"SPopupPanelBase") == 0) {
      static_cast<SPopupPanelBase*>(m_content)->SetParentWindow(GetSafeHwnd());
    }
    // Set before Create, so the delegate is in place when the content's own creation code runs.
    m_content->SetDelegate(this);
    const SMargin margin(0, 0, 0, bottomInset);
    const SSize size(base.width, contentHeight);
    m_content->Create(&GetContentArea(), L"SContentPanel", &margin, &size, TRUE);
  }
  return 0;
}

// The first button of the row is the default one; before it has been created there is none.
SButton* SPopupDialog::GetDefaultButton() {
  if (!m_hasButtons) return SDialogFrame::GetDefaultButton();
  SButton& first = m_buttonPanel.Item(0).button;
  return first.IsCreated() ? &first : nullptr;
}

void SPopupDialog::Button_Clicked(SButton* button) {
  // Clicks in the button row go to the row itself, its buttons' owner, and do not pass here. The
  // flag is set before the base call, which may close the dialog and so read the result.
  m_closedByCloseButton = TRUE;
  SDialogFrame::Button_Clicked(button);
}

void SPopupDialog::WindowBase_SizeChanged(int width, int height) {
  (void)width;
  if (!m_hasButtons) return;
  IHostWindow* window = GetHostWindow();
  if (window == nullptr) return;
  const SRect r = window->GetWindowRect();
  const double scale = GetScaleFactor();
  // The height comes in unscaled and without title bar and button row. If the three add up to 300,
  // a scale of 1.5 makes 450 pixels; position and width stay as they are.
  const int pixels = static_cast<int>((height + SDialogTitleBar::kHeight + SMessageButtonPanel::kRowHeight) * scale);
  window->SetBounds(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.Width()), pixels);
  // Delivered by a direct call, so the frame handles the new size before this method returns.
  WindowProc(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<int>(r.Width()), pixels));
}
