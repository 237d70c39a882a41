#pragma once
// The 28-pixel title bar at the top of every dialog frame: an orange
// rounded bar with the title in white on one line (cut with an ellipsis)
// and a close button 8 pixels from the right edge. Dragging the bar moves
// the dialog (the title bar answers the caption hit test).
//
// User-interface thread only.
#include <memory>

#include "framework/SImage.h"
#include "framework/SPanel.h"
#include "framework/controls/SImageButton.h"

class SDialogTitleBar : public STitleBar {
 public:
  static constexpr double kHeight = 28;
  static constexpr COLORREF kBarColour = 0x25A8F9;  // red 249, green 168, blue 37

  SDialogTitleBar() = default;
  ~SDialogTitleBar() override = default;

  CString GetClassName() const override { return L"SDialogTitleBar"; }
  // Creates the bar named "DialogTitleBar" (28 high, the given margin) and
  // its close button named "CloseButton" (17 x 17, 8 from the right, shown
  // by the close-button flag): an image button with the three close
  // pictures over the bar's colour, fading to its hover picture. FALSE, and no close button, when the bar
  // cannot be created.
  BOOL Create(SWindowBase* parent, const SMargin* margin);
  void SetTitle(const CString& title);
  const CString& GetTitle() const { return m_title; }
  // Before Create: FALSE hides the close button, and the dialog then
  // ignores WM_CLOSE from outside.
  void SetCloseButtonShown(BOOL shown) { m_closeShown = shown; }
  BOOL IsCloseButtonShown() const { return m_closeShown; }
  SImageButton& GetCloseButton() { return m_closeButton; }

  // The three close pictures, in state order, as the resources name them.
  static const wchar_t* const* ClosePicturePaths();

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_title;
  std::unique_ptr<SImage> m_closeImages[3];
  SImageButton m_closeButton;
  BOOL m_closeShown = TRUE;
};
