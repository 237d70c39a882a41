// The demo of scripts/run.sh on this build: the real program against two
// simulated earbuds and the local web service, until the music view shows
// both earbuds ready; then ended as a user ends it, leaving no process and
// no port behind. A second demo meanwhile says that one runs.
#include <arpa/inet.h>
#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

std::string DemoReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes whose command line or environment names `text`.
std::vector<std::string> DemoProcessesNaming(const std::string& text) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const std::string cmdline = DemoReadFile("/proc/" + pid + "/cmdline");
    const std::string environ = DemoReadFile("/proc/" + pid + "/environ");
    if (cmdline.find(text) != std::string::npos || environ.find(text) != std::string::npos) {
      std::string shown = cmdline;
      for (char& c : shown) c = c == '\0' ? ' ' : c;
      found.push_back(pid + ": " + shown);
    }
  }
  closedir(proc);
  return found;
}

bool DemoPortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// Runs a command to its end; its exit code and standard error.
int DemoRun(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) *output += buffer;
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoGuiTest, TheDemoReachesTheMusicViewOnTwoSimulatedEarbudsAndLeavesNothingBehind) {
  std::string error;
  ASSERT_TRUE(guitest::StartDisplay(&error)) << error;
  static const bool gdkOpen = gdk_init_check(nullptr, nullptr) != FALSE;
  ASSERT_TRUE(gdkOpen);

  ProgramSession session;
  const std::string demo = session.Folder() + "/demo";
  ASSERT_TRUE(session.Start("/bin/bash", {OLVO_DEMO_SCRIPT, OLVO_DEMO_BUILD_DIR}, &error, {{"OLVO_DEMO_DIR", demo}}))
      << error;
  ASSERT_TRUE(session.WaitForDriver(30000)) << session.ErrorOutput();
  const bool ready = session.WaitFor(
      "Music View", [](const WidgetState& w) { return w.found && w.visible; }, 30000);
  ASSERT_TRUE(ready) << session.ErrorOutput();
  const WidgetState window = session.Find("MainPanel");
  ASSERT_TRUE(window.found);
  GdkPixbuf* shot = guitest::GrabScreen(static_cast<int>(window.rect.left), static_cast<int>(window.rect.top),
                                        static_cast<int>(window.rect.Width()), static_cast<int>(window.rect.Height()));
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(guitest::SavePng(shot, "demo-music-view").empty());
  g_object_unref(shot);

  // What the demo started: two announced earbuds and a service on its port.
  const std::string portText = DemoReadFile(demo + "/service.port");
  ASSERT_FALSE(portText.empty());
  const int port = std::stoi(portText);
  EXPECT_TRUE(DemoPortAnswers(port));
  EXPECT_GE(DemoProcessesNaming(demo).size(), 3u) << "the script, the earbuds, the service and the program";

  // A second demo of the same folders says that one runs, and starts nothing.
  std::string second;
  EXPECT_EQ(DemoRun("OLVO_DEMO_DIR='" + demo + "' /bin/bash '" OLVO_DEMO_SCRIPT "' '" OLVO_DEMO_BUILD_DIR "'",
                    &second),
            1);
  EXPECT_NE(second.find("a demo of this build already runs"), std::string::npos) << second;

  // Ended as Ctrl+C ends it.
  session.Kill(SIGINT);
  int signal = 0;
  EXPECT_EQ(session.WaitForExit(15000, &signal), 130) << session.ErrorOutput();
  EXPECT_EQ(DemoProcessesNaming(demo), std::vector<std::string>{});
  EXPECT_FALSE(DemoPortAnswers(port));
}

}  // namespace
