#pragma once
// The program-update check: asks the version service whether a newer
// program exists, offers it and, when the user accepts, starts the updater
// with the new version and its address and closes the main program.
//
// A record lives for one check and goes step by step: Run(step) returns the
// next step plus 1, and 0 or 1 ends the check. Step 0 asks the service (on
// the start-up worker for the automatic check); the other steps show the
// dialogs on the user-interface thread.
#include <functional>

#include "app/SWindowMainFrame.h"
#include "olvo/cstring.h"

class SWindowFrame;

class SUpdater : public IUpdateRecord {
 public:
  static constexpr const wchar_t* kUpdaterName = L"OlvoNuvikUpdateClient";

  // What the steps show and ask; an empty member uses the program's own
  // dialog or action. Tests replace them.
  struct Ui {
    // Step 0's query: stores the service's version and address in the record.
    std::function<void(SUpdater& record)> check;
    // The latest-version panel over the record's parent.
    std::function<void(SUpdater& record, const CString& installed)> showLatest;
    // The offer: 1 update, 2 cancel, 8 closed; `ticked` gets the check box.
    std::function<int(SUpdater& record, BOOL& ticked)> showOffer;
    std::function<void(const CString& title, const CString& text)> showMessage;
    // WM_CLOSE to the main window.
    std::function<void()> closeMainWindow;
  };
  static void SetUi(Ui ui);

  explicit SUpdater(SWindowFrame* parent);
  ~SUpdater() override = default;

  // Runs one step; returns the next step plus 1 (0: over).
  static int Run(SUpdater* record, int step);
  // The manual check's driver (the about dialog's button): every step on the
  // user-interface thread.
  static void RunManual(SWindowFrame* parent, std::function<void()> enableParent);

  // IUpdateRecord: the start-up driver's remaining steps.
  void SetAutomatic() override { automatic = TRUE; }
  int Run(int step) override { return Run(this, step); }
  int NextStep() const override { return nextStep; }

  // The installed version as the check compares it ("_" made ".").
  static CString ComparableLocalVersion();

  SWindowFrame* parent;
  CString serverVersion;
  CString downloadUrl;
  BOOL automatic = FALSE;
  int nextStep = 0;
  // Enables the parent again once the check's own dialogs have closed.
  std::function<void()> enableParent;

 private:
  int Check();
  int ShowLatest();
  int SettingsGate();
  int Offer();
  int HandOver();
  void EnableParent();
};
