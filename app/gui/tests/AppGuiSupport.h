#pragma once
// What the real-program tests share: the harness's X server with GDK open
// for screenshots, real input, and saving a part of the screen.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/SGeometry.h"
#include "framework/gtk/testing/GuiHarness.h"

namespace appgui {

// Saves the screen's rectangle `r` as <screenshot folder>/<name>.png.
inline void SaveScreen(const SRect& r, const std::string& name) {
  GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(r.left), static_cast<int>(r.top),
                                        static_cast<int>(r.Width()), static_cast<int>(r.Height()));
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(guitest::SavePng(shot, name).empty());
  g_object_unref(shot);
}

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guitest::StartDisplay(&error)) << error;
    ASSERT_TRUE(input.IsOpen());
    // Screenshots read the screen through GDK.
    static const bool gdkOpen = gdk_init_check(nullptr, nullptr) != FALSE;
    ASSERT_TRUE(gdkOpen);
  }

  guitest::XInput input;
};

}  // namespace appgui
