#pragma once
// Modal dialogs on the fake host: an owner frame that records its dimming,
// and a script of steps that runs on the loop thread while a modal run
// goes on, moving the fake clock between steps.
#include <functional>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/SPopupRegistry.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/SPopupDialog.h"
#include "virelle/SLocale.h"

namespace dialogtest {

// The main window the dialogs run over.
class OwnerFrame : public fwtest::TestFrame {
 public:
  void SetDimmed(BOOL on) override { dims.push_back(on); }
  std::vector<BOOL> dims;
};

// Steps run one after another on the loop thread, each `afterMs` of fake
// time after the one before: the clock moves on in frames of 10 ms with
// a turn of the loop between them, so animations, posted messages and
// repaints go on as in a real run.
class StepScript {
 public:
  explicit StepScript(fwtest::FakeHost& host) : m_host(host) {}
  StepScript& Then(DWORD afterMs, std::function<void()> act) {
    m_steps.push_back(Step{afterMs, std::move(act)});
    return *this;
  }
  // Schedules the first step not run yet; call before the modal run starts.
  void Start() {
    if (m_index >= m_steps.size()) return;
    m_remaining = m_steps[m_index].afterMs;
    m_host.Script([this] { Turn(); });
  }
  bool Finished() const { return m_index >= m_steps.size(); }

 private:
  struct Step {
    DWORD afterMs;
    std::function<void()> act;
  };
  void Turn() {
    if (m_remaining > 0) {
      const DWORD d = m_remaining < 10 ? m_remaining : 10;
      m_host.AdvanceClock(d);
      m_remaining -= d;
      m_host.Script([this] { Turn(); });
      return;
    }
    m_steps[m_index].act();
    if (++m_index < m_steps.size()) {
      m_remaining = m_steps[m_index].afterMs;
      m_host.Script([this] { Turn(); });
    }
  }

  fwtest::FakeHost& m_host;
  std::vector<Step> m_steps;
  size_t m_index = 0;
  DWORD m_remaining = 0;
};

class DialogTest : public controlstest::ControlTest {
 protected:
  DialogTest() {
    SImage::SetProgramFolder(CString::FromUtf8(OLVO_RES_PARENT_DIR));
    AfxGetLocale()->SetLocale(L"en-US");
    SAnimationScheduler::SetLoopRunning(true);
    SAnimationScheduler::SetLastFrameTime(host.GetTickCount());
    // No press yet: a dialog opens as for a mouse user.
    SWindowAgent::NoteLastPress(FALSE);
  }
  ~DialogTest() override {
    app.SetMainWnd(nullptr);
    owner.reset();
    SPopupRegistry::Destroy();
    AfxGetLocale()->ExitLocale();
  }
  // The main window of the application, 800 x 600, on a screen it fits at
  // scale 2 (a window too large for its work area is drawn smaller).
  OwnerFrame& MakeOwner() {
    host.SetWorkArea(SRect(0, 0, 2560, 1600));
    owner = std::make_unique<OwnerFrame>();
    EXPECT_TRUE(owner->Create(nullptr, SSize(800, 600), L"main"));
    ownerRoot.AttachToFrame(owner->GetAgent(), L"root");
    app.SetMainWnd(owner.get());
    return *owner;
  }
  // The newest open dialog frame, or null.
  static SPopupDialog* Newest() {
    const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (auto* d = dynamic_cast<SPopupDialog*>(it->dialog)) return d;
    }
    return nullptr;
  }
  fwtest::FakeHostWindow* WindowOfDialog(SDialogFrame* d) { return host.WindowOf(d->GetSafeHwnd()); }
  // A point of a widget in its frame's client pixels: the centre.
  static SPoint CentreOf(SWindowBase& w) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    return SPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  void ClickOn(SWindowBase& w, SDialogFrame* d) {
    const SPoint p = CentreOf(w);
    host.Click(d->GetSafeHwnd(), static_cast<int>(p.x), static_cast<int>(p.y));
  }

  std::unique_ptr<OwnerFrame> owner;
  SWindowBase ownerRoot;
  StepScript script{host};
};

}  // namespace dialogtest
