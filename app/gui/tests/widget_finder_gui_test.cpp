// The widget finder in the real program: "/windowbasefinder" opens the tool
// window centred on the screen; ticking "Find WindowBase" outlines the
// widget under the pointer with the magenta highlight (screenshot); a click
// on the highlight reaches the main window under it; asking for the finder
// again only shows the one window it has.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

struct FinderXWindow {
  bool found = false;
  bool mapped = false;
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// Every window titled `title`, as the X server has them.
std::vector<FinderXWindow> FindXWindows(const char* title) {
  std::vector<FinderXWindow> found;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return found;
  const Window root = DefaultRootWindow(display);
  std::function<void(Window)> walk = [&](Window w) {
    char* name = nullptr;
    if (XFetchName(display, w, &name) != 0 && name != nullptr) {
      if (std::strcmp(name, title) == 0) {
        FinderXWindow result;
        XWindowAttributes a;
        XGetWindowAttributes(display, w, &a);
        Window child = 0;
        XTranslateCoordinates(display, w, root, 0, 0, &result.x, &result.y, &child);
        result.width = a.width;
        result.height = a.height;
        result.mapped = a.map_state == IsViewable;
        result.id = w;
        result.found = true;
        found.push_back(result);
      }
      XFree(name);
    }
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, w, &r, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count; ++i) walk(children[i]);
      if (children != nullptr) XFree(children);
    }
  };
  walk(root);
  XCloseDisplay(display);
  return found;
}

// The first window titled `title`.
FinderXWindow FindXWindow(const char* title) {
  const std::vector<FinderXWindow> all = FindXWindows(title);
  return all.empty() ? FinderXWindow() : all.front();
}

bool WaitForXWindow(const char* title, FinderXWindow& out, bool mapped) {
  for (int i = 0; i < 400; ++i) {
    out = FindXWindow(title);
    if (out.found && (!mapped || out.mapped)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitForXWindowHidden(const char* title) {
  for (int i = 0; i < 400; ++i) {
    if (!FindXWindow(title).mapped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The program started with the finder's switch (no update check), once its
// tool window shows.
void StartWithTheFinder(guitest::ProgramSession& session, FinderXWindow& finder) {
  std::string error;
  session.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"NotifyUpdate", olvo::RegValue::Number(0));
  ASSERT_TRUE(session.Start(OLVO_NUVIK_PROGRAM, {"/windowbasefinder"}, &error)) << error;
  ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput();
  ASSERT_TRUE(WaitForXWindow("WindowBase Finder", finder, true)) << session.ErrorOutput();
}

TEST(WidgetFinderGui, TheFinderOpensCentredAndItsHighlightLetsClicksThrough) {
  std::string error;
  ASSERT_TRUE(guitest::OpenDisplay(&error)) << error;
  guitest::ProgramSession session;
  FinderXWindow finder;
  ASSERT_NO_FATAL_FAILURE(StartWithTheFinder(session, finder));
  int screenWidth = 0;
  int screenHeight = 0;
  if (Display* display = XOpenDisplay(nullptr)) {
    screenWidth = DisplayWidth(display, DefaultScreen(display));
    screenHeight = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
  }
  EXPECT_NEAR(finder.x + finder.width / 2, screenWidth / 2, 2) << "centred";
  EXPECT_NEAR(finder.y + finder.height / 2, screenHeight / 2, 2);

  // Tick the box (the first row of the page), then point at the menu button.
  guitest::XInput input;
  input.Click(finder.x + 20, finder.y + 18);
  const guitest::WidgetState more = session.Find("MenuButton_");
  ASSERT_TRUE(more.found);
  const int mx = static_cast<int>(more.rect.left + more.rect.Width() / 2);
  const int my = static_cast<int>(more.rect.top + more.rect.Height() / 2);
  input.MoveTo(mx - 1, my);
  input.MoveTo(mx, my);
  if (GdkPixbuf* shot = guitest::GrabScreen(0, 0, screenWidth, screenHeight)) {
    guitest::SavePng(shot, "widget_finder_ticked");
    g_object_unref(shot);
  }
  FinderXWindow highlight;
  ASSERT_TRUE(WaitForXWindow("WindowBase Finder Window", highlight, true)) << "ticking shows the highlight";
  EXPECT_LE(highlight.x, mx);
  EXPECT_GE(highlight.x + highlight.width, mx);
  EXPECT_LE(highlight.y, my);
  EXPECT_GE(highlight.y + highlight.height, my);
  EXPECT_TRUE(session.WaitForIdle()) << "the highlight did not settle";
  if (GdkPixbuf* shot = guitest::GrabScreen(0, 0, screenWidth, screenHeight)) {
    EXPECT_FALSE(guitest::SavePng(shot, "widget_finder_highlight").empty());
    g_object_unref(shot);
  }

  // A click on the highlight reaches the main window: the menu opens.
  input.Click(mx, my);
  for (int i = 0; i < 200 && session.Probe("menu") == "closed"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(session.Probe("menu"), "closed");
}

TEST(WidgetFinderGui, ASecondRequestOnlyShowsTheFinderAgain) {
  std::string error;
  ASSERT_TRUE(guitest::StartDisplay(&error)) << error;
  guitest::ProgramSession session;
  FinderXWindow first;
  ASSERT_NO_FATAL_FAILURE(StartWithTheFinder(session, first));

  // Asked again while it shows: still the one window.
  ASSERT_EQ(session.Request("act\topen-finder"), "ok");
  std::vector<FinderXWindow> all = FindXWindows("WindowBase Finder");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, first.id);
  EXPECT_TRUE(all[0].mapped);

  // Closed, it is only hidden; asked again, the same window shows where it
  // was.
  guitest::XInput input;
  input.RequestClose(first.id);
  ASSERT_TRUE(WaitForXWindowHidden("WindowBase Finder")) << "closing hides the finder";
  ASSERT_EQ(session.Request("act\topen-finder"), "ok");
  FinderXWindow again;
  ASSERT_TRUE(WaitForXWindow("WindowBase Finder", again, true)) << "a second request shows it";
  all = FindXWindows("WindowBase Finder");
  ASSERT_EQ(all.size(), 1u) << "no second tool window";
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.x, first.x);
  EXPECT_EQ(again.y, first.y);
  EXPECT_EQ(session.Request("ping"), "ok");
}

}  // namespace
