// The demo of scripts/run.sh on this build: the real program against two
// simulated earbuds and the local web service, until the music view shows
// both earbuds ready and lists the main earbud's six tracks; then ended as
// a user ends it, leaving no process, no port and no shared memory of its
// programs behind. A second demo meanwhile says that one runs.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "tarnic/BugReport.h"
#include "tarnic/BugReportMap.h"

namespace {

using guitest::ProgramSession;
using guitest::WidgetState;

// The file's bytes, what could be read of them: a process listed under
// /proc may end while its files are read (the read then fails with ESRCH).
std::string DemoReadFile(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      out.append(block, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return out;
}

// The processes whose command line or environment names `text`.
std::vector<std::string> DemoProcessesNaming(const std::string& text) {
  std::vector<std::string> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
  DIR* proc = dir.get();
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
  return found;
}

std::set<std::string> DemoPidsOf(const std::vector<std::string>& processes) {
  std::set<std::string> pids;
  for (const std::string& p : processes) pids.insert(p.substr(0, p.find(':')));
  return pids;
}

// The System V shared-memory segments (X's shared pictures) that one of
// `pids` created and that are still there.
std::vector<std::string> DemoSegmentsCreatedBy(const std::set<std::string>& pids) {
  std::vector<std::string> left;
  std::istringstream table(DemoReadFile("/proc/sysvipc/shm"));
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string key, id, perms, size, creator;
    if ((fields >> key >> id >> perms >> size >> creator) && pids.count(creator) > 0) {
      left.push_back("segment " + id + " of process " + creator);
    }
  }
  return left;
}

// The crash hand-off objects in /dev/shm whose record names a dump under
// `folder`: only a program of that demo can have made them, whatever the
// crash tests running beside this one hand off meanwhile.
std::vector<std::string> DemoCrashHandOffsUnder(const std::string& folder) {
  std::vector<std::string> left;
  DIR* shm = opendir("/dev/shm");
  if (shm == nullptr) return left;
  while (dirent* e = readdir(shm)) {
    const std::string name = e->d_name;
    if (name.rfind(bugreport::kMapStem, 0) != 0) continue;
    const int fd = ::open(("/dev/shm/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    _BUGREPORT record{};
    const bool whole = ::read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
    ::close(fd);
    if (whole && bugreport::ReadField(record.DumpPath).rfind(folder, 0) == 0) left.push_back(name);
  }
  closedir(shm);
  return left;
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
  ASSERT_TRUE(guitest::OpenDisplay(&error)) << error;

  ProgramSession session;
  const std::string demo = session.Folder() + "/demo";
  ASSERT_TRUE(session.Start("/bin/bash", {OLVO_DEMO_SCRIPT, OLVO_DEMO_BUILD_DIR}, &error, {{"OLVO_DEMO_DIR", demo}}))
      << error;
  ASSERT_TRUE(session.WaitForDriver(30000)) << session.ErrorOutput();
  const bool ready = session.WaitFor(
      "Music View", [](const WidgetState& w) { return w.found && w.visible; }, 30000);
  ASSERT_TRUE(ready) << session.ErrorOutput();
  // Its look for a real earbud says nothing, USB devices or none.
  EXPECT_EQ(session.ErrorOutput().find("/sys/bus/usb"), std::string::npos) << session.ErrorOutput();
  // The six tracks the simulator gave the main earbud, in its "Music"
  // folder, sorted by name.
  EXPECT_TRUE(session.WaitForProbe(
      "music-names", "Track 01.mp3|Track 02.mp3|Track 03.mp3|Track 04.mp3|Track 05.mp3|Track 06.mp3", 30000))
      << "the table lists " << session.Probe("music-names") << "\n"
      << session.ErrorOutput();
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
  const std::vector<std::string> running = DemoProcessesNaming(demo);
  EXPECT_GE(running.size(), 3u) << "the script, the earbuds, the service and the program";

  // A second demo of the same folders says that one runs, and starts nothing.
  std::string second;
  EXPECT_EQ(DemoRun("OLVO_DEMO_DIR='" + demo + "' /bin/bash '" OLVO_DEMO_SCRIPT "' '" OLVO_DEMO_BUILD_DIR "'",
                    &second),
            1);
  EXPECT_NE(second.find("a demo of this build already runs"), std::string::npos) << second;

  // Ended as Ctrl+C ends it.
  session.Kill(SIGINT);
  int signal = 0;
  EXPECT_EQ(session.WaitForExit(60000, &signal), 130) << session.ErrorOutput();
  EXPECT_EQ(DemoProcessesNaming(demo), std::vector<std::string>{});
  EXPECT_FALSE(DemoPortAnswers(port));
  EXPECT_EQ(DemoSegmentsCreatedBy(DemoPidsOf(running)), std::vector<std::string>{});
  EXPECT_EQ(DemoCrashHandOffsUnder(demo), std::vector<std::string>{});
}

}  // namespace
