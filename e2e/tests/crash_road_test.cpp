// The crash road: the installed program faults on its user-interface
// thread (the test driver's crash request); its crash handler writes a dump
// file only the user can read, hands the report to the installed Faultpost
// in shared memory and ends; Faultpost shows its dialog, "Send report"
// uploads the report to the service, which records the multipart upload
// and answers RC 0, and Faultpost ends with 0, the hand-off object gone.
//
// Normal builds only: under a sanitizer, the sanitizer's own handler takes
// the fault and ends the program.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "RoadSupport.h"
#include "framework/gtk/testing/ProgramFolder.h"
#include "tarnic/BugReportMap.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

namespace fs = std::filesystem;
using guitest::ProgramSession;

using CrashRoadTest = roads::RoadTest;

TEST_F(CrashRoadTest, TheCrashReachesTheServiceThroughFaultpost) {
#if defined(OLVO_SANITIZE_ADDRESS) || defined(OLVO_SANITIZE_THREAD)
  GTEST_SKIP() << "the sanitizer's handler takes the fault";
#endif
  BeginRoad("crash");
  auto service = tarnic_test::LocalWebService::StartWith({});
  ProgramSession& program = NewSession("program");
  program.Store().SetValue(roads::kProductKey, L"CrashUploadURL", olvo::RegValue::Text(service->WBase()));
  std::string error;
  ASSERT_TRUE(program.Start(roads::StagedLink(), {}, &error)) << error;
  ASSERT_TRUE(program.WaitForDriver()) << program.ErrorOutput();
  ASSERT_TRUE(program.WaitFor("MainPanel", roads::Shown)) << program.ErrorOutput();
  Step("program");

  // The fault ends the program by its signal once Faultpost has taken the
  // report.
  EXPECT_EQ(program.Request("crash"), "");
  int signal = 0;
  EXPECT_EQ(program.WaitForExit(30000, &signal), -1);
  EXPECT_EQ(signal, SIGSEGV);
  const fs::path dumps = program.Folder() + "/cache/OlvoNuvikDumpFiles";
  int dumpFiles = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dumps, ec)) {
    struct stat st{};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path();
    EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
    ++dumpFiles;
  }
  EXPECT_GE(dumpFiles, 1) << "no dump file in " << dumps;

  // The installed Faultpost, started with the hand-off object's name; it
  // took the program's driver socket with the program's environment.
  const guitest::RunningProgram started = guitest::WaitForProgram(roads::StagedFolder() + "/Faultpost", 30000);
  ASSERT_NE(started.pid, -1) << "Faultpost did not start: " << program.ErrorOutput();
  ASSERT_EQ(started.args.size(), 3u);
  EXPECT_EQ(started.args[1], "/a");
  const std::string handOff = started.args[2];
  ProgramSession& sender = NewSession("faultpost", program.Folder());
  sender.Adopt(started.pid);
  ASSERT_TRUE(sender.WaitForDriver()) << sender.ErrorOutput();
  ASSERT_TRUE(sender.WaitFor("update Panel/send", roads::Shown)) << sender.ErrorOutput();
  // Its opening zoom takes no click.
  ASSERT_TRUE(sender.WaitForIdle()) << sender.ErrorOutput();
  Step("faultpost");

  const std::string before = roads::FetchText(service->Base() + "/post-count");
  Click(sender.Find("update Panel/send"));
  EXPECT_EQ(sender.WaitForExit(30000), 0) << sender.ErrorOutput();
  Step("sent");
  EXPECT_FALSE(bugreport::BugReportMapExists(handOff.c_str())) << handOff;
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(roads::FetchText(service->Base() + "/post-count"), std::to_string(std::stoi(before) + 1));
  EXPECT_NE(roads::FetchText(service->Base() + "/last-post-headers").find("multipart/form-data"), std::string::npos);
  const std::string body = roads::FetchText(service->Base() + "/last-post");
  for (const char* part : {"name=\"deviceID\"", "name=\"modelName\"", "name=\"upload_crash[]\"; filename=\"pcsw#"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body.substr(0, 2000);
  }
}

}  // namespace
