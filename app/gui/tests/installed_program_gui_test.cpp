// The installed program (a staged install of this build) started through
// its bin/olvo-nuvik link: it runs from the install folder, loads the
// libraries there and draws its pictures from the res/ folder beside it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

// Whether the title bar's left end shows the logo's blue (the bar is white,
// its texts orange and grey: nothing else there is blue).
bool InstalledGuiLogoShows(const WidgetState& bar) {
  GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(bar.rect.left), static_cast<int>(bar.rect.top), 60,
                                        static_cast<int>(bar.rect.Height()));
  if (shot == nullptr) return false;
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  bool blue = false;
  for (int y = 0; y < gdk_pixbuf_get_height(shot) && !blue; ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot) && !blue; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      blue = p[2] > 180 && p[0] < 90 && p[1] > 110;
    }
  }
  g_object_unref(shot);
  return blue;
}

TEST(InstalledProgramGuiTest, TheLinkStartsTheInstalledTreeWithItsLibrariesAndPictures) {
  std::string error;
  ASSERT_TRUE(guitest::OpenDisplay(&error)) << error;

  ProgramSession session;
  const std::string stage = session.Folder() + "/stage";
  const std::string command = "DESTDIR='" + stage + "' '" OLVO_CMAKE_COMMAND "' --install '" OLVO_DEMO_BUILD_DIR
                              "' --prefix /usr >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string folder = stage + "/usr/lib/olvo-nuvik";

  ASSERT_TRUE(session.Start(stage + "/usr/bin/olvo-nuvik", {}, &error)) << error;
  ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput();
  ASSERT_TRUE(session.WaitFor("MainPanel", [](const WidgetState& w) { return w.found && w.visible; }))
      << session.ErrorOutput();
  const std::string proc = "/proc/" + std::to_string(session.Pid());
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/exe").string(), folder + "/Olvo Nuvik");
  std::ifstream mapsFile(proc + "/maps");
  const std::string maps((std::istreambuf_iterator<char>(mapsFile)), {});
  for (const char* library : {"libOlvoApp.so", "libTarnic.so", "libFrameworkCore.so", "libOlvoGtkHost.so"}) {
    EXPECT_NE(maps.find(folder + "/" + library), std::string::npos) << library;
  }
  // The web engine's module lies beside them, loaded only once a page shows
  // (sanitizer builds link it, for the leak checker's sake).
  EXPECT_TRUE(std::filesystem::exists(folder + "/libOlvoGtkWebView.so"));
#if !defined(OLVO_SANITIZE_ADDRESS) && !defined(OLVO_SANITIZE_THREAD)
  for (const char* library : {"libOlvoGtkWebView.so", "libwebkit2gtk"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
#endif
  const WidgetState bar = session.Find("MainPanel/MainTitleBar");
  ASSERT_TRUE(bar.found);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool logo = InstalledGuiLogoShows(bar);
  while (!logo && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    logo = InstalledGuiLogoShows(bar);
  }
  EXPECT_TRUE(logo) << "the logo picture from " << folder << "/res";
}

}  // namespace
