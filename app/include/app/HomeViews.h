#pragma once
// The home views the main view switches between while no music is shown:
// the connecting view (status 1 and 2), the device failure view (a failed
// connection, several devices) and the welcome view (no earbud). Each shows
// the charging case with the USB cable running into it over the same orange
// background with rounded top corners, and white text below. A picture
// file that is missing counts as 0 x 0: the view still builds.
//
// User-interface thread only.
#include <map>
#include <memory>
#include <vector>

#include "app/SDummyPanelTextContainer.h"
#include "app/SPictureWidgets.h"
#include "framework/SImage.h"
#include "framework/SSlideView.h"
#include "framework/controls/SLabel.h"

class IMainViewDelegate;

namespace home {

// The background colour (red 0xF9, green 0xA8, blue 0x25: an orange).
constexpr COLORREF kBackground = 0x25A8F9;

// The widget's own area in the background colour, its top corners rounded.
void DrawBackground(SWindowBase& widget, SDC* dc);

// The height of one line of `text` in the font (design units): `atLeast`,
// or the font's own line where that is taller, as the CJK fonts' lines are.
double LineHeight(int fontId, const CString& text, double atLeast);
// The height `text` takes in the font when broken into lines at `width`
// (design units), as a label that wraps breaks it; at least `atLeast`.
double WrappedHeight(int fontId, const CString& text, double width, double atLeast);

// A picture's logical size; 0 x 0 without one.
SSize SizeOf(const SImage* picture);

// The pictures of a home view, loaded once and owned here.
struct Pictures {
  // Loads each picture not loaded yet; the cable is mirrored for a
  // right-to-left `owner`. `overCase` is the picture drawn over the case:
  // the earbuds or the warning sign.
  void Load(const SWindowBase& owner, const wchar_t* overCase);

  std::unique_ptr<SImage> cable;
  std::unique_ptr<SImage> tile;
  std::unique_ptr<SImage> box;  // the charging case
  std::unique_ptr<SImage> over;
};

}  // namespace home

// The sync animation of the connecting view: six frames, one after another
// over two seconds, drawn only while the animation runs in sync mode.
class SConnectingControl : public SWindowBase {
 public:
  static constexpr int kAnimation = 7001;
  static constexpr int kSyncMode = 2;
  static constexpr int kFrames = 6;

  SConnectingControl() = default;
  ~SConnectingControl() override = default;
  SConnectingControl(const SConnectingControl&) = delete;
  SConnectingControl& operator=(const SConnectingControl&) = delete;

  // The frame shown at the part `value` (0 to 1) of a cycle: 0 to 5.
  static int FrameIndex(double value);

  int GetFrameIndex() const { return m_frame; }
  // The picture drawn now, or null when nothing is drawn.
  SImage* CurrentFrame() const;

  int mode = 0;

 protected:
  void OnAnimate(int id, double value) override;
  void OnAnimationStart(int id) override;
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  std::vector<std::unique_ptr<SImage>> m_frames;
  int m_frame = 0;
};

class SConnectingView : public SSlideView {
 public:
  static constexpr int kFont = 115;
  static constexpr double kLineHeight = 18;  // the least a line of the text takes
  static constexpr int kMaxLines = 5;

  SConnectingView() = default;
  ~SConnectingView() override = default;
  SConnectingView(const SConnectingView&) = delete;
  SConnectingView& operator=(const SConnectingView&) = delete;

  CString GetClassName() const override { return L"SConnectingView"; }

  // The text for one earbud connected (TRUE) or the connecting text, with
  // the label as high as the lines the text takes (at most five).
  void SetOneSide(BOOL oneSide);

  SLabel& GetLabel() { return m_label; }
  SConnectingControl& GetControl() { return m_control; }
  SCable& GetCable() { return m_cable; }
  SStaticImage& GetCase() { return m_case; }
  const home::Pictures& GetPictures() const { return m_pictures; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  // Starts the sync animation when the view has become visible and stops
  // it when hidden; no new layout.
  void OnVisibleChanged(BOOL visible) override;

 private:
  SLabel m_label;
  SConnectingControl m_control;
  SCable m_cable;
  SStaticImage m_case;
  SStaticImage m_earphone;
  home::Pictures m_pictures;
};

class SDeviceFailView : public SSlideView {
 public:
  static constexpr int kConnectionFailed = 1;
  static constexpr int kSeveralDevices = 4;
  static constexpr double kPageInset = 263;  // the pages' texts keep this far from either side

  SDeviceFailView() = default;
  ~SDeviceFailView() override = default;
  SDeviceFailView(const SDeviceFailView&) = delete;
  SDeviceFailView& operator=(const SDeviceFailView&) = delete;

  CString GetClassName() const override { return L"SDeviceFailView"; }

  // Shows the page of the type (1 or 4) in place of the one shown; any
  // other type changes nothing and is logged.
  void SetFailType(int type);
  int GetFailType() const { return m_type; }
  // The page of a type, null for one without a page.
  SWindowBase* GetPage(int type);

  SCable& GetCable() { return m_cable; }
  SStaticImage& GetCase() { return m_case; }
  SLabel& GetFailLabel() { return m_failLabel; }
  // The several-devices page's title, statement and hint.
  SLabel& GetSeveralTitle() { return m_severalTitle; }
  SLabel& GetSeveralText() { return m_severalText; }
  SLabel& GetSeveralHint() { return m_severalHint; }
  const home::Pictures& GetPictures() const { return m_pictures; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;

 private:
  std::map<int, SWindowBase*> m_pages;
  int m_type = 0;
  SCable m_cable;
  SStaticImage m_case;
  SStaticImage m_warning;
  home::Pictures m_pictures;
  SWindowBase m_failPage;
  SLabel m_failLabel;
  SWindowBase m_severalPage;
  SLabel m_severalTitle;
  SLabel m_severalText;
  SLabel m_severalHint;
};

// The content of the welcome view: the title, the description, the cable
// into the case with the earbuds and the prompt, as one block centred
// vertically (never above the panel's top).
class SDummyPanel : public SWindowBase {
 public:
  SDummyPanel() = default;
  ~SDummyPanel() override = default;
  SDummyPanel(const SDummyPanel&) = delete;
  SDummyPanel& operator=(const SDummyPanel&) = delete;

  CString GetClassName() const override { return L"SDummyPanel"; }

  SWindowBase& GetBlock() { return m_block; }
  SDummyPanelTextContainer& GetTitle() { return m_title; }
  SDummyPanelTextContainer& GetDescription() { return m_description; }
  SDummyPanelTextContainer& GetPrompt() { return m_prompt; }
  SCable& GetCable() { return m_cable; }
  SStaticImage& GetCase() { return m_case; }
  const home::Pictures& GetPictures() const { return m_pictures; }

 protected:
  void OnCreate() override;
  void OnDraw(SDC* dc) override;
  // The content is laid out once, when created.
  void OnVisibleChanged(BOOL visible) override { (void)visible; }

 private:
  SWindowBase m_block;  // before its children, so it outlives them
  SDummyPanelTextContainer m_title;
  SDummyPanelTextContainer m_description;
  SDummyPanelTextContainer m_prompt;
  home::Pictures m_pictures;
  SStaticImage m_earphone;
  SStaticImage m_case;
  SCable m_cable;
};

class SDummyView : public SSlideView {
 public:
  SDummyView() = default;
  ~SDummyView() override = default;
  SDummyView(const SDummyView&) = delete;
  SDummyView& operator=(const SDummyView&) = delete;

  CString GetClassName() const override { return L"SDummyView"; }

  SDummyPanel& GetPanel() { return m_panel; }

  IMainViewDelegate* delegate = nullptr;  // not owned; kept, never called

 protected:
  void OnCreate() override;

 private:
  SDummyPanel m_panel;
};
