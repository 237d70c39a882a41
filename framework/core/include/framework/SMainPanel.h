#pragma once
// The panel that carries a popup's (or a window's) content and paints a
// frame of eight pictures around its area: the popup border in popup
// style, else the window's drop shadow. The pictures are loaded when the
// panel is created.
//
// User-interface thread only.
#include <memory>

#include "framework/SFrameImageSet.h"
#include "framework/SWindowBase.h"

class SMainPanel : public SWindowBase {
 public:
  SMainPanel() = default;
  ~SMainPanel() override;

  // The eight picture paths of a style, in the set's order.
  static const wchar_t* const* FramePicturePaths(BOOL popupStyle);

  CString GetClassName() const override { return L"SMainPanel"; }
  // Before Create: the popup border instead of the window shadow.
  void SetPopupStyle(BOOL popup) { m_popupStyle = popup; }
  BOOL IsPopupStyle() const { return m_popupStyle; }
  // Before Create: the frame takes dropped files and text (its agent
  // becomes the window's drop target when the panel is created). Off by
  // default; dialogs leave it off.
  void SetAcceptDrops(BOOL accept) { m_acceptDrops = accept; }
  BOOL IsAcceptDrops() const { return m_acceptDrops; }
  const SFrameImageSet* GetFrameImages() const { return m_frameImages.get(); }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  BOOL m_popupStyle = FALSE;
  BOOL m_acceptDrops = FALSE;
  std::unique_ptr<SFrameImageSet> m_frameImages;  // its pictures released by the destructor
};
