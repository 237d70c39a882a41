#pragma once
// The one top-level window of the main program: a borderless frame holding
// the title bar, the content area and the main view. It runs the window
// menu's commands, takes the start-up workers' messages, answers the file
// services' two hand-offs, and dims itself while a modal frame runs over it.
//
// User-interface thread only.
#include <functional>
#include <memory>
#include <vector>

#include "app/SMainTitleBar.h"
#include "app/SMainView.h"
#include "app/SMenuHost.h"
#include "app/SStartUp.h"
#include "core/MainWindowHandoff.h"
#include "framework/ICommandDelegate.h"
#include "framework/SMainPanel.h"
#include "framework/SNotifyPropertyChanged.h"
#include "framework/SPanel.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/SButton.h"

namespace olvoapp {
class IWidgetFinderWindow;
class SMasterDeviceSetting;
}

// The record of a program-update check that ran on a worker: the main
// window runs its remaining steps on the user-interface thread.
class IUpdateRecord {
 public:
  virtual ~IUpdateRecord() = default;
  virtual void SetAutomatic() = 0;
  // The step's result is the next step value (0 and 1 end the run).
  virtual int Run(int step) = 0;
  virtual int NextStep() const = 0;
};

// The works run one after another after the window is created; each work
// posts kStartupMessage with wParam 3 to the window when it is over.
class SStartupWorkList {
 public:
  using Work = std::function<void()>;
  void Append(Work work) { m_works.push_back(std::move(work)); }
  // Runs the current work (nothing when the list is empty).
  void DoWork();
  // The current work is over: the next one runs, unless it was the last.
  void Advance();
  size_t Count() const { return m_works.size(); }
  size_t CurrentIndex() const { return m_index; }

 private:
  std::vector<Work> m_works;
  size_t m_index = 0;
};

// The main panel: the window's shadow band and its grey body.
class SAppMainPanel : public SMainPanel {
 public:
  static constexpr COLORREF kColor = 0xC9C9C9;

 protected:
  void OnDraw(SDC* dc) override;
};

class SWindowMainFrame : public SWindowFrame,
                         public ITitleBarDelegate,
                         public IButtonDelegate,
                         public ICommandDelegate,
                         public olvo::core::IMainWindowHandoff {
 public:
  static constexpr UINT kStartupMessage = WM_USER + 125;
  static constexpr UINT kDuplicateFileMessage = WM_USER + 2000;
  static constexpr UINT kUpdateServiceNotice = 3124;
  static constexpr UINT kFadeInTimer = 9500;
  static constexpr UINT kFadeOutTimer = 9501;
  static constexpr UINT kFadeStepMs = 20;
  static constexpr int kDimStep = 4;
  static constexpr int kDimMaximum = 12;
  static constexpr COLORREF kDimColor = 0x323232;
  static constexpr int kBorder = 9;
  static constexpr int kTitleBarHeight = 38;
  static constexpr int kMinWidth = 700;
  static constexpr int kMinHeight = 500;

  SWindowMainFrame();
  ~SWindowMainFrame() override;

  // The window of `size` at (0, 0), unscaled, with the program's icons
  // (given to the desktop once its first picture is drawn).
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override;
  // Run on WM_CLOSE before any window goes (the application's stop of its
  // services); cleared by the window once run.
  void SetCloseHook(std::function<void()> hook) { m_closeHook = std::move(hook); }
  // Asked first on WM_CLOSE: true keeps the window open for now (work that
  // must not be cut short is finishing; whoever delays closes it again).
  void SetCloseDelay(std::function<bool()> delay) { m_closeDelay = std::move(delay); }
  // Run once the desktop has drawn the window's first picture, before the
  // start-up works (the update check) begin; set before Create.
  void SetFirstPictureHook(std::function<void()> hook) { m_firstPictureHook = std::move(hook); }

  // ---- dim layer
  void SetDimmed(BOOL on) override;
  void OnDrawFilter(SDC* picture) override;
  int GetDimLevel() const { return m_dimLevel; }
  size_t GetDimDepth() const { return m_dimQueue; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Button_Clicked(SButton* button) override;
  void Command_Executed(WPARAM wParam, LPARAM lParam) override;

  // ---- file services' hand-offs (user-interface thread)
  int OnDuplicateFileQuestion(STransferTaskInfo& info) override;
  void OnUpdateServiceNotice(int wParam, int lParam) override;

  SMainTitleBar& GetTitleBar() { return m_titleBar; }
  SMenuHost& GetMenuHost() { return m_menuHost; }
  SStartupWorkList& GetStartupWorks() { return m_startup; }
  SAppMainPanel& GetMainPanelWidget() { return m_mainPanelWidget; }
  SPanel& GetContentArea() { return m_contentAreaWidget; }
  SMainView& GetMainView() { return m_mainView; }
  // The window-menu commands run so far, oldest first.
  const std::vector<UINT>& GetExecutedCommands() const { return m_commands; }
  // ---- device settings (window menu 605)
  // Sends the chosen main earbud to the earbuds; a setting that still runs
  // makes a new request do nothing.
  void SetMasterDevice();
  olvoapp::SMasterDeviceSetting& GetMasterSetting();
  // The start-up works stop waiting (the program closes).
  void StopStartupWork() { m_startupCheck.Stop(); }
  SStartUp& GetStartupCheck() { return m_startupCheck; }

  // ---- widget finder ("/windowbasefinder")
  // Makes the tool window once, centred, and shows it.
  void OpenWidgetFinder();
  olvoapp::IWidgetFinderWindow* GetWidgetFinder() const { return m_finder.get(); }
  void WindowBase_MouseOver(SWindowBase* widget, SWindowFrame* frame) override;

  // The picture files of the program's icon, smallest first.
  static std::vector<CString> IconFiles();

 protected:
  int OnCreate() override;
  void OnClose() override;
  void OnDestroy() override;

 private:
  void OpenWindowMenu();
  void CancelWorkerHandOffs();
  LRESULT OnStartupMessage(WPARAM wParam, LPARAM lParam);
  void OnFadeTimer(UINT id);
  void OpenDeviceSettings();
  void OpenAboutDialog();
  // The works the window runs after its creation (the update check when the
  // user's notification setting is on).
  void AddStartupWorks();

  SAppMainPanel m_mainPanelWidget;
  SMainTitleBar m_titleBar;
  SMenuHost m_menuHost;
  SPanel m_contentAreaWidget;
  SMainView m_mainView;
  SStartupWorkList m_startup;
  SButton* m_menuButton = nullptr;
  size_t m_dimQueue = 0;
  int m_dimLevel = 0;
  std::function<void()> m_closeHook;
  std::function<bool()> m_closeDelay;
  std::function<void()> m_firstPictureHook;
  bool m_handoffSet = false;
  std::vector<UINT> m_commands;
  std::unique_ptr<olvoapp::SMasterDeviceSetting> m_masterSetting;
  SStartUp m_startupCheck;
  std::unique_ptr<olvoapp::IWidgetFinderWindow> m_finder;
};
