#pragma once
// What the real-program tests share: the harness's X server with GDK open
// for screenshots, real input, and saving a part of the screen.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "earbudsim/SimulatedEarbud.h"
#include "framework/SGeometry.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace appgui {

// Saves the screen's rectangle `r` as <screenshot folder>/<name>.png.
inline void SaveScreen(const SRect& r, const std::string& name) {
  GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                        static_cast<int>(r.Width()), static_cast<int>(r.Height()));
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(guitest::SavePng(shot, name).empty());
  g_object_unref(shot);
}

// Plugs `bud` in for a program watching `folder` (OLVO_SIMULATED_EARBUDS):
// the description is written under another name and renamed, so the program
// never reads half of it.
inline void AnnounceEarbud(const std::string& folder, const earbudsim::SimulatedEarbud& bud) {
  const std::string final = folder + "/" + bud.State().serial + ".earbud";
  {
    std::ofstream out(final + ".tmp");
    out << "vid=1A2B\npid=3C4D\nserial=" << bud.State().serial << "\ntty=" << bud.TtyPath()
        << "\nvolume=" << bud.VolumeDir() << "\n";
  }
  std::filesystem::rename(final + ".tmp", final);
}

#ifdef OLVO_NUVIK_PROGRAM
// Starts the program of this build in `session`, in US English with every
// log line and without the program update offer, using the simulated
// earbuds announced in `announce`; waits for its test driver.
inline bool StartWithSimulatedEarbuds(guitest::ProgramSession& session, const std::string& announce,
                                      std::string* error) {
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  session.Store().SetValue(key, L"LogLevel", olvo::RegValue::Number(1));
  session.Store().SetValue(key, L"Language", olvo::RegValue::Text(L"en-US"));
  session.Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(0));
  if (!session.Start(OLVO_NUVIK_PROGRAM, {}, error, {{"OLVO_SIMULATED_EARBUDS", announce}})) return false;
  if (session.WaitForDriver()) return true;
  if (error != nullptr) *error = "no driver: " + session.ErrorOutput();
  return false;
}
#endif

// How often `bud` received the command line `line`.
inline size_t ReceivedCount(const earbudsim::SimulatedEarbud& bud, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : bud.ReceivedLines()) n += l == line ? 1 : 0;
  return n;
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::OpenDisplay(&error, &input)) << error;
  }

  guitest::XInput input;
};

// How many pixels of the screen's `rect` change once `act` has run (the
// change waited for, for seconds).
inline int PixelsChangedBy(const SRect& rect, const std::function<void()>& act) {
  GdkPixbuf* before = guitest::GrabScreen(rect);
  act();
  GdkPixbuf* after = guitest::WaitForScreenChange(rect, before);
  const int changed = guitest::ChangedPixels(before, after);
  g_object_unref(before);
  g_object_unref(after);
  return changed;
}

// On a screen the main window fits on at scale 2 (1836 x 1436), so that its
// widgets can be clicked: such cases run in a process of their own (see the
// CMake file), whose first X server decides the size.
class LargeScreenTest : public DisplayTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::StartDisplay(&error, 2560, 1600)) << error;
    DisplayTest::SetUp();
  }
  // Whether the widget lies on the screen whole.
  static bool OnTheScreen(const guitest::WidgetState& w) {
    GdkRectangle screen{0, 0, 0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_monitor(display, 0) : nullptr;
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &screen);
    return w.rect.left >= 0 && w.rect.top >= 0 && w.rect.right <= screen.width && w.rect.bottom <= screen.height;
  }
};

}  // namespace appgui
