#pragma once
// The strip along the bottom of the music view with the buttons of its
// music roads: in normal mode the add button alone, in edit mode the cancel
// and delete buttons side by side; the buttons stay centred. The dock only
// passes the clicks on to its owner.
//
// User-interface thread only.
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/TarnicButton.h"
#include "olvo/types.h"

// What the dock's buttons ask of the music view.
class IMusicDockOwner {
 public:
  virtual void ShowAddFileDialog() = 0;
  virtual void ConfirmDeleteFiles() = 0;
  virtual void SetEditMode(BOOL edit, BOOL hasSelection) = 0;

 protected:
  ~IMusicDockOwner() = default;
};

class SMusicManagerDockView : public SWindowBase, public IButtonDelegate {
 public:
  static constexpr double kButtonWidth = 124;
  static constexpr double kButtonHeight = 31;
  static constexpr double kGap = 5;

  SMusicManagerDockView() = default;
  ~SMusicManagerDockView() override = default;
  SMusicManagerDockView(const SMusicManagerDockView&) = delete;
  SMusicManagerDockView& operator=(const SMusicManagerDockView&) = delete;

  CString GetClassName() const override { return L"SMusicManagerDockView"; }

  // Set before the dock is created.
  void SetOwner(IMusicDockOwner* owner) { m_owner = owner; }
  // The add button alone (TRUE) or the cancel and delete buttons (FALSE),
  // the panel fitted around them. Whether delete is enabled is the owner's.
  void SetButtonMode(BOOL showAdd);

  void Button_Clicked(SButton* button) override;

  SWindowBase& GetButtonPanel() { return m_panel; }
  TarnicButton& GetAddButton() { return m_add; }
  TarnicButton& GetDeleteButton() { return m_delete; }
  TarnicButton& GetCancelButton() { return m_cancel; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  SWindowBase m_panel;
  TarnicButton m_delete;
  TarnicButton m_add;
  TarnicButton m_cancel;
  IMusicDockOwner* m_owner = nullptr;
};

// The music view's second tool row. It is never created as a widget and
// shows nothing; it only keeps the selection summary the view hands it.
class SMusicManagerFuncView {
 public:
  void SetSelectionInfo(int count, UINT64 totalBytes) {
    m_count = count;
    m_totalBytes = totalBytes;
  }
  int GetSelectedCount() const { return m_count; }
  UINT64 GetSelectedBytes() const { return m_totalBytes; }

 private:
  int m_count = 0;
  UINT64 m_totalBytes = 0;
};
