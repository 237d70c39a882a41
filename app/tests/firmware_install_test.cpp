// The transfer popup's firmware mode against the simulated pair on the real
// device link and the local web service: the download into the product
// folder, the check and unpacking, the copy to both volumes, the end screen
// and its OK ("9999" to each earbud, the product folder removed), the
// network-error question, and every way the install ends with the failure
// message instead of a popup left at 90 %.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FirmwarePackageMaker.h"
#include "FirmwarePopupRuntime.h"
#include "SimPairKit.h"
#include "app/ProgramWorkers.h"
#include "app/SFilePopup.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SMessagePanel.h"
#include "framework/controls/SPopupDialog.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/DownloadLimits.h"
#include "tarnic/testing/LocalWebService.h"
#include "tarnic/testing/WebRequestsEnd.h"
#include "virelle/StrRes.h"

namespace {

namespace fs = std::filesystem;
using olvoapp::ProgramWorkers;
using Files = std::vector<std::pair<std::string, std::string>>;

size_t FirmwareNines(const earbudsim::SimulatedEarbud& bud) {
  size_t n = 0;
  for (const std::string& l : bud.ReceivedLines()) n += l == "9999" ? 1 : 0;
  return n;
}

std::string FirmwareRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FirmwareWrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a question over the popup showed, and the bar behind it.
struct FirmwareQuestionSeen {
  CString title, message;
  int bar = -1;
};

// The questions open over `popup` (not yet closed), newest first.
std::vector<SPopupDialog*> QuestionsOver(const SFilePopup& popup) {
  std::vector<SPopupDialog*> open;
  const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    auto* d = dynamic_cast<SPopupDialog*>(it->dialog);
    if (d != nullptr && d->GetOwner() == &popup && !d->IsClosed()) open.push_back(d);
  }
  return open;
}

// Steps on the popup's loop, each once its condition holds; the fake clock
// moves 10 ms per look and the popup's close delay is fired when it runs.
// A step waited for in vain (a minute of real time) fails the test and
// closes the popup.
class FirmwareSteps {
 public:
  FirmwareSteps(fwtest::FakeHost& host, SFilePopup& popup) : m_host(host), m_popup(popup) {}
  FirmwareSteps& When(const char* what, std::function<bool()> ready, std::function<void()> act = {}) {
    m_steps.push_back({what, std::move(ready), std::move(act)});
    return *this;
  }
  void Start() {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    m_host.Script([this] { Look(); });
  }
  bool Finished() const { return m_index >= m_steps.size(); }

 private:
  struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  void Look() {
    if (m_index >= m_steps.size()) return;
    if (m_popup.IsCloseTimerRunning()) {
      if (fwtest::FakeHostWindow* w = m_host.WindowOf(m_popup.GetSafeHwnd())) w->FireTimer(SFilePopup::kCloseTimer);
    }
    Step& step = m_steps[m_index];
    if (!step.ready()) {
      if (std::chrono::steady_clock::now() > m_deadline) {
        SFilePopupPanel& panel = m_popup.GetPanel();
        ADD_FAILURE() << "waited in vain for " << step.what << " (button \""
                      << panel.GetCancelButton().GetText().ToUtf8() << "\", enabled "
                      << panel.GetCancelButton().GetEnabled() << ", closing " << panel.IsClosing() << ", bar "
                      << panel.GetProgressBar().position << ") frame state " << m_popup.GetFramePanel().GetState()
                      << ", phase " << m_popup.GetPhase() << ", open over it:" << QuestionsOpen();
        m_index = m_steps.size();
        AfxCloseMessageBox();
        m_popup.CloseDialog(FALSE);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      m_host.AdvanceClock(10);
      m_host.Script([this] { Look(); });
      return;
    }
    ++m_index;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Scheduled first: a question the step opens runs a loop of its own,
    // in which the next look runs.
    if (m_index < m_steps.size()) m_host.Script([this] { Look(); });
    if (step.act) step.act();
  }

  // The titles of the questions open over the popup (a failed download
  // asks one), for a step waited for in vain.
  std::string QuestionsOpen() const {
    std::string titles;
    for (SPopupDialog* d : QuestionsOver(m_popup)) titles += " \"" + d->GetTitleBar().GetTitle().ToUtf8() + "\"";
    return titles.empty() ? " nothing" : titles;
  }

  fwtest::FakeHost& m_host;
  SFilePopup& m_popup;
  std::vector<Step> m_steps;
  size_t m_index = 0;
  std::chrono::steady_clock::time_point m_deadline;
};

class FirmwareInstallTest : public ::testing::Test {
 protected:
  // The first members go last: the web requests the test started end
  // before the next test, and then the download limits are the program's
  // again.
  tarnic_test::DownloadLimits limits;
  tarnic_test::WebRequestsEnd requestsEnd;

  // A download the local service holds up for a second on a loaded
  // machine would be given up by the one-second stall limit, and its
  // network-error question would stand in the way of every step: the limit
  // is lifted here (the trickle case still ends by the low-speed limit).
  void SetUp() override {
    limits.SetStall(30000);
    ASSERT_TRUE(pair.PlugBoth());
  }

  // The local web service, serving `files` from a folder of its own.
  void Serve(const Files& files, std::vector<std::string> options = {}) {
    for (const auto& [name, bytes] : files) FirmwareWrite(served.Path() + "/" + name, bytes);
    options.insert(options.begin(), {"--files", served.Path()});
    web.reset();
    web = tarnic_test::LocalWebService::StartWith(options);
  }
  CString Url(const std::string& tail) const { return CString::FromUtf8(web->Base() + "/files/" + tail); }
  std::string ProductFolder() const { return pair.user.CacheHome() + "/Pellarin/OlvoNuvik"; }
  size_t Nines() const { return FirmwareNines(pair.right) + FirmwareNines(pair.left); }
  // Every entry on both volumes' roots, byte for byte.
  void ExpectOnBothVolumes(const Files& entries) {
    for (const std::string* volume : {&pair.right.VolumeDir(), &pair.left.VolumeDir()}) {
      for (const auto& [name, bytes] : entries) {
        EXPECT_TRUE(FirmwareRead(*volume + "/" + name) == bytes) << *volume << "/" << name;
      }
    }
  }
  void ExpectOnNoVolume(const std::vector<std::string>& names) {
    for (const std::string* volume : {&pair.right.VolumeDir(), &pair.left.VolumeDir()}) {
      for (const std::string& name : names) EXPECT_FALSE(fs::exists(*volume + "/" + name)) << *volume << "/" << name;
    }
  }

  // Runs a firmware popup for `url` with the steps `build` adds, and turns
  // the loop once more after its modal run so that no look is left behind.
  void RunFirmware(const CString& url, const std::function<void(SFilePopup&, FirmwareSteps&)>& build, int mode = 2) {
    SFilePopup popup(nullptr, {pair.deviceHost.get(), &pair.centre});
    popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
    popup.SetMode(mode);
    // Without an address the popup opens for its panel alone.
    if (!url.IsEmpty()) popup.SetDownloadUrl(url);
    FirmwareSteps steps(pair.host, popup);
    // Input reaches the popup's widgets once its opening transition is over.
    steps.When("the popup open", [&popup] { return popup.GetFramePanel().GetState() != SFramePanel::kOpening; });
    build(popup, steps);
    steps.When("the popup closed", [&] { return popup.IsClosed() == TRUE; });
    steps.Start();
    popup.RunModal();
    pair.host.PumpUntilIdle(pair.dispatcher);
    EXPECT_TRUE(steps.Finished());
  }
  static SPopupDialog* OpenQuestion(SFilePopup& popup) {
    for (SPopupDialog* d : QuestionsOver(popup)) {
      // Done opening, and not yet answered (an answered one closes with a
      // transition).
      if (d->GetFramePanel().GetState() != SFramePanel::kOpening &&
          d->GetButtonPanel().GetResult() == SMessageButtonPanel::kNoButton) {
        return d;
      }
    }
    return nullptr;
  }
  void Click(SWindowBase& w, SDialogFrame& d) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    pair.host.Click(d.GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
  }
  // Waits for a question over the popup, notes it and presses its button
  // `item` (0 OK, 1 Cancel) after `before`.
  void AnswerQuestion(SFilePopup& popup, FirmwareSteps& steps, std::vector<FirmwareQuestionSeen>& seen, int item,
                      std::function<void()> before = {}) {
    steps.When("a question", [&popup] { return OpenQuestion(popup) != nullptr; },
               [this, &popup, &seen, item, before] {
                 SPopupDialog* q = OpenQuestion(popup);
                 SMessagePanel* message = SMessagePanel::GetCurrent();
                 seen.push_back({q->GetTitleBar().GetTitle(), message != nullptr ? message->GetMessage() : CString(),
                                 popup.GetPanel().GetProgressBar().position});
                 if (before) before();
                 Click(q->GetButtonPanel().Item(item).button, *q);
               });
    // The click is taken on a later turn of the loop.
    steps.When("the answer taken", [&popup] { return OpenQuestion(popup) == nullptr; });
  }
  // Waits for the end screen, notes the texts and presses OK.
  void PressOkAtTheEnd(SFilePopup& popup, FirmwareSteps& steps, CString& title, CString& description) {
    steps.When("the end screen",
               [&popup] { return popup.GetPanel().GetCancelButton().GetText() == AfxGetStrRes(L"MNU_Tovanta_OK"); },
               [this, &popup, &title, &description] {
                 EXPECT_EQ(popup.GetPanel().GetProgressBar().position, 100);
                 title = popup.GetTitleBar().GetTitle();
                 description = popup.GetPanel().GetDescLabel().GetText();
                 Click(popup.GetPanel().GetCancelButton(), popup);
               });
  }
  // Joins the mode command workers the OK started.
  size_t NinesAfterOk() {
    ProgramWorkers::Instance().StopAndJoinAll();
    return Nines();
  }
  static CString CompleteDescription() {
    const CString text = AfxGetStrResFormat(L"MSG_FUS_UpdateCompleteDescription", 1, AfxGetNameRes(L"MNU_OlvoNuvik"));
    return text.Left(text.Find(L'\n')).Trim();
  }

  coretest::SimPair pair{true};
  olvotest::TempFolder served;
  std::unique_ptr<tarnic_test::LocalWebService> web;
  // Last, so that it is taken down first.
  firmwaretest::PopupRuntime runtime{pair.host};
};

// ---------------------------------------------------------------- the road

// Two updates in one session: each copies its package's entries over what
// the earbuds hold without a question, and its OK restarts each earbud once
// and removes the product folder. Before the second, an earlier download,
// package and unpacked entry of the same name are left in the folder: the
// package is replaced and the stale entry never reaches the earbuds.
TEST_F(FirmwareInstallTest, EachUpdateCopiesItsEntriesThenOkRestartsEachEarbudOnce) {
  const Files first = {{"fw.bin", std::string(70000, 'a')}, {"boot.bin", "first boot"}};
  const Files second = {{"fw.bin", std::string(50000, 'b')}, {"boot.bin", "second boot"}};
  const std::string firstTar = firmwaretest::Tar(first), secondTar = firmwaretest::Tar(second);
  const std::string firstName = firmwaretest::PackageName("T700_0123_AB", firstTar);
  const std::string secondName = firmwaretest::PackageName("T700_0124_AB", secondTar);
  Serve({{firstName, firstTar}, {secondName, secondTar}});
  struct Round {
    const char* what;
    CString url;
    const Files& entries;
    std::function<void()> before;
  };
  const std::string secondStem = secondName.substr(0, secondName.size() - 4);
  const Round rounds[] = {
      {"the first update, the query dropped", Url(firstName + "?t=1"), first, [] {}},
      {"the second over the first's leftovers", Url(secondName), second,
       [&] {
         fs::create_directories(ProductFolder() + "/" + secondStem);
         FirmwareWrite(ProductFolder() + "/" + secondName, "an older package");
         FirmwareWrite(ProductFolder() + "/" + secondName + ".temp", std::string(200000, 'o'));
         FirmwareWrite(ProductFolder() + "/" + secondStem + "/stale.bin", "stale");
       }},
  };
  size_t restarts = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    r.before();
    CString title, description;
    std::vector<int> bars;
    RunFirmware(r.url, [&](SFilePopup& popup, FirmwareSteps& steps) {
      steps.When("the download's end", [&popup] { return popup.GetPhase() == SFilePopup::kPhaseInstall; });
      PressOkAtTheEnd(popup, steps, title, description);
    });
    EXPECT_EQ(title, AfxGetStrRes(L"MNU_FUS_UpdateCompleteTitle"));
    EXPECT_EQ(description.Left(CompleteDescription().GetLength()), CompleteDescription()) << description.ToUtf8();
    ExpectOnBothVolumes(r.entries);
    ExpectOnNoVolume({"stale.bin"});
    restarts += 1;
    EXPECT_EQ(NinesAfterOk(), 2 * restarts);
    EXPECT_EQ(FirmwareNines(pair.right), restarts);
    EXPECT_EQ(FirmwareNines(pair.left), restarts);
    EXPECT_FALSE(fs::exists(ProductFolder())) << "the OK removes the product folder";
  }
}

// Another transfer popup made while an update's popup is open (as an add
// or a sync would make one) takes none of the update's web reports: the
// web client's report still moves the update's bar, and the other popup's
// bar stays where it was.
TEST_F(FirmwareInstallTest, AnotherPopupBesideTheUpdateTakesNoneOfItsReports) {
  RunFirmware(CString(), [&](SFilePopup& popup, FirmwareSteps& steps) {
    steps.When("open", [&popup] { return popup.GetFramePanel().GetState() != SFramePanel::kOpening; }, [&] {
      SFilePopup beside(nullptr, {pair.deviceHost.get(), &pair.centre});
      beside.SetMode(SFilePopup::kAddTracks);
      WEBAPI_PROGRESS progress{1000, 500, 50, 100};
      WEBAPI_DATA report{WEBAPI_RES_PROGRESS, WEBAPI_ERR_NONE, 0, nullptr, &progress};
      bool goOn = false;
      std::thread([&] { goOn = SFilePopup::WebApiCallback(&report); }).join();
      SDispatcher::GetInstance()->ProcessInvokeQueue();
      EXPECT_TRUE(goOn) << "the update's download goes on";
      EXPECT_EQ(popup.GetPanel().GetProgressBar().position, 45);
      EXPECT_EQ(beside.GetPanel().GetProgressBar().position, 0);
      popup.CloseDialog(FALSE);
    });
  });
}

// ---------------------------------------------------------------- progress

TEST_F(FirmwareInstallTest, TheDownloadFillsNineTenthsOfTheBar) {
  struct Case {
    int percent;
    int bar;
    const wchar_t* text;
  };
  const Case cases[] = {{0, 0, L"MSG_FUS_DownloadProgressDescription"},
                        {50, 45, L"MSG_FUS_DownloadProgressDescription"},
                        {99, 89, L"MSG_FUS_DownloadProgressDescription"},
                        {100, 90, L"MSG_FUS_UpdateProgressDescription"}};
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  // Without an address nothing is downloaded: the percentages come from a
  // worker as the web client's reports would.
  RunFirmware(CString(), [&](SFilePopup& popup, FirmwareSteps& steps) {
    steps.When("open", [&popup] { return popup.GetFramePanel().GetState() != SFramePanel::kOpening; }, [&] {
      for (const Case& c : cases) {
        std::thread([&] { popup.SetDownloadProgress(c.percent); }).join();
        SDispatcher::GetInstance()->ProcessInvokeQueue();
        SFilePopupPanel& panel = popup.GetPanel();
        EXPECT_EQ(panel.GetProgressBar().position, c.bar) << c.percent;
        CString number;
        number.Format(L"%d", c.bar);
        EXPECT_EQ(panel.GetPercentLabel().GetText(), number) << c.percent;
        int count = 0;
        EXPECT_EQ(panel.GetDescLabel().GetText(), SUtil::SplitString(AfxGetStrResFormat(c.text, 1, product), L'.', count))
            << c.percent;
      }
      popup.CloseDialog(FALSE);
    });
  });
}

// ---------------------------------------------------------------- the network-error question

// The first serve is reset part-way. OK: the bar goes back to 0 and the
// download starts over (a second failure, the file being away, shows the
// question over a bar at 0; the third attempt installs). Cancel: the popup
// closes with nothing copied and no restart.
TEST_F(FirmwareInstallTest, TheNetworkErrorQuestion) {
  const Files entries = {{"net.bin", std::string(120000, 'n')}};
  const std::string tar = firmwaretest::Tar(entries);
  const std::string name = firmwaretest::PackageName("T700_0200_AB", tar);
  const std::string servedPath = served.Path() + "/" + name;
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer == 0 ? "OK" : "Cancel");
    Serve({{name, tar}}, {"--fault", name + ":reset:60000"});
    std::vector<FirmwareQuestionSeen> seen;
    CString title, description;
    RunFirmware(Url(name), [&](SFilePopup& popup, FirmwareSteps& steps) {
      if (answer == 1) {
        AnswerQuestion(popup, steps, seen, 1);
        return;
      }
      AnswerQuestion(popup, steps, seen, 0, [&] { fs::rename(servedPath, servedPath + ".away"); });
      AnswerQuestion(popup, steps, seen, 0, [&] { fs::rename(servedPath + ".away", servedPath); });
      PressOkAtTheEnd(popup, steps, title, description);
    });
    ASSERT_EQ(seen.size(), answer == 0 ? 2u : 1u);
    for (const FirmwareQuestionSeen& q : seen) {
      EXPECT_EQ(q.title, AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"));
      EXPECT_EQ(q.message, AfxGetStrRes(L"MSG_UpdateNetworkErrorDescription"));
    }
    if (answer == 0) {
      EXPECT_EQ(seen[1].bar, 0) << "the retry starts the bar at 0";
      EXPECT_EQ(title, AfxGetStrRes(L"MNU_FUS_UpdateCompleteTitle"));
      ExpectOnBothVolumes(entries);
      EXPECT_EQ(NinesAfterOk(), 2u);
    } else {
      ExpectOnNoVolume({"net.bin"});
      EXPECT_EQ(NinesAfterOk(), 0u);
    }
    fs::remove_all(ProductFolder());
  }
}

// A download that cannot start (the firmware list named no address) is a
// failed download: the retry question, again on OK, and Cancel closes the
// popup; nothing is copied and no earbud restarted.
TEST_F(FirmwareInstallTest, AnEmptyAddressAsksTheNetworkErrorQuestion) {
  std::vector<FirmwareQuestionSeen> seen;
  RunFirmware(CString(), [&](SFilePopup& popup, FirmwareSteps& steps) {
    popup.SetDownloadUrl(CString());
    AnswerQuestion(popup, steps, seen, 0);
    AnswerQuestion(popup, steps, seen, 1);
  });
  ASSERT_EQ(seen.size(), 2u);
  for (const FirmwareQuestionSeen& q : seen) {
    EXPECT_EQ(q.title, AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"));
    EXPECT_EQ(q.message, AfxGetStrRes(L"MSG_UpdateNetworkErrorDescription"));
    EXPECT_EQ(q.bar, 0);
  }
  EXPECT_EQ(NinesAfterOk(), 0u);
}

// A download that trickles (a byte every half second, never a stall) ends
// as a network error once it stays under the floor for the limit's time
// (here 2 s instead of a minute); OK downloads again, and the package then
// comes whole and installs.
TEST_F(FirmwareInstallTest, ATricklingDownloadAsksTheNetworkErrorQuestion) {
  const Files entries = {{"slow.bin", std::string(50000, 's')}};
  const std::string tar = firmwaretest::Tar(entries);
  const std::string name = firmwaretest::PackageName("T700_0210_AB", tar);
  Serve({{name, tar}}, {"--fault", name + ":trickle:30000"});
  limits.SetLowSpeed(tarnic_test::DownloadLimits::kLowSpeedBytesPerSecond, 2);
  std::vector<FirmwareQuestionSeen> seen;
  CString title, description;
  RunFirmware(Url(name), [&](SFilePopup& popup, FirmwareSteps& steps) {
    AnswerQuestion(popup, steps, seen, 0);
    PressOkAtTheEnd(popup, steps, title, description);
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, AfxGetStrRes(L"MNU_UpdateNetworkErrorTitle"));
  EXPECT_GT(seen[0].bar, 0) << "the first part came at full speed";
  EXPECT_EQ(title, AfxGetStrRes(L"MNU_FUS_UpdateCompleteTitle"));
  ExpectOnBothVolumes(entries);
  EXPECT_EQ(NinesAfterOk(), 2u);
}

// ---------------------------------------------------------------- the failure message

// A package that cannot be named, replaced, renamed, checked or unpacked
// ends the install with the failure message; its OK closes the popup with
// nothing copied and no earbud restarted.
TEST_F(FirmwareInstallTest, APackageThatCannotBeInstalledEndsWithTheFailureMessage) {
  const Files good = {{"ok.bin", "good firmware"}};
  const std::string goodTar = firmwaretest::Tar(good);
  const std::string goodName = firmwaretest::PackageName("T700_0300_AB", goodTar);
  const std::string escaping = firmwaretest::Tar({{"ok.bin", "x"}, {"../escape.bin", "out"}});
  const std::string empty(1024, '\0');
  const std::string cut = firmwaretest::Tar({{"ok.bin", std::string(2000, 'c')}}).substr(0, 1200);
  // The good archive under a name spelling another checksum.
  std::string wrongName = goodName;
  wrongName[wrongName.size() - 5] = wrongName[wrongName.size() - 5] == '0' ? '1' : '0';
  const std::string escapingName = firmwaretest::PackageName("T700_0301_AB", escaping);
  const std::string emptyName = firmwaretest::PackageName("T700_0302_AB", empty);
  const std::string cutName = firmwaretest::PackageName("T700_0303_AB", cut);
  // The earbuds take files only: a folder among the entries refuses the
  // whole package, its files included.
  const std::string withFolder = firmwaretest::Tar({{"ok.bin", "x"}, {"sub/inner.bin", "in a folder"}});
  const std::string withFolderName = firmwaretest::PackageName("T700_0304_AB", withFolder);
  // A header whose checksum field was left zero is no header.
  std::string zeroSum = goodTar;
  std::memcpy(zeroSum.data() + 148, "0000000", 7);
  const std::string zeroSumName = firmwaretest::PackageName("T700_0305_AB", zeroSum);
  Serve({{goodName, goodTar}, {wrongName, goodTar}, {escapingName, escaping}, {emptyName, empty}, {cutName, cut},
         {withFolderName, withFolder}, {zeroSumName, zeroSum}});

  struct Case {
    const char* what;
    std::string tail;  // the address after /files/
    std::function<void(const std::string& productFolder)> before = {};
    int mode = SFilePopup::kFirmware;
    std::function<void(SFilePopup&)> start = {};
  };
  const Case cases[] = {
      {"a checksum the name does not spell", wrongName},
      {"no .tar", "T700_0300_AB12.zip"},
      {"the parent folder", ".."},
      {"an entry leaving the unpack folder", escapingName},
      {"an archive without entries", emptyName},
      {"an archive cut short", cutName},
      {"a package with a folder", withFolderName},
      {"a header with a zero checksum", zeroSumName},
      {"an earlier package that cannot be deleted", goodName,
       [goodName](const std::string& folder) { fs::create_directories(folder + "/" + goodName + "/inside"); }},
      // Opened to start nothing, then the install runs without a download.
      {"a download that cannot take the package's name", goodName, {}, 99,
       [](SFilePopup& popup) {
         popup.SetMode(SFilePopup::kFirmware);
         std::thread([&popup] { popup.ChangePhase(SFilePopup::kPhaseInstall); }).join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before(ProductFolder());
    std::vector<FirmwareQuestionSeen> seen;
    RunFirmware(
        Url(c.tail),
        [&](SFilePopup& popup, FirmwareSteps& steps) {
          if (c.start) {
            steps.When("open", [&popup] { return popup.GetFramePanel().GetState() != SFramePanel::kOpening; },
                       [&popup, &c] { c.start(popup); });
          }
          AnswerQuestion(popup, steps, seen, 0);
        },
        c.mode);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, AfxGetStrRes(L"MNU_FUS_UpdateFailTitle"));
    EXPECT_EQ(seen[0].message, AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1"));
    ExpectOnNoVolume({"ok.bin", "escape.bin", "sub", "inner.bin"});
    EXPECT_FALSE(fs::exists(ProductFolder() + "/../escape.bin"));
    EXPECT_EQ(NinesAfterOk(), 0u);
    fs::remove_all(ProductFolder());
  }
}

// ---------------------------------------------------------------- the copy's end

// A copy job that failed or was cancelled: the end screen says so, and its
// OK removes the product folder but restarts no earbud. The job reports
// come as the file services would send them.
TEST_F(FirmwareInstallTest, AnIncompleteCopyRestartsNoEarbud) {
  struct Case {
    const char* what;
    int error;
    const wchar_t* title;  // null: the progress title stays
  };
  const Case cases[] = {
      {"a failed copy job", kDeviceJobFailed, L"MNU_FUS_UpdateFailTitle"},
      {"a cancelled copy job", kDeviceJobCancelled, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(ProductFolder() + "/T700_0400_AB00");
    CString title, description;
    RunFirmware(CString(), [&](SFilePopup& popup, FirmwareSteps& steps) {
      steps.When("open", [&popup] { return popup.GetFramePanel().GetState() != SFramePanel::kOpening; }, [&] {
        popup.GetPanel().SetFirmwareProgress(90);
        std::thread([&] {
          DeviceJobEvent e;
          e.DeviceJobType = kDeviceJobTransfer;
          e.DeviceJobEventType = kDeviceJobEnded;
          e.DeviceJobError = c.error;
          e.DeviceID = pair.rightID;
          e.Subject = L"fw.bin";
          popup.OnDeviceJobEvent(e);
          popup.OnPluginTaskEndEvent(1);
        }).join();
      });
      PressOkAtTheEnd(popup, steps, title, description);
    });
    EXPECT_EQ(title, AfxGetStrRes(c.title != nullptr ? c.title : L"MNU_FUS_ProgressTitle"));
    if (c.title != nullptr) {
      EXPECT_EQ(description, AfxGetStrRes(L"MSG_FUS_UpdateFailDescription1"));
    }
    EXPECT_EQ(NinesAfterOk(), 0u);
    EXPECT_FALSE(fs::exists(ProductFolder()));
  }
}

}  // namespace
