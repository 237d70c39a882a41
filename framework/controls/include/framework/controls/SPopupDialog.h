#pragma once
// The framework's modal popup: a dialog frame hosting one content panel
// and, optionally, a row of message buttons under it. The static show
// functions build one on the stack over a parent frame (null: the main
// window), run it and return which button ended it, as message-box ids
// (IDOK 1, IDCANCEL 2, ... IDCONTINUE 11), or 8 (IDCLOSE) when no button
// decided: closed by its close button, Escape, the popup registry, or no
// frame to show it over, or no window could be made.
//
// A caller that need not wait for the closing zoom-out gives ShowMessage an
// answer handler: it hears the button's id once, as the dialog begins to
// close on it, inside the modal run (the zoom-out then goes on, and the run
// returns the same id). A dialog closed without a button never calls it.
//
// User-interface thread only.
#include <functional>

#include "framework/IWindowBase.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SMessagePanel.h"
#include "olvo/cstring.h"

class SPopupDialog : public SDialogFrame, public IWindowBaseDelegate {
 public:
  static constexpr int kClosed = 8;
  static constexpr double kMessageWidth = 399;
  static constexpr double kMessageMinHeight = 169;
  // Title bar, insets and button row around a message's text.
  static constexpr double kMessageChrome = 105;

  using AnswerHandler = std::function<void(int)>;

  // With a button row of `type` (see SMessageButtonPanel::SetButtons).
  SPopupDialog(SWindowBase* content, const CString& title, UINT type, SWindowFrame* parent);
  // Without a button row.
  SPopupDialog(SWindowBase* content, const CString& title, SWindowFrame* parent);
  ~SPopupDialog() override = default;

  static int ShowMessage(const wchar_t* message, const wchar_t* title, UINT type, SWindowFrame* parent);
  // The labels replace the set's texts in order (three at most).
  static int ShowMessage(const wchar_t* message, const wchar_t* title, UINT type, const CStringList* labels,
                         SWindowFrame* parent, AnswerHandler onAnswer = {});
  static int ShowPanel(SWindowBase* content, const wchar_t* title, UINT type, SWindowFrame* parent, int flag,
                       SSize size);
  static int ShowPanelEx(SWindowBase* content, const wchar_t* title, UINT type, const CStringList* labels,
                         SWindowFrame* parent, int flag, SSize size);
  // No button row: always 8.
  static int ShowContent(SWindowBase* content, const wchar_t* title, SWindowFrame* parent, int flag, SSize size);

  // The design size of a message box for `message`: 399 wide, the wrapped
  // text's height plus 105 high, at least 169.
  static SSize MessageDesignSize(const wchar_t* message);

  // With a button row, its first button (where the focus starts): Enter
  // presses it wherever the focus is, but on another push button. Without
  // one, the frame's rule.
  SButton* GetDefaultButton() override;
  // The title bar's close button marks the dialog closed by it.
  void Button_Clicked(SButton* button) override;
  // A content panel grew: a dialog with buttons fits its window to it.
  void WindowBase_SizeChanged(int width, int height) override;

  // 8 without a button row or when the close button ended it, else the
  // button panel's result; fixed by the close request that closes the
  // dialog, so the run returns what an answer handler heard.
  int GetResult() const;
  // Called at most once, with a button's id (see the top of this file).
  void SetAnswerHandler(AnswerHandler handler) { m_onAnswer = std::move(handler); }
  SMessageButtonPanel& GetButtonPanel() { return m_buttonPanel; }
  BOOL HasButtons() const { return m_hasButtons; }

 protected:
  int OnCreate() override;
  // The close request that closes the dialog fixes its answer; a button's
  // answer then goes to the handler, once the zoom-out has started.
  void OnClose() override;

 private:
  // Runs the dialog over the resolved parent; 8 when there is none or no
  // window could be made.
  static int Run(SPopupDialog& dialog, const CStringList* labels, const SSize& size, int flag);
  static SWindowFrame* ResolveParent(SWindowFrame* parent);
  int CurrentResult() const;

  SWindowBase* m_content;  // not owned
  SMessageButtonPanel m_buttonPanel;
  BOOL m_hasButtons;
  CString m_title;
  BOOL m_closedByCloseButton = FALSE;
  BOOL m_answerFixed = FALSE;
  int m_answer = kClosed;
  AnswerHandler m_onAnswer;
};
