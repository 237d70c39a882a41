// The main window on the fake host: its dim layer on the fake clock, its
// start-up messages, the file services' hand-offs and the title bar's
// minimise and close buttons.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "AppTestSupport.h"
#include "CoreTestKit.h"
#include "DialogTestSupport.h"
#include "RenderTestSupport.h"
#include "app/SMusicManagerTableView.h"
#include "core/MainWindowHandoff.h"
#include "core/SDeviceHost.h"
#include "core/STaskManager.h"
#include "framework/SDC.h"
#include "framework/SItemList.h"
#include "framework/SWindowAgent.h"

namespace apptest {
namespace {

class MainWindowTest : public AppTest {
 protected:
  void FireFade(UINT id) {
    fwtest::FakeHostWindow* window = WindowOf(Main());
    ASSERT_TRUE(window->FireTimer(id)) << "timer " << id << " is armed";
    Pump();
  }
  bool Armed(UINT id) { return WindowOf(Main())->Timers().count(id) != 0; }
  bool Animating() { return Main().GetAgent()->IsFrameAnimating() != FALSE; }
};

TEST_F(MainWindowTest, DimLayerFadesInByFourTo12ThenItsTimerStops) {
  StartApp();
  EXPECT_FALSE(Animating());
  Main().SetDimmed(TRUE);
  EXPECT_EQ(Main().GetDimLevel(), 0);
  EXPECT_TRUE(Armed(SWindowMainFrame::kFadeInTimer));
  EXPECT_EQ(WindowOf(Main())->Timers().at(SWindowMainFrame::kFadeInTimer), 20u);
  EXPECT_TRUE(Animating()) << "the frame counts as animating while dimmed";
  std::vector<int> levels{Main().GetDimLevel()};
  while (Armed(SWindowMainFrame::kFadeInTimer) && levels.size() < 10) {
    FireFade(SWindowMainFrame::kFadeInTimer);
    levels.push_back(Main().GetDimLevel());
  }
  EXPECT_EQ(levels, (std::vector<int>{0, 4, 8, 12, 12})) << "the tick after 12 stops the timer";
  EXPECT_FALSE(Armed(SWindowMainFrame::kFadeInTimer));
  EXPECT_TRUE(Animating());
}

TEST_F(MainWindowTest, StackedModalsRestartTheFadeInAndFadeOutAfterTheLast) {
  StartApp();
  Main().SetDimmed(TRUE);
  FireFade(SWindowMainFrame::kFadeInTimer);
  FireFade(SWindowMainFrame::kFadeInTimer);
  ASSERT_EQ(Main().GetDimLevel(), 8);
  Main().SetDimmed(TRUE);  // a second modal over the first
  EXPECT_EQ(Main().GetDimLevel(), 0) << "the fade-in starts again";
  EXPECT_EQ(Main().GetDimDepth(), 2u);
  FireFade(SWindowMainFrame::kFadeInTimer);
  FireFade(SWindowMainFrame::kFadeInTimer);
  FireFade(SWindowMainFrame::kFadeInTimer);
  ASSERT_EQ(Main().GetDimLevel(), 12);

  Main().SetDimmed(FALSE);  // the upper one closes
  EXPECT_EQ(Main().GetDimDepth(), 1u);
  EXPECT_FALSE(Armed(SWindowMainFrame::kFadeOutTimer)) << "no fade-out while a modal is still open";
  EXPECT_EQ(Main().GetDimLevel(), 12);
  EXPECT_TRUE(Animating());

  Main().SetDimmed(FALSE);  // the last one closes
  EXPECT_TRUE(Armed(SWindowMainFrame::kFadeOutTimer));
  std::vector<int> levels{Main().GetDimLevel()};
  while (Armed(SWindowMainFrame::kFadeOutTimer) && levels.size() < 10) {
    EXPECT_TRUE(Animating()) << "still dimmed at " << Main().GetDimLevel();
    FireFade(SWindowMainFrame::kFadeOutTimer);
    levels.push_back(Main().GetDimLevel());
  }
  EXPECT_EQ(levels, (std::vector<int>{12, 8, 4, 0, 0}));
  EXPECT_FALSE(Animating()) << "the flag goes with the dim layer";
  Main().SetDimmed(FALSE);  // one too many: nothing happens
  EXPECT_EQ(Main().GetDimDepth(), 0u);
  EXPECT_FALSE(Armed(SWindowMainFrame::kFadeOutTimer));
}

TEST_F(MainWindowTest, DimLayerCoversTheInsetRectangleAndKeepsTheBand) {
  struct Case {
    double scale;
    int band;  // pixels of the untouched border
  };
  // On a screen the window fits at scale 2.
  host.SetWorkArea(SRect(0, 0, 2560, 1600));
  for (const Case c : {Case{1.0, 9}, Case{2.0, 18}}) {
    SetUIScale(c.scale);
    StartApp();
    const int w = static_cast<int>(Main().GetFrameSize().width);
    const int h = static_cast<int>(Main().GetFrameSize().height);
    EXPECT_EQ(w, static_cast<int>(918 * c.scale));
    Main().SetDimmed(TRUE);
    for (int i = 0; i < 3; ++i) FireFade(SWindowMainFrame::kFadeInTimer);
    ASSERT_EQ(Main().GetDimLevel(), 12);
    // A composed picture of one colour, the dim layer drawn over it.
    const COLORREF under = RGB(200, 100, 40);
    std::unique_ptr<SDC> picture(CreateOffscreenDC(w, h));
    const SRect whole(0, 0, w, h);
    picture->FillRoundRect(&whole, under, 0);
    Main().OnDrawFilter(picture.get());
    auto blended = [](int channel) { return (channel * (255 - 12) + 0x32 * 12 + 127) / 255; };
    const uint32_t inside = rendertest::At(*picture, c.band, h / 2);
    EXPECT_NEAR(static_cast<int>(rendertest::Red(inside)), blended(200), 1) << "scale " << c.scale;
    EXPECT_NEAR(static_cast<int>(rendertest::Green(inside)), blended(100), 1);
    EXPECT_NEAR(static_cast<int>(rendertest::Blue(inside)), blended(40), 1);
    const uint32_t far = rendertest::At(*picture, w - c.band - 1, h - c.band - 1);
    EXPECT_NEAR(static_cast<int>(rendertest::Red(far)), blended(200), 1);
    for (const auto& [x, y] : {std::pair{c.band - 1, h / 2}, std::pair{w / 2, c.band - 1},
                               std::pair{w - c.band, h / 2}, std::pair{w / 2, h - c.band}}) {
      const uint32_t band = rendertest::At(*picture, x, y);
      EXPECT_EQ(rendertest::Red(band), 200u) << "scale " << c.scale << " at " << x << "," << y;
      EXPECT_EQ(rendertest::Blue(band), 40u);
    }
    CloseAndExit();
    app.reset();
    exited = false;
  }
}

TEST_F(MainWindowTest, ARowAddedUnderTheDimLayerShowsAndTheFadeOutEndsOnTheUndimmedPicture) {
  StartApp();
  // A track table in the window, as the music view has under the transfer
  // popup; rows arrive while the popup is open.
  SItemList list;
  SMusicManagerTableView table;
  const wchar_t* keys[] = {L"FileName", L"Artist", L"Album"};
  for (const wchar_t* key : keys) table.AddColumn(key, key, 200);
  table.headerHeight = 40;
  const SMargin margin(0, 40, 0, 0);
  const SSize none(0, 0);
  ASSERT_TRUE(table.Create(L"Music Table View", &Main().GetContentArea(), &margin, &none, 2));
  table.SetItemList(&list, L"FilePath");
  auto addRow = [&table](int i) {
    SItem row;
    row.SetValue(L"FilePath", CString::FromUtf8("/Music/" + std::to_string(i) + ".mp3"));
    row.SetValue(L"FileName", CString::FromUtf8("Track number " + std::to_string(i)));
    row.SetValue(L"Artist", CString(L"Some artist"));
    table.AddItem(row);
  };
  addRow(0);
  Pump();
  fwtest::FakeHostWindow* window = WindowOf(Main());
  auto shown = [window] {
    cairo_surface_t* picture = window->LastPicture();
    cairo_surface_flush(picture);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < cairo_image_surface_get_height(picture); ++y) {
      for (int x = 0; x < cairo_image_surface_get_width(picture); ++x)
        pixels.push_back(rendertest::Pixel(picture, x, y));
    }
    return pixels;
  };
  // What a repaint of the whole tree shows at the current level.
  auto repainted = [&] {
    Main().MarkDirty();
    Pump();
    return shown();
  };
  // Read before the repaint: the window's picture is a surface the repaint
  // draws again.
  auto expectShownAsRepainted = [&](const std::string& what) {
    const std::vector<uint32_t> now = shown();
    EXPECT_EQ(now, repainted()) << what;
  };
  const std::vector<uint32_t> undimmed = shown();
  const int presents = window->PresentCount();
  Main().SetDimmed(TRUE);
  Pump();
  EXPECT_EQ(window->PresentCount(), presents) << "level 0 shows the window as it is";
  FireFade(SWindowMainFrame::kFadeInTimer);
  ASSERT_EQ(Main().GetDimLevel(), 4);
  const std::vector<uint32_t> atFour = shown();
  EXPECT_NE(atFour, undimmed);
  EXPECT_EQ(atFour, repainted());

  addRow(1);
  Pump();
  EXPECT_NE(shown(), atFour) << "the new row shows under the layer";
  expectShownAsRepainted("");
  // A row arriving in the same turn as a step of the layer, before the
  // window is repainted.
  Main().WindowProc(WM_TIMER, SWindowMainFrame::kFadeInTimer, 0);
  addRow(2);
  Pump();
  ASSERT_EQ(Main().GetDimLevel(), 8);
  expectShownAsRepainted("level 8");
  FireFade(SWindowMainFrame::kFadeInTimer);
  ASSERT_EQ(Main().GetDimLevel(), 12);
  expectShownAsRepainted("level 12");

  Main().SetDimmed(FALSE);
  Pump();
  while (Armed(SWindowMainFrame::kFadeOutTimer)) {
    FireFade(SWindowMainFrame::kFadeOutTimer);
    if (Animating()) {
      expectShownAsRepainted("level " + std::to_string(Main().GetDimLevel()));
    }
  }
  ASSERT_FALSE(Animating());
  const std::vector<uint32_t> last = shown();
  EXPECT_NE(last, undimmed) << "the row added meanwhile";
  EXPECT_EQ(last, repainted()) << "the fade-out ends on the undimmed picture";
  table.SetItemList(nullptr, L"FilePath");
}

// A program-update record whose steps the test scripts.
class ScriptedRecord : public IUpdateRecord {
 public:
  ScriptedRecord(int first, std::vector<int> answers, std::vector<int>* ran, bool* deleted)
      : m_next(first), m_answers(std::move(answers)), m_ran(ran), m_deleted(deleted) {}
  ~ScriptedRecord() override { *m_deleted = true; }
  void SetAutomatic() override { automatic = true; }
  int NextStep() const override { return m_next; }
  int Run(int step) override {
    m_ran->push_back(step);
    const int answer = m_answers.empty() ? 0 : m_answers.front();
    if (!m_answers.empty()) m_answers.erase(m_answers.begin());
    return answer;
  }
  bool automatic = false;

 private:
  int m_next;
  std::vector<int> m_answers;
  std::vector<int>* m_ran;
  bool* m_deleted;
};

TEST_F(MainWindowTest, UpdateRecordStepsRunUntilZeroOrOne) {
  struct Case {
    const char* name;
    int first;
    std::vector<int> answers;
    std::vector<int> ran;  // the steps Run was given
  };
  const Case cases[] = {
      {"nothing left", 0, {}, {}},
      {"finished", 1, {}, {}},
      {"two steps", 5, {3, 1}, {4, 2}},
      {"a value above 9 counts as 0", 4, {12}, {3}},
      {"ends on 0", 3, {2, 0}, {2, 1}},
  };
  StartApp();
  for (const Case& c : cases) {
    std::vector<int> ran;
    bool deleted = false;
    auto* record = new ScriptedRecord(c.first, c.answers, &ran, &deleted);
    SendMessage(Main().GetSafeHwnd(), SWindowMainFrame::kStartupMessage, 0, reinterpret_cast<LPARAM>(record));
    EXPECT_EQ(ran, c.ran) << c.name;
    EXPECT_TRUE(deleted) << c.name << ": the window deletes the record";
  }
}

TEST_F(MainWindowTest, StartupMessageThreeAdvancesTheWorksAndStopsAtTheLast) {
  MakeApp();
  std::vector<int> runs;
  for (int i = 0; i < 3; ++i) Main().GetStartupWorks().Append([&runs, i] { runs.push_back(i); });
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(runs, (std::vector<int>{0})) << "the first work runs with the window's creation";
  struct Step {
    WPARAM wParam;
    std::vector<int> runs;
  };
  const Step steps[] = {{7, {0}}, {3, {0, 1}}, {3, {0, 1, 2}}, {3, {0, 1, 2}}, {0, {0, 1, 2}}};
  for (const Step& s : steps) {
    EXPECT_EQ(SendMessage(Main().GetSafeHwnd(), SWindowMainFrame::kStartupMessage, s.wParam, 0), 0);
    EXPECT_EQ(runs, s.runs) << "after wParam " << s.wParam;
  }
}

// Stands for the file services' job thread: it hands the duplicate-file
// question to the UI thread and waits for the answer.
class DuplicateQuestion : public IDispatcherInvokeDelegate {
 public:
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    olvo::core::IMainWindowHandoff* receiver = olvo::core::GetMainWindowHandoff();
    // The answer never reads the record while no transfer popup is open.
    arg->result = receiver != nullptr ? receiver->OnDuplicateFileQuestion(*reinterpret_cast<STransferTaskInfo*>(this))
                                      : -1;
  }
};

TEST_F(MainWindowTest, AWorkersDuplicateFileQuestionWithoutAPopupGetsZero) {
  StartApp();
  DuplicateQuestion question;
  std::atomic<intptr_t> answer{42};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SInvokeArgument request(0x0BD0, 0);
    answer = SDispatcher::GetInstance()->InvokeSync(&request, &question, -7);
    done = true;
  });
  host.SetClockJumps(false);
  for (int i = 0; i < 500 && !done.load(); ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  EXPECT_EQ(answer.load(), 0);
  // The bare message and the update-service notice have nothing to answer.
  EXPECT_EQ(SendMessage(Main().GetSafeHwnd(), SWindowMainFrame::kDuplicateFileMessage, 0, 0), 0);
  EXPECT_EQ(SendMessage(Main().GetSafeHwnd(), SWindowMainFrame::kUpdateServiceNotice, 1, 0), 0);
}

TEST_F(MainWindowTest, MinimiseAsksTheHostToIconifyAndCloseEndsTheProgram) {
  StartApp();
  ClickWidget(Main().GetTitleBar().GetMinButton());
  EXPECT_EQ(WindowOf(Main())->IconifyCount(), 1);
  EXPECT_TRUE(IsWindow(Main().GetSafeHwnd()));
  ClickWidget(Main().GetTitleBar().GetCloseButton());
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr) << "WM_CLOSE ends the program without a question";
  EXPECT_TRUE(SDispatcher::GetInstance()->IsQuitting());
  EXPECT_EQ(Exit(), 0);
}

TEST_F(MainWindowTest, ClosingWhileTheMenuIsOpenLeavesNoMenuFrame) {
  StartApp();
  ClickWidget(Main().GetTitleBar().GetMenuButton());
  SMenuFrame* menu = Main().GetMenuHost().GetMenuFrame();
  ASSERT_NE(menu, nullptr);
  const HWND menuHwnd = menu->GetSafeHwnd();
  ClickWidget(Main().GetTitleBar().GetCloseButton());
  EXPECT_FALSE(IsWindow(menuHwnd));
  EXPECT_EQ(Main().GetMenuHost().GetMenuFrame(), nullptr);
  EXPECT_EQ(Exit(), 0);
}

// The desktop's close reaches the dimmed main window while a question is
// up (the toolkit posts WM_CLOSE to it whatever is modal over it).
class MainWindowQuestionCloseTest : public MainWindowTest {
 protected:
  MainWindowQuestionCloseTest() {
    StartApp();
    tasks = AfxPeekTaskManager();
    if (tasks != nullptr) tasks->Event_Notified(STaskManager::eDeviceReady, 0);
  }
  static SPopupDialog* Question() {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    return entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
  }
  void ClickOk(SPopupDialog& q) {
    SRect r;
    q.GetButtonPanel().Item(0).button.GetRect(r, kSpaceWindow, TRUE);
    host.Click(q.GetSafeHwnd(), static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2));
  }
  void DesktopClose() { SDispatcher::GetInstance()->PostMessage(Main().GetSafeHwnd(), WM_CLOSE, 0, 0); }
  // Turns of the loop with the fake clock standing still (an animation
  // does not move on) until `done` holds, then `then`; a worker thread may
  // be what it waits for, so the limit is generous.
  void OnTurnsUntil(std::function<bool()> done, std::function<void()> then) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    m_turn = [this, done = std::move(done), then = std::move(then), limit] {
      if (done()) {
        then();
      } else if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "the awaited turn never came";
      } else {
        host.Script(m_turn);
      }
    };
    host.Script(m_turn);
  }
  // A delete as the view starts it: a task that must finish before the
  // program ends, held until `job` is completed.
  void StartHeldDelete(coretest::ScriptedJob** job) {
    auto* task = new coretest::TestTask(tasks);
    *job = new coretest::ScriptedJob(coretest::ScriptedJob::Work::WaitForCancel);
    task->Add(*job);
    task->finishesBeforeExit = true;
    tasks->AddTask(task);
  }

  STaskManager* tasks = nullptr;

 private:
  std::function<void()> m_turn;
};

// Unanswered: the program closes at once and the question hears no answer.
TEST_F(MainWindowQuestionCloseTest, AnUnansweredQuestionLetsTheProgramCloseAtOnce) {
  ASSERT_NE(tasks, nullptr);
  bool answered = false;
  bool questionUp = false;
  dialogtest::StepScript script(host);
  script.Then(SDialogFrame::kZoomMs + 40, [&] {
    SPopupDialog* q = Question();
    questionUp = q != nullptr && !q->IsClosing();
    DesktopClose();
  });
  script.Start();
  const int answer = SPopupDialog::ShowMessage(L"Delete the selected tracks?", L"Olvo Nuvik", 1, nullptr, &Main(),
                                               [&](int) { answered = true; });
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(questionUp);
  EXPECT_NE(answer, 1) << "no OK";
  EXPECT_FALSE(answered);
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr);
  EXPECT_TRUE(SDispatcher::GetInstance()->IsQuitting());
  EXPECT_EQ(Exit(), 0);
}

// After the OK, whose answer started a delete, while the question still
// zooms out: the window stays until the delete has ended, then closes
// itself from inside the question's run, before the zoom-out is over.
TEST_F(MainWindowQuestionCloseTest, AfterTheOkTheCloseWaitsForTheDeleteItStarted) {
  ASSERT_NE(tasks, nullptr);
  coretest::ScriptedJob* job = nullptr;
  SPopupDialog* question = nullptr;
  bool waited = false, zoomingOutAtTheClose = false, zoomingOutAtTheEnd = false;
  dialogtest::StepScript script(host);
  script
      .Then(SDialogFrame::kZoomMs + 40,
            [&] {
              question = Question();
              if (question != nullptr) ClickOk(*question);
            })
      .Then(40, [&] {
        zoomingOutAtTheClose = question != nullptr && question->IsClosing() && !question->IsClosed();
        DesktopClose();
        // The close is taken, and waits; the delete runs on.
        OnTurnsUntil([&] { return job != nullptr && job->doCalls.load() == 1 && app->IsCloseWaiting(); },
                     [&] {
                       waited = Main().GetSafeHwnd() != nullptr;
                       job->SignalCompleted();
                       // The delete's end closes the window.
                       OnTurnsUntil([&] { return Main().GetSafeHwnd() == nullptr; }, [&] {
                         zoomingOutAtTheEnd = question->IsClosing() && !question->IsClosed();
                       });
                     });
      });
  script.Start();
  const int answer = SPopupDialog::ShowMessage(L"Delete the selected tracks?", L"Olvo Nuvik", 1, nullptr, &Main(),
                                               [&](int a) {
                                                 if (a == 1) StartHeldDelete(&job);
                                               });
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(zoomingOutAtTheClose);
  EXPECT_TRUE(waited) << "the window stayed while the delete ran";
  EXPECT_TRUE(zoomingOutAtTheEnd) << "the window closed while the question still zoomed out";
  EXPECT_EQ(Main().GetSafeHwnd(), nullptr);
  EXPECT_FALSE(tasks->HasWorkToFinish());
  EXPECT_TRUE(SDispatcher::GetInstance()->IsQuitting());
  EXPECT_EQ(Exit(), 0);
}

}  // namespace
}  // namespace apptest
