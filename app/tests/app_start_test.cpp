// The program's start and exit on the fake host: the order of the steps,
// the single-instance lock, and what a failed start leaves behind.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "app/ProgramWorkers.h"
#include "olvo/debug_output.h"
#include "app/SingleInstance.h"
#include "core/MainWindowHandoff.h"
#include "core/SDeviceHost.h"
#include "core/SMainController.h"
#include "core/STaskManager.h"
#include "tarnic/EnvironVar.h"

namespace apptest {
namespace {

using olvoapp::SingleInstanceLock;
using Steps = std::vector<std::string>;

// Runs the program's start and exit on the fake host and judges them by their traces: TestApp
// notes each step in `steps`, which the tests clear before an exit to see that half alone. A start
// is cut short by holding the lock in lockFolder, the application's own lock folder, or by making
// the window fail, and the exit's list then shows what had come up by that point. The later tests
// use SingleInstanceLock directly, without starting the application.
TEST_F(AppTest, StartRunsItsStepsInOrderAndShowsTheWindowCentred) {
  TestApp& a = StartApp();
  EXPECT_EQ(a.steps, (Steps{"dump type", "crash handler", "framework", "language", "fonts", "single instance",
                            "settings", "device host", "main window", "show", "main controller"}));
  fwtest::FakeHostWindow* window = WindowOf(Main());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->Params().width, 918);
  EXPECT_EQ(window->Params().height, 718);
  // On the fake 1920 by 1080 screen this gives left (1920 - 918) / 2 = 501 and, on the next line,
  // top (1080 - 718) / 2 = 181.
  EXPECT_EQ(window->GetWindowRect().left, (1920 - 918) / 2);
  EXPECT_EQ(window->GetWindowRect().top, (1080 - 718) / 2);
  EXPECT_EQ(window->Params().title, L"OlvoNuvik") << "the application title is the window text";
  EXPECT_EQ(window->MinimumSize().width, 700);
  EXPECT_EQ(window->MinimumSize().height, 500);
  ASSERT_EQ(window->Icons().size(), 4u);
  for (const CString& icon : window->Icons()) EXPECT_TRUE(std::filesystem::exists(icon.ToUtf8())) << icon.ToUtf8();
  EXPECT_EQ(SDeviceHost::GetInstance()->GetDeviceStatus(), 0);
  EXPECT_EQ(SDeviceHost::GetInstance()->m_mainView, &Main().GetMainView()) << "the main view is the host's";
  EXPECT_EQ(olvo::core::GetMainWindowHandoff(), &Main());
}

TEST_F(AppTest, ExitStopsTheServicesBeforeTheWindowsAndReleasesInOrder) {
  TestApp& a = StartApp();
  // Drops the start's steps, so that the list compared below holds the exit's alone.
  a.steps.clear();
  bool windowAliveWhenWorkerStopped = false;
  bool workerStopped = false;
  // The thread itself ends at once; the stop callback is what matters. It looks at the main
  // window's handle at the moment the workers are stopped, which shows the order of the two.
  olvoapp::ProgramWorkers::Instance().Add(std::thread([] {}), [&] {
    windowAliveWhenWorkerStopped = IsWindow(Main().GetSafeHwnd()) != FALSE;
    workerStopped = true;
  });
  EXPECT_EQ(CloseAndExit(), 0);
  EXPECT_TRUE(workerStopped);
  EXPECT_TRUE(windowAliveWhenWorkerStopped) << "the program's workers end before any window goes";
  EXPECT_EQ(olvoapp::ProgramWorkers::Instance().Count(), 0u);
  // The main view had the task manager made, so that it hears the earbuds become ready.
  EXPECT_EQ(a.steps, (Steps{"exit task manager", "exit locale", "exit settings", "exit popup registry",
                            "exit main controller", "exit fonts", "exit device host", "exit lock", "exit framework"}));
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr);
  EXPECT_EQ(olvo::core::GetMainWindowHandoff(), nullptr) << "the hand-offs have no receiver once the window went";
  EXPECT_EQ(AfxPeekTaskManager(), nullptr);
  SingleInstanceLock next;
  EXPECT_EQ(next.Acquire(lockFolder.Path()), SingleInstanceLock::Result::Acquired) << "the lock went with the exit";
}

TEST_F(AppTest, AnExitWithoutWmCloseTakesTheWindowDownBeforeTheServices) {
  StartApp();
  SDeviceHost* host = SDeviceHost::GetInstance();
  // Makes sure there is a link between host and view for the exit to undo; a start that never made
  // it would prove nothing here.
  ASSERT_EQ(host->m_mainView, &Main().GetMainView());
  // Exit is called without closing the window first, unlike CloseAndExit above, so the window is
  // still up when the exit begins.
  Exit();
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr);
  EXPECT_EQ(olvo::core::GetMainWindowHandoff(), nullptr);
}

TEST_F(AppTest, FulldumpAnywhereInTheCommandLineSelectsTheFullMemoryDump) {
  struct Case {
    const wchar_t* commandLine;
    int dumpType;
  };
  // The word is searched for as a plain, case-sensitive piece of the line: "nofulldumps" contains
  // it, while "FULLDUMP" differs in case and "full dump" is split by the space.
  const Case cases[] = {
      {L"", 0},
      {L"fulldump", 2},
      {L"/x nofulldumps", 2},
      {L"FULLDUMP", 0},
      {L"full dump", 0},
  };
  for (const Case& c : cases) {
    TestApp& a = MakeApp(c.commandLine);
    // A held lock ends the start right after the dump type was chosen.
    SingleInstanceLock other;
    ASSERT_EQ(other.Acquire(lockFolder.Path()), SingleInstanceLock::Result::Acquired);
    EXPECT_FALSE(a.InitInstance());
    EXPECT_EQ(a.crashHandlerType, c.dumpType) << CString(c.commandLine).ToUtf8();
    // A start that was turned away still needs its exit, and the application goes before the next
    // pass makes another. `other` ends with the pass, which frees the lock for the next one.
    Exit();
    app.reset();
  }
}

TEST_F(AppTest, AnotherInstanceEndsTheStartWithALogLineAndTouchesNothingElse) {
  SingleInstanceLock other;
  ASSERT_EQ(other.Acquire(lockFolder.Path()), SingleInstanceLock::Result::Acquired);
  TestApp& a = MakeApp();
  // In place before InitInstance, as the lines it has to catch are written during that call.
  olvo::DebugOutputCapture capture;
  EXPECT_FALSE(a.InitInstance());
  const std::string log = capture.Text();
  EXPECT_NE(log.find("SGUIMain::CanOlvoNuvikRun"), std::string::npos) << log;
  // Matched letter for letter as the program logs it, so a change of the wording there has to be
  // made here too.
  EXPECT_NE(log.find("OlvoNuvik aready running"), std::string::npos) << log;
  // InitInstance returns false in both cases; StartFailed is what tells a real failure from a
  // second instance.
  EXPECT_FALSE(a.StartFailed()) << "another instance is not a failure";
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr) << "no window";
  a.steps.clear();
  Exit();
  // What came up before the check goes down; nothing past it is touched.
  EXPECT_EQ(a.steps, (Steps{"exit locale", "exit popup registry", "exit fonts", "exit lock", "exit framework"}));
  EXPECT_EQ(AfxPeekTaskManager(), nullptr);
}

TEST_F(AppTest, AStartFailingAfterTheLockLeavesNoneBehind) {
  TestApp& a = MakeApp();
  // Armed before the start, so it hits the main window, which is made after the lock, the settings
  // and the device host are up.
  host.FailNextWindow();
  EXPECT_FALSE(a.InitInstance());
  EXPECT_TRUE(a.StartFailed());
  a.steps.clear();
  Exit();
  // Compared with a complete run's exit, only the task manager is absent: the start broke off
  // before the main view had it made.
  EXPECT_EQ(a.steps, (Steps{"exit locale", "exit settings", "exit popup registry", "exit main controller",
                            "exit fonts", "exit device host", "exit lock", "exit framework"}));
  EXPECT_EQ(olvo::core::GetMainWindowHandoff(), nullptr);
  SingleInstanceLock next;
  EXPECT_EQ(next.Acquire(lockFolder.Path()), SingleInstanceLock::Result::Acquired) << "no lock is left behind";
}

TEST_F(AppTest, TheLockDecidesNotTheFile) {
  olvotest::TempFolder folder;
  const std::string file = folder.Path() + "/" + SingleInstanceLock::kLockName;
  struct Case {
    const char* name;
    bool leftoverFile;  // a file from an instance that was killed
    bool heldByOther;
    SingleInstanceLock::Result expected;
  };
  const Case cases[] = {
      {"fresh folder", false, false, SingleInstanceLock::Result::Acquired},
      {"file left by a killed instance", true, false, SingleInstanceLock::Result::Acquired},
      {"held by a running instance", true, true, SingleInstanceLock::Result::HeldElsewhere},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, so that only leftoverFile decides whether a file is
    // there beforehand.
    std::filesystem::remove(file);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // any lock is tried.
    if (c.leftoverFile) std::ofstream(file) << "12345\n";
    SingleInstanceLock other;
    if (c.heldByOther) {
      ASSERT_EQ(other.Acquire(folder.Path()), SingleInstanceLock::Result::Acquired);
    }
    SingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(folder.Path()), c.expected) << c.name;
    // Being held goes with Acquired alone: after HeldElsewhere the object owns nothing, even
    // though the lock file exists.
    EXPECT_EQ(lock.IsHeld(), c.expected == SingleInstanceLock::Result::Acquired) << c.name;
  }
  // A released lock is free at once.
  SingleInstanceLock first;
  ASSERT_EQ(first.Acquire(folder.Path()), SingleInstanceLock::Result::Acquired);
  // `first` stays alive to the end of the test, so it is Release, not its destructor, that frees
  // the lock for `second`.
  first.Release();
  SingleInstanceLock second;
  EXPECT_EQ(second.Acquire(folder.Path()), SingleInstanceLock::Result::Acquired);
}

TEST_F(AppTest, ALockFolderThatCannotBeUsedDoesNotKeepTheUserOut) {
  olvotest::TempFolder folder;
  // A regular file in the place of the parent folder makes "inner" impossible to create for any
  // user, root included, which taking away permissions would not.
  const std::string blocker = folder.Path() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  SingleInstanceLock lock;
  // Unusable is a result apart from HeldElsewhere, so a caller can tell a folder that does not
  // work from a running instance.
  EXPECT_EQ(lock.Acquire(blocker + "/inner"), SingleInstanceLock::Result::Unusable);
  EXPECT_FALSE(lock.IsHeld());
}

TEST_F(AppTest, TheLockFolderIsTheRuntimeFolderElseTheCacheFolder) {
  // Nothing is locked in this test; only the folder's name is compared.
  sandbox.SetEnv("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(SingleInstanceLock::DefaultFolder(), "/run/user/4242");
  sandbox.UnsetEnv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleInstanceLock::DefaultFolder(), sandbox.CacheHome());
}

TEST_F(AppTest, TheInstallFolderIsTheRunningProgramsFolder) {
  // A decoy: the stored path differs from the folder of the running test program, so an answer
  // taken from the store would fail the comparison.
  sandbox.Store().SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"InstallPath",
                           olvo::RegValue::Text(L"/home/dev/olvo/build/release/bin"));
  EXPECT_EQ(EnvironVar::GetInstallPath(), EnvironVar::GetExeFilePath());
}

}  // namespace
}  // namespace apptest
