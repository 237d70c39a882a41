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
#include "framework/controls/SButton.h"

// The title bar's close button: three pictures (normal, hover, pressed)
// drawn over its area by the button's state.
class SDialogCloseButton : public SButton {
 public:
  CString GetClassName() const override { return L"SDialogCloseButton"; }
  // Pictures for the states; not owned, null draws nothing.
  void SetImages(SImage* normal, SImage* hover, SImage* pressed);
  void OnDraw(SDC* dc) override;
  void OnMouseEnter() override;
  void OnMouseLeave() override;

 private:
  SImage* m_images[3] = {};
};

class SDialogTitleBar : public STitleBar {
 public:
  static constexpr double kHeight = 28;
  static constexpr COLORREF kBarColour = 0x25A8F9;  // red 249, green 168, blue 37

  SDialogTitleBar() = default;
  ~SDialogTitleBar() override = default;

  CString GetClassName() const override { return L"SDialogTitleBar"; }
  // Creates the bar named "DialogTitleBar" (28 high, the given margin) and
  // its close button named "CloseButton" (17 x 17, 8 from the right, shown
  // by the close-button flag). FALSE, and no close button, when the bar
  // cannot be created.
  BOOL Create(SWindowBase* parent, const SMargin* margin);
  void SetTitle(const CString& title);
  const CString& GetTitle() const { return m_title; }
  // Before Create: FALSE hides the close button, and the dialog then
  // ignores WM_CLOSE from outside.
  void SetCloseButtonShown(BOOL shown) { m_closeShown = shown; }
  BOOL IsCloseButtonShown() const { return m_closeShown; }
  SDialogCloseButton& GetCloseButton() { return m_closeButton; }

  // The three close pictures, in state order, as the resources name them.
  static const wchar_t* const* ClosePicturePaths();

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  CString m_title;
  std::unique_ptr<SImage> m_closeImages[3];
  SDialogCloseButton m_closeButton;
  BOOL m_closeShown = TRUE;
};
