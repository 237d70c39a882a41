#pragma once
// The drop-down window of a combo box: a topmost tool window (never
// activated) whose tree is a shadow frame holding the list. While it is
// open it holds the pointer and the keyboard, so keys reach the list, and
// a press outside it takes the focus from the list, which closes it. Used
// only by its combo box.
//
// User-interface thread only.
#include "framework/SDispatcher.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/ListPanel.h"

class SFrameImageSet;

// The root of the drop-down: draws the shadow pictures around its area.
class SComboListPanel : public SWindowBase {
 public:
  SComboListPanel() = default;
  ~SComboListPanel() override;

  CString GetBaseClassName() const override { return L"SWindowBase"; }
  CString GetClassName() const override { return L"SComboListPanel"; }
  const SFrameImageSet* GetShadow() const { return m_shadow; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  // The panel's own area; draws nothing.
  virtual SRect DrawBackground(SDC* dc);

 private:
  SFrameImageSet* m_shadow = nullptr;  // owned
};

class SComboContainer : public SWindowFrame {
 public:
  static constexpr COLORREF kBackground = 0xFEFFFF;
  // The reveal animation of the list, and its length.
  static constexpr int kRevealAnimation = 0;
  static constexpr DWORD kRevealMs = 10;

  SComboContainer();
  ~SComboContainer() override;

  // The hidden window, owned by `parent`'s window. FALSE when the host made
  // none.
  BOOL Create(SWindowFrame* parent);
  using SWindowFrame::Create;
  // Shows the drop-down at `rect` (screen pixels), starts the list's reveal,
  // takes the pointer and the keyboard and runs a nested loop until Hide.
  void ShowDropDown(const SRect& rect);
  // Ends the nested loop and hides the window.
  void Hide();

  BOOL IsOpen() const { return m_open; }
  BOOL IsLoopRunning() const { return m_loop.m_continue; }
  ListPanel& GetList() { return m_list; }
  SComboListPanel& GetRoot() { return m_root; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int OnCreate() override;

 private:
  SComboListPanel m_root;
  ListPanel m_list;
  SDispatcherFrame m_loop;
  BOOL m_open = FALSE;
};
