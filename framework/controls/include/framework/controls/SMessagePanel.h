#pragma once
// The inside of a message box: the panel that shows the message, and the
// row of up to three buttons under it with the message-box button sets and
// result ids (IDOK 1 ... IDCONTINUE 11; 8, IDCLOSE, when no button
// decided).
//
// User-interface thread only.
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/TarnicButton.h"
#include "olvo/cstring.h"

// The message, centred and word-wrapped in font 114 on white. On its first
// drawing a message taller than the panel grows the panel to the text's
// size plus 10 on every side (the popup hears of it and grows its window).
// The panel constructed last is the process's current message panel until
// it is destroyed; AfxCloseMessageBox closes its box.
class SMessagePanel : public SPopupPanelBase {
 public:
  static constexpr int kFont = 114;
  static constexpr UINT kFormat = 0x15;  // centred both ways, word-wrapped

  explicit SMessagePanel(const wchar_t* message);
  ~SMessagePanel() override;

  // The current panel, or null.
  static SMessagePanel* GetCurrent();
  const CString& GetMessage() const { return m_message; }
  BOOL IsFitted() const { return m_fitted; }
  BOOL IsPanelCreated() const { return m_createdFlag; }
  // Escape closes the box; every key then goes on to the parent.
  BOOL OnKeyDown(UINT key, LPARAM flags) override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_message;
  UINT m_format = kFormat;
  BOOL m_fitted = FALSE;
  BOOL m_createdFlag = FALSE;
};

// Closes the open message box of the current message panel, if any.
void AfxCloseMessageBox();

// One button of the row: its label, and the id it returns (0: unused).
struct SMessageButtonItem {
  TarnicButton button;
  CString label;
  int resultId = 0;
};

// The button row: the set's buttons, 124 x 31 and 5 apart, centred in the
// row. A click (or Enter / Space on the focused button) stores the button's
// id as the result and closes the dialog; in a dialog, the first press
// answers (later ones, and any while the dialog closes, are ignored). Left
// and Right move the focus among the labelled buttons, wrapping around.
class SMessageButtonPanel : public SWindowBase, public IButtonDelegate {
 public:
  static constexpr int kItems = 3;
  static constexpr double kButtonWidth = 124;
  static constexpr double kButtonHeight = 31;
  static constexpr double kButtonGap = 5;
  static constexpr double kRowHeight = 39;
  static constexpr int kNoButton = 8;  // IDCLOSE
  static constexpr int kCancelStyle = 2;
  static constexpr int kDefaultStyle = 12;

  SMessageButtonPanel() = default;
  SMessageButtonPanel(UINT type, SWindowFrame* dialog) : m_type(type), m_dialog(dialog) {}
  ~SMessageButtonPanel() override = default;

  CString GetClassName() const override { return L"SMessageButtonPanel"; }
  // The labels of items 0, 1 and 2 in list order; strings beyond the
  // third are not stored. Before the window is created.
  void SetLabels(const CStringList* labels);
  // The set's result ids, and the string tables' labels for the items
  // whose label is still empty. Types outside 1 to 6 give one "Confirm".
  void SetButtons(UINT type);
  int GetResult() const { return m_result; }
  UINT GetType() const { return m_type; }
  int GetLabelledCount() const { return m_labelledCount; }
  SMessageButtonItem& Item(int index) { return m_items[index]; }
  // The number of leading items in use.
  int UsedCount() const;
  // 2 for a cancelling label (Cancel, No, Skip conversion) or an empty
  // one, else 12 (the default's look).
  static int StyleForLabel(const CString& label);

  BOOL OnKeyDown(UINT key, LPARAM flags) override;
  void Button_Clicked(SButton* button) override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  void CreateButtons(UINT type);
  void RegisterTabStops();
  int FocusedIndex() const;

  UINT m_type = 0;
  int m_result = kNoButton;
  SWindowFrame* m_dialog = nullptr;
  BOOL m_closeRequested = FALSE;  // a press asked the dialog to close
  SMessageButtonItem m_items[kItems];
  int m_labelledCount = 0;
};
