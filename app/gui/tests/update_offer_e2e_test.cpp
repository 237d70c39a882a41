// The program-update offer end to end: the real program in a test install
// folder (the program copied in, its libraries and pictures reached from
// there, a recording script in place of the updater), the start-up check
// against the local web service naming a newer version, OK on the offer:
// the updater is started with the version and the address, and the
// program ends by itself with 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/gtk/testing/GuiHarness.h"
#include "framework/gtk/testing/ProgramSession.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

namespace fs = std::filesystem;

std::string UpdateOfferReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UpdateOfferEndToEnd, OkOnTheOfferStartsTheUpdaterAndEndsTheProgram) {
  std::string error;
  ASSERT_TRUE(guitest::StartDisplay(&error)) << error;
  // The install folder: a copy of the program (its folder is where it
  // looks for the updater), the pictures, and the recording updater.
  olvotest::TempFolder install;
  const fs::path built = OLVO_NUVIK_PROGRAM;
  const fs::path program = fs::path(install.Path()) / built.filename();
  fs::copy_file(built, program);
  fs::create_directory_symlink(built.parent_path() / "res", fs::path(install.Path()) / "res");
  for (const fs::directory_entry& entry : fs::directory_iterator(built.parent_path())) {
    if (entry.path().extension() == ".so") {
      fs::create_symlink(entry.path(), fs::path(install.Path()) / entry.path().filename());
    }
  }
  const fs::path record = fs::path(install.Path()) / "updater-arguments.txt";
  const fs::path updater = fs::path(install.Path()) / "OlvoNuvikUpdateClient";
  {
    std::ofstream script(updater);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << ".part'\n"
           << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  fs::permissions(updater, fs::perms::owner_all);

  auto service = tarnic_test::LocalWebService::StartWith({"--program-version", "9.1.2", "--program-url",
                                                          "http://127.0.0.1:9/files/OlvoNuvikSetup.run"});
  guitest::ProgramSession session;
  const std::wstring key = L"Software\\Pellarin\\Olvo Nuvik";
  session.Store().SetValue(key, L"NotifyUpdate", olvo::RegValue::Number(1));
  // The program records its own version at start: the service's is newer.
  session.Store().SetValue(key, L"VersionListServerURL", olvo::RegValue::Text(service->WBase()));
  ASSERT_TRUE(session.Start(program.string(), {}, &error)) << error;
  ASSERT_TRUE(session.WaitForDriver()) << session.ErrorOutput();
  const pid_t pid = session.Pid();

  // The offer's confirm button is labelled "Update".
  ASSERT_TRUE(session.WaitFor("Update", [](const guitest::WidgetState& w) { return w.found && w.visible; }, 60000))
      << session.ErrorOutput();
  guitest::XInput input;
  ASSERT_TRUE(session.WaitForIdle()) << "the offer's opening did not end";
  const guitest::WidgetState ok = session.Find("Update");
  input.Click(static_cast<int>(ok.rect.left + ok.rect.Width() / 2), static_cast<int>(ok.rect.top + ok.rect.Height() / 2));

  EXPECT_EQ(session.WaitForExit(60000), 0) << session.ErrorOutput();
  for (int i = 0; i < 600 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The updater is told which program to wait for before it installs.
  EXPECT_EQ(UpdateOfferReadFile(record),
            "/p\n" + std::to_string(pid) + "\n/v\n9.1.2\n/u\nhttp://127.0.0.1:9/files/OlvoNuvikSetup.run\n");
}

}  // namespace
