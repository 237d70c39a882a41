#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestKit.h"
#include "DialogTestSupport.h"
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "app/SOverwriteDialogContent.h"
#include "core/SDeviceFileTask.h"
#include "core/SDeviceHost.h"
#include "core/SFileServiceManager.h"
#include "core/STaskManager.h"
#include "devicecontroller/DeviceEvents.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/FileStore.h"
#include "framework/SItemData.h"
#include "framework/SNotificationCenter.h"
#include "framework/SWindowRegistry.h"
#include "framework/controls/SMessagePanel.h"
#include "olvo/testing/TempFolder.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"
#include "virelle/StrRes.h"

namespace {

const CString kTransferRight = L"USB\\VID_TRANSFER&RIGHT";
const CString kTransferLeft = L"USB\\VID_TRANSFER&LEFT";

class TransferPopupTasks : public IDeviceHostTasks {
 public:
  void StopTaskManager(bool) override {}
  void DeviceNotifiedEvent() override {}
};

// The popup over a main window, with a device host on a fake link and a
// task manager that never becomes ready (queued transfers wait).
class TransferPopupTest : public dialogtest::DialogTest {
 public:
  TransferPopupTest() {
    link.AddDevice(kTransferRight);
    link.AddDevice(kTransferLeft);
    tasks = std::make_unique<STaskManager>(&taskCentre, coretest::FastTimings());
    DeviceHostServices services;
    services.link = &link;
    services.centre = &centre;
    services.tasks = tasks.get();
    deviceHost = std::make_unique<SDeviceHost>(services);
    MakeOwner();
  }
  ~TransferPopupTest() override {
    // The host's removal workers use the task manager, and queued tasks
    // report to the host's file service manager as they go.
    deviceHost->JoinRemovalWorkers();
    tasks.reset();
    deviceHost.reset();
  }

  // The pair plugged in, once every earlier event has been told: a case
  // ends with the earbuds' removal, and the next case's popup would take
  // that old news for its own (see DrainNotifications).
  void BothReady() {
    DrainNotifications();
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceReady);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceReady);
  }
  SFilePopupServices PopupServices() { return {deviceHost.get(), &centre}; }
  // Waits until the centre has delivered everything posted before the
  // call (it delivers in order, on a thread of its own). An earlier case's
  // removal is told to the observers later, and a popup made meanwhile
  // would take that old news for its own: it stops listening.
  void DrainNotifications() {
    struct Marker : INotificationCenterDelegate {
      std::atomic<bool> seen{false};
      void Event_Notified(int, intptr_t) override { seen = true; }
    } marker;
    constexpr int kMarker = 0x7E57;
    ASSERT_TRUE(centre.AddObserver(kMarker, &marker));
    centre.PostNotification(kMarker);
    EXPECT_TRUE(Await([&] { return marker.seen.load(); }));
    centre.RemoveObserver(kMarker, &marker);
  }
  SFileServiceManager& Manager() { return *deviceHost->GetFileServiceManager(); }

  // Waits, turning the loop, until `done` (at most a minute).
  bool Await(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      host.PumpUntilIdle(*SDispatcher::GetInstance());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Runs `act` on a thread of its own, as the file services' threads call.
  static void OnWorker(const std::function<void()>& act) { std::thread(act).join(); }

  // Runs the popup modally; each step runs 50 ms of fake time after the
  // one before, the first once the popup has opened. TRUE when the popup's modal run ended.
  bool RunPopup(SFilePopup& popup, const std::vector<std::function<void()>>& steps) {
    dialogtest::StepScript script(host);
    // The first step once the popup's opening transition is over.
    DWORD after = 300;
    for (const auto& step : steps) {
      script.Then(after, step);
      after = 50;
    }
    script.Start();
    popup.SetFrameSize(SSize(SFilePopup::kWidth, SFilePopup::kHeight));
    const BOOL ran = popup.RunModal();
    EXPECT_TRUE(script.Finished());
    return ran == TRUE;
  }
  // Fires the earliest window timer that is due on the fake clock, if any.
  void FireDueTimer() {
    for (fwtest::FakeHostWindow* w : host.Windows()) {
      auto* timed = static_cast<scrolltest::TimedWindow*>(w);
      DWORD due = 0;
      UINT id = 0;
      if (timed->NextDue(due, id) && static_cast<int>(due - host.GetTickCount()) <= 0) {
        timed->Fire(id);
        return;
      }
    }
  }
  // Turns the loop until `done`, the fake clock moving 10 ms a turn and
  // the due window timers firing (at most a minute).
  bool TurnUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      host.PumpUntilIdle(*SDispatcher::GetInstance());
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      host.AdvanceClock(10);
      FireDueTimer();
    }
  }
  // Every figure reported so far is shown: no record waits and the
  // progress timer has stopped.
  bool SettleProgress(SFilePopup& popup) {
    return TurnUntil([&] { return !popup.IsProgressTimerRunning(); });
  }
  // Runs the fake clock until the dialog's opening transition is over.
  void RunUntilOpen(SDialogFrame& dialog) {
    for (int i = 0; i < 1000 && dialog.GetFramePanel().GetState() == SFramePanel::kOpening; ++i) {
      host.AdvanceClock(10);
      host.PumpUntilIdle(*SDispatcher::GetInstance());
    }
  }
  // Runs the fake clock until the dialog's closing transition is over; its
  // modal run returns once the step that called this has returned.
  void RunUntilClosed(SDialogFrame& dialog) {
    for (int i = 0; i < 1000 && !dialog.IsClosed(); ++i) {
      host.AdvanceClock(10);
      FireDueTimer();
      host.PumpUntilIdle(*SDispatcher::GetInstance());
    }
    EXPECT_TRUE(dialog.IsClosed());
  }
  // Turns the loop until the popup has closed itself: its close delay and
  // closing transition run on the fake clock (at most a minute).
  void WaitUntilClosed(SFilePopup& popup) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsWindow(popup.GetSafeHwnd())) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the popup did not close";
      if (popup.IsCloseTimerRunning() || popup.IsClosing()) {
        host.AdvanceClock(10);
        FireDueTimer();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      host.PumpUntilIdle(*SDispatcher::GetInstance());
    }
  }
  // The open question box over the popup, or null.
  static SPopupDialog* Question(SFilePopup& popup) {
    SPopupDialog* d = Newest();
    return d != nullptr && d->GetOwner() == &popup ? d : nullptr;
  }
  void ClickIn(SWindowBase& w, SDialogFrame* d) {
    ClickOn(w, d);
    host.PumpUntilIdle(*SDispatcher::GetInstance());
  }
  // Clicks the panel's Cancel; the question it opens runs a loop of its
  // own, in which the later steps answer it.
  void PressCancel(SFilePopup& popup) { ClickOn(popup.GetPanel().GetCancelButton(), &popup); }
  // The same once an add popup's worker has queued its transfer (the
  // popup then stays open).
  std::function<void()> PressCancelWhenWorking(SFilePopup& popup) {
    return [this, &popup] {
      if (popup.GetMode() == SFilePopup::kAddTracks) {
        ASSERT_TRUE(Await([&] { return Manager().GetListener() == &popup; }));
      }
      PressCancel(popup);
    };
  }
  // One PC file in the device host's list of files to add.
  void AddOnePcFile() {
    deviceHost->PrepareFolderLists();
    SItem row;
    row[L"FilePath"] = SItemData(CString(L"/home/u/Music/one.mp3"));
    deviceHost->AddDataStoreItemPC(L"music", row);
  }
  // Closes the open question with its button (0 OK, 1 Cancel) a step later.
  std::function<void()> Answer(SFilePopup& popup, int item) {
    return [this, &popup, item] {
      SPopupDialog* q = Question(popup);
      ASSERT_NE(q, nullptr) << "a question is open";
      RunUntilOpen(*q);
      ClickIn(q->GetButtonPanel().Item(item).button, q);
      RunUntilClosed(*q);
    };
  }
  static std::shared_ptr<FileStoreItem> StoredFile(const wchar_t* name) {
    auto record = std::make_shared<DeviceFileInfo>();
    record->name = name;
    return std::make_shared<FileStoreItem>(record);
  }

  olvotest::UserSandbox user;
  tarnic_test::LogSandbox logs{3};
  coretest::FakeDeviceLink link;
  SNotificationCenter centre;
  SNotificationCenter taskCentre;
  std::unique_ptr<STaskManager> tasks;
  std::unique_ptr<SDeviceHost> deviceHost;
  SMusicManagerView view;
};

DeviceJobEvent TransferJobEvent(int type, int error, const wchar_t* subject) {
  DeviceJobEvent e;
  e.DeviceJobType = kDeviceJobTransfer;
  e.DeviceJobEventType = type;
  e.DeviceJobError = error;
  e.Subject = subject;
  return e;
}

// ---------------------------------------------------------------- progress

TEST_F(TransferPopupTest, ProgressFromTheEarbudsReports) {
  struct Case {
    const char* what;
    int mode;
    bool ready;
    std::function<void(SFilePopup&)> reports;
    int bar;          // the bar after the reports (7: nothing was posted)
    CString file;     // the file line
  };
  const Case cases[] = {
      {"add: 40 and 60 % give 50", SFilePopup::kAddTracks, true,
       [](SFilePopup& p) {
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/home/u/Music/a.mp3"));
         p.OnParallelProgressChanged(40, 100, kTransferRight);
         p.OnParallelProgressChanged(60, 100, kTransferLeft);
       },
       50, L"/Music/a.mp3"},
      {"add: one at 100, the other silent, gives 50", SFilePopup::kAddTracks, true,
       [](SFilePopup& p) { p.OnParallelProgressChanged(100, 100, kTransferRight); }, 50, L""},
      {"add: an earbud not listed counts nothing", SFilePopup::kAddTracks, true,
       [](SFilePopup& p) {
         p.OnParallelProgressChanged(80, 100, kTransferRight);
         p.OnParallelProgressChanged(100, 100, L"USB\\GONE");
       },
       40, L""},
      {"sync: 4 files, 1 done, 50 of 100 give 37", SFilePopup::kBalanceSync, true,
       [](SFilePopup& p) {
         p.SetTotalCount(4);
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/v/R/Music/b.mp3"));
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobEnded, 0, L"/v/R/Music/b.mp3"));
         p.OnParallelProgressChanged(50, 100, kTransferLeft);
       },
       37, L"/Music/b.mp3"},
      {"sync: no file to sync shows 0", SFilePopup::kBalanceSync, true,
       [](SFilePopup& p) {
         p.SetTotalCount(0);
         p.OnParallelProgressChanged(50, 100, kTransferLeft);
       },
       0, L""},
      {"firmware: both at 55 % give 95 without a file", SFilePopup::kFirmware, true,
       [](SFilePopup& p) {
         p.OnParallelProgressChanged(55, 100, kTransferRight);
         p.OnParallelProgressChanged(55, 100, kTransferLeft);
       },
       95, L""},
      {"add: no earbud listed posts nothing", SFilePopup::kAddTracks, false,
       [](SFilePopup& p) { p.OnParallelProgressChanged(60, 100, kTransferRight); }, 7, L"/x/seven.mp3"},
      {"add: after a cancelled job progress is ignored", SFilePopup::kAddTracks, true,
       [](SFilePopup& p) {
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobEnded, kDeviceJobCancelled, L"/x/c.mp3"));
         p.OnParallelProgressChanged(60, 100, kTransferRight);
       },
       7, L"/x/seven.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ready) BothReady();
    SFilePopup popup(nullptr, PopupServices());
    popup.SetMode(99);  // starts nothing; the mode is set for the reports
    int bar = -1;
    CString file;
    RunPopup(popup, {[&] {
                       popup.SetMode(c.mode);
                       popup.GetPanel().SetMode(c.mode == SFilePopup::kFirmware ? SFilePopup::kFirmware : 0);
                       popup.PostProgress(7, L"/home/u/x/seven.mp3");
                       // The firmware bar never shows less than 90.
                       const int before = c.mode == SFilePopup::kFirmware ? 90 : 7;
                       EXPECT_TRUE(Await([&] { return popup.GetPanel().GetProgressBar().position == before; }));
                       OnWorker([&] { c.reports(popup); });
                       EXPECT_TRUE(SettleProgress(popup));
                       bar = popup.GetPanel().GetProgressBar().position;
                       file = popup.GetPanel().GetFileLabel().GetText();
                       popup.CloseDialog(FALSE);
                     }});
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(file, c.file) << file.ToUtf8();
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

// The transfer reports far faster than the loop turns: reports in a row
// queue one record, which shows the latest figures at once; reports while
// the progress timer runs queue nothing and show at its tick; once a tick
// found nothing new, the next report queues a record again.
TEST_F(TransferPopupTest, ReportsInARowQueueOneRecordWithTheLatestFigures) {
  struct Case {
    const char* what;
    int mode;
    std::function<void(SFilePopup&)> reports;
    int bar;
    CString file;
  };
  const Case cases[] = {
      {"add: fifty posts, the last one shown", SFilePopup::kAddTracks,
       [](SFilePopup& p) {
         for (int i = 0; i <= 49; ++i) {
           CString path;
           path.Format(L"/home/u/Music/t%d.mp3", i);
           p.PostProgress(i, path);
         }
       },
       49, L"/Music/t49.mp3"},
      {"add: both earbuds climbing to the end show 100", SFilePopup::kAddTracks,
       [](SFilePopup& p) {
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/home/u/Music/last.mp3"));
         for (UINT64 mb = 1; mb <= 20; ++mb) {
           p.OnParallelProgressChanged(mb * 5, 100, kTransferRight);
           p.OnParallelProgressChanged(mb * 5, 100, kTransferLeft);
         }
       },
       100, L"/Music/last.mp3"},
      {"sync: the second file's end shows its share", SFilePopup::kBalanceSync,
       [](SFilePopup& p) {
         p.SetTotalCount(2);
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/v/R/Music/one.mp3"));
         for (UINT64 part = 10; part <= 100; part += 10) p.OnParallelProgressChanged(part, 100, kTransferLeft);
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobEnded, 0, L"/v/R/Music/one.mp3"));
         p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/v/R/Music/two.mp3"));
         for (UINT64 part = 10; part <= 100; part += 10) p.OnParallelProgressChanged(part, 100, kTransferLeft);
       },
       100, L"/Music/two.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BothReady();
    SFilePopup popup(nullptr, PopupServices());
    popup.SetMode(99);  // starts nothing; the mode is set for the reports
    int queued = -1, bar = -1, queuedTimed = -1, barTimed = -1, queuedIdle = -1, barIdle = -1;
    CString file, fileTimed;
    bool timerRan = false;
    RunPopup(popup, {[&] {
                       popup.SetMode(c.mode);
                       popup.GetPanel().SetMode(c.mode);
                       // Nothing waits: the first report queues the record.
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       const int before = popup.GetProgressRecordCount();
                       OnWorker([&] { c.reports(popup); });
                       queued = popup.GetProgressRecordCount() - before;
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       bar = popup.GetPanel().GetProgressBar().position;
                       file = popup.GetPanel().GetFileLabel().GetText();
                       timerRan = popup.IsProgressTimerRunning() == TRUE;
                       // While the timer runs a report only stores its figures.
                       OnWorker([&] { popup.PostProgress(3, L"/home/u/Music/next.mp3"); });
                       queuedTimed = popup.GetProgressRecordCount() - before;
                       EXPECT_TRUE(SettleProgress(popup));
                       barTimed = popup.GetPanel().GetProgressBar().position;
                       fileTimed = popup.GetPanel().GetFileLabel().GetText();
                       // Stopped: the next report queues a record and shows at once.
                       OnWorker([&] { popup.PostProgress(4, L"/home/u/Music/next.mp3"); });
                       queuedIdle = popup.GetProgressRecordCount() - before;
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       barIdle = popup.GetPanel().GetProgressBar().position;
                       popup.CloseDialog(FALSE);
                     }});
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(file, c.file) << file.ToUtf8();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(queuedTimed, 1);
    EXPECT_EQ(barTimed, 3);
    EXPECT_EQ(fileTimed, CString(L"/Music/next.mp3")) << fileTimed.ToUtf8();
    EXPECT_EQ(queuedIdle, 2);
    EXPECT_EQ(barIdle, 4);
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

// A copy's reports from the file services' thread while the loop turns and
// the progress timer ticks: the burst ends with its last figures on the
// screen; the popup closing by itself, or the earbuds' removal, in the
// middle of a burst leaves no timer running and no record that reaches the
// popup once it is gone (run under ASan and TSan).
TEST_F(TransferPopupTest, ABurstOfReportsEndsShownAndAnEndMidBurstLeavesNothing) {
  enum class End { kNone, kPopupCloses, kEarbudsRemoved };
  struct Case {
    const char* what;
    End end;
  };
  for (const Case& c : {Case{"the burst ends", End::kNone}, Case{"the popup closes itself", End::kPopupCloses},
                        Case{"the earbuds are removed", End::kEarbudsRemoved}}) {
    SCOPED_TRACE(c.what);
    BothReady();
    auto popup = std::make_unique<SFilePopup>(nullptr, PopupServices());
    popup->SetMode(99);  // starts nothing; the mode is set for the reports
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    // Written by the reporter; read once it has been joined.
    int lastValue = -1;
    CString lastFile;
    std::thread reporter;
    struct Joined {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Joined() {
        stop = true;
        if (thread.joinable()) thread.join();
      }
    } joined{stop, reporter};
    auto report = [&](int total) {
      for (int i = 0; !stop && (total < 0 || i < total); ++i) {
        if (i % 25 == 0) {
          CString path;
          // Names in other scripts: the label is measured anew for each.
          path.Format(L"/home/u/Música/Disc %d/曲 %d – เพลง.mp3", i / 100, i / 25);
          Manager().OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, path));
          lastFile.Format(L"/Disc %d/曲 %d – เพลง.mp3", i / 100, i / 25);
        }
        Manager().OnParallelProgressChanged(i % 101, 100, kTransferRight);
        Manager().OnParallelProgressChanged(i % 101, 100, kTransferLeft);
        lastValue = i % 101;
        ++reports;
        // Reports come block by block, not back to back.
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    };
    HWND window = nullptr;
    const bool ran = RunPopup(*popup, {[&] {
      window = popup->GetSafeHwnd();
      popup->SetMode(SFilePopup::kAddTracks);
      popup->GetPanel().SetMode(SFilePopup::kAddTracks);
      Manager().SetListener(popup.get());
      if (c.end == End::kNone) {
        reporter = std::thread(report, 1000);
        ASSERT_TRUE(TurnUntil([&] { return reports == 1000; }));
        reporter.join();
        ASSERT_TRUE(SettleProgress(*popup));
        EXPECT_EQ(popup->GetPanel().GetProgressBar().position, lastValue);
        EXPECT_EQ(popup->GetPanel().GetFileLabel().GetText(), lastFile) << lastFile.ToUtf8();
        popup->CloseDialog(FALSE);
        return;
      }
      reporter = std::thread(report, -1);
      ASSERT_TRUE(TurnUntil([&] { return reports > 200 && popup->IsProgressTimerRunning(); }));
      if (c.end == End::kPopupCloses) {
        // The listener stays: reports go on through the close and after it.
        OnWorker([&] { popup->RequestClose(); });
      } else {
        deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
      }
      ASSERT_TRUE(TurnUntil([&] { return !IsWindow(window); })) << "the popup did not close";
    }});
    EXPECT_TRUE(ran);
    EXPECT_FALSE(popup->IsProgressTimerRunning());
    EXPECT_EQ(host.WindowOf(window), nullptr) << "the window and its timers are gone";
    if (c.end != End::kNone) {
      // Reports go on (reaching the closed popup while it listens), and it
      // goes in the middle of them.
      const int atClose = reports;
      ASSERT_TRUE(TurnUntil([&] { return reports > atClose + 50; }));
      popup.reset();
      const int atEnd = reports;
      ASSERT_TRUE(TurnUntil([&] { return reports > atEnd + 50; }));
    }
    popup.reset();
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

// Figures a report stored while the progress timer runs show before a
// command posted after them acts: the firmware end screen's 100 is never
// followed by an older figure at the next tick, and the close shows the
// last figures.
TEST_F(TransferPopupTest, StoredFiguresShowBeforeTheCommandsAfterThem) {
  struct Case {
    const char* what;
    int mode;
    std::function<void(SFilePopup&)> command;
    int bar;
    const wchar_t* number;
  };
  const Case cases[] = {
      {"the firmware copy's end", SFilePopup::kFirmware, [](SFilePopup& p) { p.OnPluginTaskEndEvent(1); }, 100,
       L"100"},
      {"the close of an add", SFilePopup::kAddTracks, [](SFilePopup& p) { p.RequestClose(); }, 95, L"95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BothReady();
    SFilePopup popup(nullptr, PopupServices());
    popup.SetMode(c.mode == SFilePopup::kFirmware ? SFilePopup::kFirmware : 99);
    int barAtOnce = -1, barAfter = -1;
    CString numberAfter;
    RunPopup(popup, {[&] {
                       popup.SetMode(c.mode);
                       OnWorker([&] { popup.PostProgress(92, L"/home/u/Music/a.mp3"); });
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       ASSERT_TRUE(popup.IsProgressTimerRunning());
                       OnWorker([&] {
                         popup.PostProgress(95, L"/home/u/Music/a.mp3");
                         c.command(popup);
                       });
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       barAtOnce = popup.GetPanel().GetProgressBar().position;
                       EXPECT_TRUE(SettleProgress(popup));
                       barAfter = popup.GetPanel().GetProgressBar().position;
                       numberAfter = popup.GetPanel().GetPercentLabel().GetText();
                       if (c.mode == SFilePopup::kAddTracks) {
                         WaitUntilClosed(popup);
                       } else {
                         popup.CloseDialog(FALSE);
                       }
                     }});
    EXPECT_EQ(barAtOnce, c.bar);
    EXPECT_EQ(barAfter, c.bar);
    EXPECT_EQ(numberAfter, CString(c.number)) << numberAfter.ToUtf8();
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

TEST_F(TransferPopupTest, StoredFilesRefreshTheViewEveryTenPerEarbud) {
  BothReady();
  SFilePopup popup(&view, PopupServices());
  EXPECT_EQ(view.GetFilePopup(), &popup);
  struct Step {
    int upTo;
    int refreshes;
  };
  const Step steps[] = {{19, 0}, {20, 1}, {39, 1}, {40, 2}};
  int stored = 0;
  for (const Step& s : steps) {
    OnWorker([&] {
      while (stored < s.upTo) popup.OnFileStored(StoredFile(L"a.mp3")), ++stored;
    });
    Pump();
    EXPECT_EQ(popup.GetOwnerRefreshCount(), s.refreshes) << "after " << s.upTo;
  }
}

TEST_F(TransferPopupTest, StoredFilesWithoutEarbudsRefreshNothing) {
  SFilePopup popup(&view, PopupServices());
  OnWorker([&] {
    for (int i = 0; i < 20; ++i) popup.OnFileStored(StoredFile(L"a.mp3"));
  });
  Pump();
  EXPECT_EQ(popup.GetStoredFileCount(), 20u);
  EXPECT_EQ(popup.GetOwnerRefreshCount(), 0);
}

TEST_F(TransferPopupTest, ARefreshStillQueuedStandsForTheFilesStoredMeanwhile) {
  BothReady();
  SFilePopup popup(&view, PopupServices());
  struct Step {
    int files;      // stored by the store's thread before the loop turns
    int refreshes;  // run once it has turned
  };
  // 200 files call for ten refreshes: the one queued reads the store when
  // it runs, so it shows them all. Files stored after it ran queue another.
  const Step steps[] = {{200, 1}, {19, 1}, {1, 2}, {40, 3}};
  size_t stored = 0;
  for (const Step& s : steps) {
    OnWorker([&] {
      for (int i = 0; i < s.files; ++i) view.ReportStoredFile(StoredFile(L"a.mp3"));
    });
    stored += static_cast<size_t>(s.files);
    Pump();
    EXPECT_EQ(popup.GetStoredFileCount(), stored);
    EXPECT_EQ(popup.GetOwnerRefreshCount(), s.refreshes) << "after " << stored;
  }
}

// Files stored while a copy's figures are on their way to the screen: the
// refresh they call for runs with those figures (on the progress timer's
// tick, or with the record queued) instead of waking the loop on its own;
// with nothing on its way it is posted at once. In every order it runs, once
// for the files stored meanwhile, and the figures show with it.
TEST_F(TransferPopupTest, ARefreshDueWhileFiguresAreOnTheirWayRunsWithThem) {
  enum class Before { kTimerRunning, kRecordQueued, kNothing };
  struct Case {
    const char* what;
    Before before;
    int afterQueue;     // refreshes once the queued commands have run
    int recordsPosted;  // progress records posted from the first report on
  };
  const Case cases[] = {
      {"the timer runs: the refresh waits for its tick", Before::kTimerRunning, 0, 1},
      {"a record is queued: the refresh runs with it", Before::kRecordQueued, 1, 1},
      {"nothing on its way: the refresh is posted", Before::kNothing, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BothReady();
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(99);  // starts nothing
    int afterQueue = -1, afterTick = -1, records = -1, bar = -1;
    RunPopup(popup, {[&] {
                       popup.SetMode(SFilePopup::kBalanceSync);
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       const int before = popup.GetProgressRecordCount();
                       if (c.before != Before::kNothing) OnWorker([&] { popup.PostProgress(30, L"/v/R/Music/a.mp3"); });
                       if (c.before == Before::kTimerRunning) {
                         SDispatcher::GetInstance()->ProcessInvokeQueue();
                         ASSERT_TRUE(popup.IsProgressTimerRunning());
                         OnWorker([&] { popup.PostProgress(40, L"/v/R/Music/b.mp3"); });
                       }
                       // Forty files on two earbuds call for two refreshes.
                       OnWorker([&] {
                         for (int i = 0; i < 40; ++i) view.ReportStoredFile(StoredFile(L"a.mp3"));
                       });
                       SDispatcher::GetInstance()->ProcessInvokeQueue();
                       afterQueue = popup.GetOwnerRefreshCount();
                       EXPECT_TRUE(SettleProgress(popup));
                       afterTick = popup.GetOwnerRefreshCount();
                       records = popup.GetProgressRecordCount() - before;
                       bar = popup.GetPanel().GetProgressBar().position;
                       popup.CloseDialog(FALSE);
                     }});
    EXPECT_EQ(afterQueue, c.afterQueue);
    EXPECT_EQ(afterTick, 1);
    EXPECT_EQ(records, c.recordsPosted);
    EXPECT_EQ(bar, c.before == Before::kTimerRunning ? 40 : c.before == Before::kRecordQueued ? 30 : 0);
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

TEST_F(TransferPopupTest, APopupClosingWhileTheStoreReportsIsNeverReachedAfterItWent) {
  BothReady();
  auto popup = std::make_unique<SFilePopup>(&view, PopupServices());
  std::atomic<bool> stop{false};
  std::atomic<int> reports{0};
  // The store's thread reports files without pause while the popup goes.
  std::thread store([&] {
    while (!stop) {
      view.ReportStoredFile(StoredFile(L"a.mp3"));
      ++reports;
    }
  });
  EXPECT_TRUE(Await([&] { return reports.load() > 100; }));
  popup.reset();
  EXPECT_EQ(view.GetFilePopup(), nullptr);
  const int afterClose = reports.load();
  EXPECT_TRUE(Await([&] { return reports.load() > afterClose + 100; }));
  stop = true;
  store.join();
  Pump();
}

// ---------------------------------------------------------------- closing

TEST_F(TransferPopupTest, ClosePathsPerMode) {
  struct Case {
    const char* what;
    int mode;
    // Steps while the popup runs; the popup must close by itself after them.
    std::function<std::vector<std::function<void()>>(TransferPopupTest&, SFilePopup&)> steps;
    int refreshes;
    bool withFile = false;  // a PC file waits to be added
  };
  const Case cases[] = {
      {"add: no file queued closes by itself", SFilePopup::kAddTracks,
       [](TransferPopupTest&, SFilePopup&) { return std::vector<std::function<void()>>{}; }, 1},
      {"add: the removed transfer task closes it", SFilePopup::kAddTracks,
       [](TransferPopupTest& t, SFilePopup& p) {
         return std::vector<std::function<void()>>{[&t, &p] {
           ASSERT_TRUE(t.Await([&] { return t.Manager().GetListener() == &p; }));
           EXPECT_TRUE(t.Await([&] { return p.GetTitleBar().GetTitle() == CString(L"Adding 1 tracks to Olvo Nuvik..."); }));
           OnWorker([&] { p.OnDeviceTaskEnd(kTaskKindTransfer); });
           OnWorker([&] { p.OnPluginTaskEndEvent(1); });
         }};
       },
       1, true},
      {"sync: the task end closes it, unrefreshed", SFilePopup::kBalanceSync,
       [](TransferPopupTest& t, SFilePopup& p) {
         return std::vector<std::function<void()>>{[&t, &p] {
           EXPECT_EQ(t.Manager().GetListener(), &p);
           OnWorker([&] { p.OnDeviceTaskEnd(kTaskKindTransfer); });
         }};
       },
       0},
      {"sync cancelled by the user: closes at the task end, unrefreshed", SFilePopup::kBalanceSync,
       [](TransferPopupTest& t, SFilePopup& p) {
         return std::vector<std::function<void()>>{
             [&t, &p] { t.PressCancel(p); }, t.Answer(p, 0), [&p] {
               EXPECT_EQ(p.GetCancelled(), 1);
               EXPECT_FALSE(p.GetPanel().GetCancelButton().GetEnabled()) << "until the next progress";
               OnWorker([&] { p.OnDeviceTaskEnd(kTaskKindTransfer); });
             }};
       },
       0},
      {"firmware: a close request refreshes while not cancelled", SFilePopup::kFirmware,
       [](TransferPopupTest&, SFilePopup& p) {
         return std::vector<std::function<void()>>{[&p] { OnWorker([&] { p.RequestClose(); }); }};
       },
       1},
      {"firmware: two close requests close and refresh once", SFilePopup::kFirmware,
       [](TransferPopupTest&, SFilePopup& p) {
         return std::vector<std::function<void()>>{[&p] {
           OnWorker([&] {
             p.RequestClose();
             p.RequestClose();
           });
         }};
       },
       1},
      {"firmware: after a cancelled copy job no refresh", SFilePopup::kFirmware,
       [](TransferPopupTest&, SFilePopup& p) {
         return std::vector<std::function<void()>>{[&p] {
           OnWorker([&] {
             p.OnDeviceJobEvent(TransferJobEvent(kDeviceJobEnded, kDeviceJobCancelled, L"/f/a.bin"));
             p.RequestClose();
           });
         }};
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BothReady();
    if (c.withFile) AddOnePcFile();
    {
      SFilePopup popup(&view, PopupServices());
      popup.SetMode(c.mode);
      std::vector<std::function<void()>> steps = c.steps(*this, popup);
      // Alt+F4 while it works does nothing.
      steps.insert(steps.begin(), [&popup] {
        SDispatcher::GetInstance()->PostMessage(popup.GetSafeHwnd(), WM_CLOSE, 0, 0);
      });
      steps.push_back([&] { WaitUntilClosed(popup); });
      EXPECT_TRUE(RunPopup(popup, steps));
      EXPECT_EQ(popup.GetOwnerRefreshCount(), c.refreshes);
      EXPECT_NE(Manager().GetListener(), &popup);
    }
    EXPECT_EQ(view.GetFilePopup(), nullptr) << "the owner's pointer is cleared";
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

// An add popup shows its title from its first frame, in every language:
// the worker's record that names the title again is held undelivered.
TEST_F(TransferPopupTest, AnAddsTitleShowsFromTheFirstFrame) {
  BothReady();
  AddOnePcFile();
  for (const wchar_t* language : {L"en-US", L"he-IL", L"zh-CN"}) {
    SCOPED_TRACE(CString(language).ToUtf8());
    AfxGetLocale()->SetLocale(language);
    const CString expected =
        AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 2, CString(L"1"), AfxGetStrRes(L"MNU_OlvoNuvik"));
    ASSERT_FALSE(expected.IsEmpty());
    SDispatcher& dispatcher = *SDispatcher::GetInstance();
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(SFilePopup::kAddTracks);
    dispatcher.HoldInvokes();
    EXPECT_TRUE(RunPopup(popup, {[&] {
                           EXPECT_EQ(popup.GetTitleBar().GetTitle(), expected);
                           dispatcher.ReleaseInvokes();
                           ASSERT_TRUE(Await([&] { return Manager().GetListener() == &popup; }));
                           EXPECT_EQ(popup.GetTitleBar().GetTitle(), expected);
                           popup.CloseDialog(FALSE);
                         }}));
  }
  AfxGetLocale()->SetLocale(L"en-US");
}

// An add popup that no longer hears the file service manager (another
// listener took over, the earbuds went) would wait for a task end that
// never reaches it: OK on its cancel question closes it at once.
TEST_F(TransferPopupTest, ACancelClosesAPopupThatHearsNoTask) {
  BothReady();
  AddOnePcFile();
  SFilePopup popup(&view, PopupServices());
  popup.SetMode(SFilePopup::kAddTracks);
  struct Other : IFileServiceManager {
  } other;
  EXPECT_TRUE(RunPopup(popup, {[&] {
                                 ASSERT_TRUE(Await([&] { return Manager().GetListener() == &popup; }));
                                 Manager().SetListener(&other);
                                 PressCancel(popup);
                               },
                               Answer(popup, 0), [&] { WaitUntilClosed(popup); }}));
  Manager().SetListener(nullptr);
}

// An add's Cancel aborts the add's own task. It used to abort the file
// service manager's current task, the one made last: with other work
// queued after the add (a delete, a listing, a firmware copy), that work
// lost its jobs and the add ran on.
TEST_F(TransferPopupTest, AnAddsCancelAbortsItsOwnTaskAlone) {
  using Queue = std::function<void(SFileServiceManager&, const std::vector<CString>&)>;
  struct Case {
    const char* what;
    Queue queueOther;  // null: nothing after the add
  };
  const Case cases[] = {
      {"nothing queued after the add", nullptr},
      {"a delete queued after the add",
       [](SFileServiceManager& m, const std::vector<CString>& ids) { m.DeleteDeviceFiles(ids, {L"/Music/old.mp3"}); }},
      {"a listing queued after the add",
       [](SFileServiceManager& m, const std::vector<CString>& ids) { m.ListDeviceFiles(ids); }},
      {"a firmware copy queued after the add",
       [](SFileServiceManager& m, const std::vector<CString>& ids) {
         m.TransferFileToDevice(0, CString(), 1, nullptr, ids, {L"/tmp/firmware/image.bin"});
       }},
  };
  BothReady();
  AddOnePcFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The earbuds never become ready for this task manager: every task
    // stays listed, its jobs queued, until the fixture ends.
    const size_t before = tasks->GetTaskCount();
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(SFilePopup::kAddTracks);
    int addID = -1;
    int otherID = -1;
    EXPECT_TRUE(RunPopup(
        popup,
        {[&] {
           ASSERT_TRUE(Await([&] { return Manager().GetListener() == &popup && tasks->GetTaskCount() == before + 1; }));
           addID = Manager().m_lastTaskID.load();
           if (c.queueOther) {
             c.queueOther(Manager(), deviceHost->GetDeviceIDList());
             otherID = Manager().m_lastTaskID.load();
             ASSERT_NE(otherID, addID);
           }
           PressCancel(popup);
         },
         Answer(popup, 0), [&] {
           SBaseTask* add = tasks->FindTask(addID);
           ASSERT_NE(add, nullptr);
           EXPECT_EQ(add->GetError(), JobErrorCancelled);
           EXPECT_EQ(add->GetJobThread()->RunQueue().Size(), 0u) << "the add's files are dropped";
           if (otherID >= 0) {
             SBaseTask* other = tasks->FindTask(otherID);
             ASSERT_NE(other, nullptr);
             EXPECT_EQ(other->GetError(), JobErrorNone) << "work queued after the add runs on";
             EXPECT_GT(other->GetJobThread()->RunQueue().Size(), 0u);
           }
           // The add's end closes the popup; one left open is closed here.
           if (add->GetError() == JobErrorCancelled) {
             WaitUntilClosed(popup);
           } else {
             popup.CloseDialog(FALSE);
           }
         }}));
  }
}

// ---------------------------------------------------------------- panel

TEST(TransferPanelText, LastFolderAndNameWithSlashes) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"/home/u/Music/a.mp3", L"/Music/a.mp3"},
      {L"/media/u/RIGHT/Music/Live/b c.flac", L"/Live/b c.flac"},
      {L"/a.mp3", L"/a.mp3"},
      {L"Music/a.mp3", L"/Music/a.mp3"},
      {L"", L""},
  };
  for (const auto& [path, shown] : cases) {
    EXPECT_EQ(SFilePopupPanel::ProgressText(path), CString(shown)) << CString(path).ToUtf8();
  }
}

TEST_F(TransferPopupTest, PanelProgressPerMode) {
  struct Case {
    int mode;
    int value;
    int bar;
    const wchar_t* file;
    const wchar_t* number;
  };
  const Case cases[] = {{SFilePopupPanel::kAddTracks, 37, 37, L"/Music/a.mp3", L"37"},
                        {SFilePopupPanel::kBalanceSync, 37, 37, L"/Music/a.mp3", L"37"},
                        {SFilePopupPanel::kFirmware, 37, 90, L"", L"90"},
                        {SFilePopupPanel::kFirmware, 96, 96, L"", L"96"}};
  SFilePopup popup(nullptr, PopupServices());
  popup.SetMode(99);
  RunPopup(popup, {[&] {
             SFilePopupPanel& panel = popup.GetPanel();
             for (const Case& c : cases) {
               panel.SetMode(c.mode);
               panel.UpdateProgress(c.value, L"/home/u/Music/a.mp3");
               EXPECT_EQ(panel.GetProgressBar().position, c.bar) << c.mode << " " << c.value;
               EXPECT_EQ(panel.GetFileLabel().GetText(), CString(c.file)) << c.mode;
               EXPECT_EQ(panel.GetPercentLabel().GetText(), CString(c.number)) << c.mode;
             }
             popup.CloseDialog(FALSE);
           }});
}

TEST_F(TransferPopupTest, PanelDescriptionsPerMode) {
  const CString product = AfxGetNameRes(L"MNU_OlvoNuvik");
  SFilePopup popup(nullptr, PopupServices());
  popup.SetMode(SFilePopup::kFirmware);
  RunPopup(popup, {[&] {
             SFilePopupPanel& panel = popup.GetPanel();
             EXPECT_EQ(popup.GetTitleBar().GetTitle(), AfxGetStrRes(L"MNU_FUS_ProgressTitle"));
             EXPECT_TRUE(panel.GetPercentLabel().GetOwnVisible());
             EXPECT_TRUE(panel.GetPercentSignLabel().GetOwnVisible());
             struct Step {
               int value;
               const wchar_t* key;
             };
             for (const Step& s : {Step{89, L"MSG_FUS_DownloadProgressDescription"},
                                   Step{90, L"MSG_FUS_UpdateProgressDescription"}}) {
               panel.SetFirmwareProgress(s.value);
               int count = 0;
               EXPECT_EQ(panel.GetDescLabel().GetText(),
                         SUtil::SplitString(AfxGetStrResFormat(s.key, 1, product), L'.', count))
                   << s.value;
               EXPECT_EQ(panel.GetDescLabel().GetSize().height, 54) << s.value;
               EXPECT_EQ(panel.GetProgressBar().position, s.value);
             }
             panel.SetMode(SFilePopupPanel::kAddTracks);
             EXPECT_EQ(panel.GetDescLabel().GetText(), AfxGetStrRes(L"MSG_AddingNewTrackDescription"));
             panel.SetMode(SFilePopupPanel::kBalanceSync);
             EXPECT_EQ(panel.GetDescLabel().GetText(),
                       AfxGetStrResFormat(L"MSG_BalancingMemoryDescription", 1, product));
             popup.CloseDialog(FALSE);
           }});
}

TEST_F(TransferPopupTest, FirmwareEndScreen) {
  struct Case {
    const char* what;
    int cancelled;
    bool complete;
  };
  for (const Case& c : {Case{"the copy ended", 0, true}, Case{"a copy job was cancelled", 1, false}}) {
    SCOPED_TRACE(c.what);
    SFilePopup popup(nullptr, PopupServices());
    popup.SetMode(SFilePopup::kFirmware);
    RunPopup(popup, {[&] {
               SFilePopupPanel& panel = popup.GetPanel();
               panel.SetFirmwareProgress(95);
               const CString before = panel.GetDescLabel().GetText();
               panel.ShowTaskEnd(c.cancelled);
               EXPECT_EQ(panel.GetProgressBar().position, 100);
               EXPECT_EQ(panel.GetPercentLabel().GetText(), CString(L"100"));
               EXPECT_EQ(panel.GetCancelButton().GetText(), AfxGetStrRes(L"MNU_Tovanta_OK"));
               EXPECT_EQ(panel.GetProgressView().GetOwnVisible(), c.complete ? FALSE : TRUE);
               if (c.complete) {
                 EXPECT_EQ(popup.GetTitleBar().GetTitle(), AfxGetStrRes(L"MNU_FUS_UpdateCompleteTitle"));
                 EXPECT_EQ(panel.GetDescLabel().GetSize().height, 72);
                 EXPECT_NE(panel.GetDescLabel().GetText(), before);
               } else {
                 EXPECT_EQ(panel.GetDescLabel().GetText(), before) << "the earlier description";
               }
               popup.CloseDialog(FALSE);
             }});
  }
}

// Each mode's cancel question, answered OK or Cancel, and what it leaves.
TEST_F(TransferPopupTest, CancelQuestionPerMode) {
  struct Case {
    const char* what;
    int mode;
    const wchar_t* question;
    int answerItem;  // 0 OK, 1 Cancel
    bool enabledAfter;
    int cancelled, cancle;
    bool closes;
  };
  const Case cases[] = {
      {"add, OK", SFilePopup::kAddTracks, L"MSG_PodcastCancelSendDevice", 0, false, 0, 0, false},
      {"add, Cancel", SFilePopup::kAddTracks, L"MSG_PodcastCancelSendDevice", 1, false, 0, 0, false},
      {"sync, OK", SFilePopup::kBalanceSync, L"MSG_SyncCancelWarning", 0, false, 1, 0, false},
      {"sync, Cancel", SFilePopup::kBalanceSync, L"MSG_SyncCancelWarning", 1, false, 0, 0, false},
      {"firmware, Cancel", SFilePopup::kFirmware, L"MUA_UpdateCancelQ", 1, true, 0, 0, false},
      {"firmware, OK", SFilePopup::kFirmware, L"MUA_UpdateCancelQ", 0, false, 0, 1, true},
  };
  BothReady();
  AddOnePcFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(c.mode);
    std::vector<std::function<void()>> steps = {
        PressCancelWhenWorking(popup),
        [&] {
          SPopupDialog* q = Question(popup);
          ASSERT_NE(q, nullptr);
          auto* message = SMessagePanel::GetCurrent();
          ASSERT_NE(message, nullptr);
          EXPECT_EQ(message->GetMessage(), AfxGetStrRes(c.question));
          EXPECT_EQ(q->GetTitleBar().GetTitle(), AfxGetStrRes(L"MNU_Notify"));
          EXPECT_FALSE(popup.GetPanel().GetCancelButton().GetEnabled()) << "no second click meanwhile";
        },
        Answer(popup, c.answerItem),
        [&] {
          EXPECT_EQ(popup.GetPanel().GetCancelButton().GetEnabled() == TRUE, c.enabledAfter);
          EXPECT_EQ(popup.GetCancelled(), c.cancelled);
          EXPECT_EQ(popup.GetCancle(), c.cancle);
          if (c.closes) {
            WaitUntilClosed(popup);
            return;
          }
          if (c.mode != SFilePopup::kFirmware) {
            // The next progress display enables the button again.
            popup.PostProgress(10, L"/home/u/Music/one.mp3");
            EXPECT_TRUE(SettleProgress(popup));
            EXPECT_TRUE(popup.GetPanel().GetCancelButton().GetEnabled());
          }
          popup.CloseDialog(FALSE);
        }};
    EXPECT_TRUE(RunPopup(popup, steps));
  }
}

// A question still open when the work ends is closed as if answered Cancel.
TEST_F(TransferPopupTest, OpenQuestionClosedWhenTheWorkEnds) {
  struct Case {
    const char* what;
    int mode;
  };
  for (const Case& c : {Case{"add: the task is removed", SFilePopup::kAddTracks},
                        Case{"sync: the task ends", SFilePopup::kBalanceSync},
                        Case{"firmware: the copy ends", SFilePopup::kFirmware}}) {
    SCOPED_TRACE(c.what);
    BothReady();
    AddOnePcFile();
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(c.mode);
    std::vector<std::function<void()>> steps = {
        PressCancelWhenWorking(popup),
        [&] {
          SPopupDialog* q = Question(popup);
          ASSERT_NE(q, nullptr);
          RunUntilOpen(*q);
          OnWorker([&] {
            if (c.mode == SFilePopup::kBalanceSync) popup.OnDeviceTaskEnd(kTaskKindTransfer);
            popup.OnPluginTaskEndEvent(1);
          });
          ASSERT_TRUE(Await([&] { return q->IsClosing() || q->IsClosed(); }));
          RunUntilClosed(*q);
        },
        [&] {
          EXPECT_EQ(popup.GetCancelled(), 0) << "closing the question is no OK";
          if (c.mode == SFilePopup::kFirmware) {
            EXPECT_TRUE(popup.GetPanel().GetCancelButton().GetEnabled());
            EXPECT_EQ(popup.GetPanel().GetCancelButton().GetText(), AfxGetStrRes(L"MNU_Tovanta_OK"));
            popup.CloseDialog(FALSE);
            return;
          }
          WaitUntilClosed(popup);
        }};
    EXPECT_TRUE(RunPopup(popup, steps));
    deviceHost->OnDeviceEvent(kTransferRight, kDeviceRemoved);
    deviceHost->OnDeviceEvent(kTransferLeft, kDeviceRemoved);
  }
}

// ---------------------------------------------------------------- same-name question

SOverwriteDialogContent* FindOverwriteContent(SWindowBase& widget) {
  if (auto* content = dynamic_cast<SOverwriteDialogContent*>(&widget)) return content;
  for (SWindowBase* child : widget.GetChildren()) {
    if (SOverwriteDialogContent* found = child != nullptr ? FindOverwriteContent(*child) : nullptr) return found;
  }
  return nullptr;
}

// Hands the duplicate question to the popup on the user-interface thread;
// `answer` is scheduled to run inside the question's own loop.
class TransferPopupAsker : public IDispatcherInvokeDelegate {
 public:
  TransferPopupAsker(SFilePopup& popup, STransferTaskInfo& info, fwtest::FakeHost& host, std::function<void()> answer)
      : m_popup(popup), m_info(info), m_host(host), m_answer(std::move(answer)) {}
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    m_host.Script(m_answer);
    arg->result = m_popup.AskSameNameFile(&m_info);
  }

 private:
  SFilePopup& m_popup;
  STransferTaskInfo& m_info;
  fwtest::FakeHost& m_host;
  std::function<void()> m_answer;
};

TEST_F(TransferPopupTest, SameNameQuestionWritesTheAnswersOnOK) {
  olvotest::TempFolder files;
  const std::string pcFile = files / "song.mp3";
  std::ofstream(pcFile) << "data";
  // 0: skip, apply to all, OK; 1: Cancel; 2: every popup closed (unplug).
  for (int answer = 0; answer < 3; ++answer) {
    SFilePopup popup(&view, PopupServices());
    popup.SetMode(99);
    STransferTaskInfo info;
    info.duplicatePath = CString::FromUtf8(pcFile);
    info.overwrite = 7;
    info.applyToAll = 7;
    std::atomic<int> result{-1};
    TransferPopupAsker asker(popup, info, host, [&] {
      SPopupDialog* q = Question(popup);
      ASSERT_NE(q, nullptr);
      RunUntilOpen(*q);
      EXPECT_FALSE(popup.GetFramePanel().GetEnabled()) << "the popup ignores input under the box";
      auto* content = FindOverwriteContent(q->GetFramePanel());
      if (content == nullptr) {
        ADD_FAILURE() << "no same-name content in the question";
        q->CloseDialog(FALSE);
        return;
      }
      EXPECT_EQ(content->GetFileNameText(), CString(L"song.mp3"));
      if (answer == 0) {
        ClickIn(content->GetSkipRadio(), q);
        ClickIn(content->GetApplyAllCheck(), q);
        ClickIn(q->GetButtonPanel().Item(0).button, q);
      } else if (answer == 1) {
        ClickIn(q->GetButtonPanel().Item(1).button, q);
      } else {
        q->CloseDialog(TRUE);  // as the popup registry closes it on an unplug
      }
      RunUntilClosed(*q);
    });
    RunPopup(popup, {[&] {
               // The transfer's job thread waits for the user-interface thread's answer.
               std::thread job([&] {
                 SInvokeArgument request(0x0BD0, 0);
                 result = static_cast<int>(SDispatcher::GetInstance()->InvokeSync(&request, &asker, -1));
               });
               EXPECT_TRUE(Await([&] { return result != -1; }));
               job.join();
               EXPECT_TRUE(popup.GetFramePanel().GetEnabled());
               popup.CloseDialog(FALSE);
             }});
    const int expected[3][3] = {{1, 0, 1}, {2, 7, 7}, {8, 7, 7}};
    EXPECT_EQ(result, expected[answer][0]) << answer;
    EXPECT_EQ(info.overwrite, expected[answer][1]) << answer;
    EXPECT_EQ(info.applyToAll, expected[answer][2]) << answer;
  }
}

// ---------------------------------------------------------------- lifetime

// The popup goes while progress records wait in the dispatcher, a relay of
// the file service manager runs and the web client reports a download:
// nothing reaches it afterwards (run under ASan and TSan).
TEST_F(TransferPopupTest, DestroyedWhileRecordsRelaysAndCallbacksAreInFlight) {
  BothReady();
  std::atomic<bool> stop{false};
  std::atomic<int> relays{0}, callbacks{0};
  std::atomic<int> refusedAfter{0};
  auto popup = std::make_unique<SFilePopup>(&view, PopupServices());
  popup->SetMode(SFilePopup::kAddTracks);
  Manager().SetListener(popup.get());
  for (int i = 0; i < 50; ++i) popup->PostProgress(i, L"/home/u/Music/a.mp3");
  std::atomic<bool> destroyed{false};
  std::thread relay([&] {
    while (!stop) {
      Manager().OnParallelProgressChanged(50, 100, kTransferRight);
      Manager().OnDeviceJobEvent(TransferJobEvent(kDeviceJobStarted, 0, L"/home/u/Music/b.mp3"));
      ++relays;
      // Reports come block by block, not back to back.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::thread download([&] {
    WEBAPI_PROGRESS progress{100, 50, 50, 1};
    WEBAPI_DATA data{WEBAPI_RES_PROGRESS, WEBAPI_ERR_NONE, 0, nullptr, &progress};
    while (!stop) {
      // Read before the call: a call that began before the popup went may
      // still go on.
      const bool after = destroyed;
      const bool goOn = SFilePopup::WebApiCallback(&data);
      if (after && goOn) ++refusedAfter;
      ++callbacks;
    }
  });
  ASSERT_TRUE(Await([&] { return relays > 20 && callbacks > 20; }));
  popup.reset();
  destroyed = true;
  EXPECT_EQ(Manager().GetListener(), nullptr);
  EXPECT_EQ(view.GetFilePopup(), nullptr);
  const int relaysAtEnd = relays;
  ASSERT_TRUE(Await([&] { return relays > relaysAtEnd + 20; }));
  // Records still queued for the popup were withdrawn.
  Pump();
  stop = true;
  relay.join();
  download.join();
  EXPECT_EQ(refusedAfter, 0) << "no report goes on after the popup";
}

// ---------------------------------------------------------------- screens

// The popup at work, its cancel question and the same-name question, each
// written to the build's screenshot folder for a person to look at.
TEST_F(TransferPopupTest, ScreensOfThePopupAndItsQuestions) {
  const std::string folder = OLVO_HOME_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  std::vector<std::string> written;
  auto shoot = [&](SDialogFrame& dialog, const char* name) {
    dialog.GetFramePanel().Redraw();
    host.PumpUntilIdle(*SDispatcher::GetInstance());
    cairo_surface_t* shown = WindowOfDialog(&dialog)->LastPicture();
    ASSERT_NE(shown, nullptr) << name;
    const std::string path = folder + "/" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(shown, path.c_str()), CAIRO_STATUS_SUCCESS);
    written.push_back(path);
  };
  olvotest::TempFolder files;
  const std::string pcFile = files / "Morning Song.mp3";
  std::ofstream(pcFile) << std::string(4321, 'x');
  STransferTaskInfo info;
  info.duplicatePath = CString::FromUtf8(pcFile);

  SFilePopup popup(&view, PopupServices());
  popup.SetMode(99);
  TransferPopupAsker asker(popup, info, host, [&] {
    SPopupDialog* q = Question(popup);
    ASSERT_NE(q, nullptr);
    RunUntilOpen(*q);
    shoot(*q, "transfer-same-name-question");
    ClickIn(q->GetButtonPanel().Item(1).button, q);
    RunUntilClosed(*q);
  });
  RunPopup(popup, {[&] {
                     popup.GetPanel().SetMode(SFilePopupPanel::kAddTracks);
                     popup.SetPopupTitle(AfxGetStrResFormat(L"MSG_AddingNewTrackTitle", 2, L"3",
                                                            AfxGetStrRes(L"MNU_OlvoNuvik")));
                     popup.GetPanel().UpdateProgress(37, L"/home/u/Music/Morning Song.mp3");
                     shoot(popup, "transfer-popup");
                     PressCancel(popup);
                   },
                   [&] {
                     SPopupDialog* q = Question(popup);
                     ASSERT_NE(q, nullptr);
                     RunUntilOpen(*q);
                     shoot(*q, "transfer-cancel-question");
                     ClickIn(q->GetButtonPanel().Item(1).button, q);
                     RunUntilClosed(*q);
                   },
                   [&] {
                     std::atomic<int> result{-1};
                     std::thread job([&] {
                       SInvokeArgument request(0x0BD0, 0);
                       result = static_cast<int>(SDispatcher::GetInstance()->InvokeSync(&request, &asker, -1));
                     });
                     EXPECT_TRUE(Await([&] { return result != -1; }));
                     job.join();
                     popup.CloseDialog(FALSE);
                   }});
  ASSERT_EQ(written.size(), 3u);
  for (const std::string& path : written) {
    cairo_surface_t* picture = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << path;
    EXPECT_GT(cairo_image_surface_get_width(picture), 400) << path;
    cairo_surface_destroy(picture);
  }
}

}  // namespace
