#pragma once
// The notice that the main earbud's music cannot be balanced to the other
// earbud for lack of room on it. One button, OK; no close button, and a
// close request from outside (Alt+F4) is ignored: the user only
// acknowledges it. The caller sets the sync engine whose space check failed
// and the kind (1), sizes the frame 380 x 150 and runs it modally.
//
// User-interface thread only.
#include "framework/SPanel.h"
#include "framework/SWindowBase.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/TarnicButton.h"
#include "olvo/cstring.h"

class SMusicManagerView;
class SyncEngine;
class SyncNotifyPopup;

class SyncNotifyPanel : public SWindowBase, public IButtonDelegate {
 public:
  SyncNotifyPanel() = default;
  ~SyncNotifyPanel() override = default;

  CString GetClassName() const override { return L"SyncNotifyPanel"; }
  void Button_Clicked(SButton* button) override;

  // Copied from the popup before the panel is created.
  void Take(SyncNotifyPopup* popup, SyncEngine* engine, int kind);
  // The string key of the earbud that lacks room: "MNU_Right" when the
  // engine's space check cleared the right earbud's room flag, else
  // "MNU_Left".
  static const wchar_t* SideWordKey(int roomOnRight);
  static const wchar_t* SideWordKey(const SyncEngine* engine);

  SLabel& GetTextLabel() { return m_textLabel; }
  TarnicButton& GetOkButton() { return m_okButton; }

 protected:
  void OnCreate() override;

 private:
  SWindowBase m_box;
  SLabel m_textLabel;
  TarnicButton m_okButton;
  int m_kind = 0;
  SyncNotifyPopup* m_popup = nullptr;
  SyncEngine* m_syncEngine = nullptr;
};

class SyncNotifyPopup : public SDialogFrame {
 public:
  static constexpr double kWidth = 380;
  static constexpr double kHeight = 150;
  // The not-enough-room notice.
  static constexpr int kNotEnoughRoom = 1;

  // Over the program's main window.
  explicit SyncNotifyPopup(SMusicManagerView* owner);
  ~SyncNotifyPopup() override;

  void SetSyncEngine(SyncEngine* engine) { m_syncEngine = engine; }
  void SetKind(int kind) { m_kind = kind; }
  int GetKind() const { return m_kind; }
  SyncEngine* GetSyncEngine() const { return m_syncEngine; }
  // Logs "Close SyncNotifyPopup" and closes with the closing transition.
  void CloseSyncNotifyPopup();

  // While another modal frame runs over the notice it takes no input.
  void SetDimmed(BOOL on) override;

  SPanel& GetPanel() { return m_panel; }
  SyncNotifyPanel& GetNotifyPanel() { return m_notifyPanel; }

 protected:
  int OnCreate() override;

 private:
  SPanel m_panel;
  SyncNotifyPanel m_notifyPanel;
  int m_kind = 0;
  [[maybe_unused]] SMusicManagerView* m_owner;
  SyncEngine* m_syncEngine = nullptr;
};
