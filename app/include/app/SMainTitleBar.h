#pragma once
// The main window's top strip: the logo and the program's name, and the
// "More" button (which drops the window menu down), the minimise and the
// close buttons. Dragging the bar moves the window. The bar owns the window
// menu model "WindowMenu"; the main window's menu host shows it.
//
// User-interface thread only.
#include <memory>
#include <vector>

#include "framework/SPanel.h"
#include "framework/controls/SButton.h"
#include "framework/controls/SImageButton.h"
#include "framework/controls/SMenu.h"
#include "framework/controls/TarnicButton.h"

class SImage;
class SMenuHost;

// Nothing calls it; the main window hands itself over as one.
class ITitleBarDelegate {
 public:
  virtual ~ITitleBarDelegate() = default;
  virtual void TitleBar_Reserved() {}
};

class SMainTitleBar : public STitleBar {
 public:
  static constexpr UINT kDeviceSettingsCommand = 605;
  static constexpr UINT kAboutCommand = 604;
  static constexpr UINT kBalanceCommand = 608;
  static constexpr COLORREF kTitleColor = 0x2197E0;
  static constexpr int kTitleFont = 117;

  SMainTitleBar();
  ~SMainTitleBar() override;
  CString GetBaseClassName() const override { return L"STitleBar"; }
  CString GetClassName() const override { return L"SMainTitleBar"; }

  // Builds the window menu, then the bar "MainTitleBar" in `parent`.
  BOOL Create(SWindowBase* parent, const SMargin* margin);
  void SetButtonDelegate(IButtonDelegate* delegate);
  // The menu named "WindowMenu", or null.
  SMenu* GetWindowMenu();
  // Unless the pointer is over a menu button the host counts the
  // drop-down as closed; the menu buttons are unselected.
  void ResetMenuButtons();
  // Closes the drop-down.
  void CloseMenu();

  void SetDelegate(ITitleBarDelegate* delegate) { m_delegate = delegate; }
  void SetBarHeight(int height) { m_barHeight = height; }
  int GetBarHeight() const { return m_barHeight; }
  void SetMenuHost(SMenuHost* host) { m_menuHost = host; }
  SMenuHost* GetMenuHost() const { return m_menuHost; }
  TarnicButton& GetMenuButton() { return m_menuButton; }
  SImageButton& GetCloseButton() { return m_closeButton; }
  SImageButton& GetMinButton() { return m_minButton; }
  const std::vector<SButton*>& GetMenuButtons() const { return m_menuButtons; }
  SImage* GetLogo() const { return m_logo; }
  // Where the title text starts: the logo's width (0 without a logo) + 20.
  double TitleLeft() const;

  void OnDeactivateApp() override;
  void OnActivate(HWND other) override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  void BuildWindowMenu();

  ITitleBarDelegate* m_delegate = nullptr;
  int m_barHeight = 34;
  SImage* m_logo = nullptr;               // owned
  std::vector<SImage*> m_closePictures;   // owned
  std::vector<SImage*> m_minPictures;     // owned
  std::vector<SImage*> m_menuSelPictures; // owned; loaded, never drawn
  SImageButton m_closeButton;
  TarnicButton m_menuButton;
  SImageButton m_minButton;
  std::vector<std::unique_ptr<SMenu>> m_menus;
  std::vector<SButton*> m_menuButtons;
  SButtonGroup m_menuButtonGroup;
  COLORREF m_fillColor = 0xFFFFFF;
  SMenuHost* m_menuHost = nullptr;
};
