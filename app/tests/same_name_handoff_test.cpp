#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "AppTestSupport.h"
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "app/SOverwriteDialogContent.h"
#include "core/MainWindowHandoff.h"
#include "core/SDeviceFileTask.h"
#include "framework/SNotificationCenter.h"
#include "framework/SPopupRegistry.h"
#include "framework/controls/SPopupDialog.h"
#include "olvo/testing/TempFolder.h"

namespace apptest {
namespace {

// Stands for a transfer's duplicate job: hands the question to the main
// window on the user-interface thread and waits for the answer.
class SameNameJob : public IDispatcherInvokeDelegate {
 public:
  explicit SameNameJob(STransferTaskInfo& info) : m_info(info) {}
  void Dispatcher_Invoked(SInvokeArgument* arg) override {
    olvo::core::IMainWindowHandoff* receiver = olvo::core::GetMainWindowHandoff();
    arg->result = receiver != nullptr ? receiver->OnDuplicateFileQuestion(m_info) : -1;
  }

 private:
  STransferTaskInfo& m_info;
};

class SameNameHandoffTest : public AppTest {
 protected:
  // The newest open popup dialog, or null.
  static SPopupDialog* NewestDialog() {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (auto* d = dynamic_cast<SPopupDialog*>(it->dialog)) return d;
    }
    return nullptr;
  }
  // Runs the fake clock until `dialog`'s transition is over (`open`: the
  // opening one, else the closing one).
  void RunTransition(SDialogFrame& dialog, bool open) {
    for (int i = 0; i < 1000; ++i) {
      if (open ? dialog.GetFramePanel().GetState() != SFramePanel::kOpening : dialog.IsClosed() == TRUE) return;
      host.AdvanceClock(10);
      Pump();
    }
    ADD_FAILURE() << "the transition did not end";
  }
  // Asks the question from a job thread; `answer` acts on the question
  // inside its own loop. The pressed button.
  int AskFromJob(STransferTaskInfo& info, const std::function<void(SPopupDialog&)>& answer) {
    std::atomic<intptr_t> result{-2};
    std::atomic<bool> watching{true};
    std::function<void()> watch = [&] {
      SPopupDialog* q = NewestDialog();
      if (q == nullptr) {
        if (result != -2) {
          watching = false;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.Script(watch);
        return;
      }
      RunTransition(*q, true);
      answer(*q);
      RunTransition(*q, false);
      watching = false;
    };
    host.Script(watch);
    SameNameJob job(info);
    std::thread worker([&] {
      SInvokeArgument request(0x0BD0, 0);
      result = SDispatcher::GetInstance()->InvokeSync(&request, &job, -1);
    });
    host.SetClockJumps(false);
    for (int i = 0; i < 5000 && result == -2; ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    for (int i = 0; i < 5000 && watching; ++i) Pump();
    return static_cast<int>(result.load());
  }

  olvotest::TempFolder files;
  // The test's own: the process-wide centre's thread outlives main().
  SNotificationCenter centre;
};

TEST_F(SameNameHandoffTest, TheMusicViewsOpenPopupAsksAndWritesTheAnswers) {
  StartApp();
  SMusicManagerView view;
  const SMargin margin(0, 0, 0, 0);
  const SSize size(0, 0);
  ASSERT_TRUE(view.Create(&Main().GetContentArea(), L"Music View", &margin, &size, TRUE));
  const std::string pcFile = files / "song.mp3";
  std::ofstream(pcFile) << "data";
  STransferTaskInfo info;
  info.duplicatePath = CString::FromUtf8(pcFile);
  {
    SFilePopupServices services;
    services.centre = &centre;
    SFilePopup popup(&view, services);
    const int pressed = AskFromJob(info, [&](SPopupDialog& q) {
      SOverwriteDialogContent* content = nullptr;
      std::function<void(SWindowBase&)> find = [&](SWindowBase& w) {
        if (auto* c = dynamic_cast<SOverwriteDialogContent*>(&w)) content = c;
        for (SWindowBase* child : w.GetChildren()) find(*child);
      };
      find(q.GetFramePanel());
      ASSERT_NE(content, nullptr);
      EXPECT_EQ(content->GetFolderText(), CString::FromUtf8(files.Path()) + L"/");
      ClickWidget(content->GetSkipRadio());
      ClickWidget(q.GetButtonPanel().Item(0).button);
    });
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(info.overwrite, 0);
    EXPECT_EQ(info.applyToAll, 0);
  }
  // The popup has gone: the next question is answered 0 without asking.
  EXPECT_EQ(view.GetFilePopup(), nullptr);
  EXPECT_EQ(AskFromJob(info, [](SPopupDialog&) { ADD_FAILURE() << "nobody to ask"; }), 0);
  view.Destroy();
  EXPECT_EQ(CloseAndExit(), 0);
}

}  // namespace
}  // namespace apptest
