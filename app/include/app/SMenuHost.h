#pragma once
// The program's own popup menus. A menu model (SMenu) is built into a menu
// tree; a menu frame shows the entries of one sub-menu of that tree as rows
// in a borderless tool window with a soft shadow, and sub-menus open in
// further frames beside their row. A chosen row reaches the main window as
// a posted WM_COMMAND. One SMenuHost, a member of the main window, manages
// the frames: the title bar's drop-down (mode 3) and context menus at the
// cursor (mode 2); at most one top-level frame is open at a time.
//
// A menu frame is a tool window, never activated. While it is open it
// holds the pointer grab, so a press anywhere outside it comes to it and
// closes the menu, as a click elsewhere does; Escape typed meanwhile
// reaches the main window, which hands it to the host.
//
// User-interface thread only.
#include <memory>
#include <vector>

#include "framework/SDispatcher.h"
#include "framework/SFrameImageSet.h"
#include "framework/SPanel.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/SMenu.h"

class SMainTitleBar;
class SMenuFrame;
class SMenuHost;
class SMenuItem;

class IMenuItemDelegate {
 public:
  virtual ~IMenuItemDelegate() = default;
  virtual void MenuItem_Entered(SMenuItem* row) { (void)row; }
  virtual void MenuItem_Clicked(SMenuItem* row, WORD id) {
    (void)row;
    (void)id;
  }
};

// One row: a command, a separator or a sub-menu entry.
class SMenuItem : public SWindowBase {
 public:
  static constexpr int kSubMenu = 0;
  static constexpr int kSeparator = 1;
  static constexpr int kCommand = 2;
  static constexpr int kTextLeft = 27;
  static constexpr COLORREF kHoverColor = 0xF9F4E4;
  static constexpr COLORREF kSeparatorColor = 0xE0E0E0;
  static constexpr COLORREF kTextColor = 0x000000;
  static constexpr COLORREF kDisabledTextColor = 0xAFB3B5;
  static constexpr int kFont = 112;

  CString GetClassName() const override { return L"SMenuItem"; }
  // Reads the entry at `position` of the sub-menu that `path` leads to.
  void SetMenuItem(CMenu* menu, const std::vector<UINT>& path, int position);
  // Creates the row the first time; a reused row is re-measured and placed.
  BOOL Create(SWindowBase* parent, const SSize& size, const SMargin* margin);
  HMENU GetSubMenu() const;
  BOOL IsEnabled() const;

  int GetKind() const { return m_kind; }
  int GetRowHeight() const { return m_rowHeight; }
  int GetLabelWidth() const { return m_labelWidth; }
  int GetRightTextWidth() const { return m_rightWidth; }
  int GetTextLeft() const { return m_textLeft; }
  int GetPosition() const { return m_position; }
  const CString& GetLabel() const { return m_label; }
  const CString& GetRightText() const { return m_rightText; }
  BOOL IsSubMenuOpen() const { return m_subMenuOpen; }
  void SetSubMenuOpen(BOOL open) { m_subMenuOpen = open; }
  void SetDelegate(IMenuItemDelegate* delegate) { m_delegate = delegate; }
  IMenuItemDelegate* GetDelegate() const { return m_delegate; }
  const std::vector<UINT>& GetPath() const { return m_path; }
  CMenu* GetMenu() const { return m_menu; }
  // The background colour the row paints now.
  COLORREF BackgroundColor();

  BOOL OnLButtonDown(SEvent* event) override;
  BOOL OnLButtonUp(SEvent* event) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  virtual void DrawBackground(SDC* dc);

 private:
  void Measure();

  CMenu* m_menu = nullptr;
  std::vector<UINT> m_path;
  int m_position = 0;
  int m_kind = kSeparator;
  CString m_label;
  CString m_rightText;
  BOOL m_subMenuOpen = FALSE;
  BOOL m_pressed = FALSE;
  BOOL m_created = FALSE;
  int m_textLeft = kTextLeft;
  int m_labelWidth = 0;
  int m_rightWidth = 0;
  int m_rowHeight = 30;
  IMenuItemDelegate* m_delegate = nullptr;
};

// The frame's root: draws the shadow border around the rows, and a grey
// line just outside them.
class SMenuPanel : public SWindowBase {
 public:
  static const wchar_t* const kShadowPictures[SFrameImageSet::kCount];
  static constexpr COLORREF kBorderColour = 0xB4B4B4;
  SMenuPanel();
  ~SMenuPanel() override;
  CString GetClassName() const override { return L"SMenuPanel"; }
  BOOL OnMouseMove(SEvent* event) override;

 protected:
  void OnDraw(SDC* dc) override;
  void OnClose() override;

 private:
  std::unique_ptr<SFrameImageSet> m_shadow;
};

class SMenuFrame : public SWindowFrame, public IMenuItemDelegate {
 public:
  static constexpr int kMaxRows = 30;
  // The shadow border around the rows: left, top, right, bottom.
  static constexpr int kShadowLeft = 2;
  static constexpr int kShadowTop = 1;
  static constexpr int kShadowRight = 2;
  static constexpr int kShadowBottom = 4;
  static constexpr int kEmptyWidth = 50;
  static constexpr int kZoomAnimation = 0;
  static constexpr DWORD kZoomMs = 160;
  static constexpr int kZoomEasing = 14;

  explicit SMenuFrame(SMenuHost* host, SWindowFrame* owner);
  ~SMenuFrame() override;

  // Creates the hidden window; its place and size follow from the rows.
  BOOL CreateMenuWindow();
  void SetMenu(CMenu* menu, const std::vector<UINT>* parentPath, UINT position);
  HMENU GetSubMenu() const;
  void CloseSubMenu();
  void SetPosition(const SPoint& p) { m_position = p; }
  void SetMode(int mode) { m_mode = mode; }
  void SetSubMenuFlag(BOOL on) { m_isSubMenu = on; }
  // Takes the anchor over (screen pixels of the widget it hangs from).
  void SetAnchor(std::unique_ptr<SRect> anchor) { m_anchor = std::move(anchor); }
  // Shows the frame without activating it and starts the zoom.
  void ShowMenu();

  int GetRowCount() const { return m_rowCount; }
  SMenuItem& GetRow(int i) { return *m_rows[static_cast<size_t>(i)]; }
  SMenuFrame* GetOpenSubMenu() const { return m_subMenu.get(); }
  SMenuPanel& GetPanel() { return m_panel; }
  // The content width W and height H of the rows.
  int GetContentWidth() const { return m_contentWidth; }
  int GetContentHeight() const { return m_contentHeight; }

  void MenuItem_Entered(SMenuItem* row) override;
  void MenuItem_Clicked(SMenuItem* row, WORD id) override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int OnCreate() override;

 private:
  void LayoutRows();
  int CalcWidth() const;
  // A press outside every frame of the menu: the menu closes.
  void OnPressOutside(const SPoint& screen, UINT message);
  // The open sub-menu frame (or its own) whose window holds the point.
  SMenuFrame* FrameAtScreenPoint(const SPoint& screen);

  SMenuHost* m_host;
  SMenuPanel m_panel;
  SPanel m_rowPanel;
  SPoint m_position;
  BOOL m_created = FALSE;
  std::vector<std::unique_ptr<SMenuItem>> m_rows;  // kMaxRows, made with the frame
  int m_rowCount = 0;
  CMenu* m_menu = nullptr;
  std::vector<UINT> m_path;
  std::unique_ptr<SMenuFrame> m_subMenu;
  std::unique_ptr<SRect> m_anchor;
  BOOL m_isSubMenu = FALSE;
  int m_mode = 0;
  int m_contentWidth = 0;
  int m_contentHeight = 0;
  BOOL m_outsidePress = FALSE;
  SPoint m_outsidePoint;
  int m_grabTries = 0;
};

class SMenuHost : public IDispatcherInvokeDelegate {
 public:
  static constexpr int kContextMenu = 2;
  static constexpr int kDropDown = 3;

  SMenuHost() = default;
  ~SMenuHost() override;
  SMenuHost(const SMenuHost&) = delete;
  SMenuHost& operator=(const SMenuHost&) = delete;

  // The anchor becomes the widget's screen rectangle; its bottom-left
  // corner (bottom-right right to left) is where the drop-down hangs.
  SPoint SetAnchor(SWindowBase* widget);
  // Shows (or, for a drop-down whose reopen flag is 0, closes) a menu.
  BOOL TrackMenu(int mode, const SPoint* point, SWindowFrame* owner);
  BOOL OpenMenuFrame(int mode, int x, int y, SWindowFrame* owner);
  void CloseMenuFrame();
  // The drop-down counts as closed: the next click on the menu button opens
  // it again.
  void MarkClosed();
  // A key typed in the main window while a menu is open (the menu frame
  // never takes the keyboard): Escape closes the menu. TRUE when the menu
  // took the key.
  BOOL OnKeyDown(UINT key);
  // A frame whose window went: deleted on the next turn of the loop.
  void Bury(std::unique_ptr<SMenuFrame> frame);

  // ---- set by callers
  SMenu* model = nullptr;
  int openMarker = -1;
  int subMenuPosition = -1;
  int busy = 0;
  int reopen = 0;
  // The title bar whose menu buttons the drop-down belongs to (not owned).
  SMainTitleBar* titleBar = nullptr;

  SMenuFrame* GetMenuFrame() const { return m_frame.get(); }
  const SRect* GetAnchor() const { return m_anchor.get(); }
  void Dispatcher_Invoked(SInvokeArgument* arg) override;

 private:
  std::unique_ptr<SMenuFrame> m_frame;
  std::unique_ptr<SRect> m_anchor;
  std::vector<std::unique_ptr<SMenuFrame>> m_dead;
  bool m_burialQueued = false;
};
