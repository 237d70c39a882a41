#pragma once
// The widget finder: a developer's tool window, opened with the command-line
// switch "/windowbasefinder". While its "Find WindowBase" box is ticked, the
// widget under the pointer in the program's frames is outlined on the screen
// and its name, address, class names, placement, rectangles and flags are
// shown on its page.
//
// The page's logic lives here, on the framework; the window itself is made
// by the windowing layer through a factory that the program installs.
// User-interface thread only.
#include <functional>
#include <map>
#include <memory>

#include "framework/SGeometry.h"
#include "olvo/cstring.h"

class SWindowBase;
class SWindowFrame;

namespace olvoapp {

// The page's value fields, by their control ids.
enum FinderField : int {
  kFinderWindowName = 10001,
  kFinderAddress = 10002,
  kFinderMargin = 10003,
  kFinderSize = 10004,
  kFinderAreaLocal = 10005,
  kFinderEnabled = 10006,
  kFinderClient = 10007,
  kFinderHasChild = 10008,
  kFinderAreaOwner = 10009,
  kFinderAreaMain = 10010,
  kFinderBaseName = 10011,
  kFinderClassName = 10012,
  kFinderFocusable = 10013,
};

// The texts of every value field for `widget`.
std::map<int, CString> FinderValuesOf(SWindowBase* widget);

// What the page shows: its value fields and the highlight.
class IWidgetFinderView {
 public:
  virtual ~IWidgetFinderView() = default;
  virtual void SetValue(int field, const CString& text) = 0;
  // The highlight over `screen` (pixels), shown.
  virtual void ShowHighlight(const SRect& screen) = 0;
  virtual void HideHighlight() = 0;
};

class SWidgetFinderPage {
 public:
  explicit SWidgetFinderPage(IWidgetFinderView* view) : m_view(view) {}
  // The box was ticked or unticked: the main window's finder switch follows
  // and an unticked box hides the highlight.
  void SetFindChecked(bool checked, SWindowFrame* mainWindow);
  bool IsFindChecked() const { return m_checked; }
  // The widget under the pointer (only while ticked): the page shows its
  // values, and the highlight moves over it unless it is a widget the
  // finder must not outline ("SDisableFilter").
  void ShowWindowBase(SWindowFrame* window, SWindowBase* widget);
  SWindowFrame* GetTarget() const { return m_target; }

 private:
  IWidgetFinderView* m_view;
  bool m_checked = false;
  SWindowFrame* m_target = nullptr;
};

// The tool window, as the windowing layer makes it.
class IWidgetFinderWindow {
 public:
  virtual ~IWidgetFinderWindow() = default;
  // FALSE when the window cannot be made.
  virtual bool Create(SWindowFrame* mainWindow, const CString& title) = 0;
  virtual void CenterOnScreen() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Show() = 0;
  virtual void WidgetUnderMouse(SWindowFrame* window, SWindowBase* widget) = 0;
};

using WidgetFinderFactory = std::function<std::unique_ptr<IWidgetFinderWindow>()>;
// The program installs the windowing layer's tool window; without one the
// switch has no visible effect.
void SetWidgetFinderFactory(WidgetFinderFactory factory);
std::unique_ptr<IWidgetFinderWindow> MakeWidgetFinderWindow();

}  // namespace olvoapp
