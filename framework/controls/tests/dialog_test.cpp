#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "DialogTestSupport.h"
#include "framework/SDC.h"
#include "framework/SWindowAgent.h"
#include "framework/controls/HoverFade.h"
#include "framework/controls/SColorWindowBase.h"
#include "framework/controls/SDialogFrame.h"
#include "framework/controls/SDialogTitleBar.h"
#include "framework/controls/SMessagePanel.h"
#include "framework/controls/SPopupDialog.h"
#include "framework/controls/STextButton.h"
#include "framework/controls/TarnicButton.h"

namespace {

using dialogtest::DialogTest;

// ---------------------------------------------------------------- geometry

class DialogGeometryTest : public DialogTest, public ::testing::WithParamInterface<double> {
 protected:
  DialogGeometryTest() { SetUIScale(GetParam()); }
};

SRect TargetRect(SWindowBase& w) {
  SRect r;
  w.GetRect(r, kSpaceTarget, TRUE);
  return r;
}

TEST_P(DialogGeometryTest, FrameTitleBarAndContentArea) {
  const double s = GetParam();
  MakeOwner();
  int checked = 0;
  script.Then(0, [&] {
    SPopupDialog* d = Newest();
    ASSERT_NE(d, nullptr);
    const SHostWindowParams& p = WindowOfDialog(d)->Params();
    // A short message: design 399 x 169, the window 16 larger, scaled.
    EXPECT_EQ(p.width, static_cast<int>(415 * s));
    EXPECT_EQ(p.height, static_cast<int>(185 * s));
    EXPECT_TRUE(p.layered);
    EXPECT_EQ(p.owner, owner->GetSafeHwnd());
    EXPECT_EQ(d->GetDesignSize().width, 415);
    EXPECT_EQ(d->GetDesignSize().height, 185);
    EXPECT_EQ(d->GetFramePanel().GetStoredSize().width, 415);
    const SRect bar = TargetRect(d->GetTitleBar());
    EXPECT_EQ(bar.left, 8);
    EXPECT_EQ(bar.top, 8);
    EXPECT_EQ(bar.Width(), 399);
    EXPECT_EQ(bar.Height(), 28);
    const SRect content = TargetRect(d->GetContentArea());
    EXPECT_EQ(content.left, 8);
    EXPECT_EQ(content.top, 36);
    EXPECT_EQ(content.right, 415 - 8);
    EXPECT_EQ(content.bottom, 185 - 11);
    // The close button: 17 x 17, 8 from the bar's right edge.
    const SRect close = TargetRect(d->GetTitleBar().GetCloseButton());
    EXPECT_EQ(close.right, bar.right - 8);
    EXPECT_EQ(close.Width(), 17);
    ++checked;
    d->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Short.", L"Title", 1, nullptr), 8);
  EXPECT_EQ(checked, 1);
}

TEST_P(DialogGeometryTest, TitleBarIsCleanToItsEndsAndItsCloseButtonFades) {
  MakeOwner();
  int checked = 0;
  // Once the zoom has shown the whole dialog.
  script.Then(SDialogFrame::kZoomMs + 100, [&] {
    SPopupDialog* d = Newest();
    ASSERT_NE(d, nullptr);
    d->GetFramePanel().Redraw();
    cairo_surface_t* shown = WindowOfDialog(d)->LastPicture();
    ASSERT_NE(shown, nullptr);
    // Nothing dark on the bar: its rounded ends show the bar's colour and
    // what lies under it, never a black hole or a darkened edge.
    SRect bar, close;
    d->GetTitleBar().GetRect(bar, kSpaceWindow, TRUE);
    d->GetTitleBar().GetCloseButton().GetRect(close, kSpaceWindow, TRUE);
    int dark = 0;
    for (int y = static_cast<int>(bar.top); y < static_cast<int>(bar.bottom); ++y) {
      for (int x = static_cast<int>(bar.left); x < static_cast<int>(close.left); ++x) {
        const uint32_t p = rendertest::Pixel(shown, x, y);
        dark += rendertest::Alpha(p) == 0xFF && rendertest::Red(p) < 0x80 && rendertest::Green(p) < 0x80 &&
                rendertest::Blue(p) < 0x80;
      }
    }
    EXPECT_EQ(dark, 0);
    // The close button is an image button: entering it starts the fade.
    SImageButton& button = d->GetTitleBar().GetCloseButton();
    EXPECT_EQ(button.GetClassName(), CString(L"SImageButton"));
    EXPECT_EQ(button.backgroundColor, SDialogTitleBar::kBarColour);
    host.PostMouse(d->GetSafeHwnd(), WM_MOUSEMOVE, static_cast<int>((close.left + close.right) / 2),
                   static_cast<int>((close.top + close.bottom) / 2));
  });
  script.Then(20, [&] {
    SPopupDialog* d = Newest();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->GetTitleBar().GetCloseButton().hover);
    EXPECT_TRUE(d->GetTitleBar().GetCloseButton().IsAnimationRunning(hoverfade::kAnimation));
    ++checked;
    d->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Short.", L"Title", 1, nullptr), 8);
  EXPECT_EQ(checked, 1);
}

TEST_P(DialogGeometryTest, LongMessageIsTextHeightPlus105) {
  std::wstring text;
  for (int i = 0; i < 40; ++i) text += L"A long message that wraps over many lines. ";
  const SRect wrap(100, 100, 499, 269);
  const SRect measured = SDC::MeasureText(114, text.c_str(), &wrap, 0x15, FALSE);
  const SSize size = SPopupDialog::MessageDesignSize(text.c_str());
  ASSERT_GT(static_cast<int>(measured.Height()) + 105, 169);
  EXPECT_EQ(size.width, 399);
  EXPECT_EQ(size.height, static_cast<int>(measured.Height()) + 105);
  EXPECT_EQ(SPopupDialog::MessageDesignSize(L"").height, 169);
  EXPECT_EQ(SPopupDialog::MessageDesignSize(L"One line.").height, 169);
}

TEST_P(DialogGeometryTest, GrowingContentPanelMakesWindowHPlus67) {
  const double s = GetParam();
  MakeOwner();
  SWindowBase content;
  int height = 0;
  script.Then(0, [&] { content.SetSize(SSize(300, 250)); })
      .Then(10, [&] {
        SPopupDialog* d = Newest();
        ASSERT_NE(d, nullptr);
        height = static_cast<int>(WindowOfDialog(d)->GetWindowRect().Height());
        EXPECT_EQ(WindowOfDialog(d)->GetWindowRect().Width(), static_cast<int>(316 * s));
        d->CloseDialog(FALSE);
      });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowPanel(&content, L"Panel", 1, nullptr, 1, SSize(300, 200)), 8);
  EXPECT_EQ(height, static_cast<int>((250 + 67) * s));
}

INSTANTIATE_TEST_SUITE_P(Scales, DialogGeometryTest, ::testing::Values(1.0, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return info.param == 1.0 ? std::string("Scale1") : std::string("Scale2");
                         });

// ---------------------------------------------------------------- button sets

class ButtonSetTest : public DialogTest {
 protected:
  // A 399-wide row in a frame of its own.
  void MakeRow(SMessageButtonPanel& panel, const CStringList* labels = nullptr) {
    frame.reset();
    root = std::make_unique<SWindowBase>();
    frame = MakeFrame(*root, 399, 39);
    panel.SetLabels(labels);
    const SMargin m(0, 0, 0, 0);
    const SSize size(399, 39);
    ASSERT_TRUE(panel.Create(root.get(), L"SMessageButtonPanel", &m, &size, TRUE));
  }
  SWindowBase* Focused() { return frame->GetAgent()->GetFocusedWidget(); }

  std::unique_ptr<controlstest::Frame> frame;
  std::unique_ptr<SWindowBase> root;
};

TEST_F(ButtonSetTest, SetsLabelsIdsStylesAndPlaces) {
  struct Button {
    const wchar_t* label;
    int id;
    int style;
    double x;
  };
  struct Row {
    UINT type;
    std::vector<Button> buttons;
  };
  const Row rows[] = {
      {0, {{L"Confirm", 1, 12, 137}}},
      {1, {{L"OK", 1, 12, 73}, {L"Cancel", 2, 2, 202}}},
      {2, {{L"Abort", 3, 12, 8}, {L"Retry", 4, 12, 137}, {L"Ignore", 5, 12, 266}}},
      {3, {{L"Yes", 6, 12, 8}, {L"No", 7, 2, 137}, {L"Cancel", 2, 2, 266}}},
      {4, {{L"Yes", 6, 12, 73}, {L"No", 7, 2, 202}}},
      {5, {{L"Retry", 4, 12, 73}, {L"Cancel", 2, 2, 202}}},
      {6, {{L"Cancel", 2, 2, 8}, {L"Retry", 10, 12, 137}, {L"Continue", 11, 12, 266}}},
      {9, {{L"Confirm", 1, 12, 137}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    SMessageButtonPanel panel(row.type, nullptr);
    MakeRow(panel);
    ASSERT_EQ(panel.UsedCount(), static_cast<int>(row.buttons.size()));
    for (size_t i = 0; i < row.buttons.size(); ++i) {
      SMessageButtonItem& item = panel.Item(static_cast<int>(i));
      EXPECT_EQ(item.label, CString(row.buttons[i].label)) << i;
      EXPECT_EQ(item.button.GetText(), CString(row.buttons[i].label)) << i;
      EXPECT_EQ(item.resultId, row.buttons[i].id) << i;
      EXPECT_EQ(item.button.style, row.buttons[i].style) << i;
      EXPECT_EQ(item.button.GetMargin().left, row.buttons[i].x) << i;
      EXPECT_EQ(item.button.GetSize().width, 124);
      EXPECT_EQ(item.button.GetSize().height, 31);
    }
    EXPECT_EQ(Focused(), &panel.Item(0).button);
    EXPECT_EQ(panel.GetResult(), 8);
  }
}

TEST_F(ButtonSetTest, SuppliedLabelsReplaceInOrderAndFourKeepThree) {
  const CStringList four{L"Keep", L"Cancel", L"Third", L"Fourth"};
  SMessageButtonPanel panel(3, nullptr);
  MakeRow(panel, &four);
  EXPECT_EQ(panel.Item(0).label, CString(L"Keep"));
  EXPECT_EQ(panel.Item(1).label, CString(L"Cancel"));
  EXPECT_EQ(panel.Item(2).label, CString(L"Third"));
  EXPECT_EQ(panel.Item(1).button.style, 2);  // the supplied label reads as Cancel
  EXPECT_EQ(panel.Item(2).resultId, 2);
  const CStringList two{L"Update", L"Later"};
  SMessageButtonPanel typed(1, nullptr);
  MakeRow(typed, &two);
  EXPECT_EQ(typed.Item(0).label, CString(L"Update"));
  EXPECT_EQ(typed.Item(1).label, CString(L"Later"));
  EXPECT_EQ(typed.Item(1).button.style, 12);
}

TEST_F(ButtonSetTest, KeysEnterLeftRightWrap) {
  struct Step {
    UINT key;
    int focused;  // item index after the key
  };
  SMessageButtonPanel panel(3, nullptr);
  MakeRow(panel);
  const Step steps[] = {{VK_RIGHT, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 0}, {VK_LEFT, 2}, {VK_LEFT, 1}, {VK_LEFT, 0}};
  for (const Step& s : steps) {
    host.Key(frame->GetSafeHwnd(), s.key);
    Pump();
    EXPECT_EQ(Focused(), &panel.Item(s.focused).button) << s.key;
  }
  host.Key(frame->GetSafeHwnd(), VK_RIGHT);
  host.Key(frame->GetSafeHwnd(), VK_RETURN);
  Pump();
  EXPECT_EQ(panel.GetResult(), 7);
}

TEST_F(ButtonSetTest, UnlabelledButtonsStillAnswerButAreNoTabStops) {
  AfxGetLocale()->ExitLocale();  // an empty store: every key is missing
  SMessageButtonPanel panel(4, nullptr);
  MakeRow(panel);
  EXPECT_EQ(panel.GetLabelledCount(), 0);
  EXPECT_TRUE(panel.Item(0).label.IsEmpty());
  EXPECT_EQ(panel.Item(0).button.style, 2);
  EXPECT_EQ(panel.Item(1).button.style, 2);
  EXPECT_EQ(Focused(), &panel.Item(0).button);
  // Left and Right leave the focus alone (and divide by nothing).
  for (UINT key : {VK_LEFT, VK_RIGHT}) {
    host.Key(frame->GetSafeHwnd(), key);
    Pump();
    EXPECT_EQ(Focused(), &panel.Item(0).button);
  }
  host.Key(frame->GetSafeHwnd(), VK_RETURN);
  Pump();
  EXPECT_EQ(panel.GetResult(), 6);
  // A click on the second still gives its id.
  const SPoint p = CentreOf(panel.Item(1).button);
  host.Click(frame->GetSafeHwnd(), static_cast<int>(p.x), static_cast<int>(p.y));
  Pump();
  EXPECT_EQ(panel.GetResult(), 7);
}

// ---------------------------------------------------------------- results and closing

SPopupDialog* NewestDialog() {
  const auto& entries = SPopupRegistry::GetInstance()->GetEntries();
  return entries.empty() ? nullptr : dynamic_cast<SPopupDialog*>(entries.back().dialog);
}

class CloseSequenceTest : public DialogTest {
 protected:
  void ClickItem(int item) {
    SPopupDialog* d = NewestDialog();
    ASSERT_NE(d, nullptr);
    ClickOn(d->GetButtonPanel().Item(item).button, d);
  }
  void ClickCloseButton() {
    SPopupDialog* d = NewestDialog();
    ASSERT_NE(d, nullptr);
    ClickOn(d->GetTitleBar().GetCloseButton(), d);
  }
  void Press(UINT vk) {
    SPopupDialog* d = NewestDialog();
    ASSERT_NE(d, nullptr);
    host.Key(d->GetSafeHwnd(), vk);
  }
};

TEST_F(CloseSequenceTest, EventSequences) {
  // On the newest dialog: a click on a button of its row or on its close
  // button, or a key.
  auto clickButton = [this](int item) { ClickItem(item); };
  auto clickClose = [this] { ClickCloseButton(); };
  auto key = [this](UINT vk) { Press(vk); };
  auto post = [](UINT message) {
    SPopupDialog* d = NewestDialog();
    ASSERT_NE(d, nullptr);
    SDispatcher::GetInstance()->PostMessage(d->GetSafeHwnd(), message, 0, 0);
  };
  struct Row {
    const char* name;
    std::function<void(dialogtest::StepScript&)> steps;
    int result;
  };
  const Row rows[] = {
      {"OK button", [&](auto& s) { s.Then(200, [&] { clickButton(0); }); }, 1},
      {"Cancel button", [&](auto& s) { s.Then(200, [&] { clickButton(1); }); }, 2},
      {"close button", [&](auto& s) { s.Then(200, clickClose); }, 8},
      {"close after a button was pressed",
       [&](auto& s) {
         s.Then(200, [&] {
           // OK's id is stored, and the close button decides before OK's
           // close request arrives.
           clickButton(0);
           clickClose();
         });
       },
       8},
      {"second close during the zoom-out",
       [&](auto& s) {
         s.Then(200, clickClose).Then(40, [&] {
           SPopupDialog* d = NewestDialog();
           ASSERT_NE(d, nullptr);
           EXPECT_TRUE(d->IsClosing());
           clickButton(0);  // ignored: the dialog is closing
           post(WM_CLOSE);
         });
       },
       8},
      {"Escape while opening closes it once open",
       [&](auto& s) {
         s.Then(20, [&] { key(VK_ESCAPE); }).Then(20, [&] {
           SPopupDialog* d = NewestDialog();
           ASSERT_NE(d, nullptr);
           EXPECT_FALSE(d->IsClosing()) << "kept until the zoom has ended";
         });
       },
       8},
      {"Escape once open", [&](auto& s) { s.Then(200, [&] { key(VK_ESCAPE); }); }, 8},
      {"Enter on the focused first button", [&](auto& s) { s.Then(200, [&] { key(VK_RETURN); }); }, 1},
      {"a button of another name is ignored",
       [&](auto& s) {
         s.Then(200, [&] {
           SPopupDialog* d = NewestDialog();
           SButton other;
           const SMargin m(0, 0, -1, -1);
           const SSize size(10, 10);
           other.Create(&d->GetContentArea(), L"OtherButton", &m, &size, TRUE);
           d->SDialogFrame::Button_Clicked(&other);
           EXPECT_FALSE(d->IsClosing());
           other.Destroy();
           clickButton(1);
         });
       },
       2},
      {"forced close from the registry returns at once",
       [&](auto& s) {
         s.Then(200, [&] {
           SPopupDialog* d = NewestDialog();
           SPopupRegistry::GetInstance()->CloseAll(TRUE);
           EXPECT_TRUE(d->IsClosed());
           EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
         });
       },
       8},
      {"AfxCloseMessageBox", [&](auto& s) { s.Then(200, [] { AfxCloseMessageBox(); }); }, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeOwner();
    dialogtest::StepScript s(host);
    row.steps(s);
    s.Start();
    EXPECT_EQ(SPopupDialog::ShowMessage(L"Message", L"Title", 1, nullptr), row.result);
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
    EXPECT_EQ(owner->dims, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(SMessagePanel::GetCurrent(), nullptr);
  }
}

// A question with options above its button row (the same-name question,
// the device settings): Enter presses the row's first button wherever the
// focus is, but on another push button; Space ticks the focused option.
TEST_F(CloseSequenceTest, EnterOnAnOptionPressesTheDefaultButtonAndSpaceTicksIt) {
  class BoxContent : public SWindowBase {
   public:
    SCheckButton box;

   protected:
    void OnCreate() override {
      box.SetText(L"Remember", 114, 0);
      const SMargin margin(20, 10, -1, -1);
      const SSize size(120, 20);
      box.Create(this, L"box", &margin, &size, TRUE, 0, FALSE);
    }
  };
  struct Row {
    const char* name;
    std::vector<UINT> keys;  // once open
    int result;
    bool ticked;
  };
  const Row rows[] = {
      {"Tab, Tab to the box, Enter", {VK_TAB, VK_TAB, VK_RETURN}, 1, false},
      {"Tab, Tab, Space ticks the box, Enter", {VK_TAB, VK_TAB, VK_SPACE, VK_RETURN}, 1, true},
      {"Tab to Cancel, Enter", {VK_TAB, VK_RETURN}, 2, false},
      {"Enter where the focus starts", {VK_RETURN}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    BoxContent content;
    dialogtest::StepScript s(host);
    DWORD after = SDialogFrame::kZoomMs + 60;
    for (UINT key : row.keys) {
      s.Then(after, [this, key] { Press(key); });
      after = 20;
    }
    s.Start();
    EXPECT_EQ(SPopupDialog::ShowPanel(&content, L"Title", 1, nullptr, 1, SSize(300, 150)), row.result);
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(content.box.selected != FALSE, row.ticked);
  }
}

// Escape typed at any moment of the opening zoom (before its first frame,
// midway, at its end, once open) closes the dialog: at once when it is
// open, else as soon as the zoom has ended. The owner asking for the
// keyboard meanwhile (its listing ended under the dialog) does not take
// it from the dialog. Afterwards the owner has the keyboard again.
TEST_F(CloseSequenceTest, EscapeAtAnyMomentOfTheOpeningClosesTheDialog) {
  struct Moment {
    DWORD afterMs;
    bool ownerAsksForTheKeyboard;
  };
  const Moment moments[] = {{0, false},  {10, false}, {80, false}, {150, false},
                            {250, false}, {0, true},   {80, true},  {250, true}};
  for (const Moment m : moments) {
    SCOPED_TRACE(std::to_string(m.afterMs) + " ms" + (m.ownerAsksForTheKeyboard ? ", owner asked" : ""));
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    bool typedWhileOpening = false;
    dialogtest::StepScript s(host);
    s.Then(m.afterMs, [&] {
       SPopupDialog* d = NewestDialog();
       ASSERT_NE(d, nullptr);
       if (m.ownerAsksForTheKeyboard) owner->SetFocus();
       EXPECT_EQ(host.FocusedWindow(), d->GetSafeHwnd()) << "the dialog has the keyboard";
       typedWhileOpening = d->GetFramePanel().GetState() == SFramePanel::kOpening;
       EXPECT_TRUE(host.Type(VK_ESCAPE));
     }).Then(10, [&] {
      SPopupDialog* d = NewestDialog();
      ASSERT_NE(d, nullptr);
      if (d->GetFramePanel().GetState() == SFramePanel::kOpening) {
        EXPECT_FALSE(d->IsClosing()) << "an opening dialog closes once open";
      }
    });
    s.Start();
    EXPECT_EQ(SPopupDialog::ShowMessage(L"Message", L"Title", 1, nullptr), 8);
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(typedWhileOpening, m.afterMs < 160) << "the moment falls where it should";
    EXPECT_EQ(owner->dims, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(host.FocusedWindow(), owner->GetSafeHwnd()) << "the keyboard is back with the owner";
  }
}

// A dialog run from inside an animation step (a step's callback, or a
// record answered while a step waits, opens it) opens and takes a click as
// any other: the nested loop's ticks run its zoom to the end. A dialog
// whose zoom never ended showed nothing and ignored every click.
TEST_F(CloseSequenceTest, ADialogRunFromAnAnimationStepOpensAndTakesAClick) {
  struct Spinner : SWindowBase {
    std::function<void()> onStep;
    void OnAnimate(int id, double value) override {
      (void)id;
      (void)value;
      if (auto step = std::exchange(onStep, nullptr)) step();
    }
  };
  for (const bool endless : {true, false}) {
    SCOPED_TRACE(endless ? "a spinner's step" : "an animation's end");
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    Spinner spinner;
    const SMargin margin(10, 10, -1, -1);
    const SSize size(20, 20);
    ASSERT_TRUE(spinner.Create(&ownerRoot, L"Spinner", &margin, &size, TRUE));
    int result = -1;
    bool openWhenClicked = false;
    dialogtest::StepScript s(host);
    s.Then(300, [&] {
       SPopupDialog* d = NewestDialog();
       ASSERT_NE(d, nullptr);
       openWhenClicked = d->GetFramePanel().GetState() == SFramePanel::kOpenOrClosing && !d->IsClosing();
       ClickOn(d->GetButtonPanel().Item(0).button, d);
     }).Then(500, [&] {
      // Still there: the click was lost. Closed here so that the run ends.
      if (SPopupDialog* d = NewestDialog()) d->CloseDialog(FALSE);
    });
    // The step's callback may run more than once before the first frame
    // falls due: the dialog opens on the first only.
    spinner.onStep = [&] {
      s.Start();
      result = SPopupDialog::ShowMessage(L"Message", L"Title", 1, nullptr);
    };
    spinner.StartAnimation(1, endless ? 1000 : 20, endless ? -1 : 1, 0);
    for (int i = 0; i < 100 && (result < 0 || !s.Finished()); ++i) {
      host.AdvanceClock(31);
      Pump();
    }
    EXPECT_TRUE(openWhenClicked) << "the dialog was open when clicked";
    EXPECT_EQ(result, 1) << "OK took the click";
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(owner->dims, (std::vector<BOOL>{TRUE, FALSE}));
    spinner.StopAnimation(1);
    spinner.Destroy();
  }
}

TEST_F(CloseSequenceTest, HiddenCloseButtonSwallowsWmCloseButCloseDialogFalseCloses) {
  MakeOwner();
  SWindowBase content;
  BOOL stillOpen = FALSE;
  SPopupDialog dialog(&content, L"Busy", owner.get());
  dialog.GetTitleBar().SetCloseButtonShown(FALSE);
  script.Then(200, [&] { SDispatcher::GetInstance()->PostMessage(dialog.GetSafeHwnd(), WM_CLOSE, 0, 0); })
      .Then(300, [&] {
        stillOpen = IsWindow(dialog.GetSafeHwnd()) && !dialog.IsClosing();
        EXPECT_FALSE(dialog.GetTitleBar().GetCloseButton().GetOwnVisible());
        dialog.CloseDialog(FALSE);
      });
  script.Start();
  dialog.SetFrameSize(SSize(300, 200));
  EXPECT_TRUE(dialog.RunModal());
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(dialog.IsClosed());
  EXPECT_EQ(dialog.GetResult(), 8);
}

TEST_F(CloseSequenceTest, ShowContentReturns8AndContentPanelsGetTheHandle) {
  MakeOwner();
  SPopupPanelBase popupPanel;
  SWindowBase plain;
  script.Then(200, [&] {
    SPopupDialog* d = NewestDialog();
    EXPECT_EQ(popupPanel.GetParentWindow(), d->GetSafeHwnd());
    popupPanel.ClosePopup();
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowContent(&popupPanel, L"Content", nullptr, 1, SSize(300, 200)), 8);
  dialogtest::StepScript second(host);
  second.Then(200, [&] {
    SPopupDialog* d = NewestDialog();
    EXPECT_EQ(plain.GetName(), CString(L"SContentPanel"));
    d->CloseDialog(TRUE);
  });
  second.Start();
  EXPECT_EQ(SPopupDialog::ShowContent(&plain, L"Content", nullptr, 1, SSize(300, 200)), 8);
}

TEST_F(CloseSequenceTest, NestedDialogsCloseNewestFirst) {
  MakeOwner();
  std::vector<std::string> order;
  int inner = -1;
  script.Then(200, [&] {
    SPopupDialog* outer = NewestDialog();
    dialogtest::StepScript nested(host);
    nested.Then(200, [&] {
      ASSERT_EQ(SPopupRegistry::GetInstance()->GetEntries().size(), 2u);
      SPopupRegistry::GetInstance()->CloseAll(FALSE);
    });
    nested.Start();
    inner = SPopupDialog::ShowMessage(L"Inner", L"Inner", 4, outer);
    order.push_back("inner returned");
    EXPECT_TRUE(outer->IsClosed());
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Outer", L"Outer", 1, nullptr), 8);
  order.push_back("outer returned");
  EXPECT_EQ(inner, 8);
  EXPECT_EQ(order, (std::vector<std::string>{"inner returned", "outer returned"}));
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
}

TEST_F(CloseSequenceTest, NoMainFrameAndCreationFailureReturn8WithoutLoop) {
  // No main window and no parent: nothing shown.
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Nobody", L"Title", 1, nullptr), 8);
  EXPECT_TRUE(host.Windows().empty());
  MakeOwner();
  const size_t windows = host.Windows().size();
  host.FailNextWindow();
  const int waits = host.WaitCount();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Refused", L"Title", 1, nullptr), 8);
  EXPECT_EQ(host.WaitCount(), waits);  // no loop ran
  EXPECT_EQ(host.Windows().size(), windows);
  EXPECT_TRUE(owner->dims.empty());
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
}

TEST_F(CloseSequenceTest, LabelListFormOfShowMessage) {
  MakeOwner();
  const CStringList labels{L"Update now", L"Later"};
  script.Then(200, [&] {
    SPopupDialog* d = NewestDialog();
    EXPECT_EQ(d->GetButtonPanel().Item(0).button.GetText(), CString(L"Update now"));
    ClickOn(d->GetButtonPanel().Item(1).button, d);
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"A new version is ready.", L"Update", 4, &labels, nullptr), 7);
}

// A caller's answer handler hears the press that answers, once, inside the
// modal run as the zoom-out starts (the owner still dimmed), and the run
// returns what it heard; a close without a button calls it never. A second
// press in the same turn (Enter, then a click) changes nothing.
TEST_F(CloseSequenceTest, TheAnswerHandlerHearsTheAnsweringPressOnceAsTheZoomOutStarts) {
  struct Heard {
    int answer;
    bool zoomingOut;  // closing, its window still there
    size_t dims;      // of the owner so far
  };
  struct Row {
    const char* name;
    std::function<void(dialogtest::StepScript&)> steps;
    std::vector<int> heard;
    int result;
    bool zoomingOut;
  };
  const Row rows[] = {
      {"OK", [&](auto& s) { s.Then(200, [&] { ClickItem(0); }); }, {1}, 1, true},
      {"Cancel", [&](auto& s) { s.Then(200, [&] { ClickItem(1); }); }, {2}, 2, true},
      {"Enter", [&](auto& s) { s.Then(200, [&] { Press(VK_RETURN); }); }, {1}, 1, true},
      {"Enter while opening presses nothing; Enter once open answers",
       [&](auto& s) {
         s.Then(20, [&] { Press(VK_RETURN); }).Then(20, [&] {
           EXPECT_FALSE(NewestDialog()->IsClosing());
           EXPECT_TRUE(NewestDialog()->IsOpening());
         }).Then(200, [&] { Press(VK_RETURN); });
       },
       {1},
       1,
       true},
      {"Enter, then a click on Cancel in the same turn",
       [&](auto& s) {
         s.Then(200, [&] {
           Press(VK_RETURN);
           ClickItem(1);
         });
       },
       {1},
       1,
       true},
      {"OK, then Enter during the zoom-out",
       [&](auto& s) { s.Then(200, [&] { ClickItem(0); }).Then(40, [&] { Press(VK_RETURN); }); },
       {1},
       1,
       true},
      {"the close button", [&](auto& s) { s.Then(200, [&] { ClickCloseButton(); }); }, {}, 8, false},
      {"Escape", [&](auto& s) { s.Then(200, [&] { Press(VK_ESCAPE); }); }, {}, 8, false},
      {"OK, then the close button before OK's close request arrives",
       [&](auto& s) {
         s.Then(200, [&] {
           ClickItem(0);
           ClickCloseButton();
         });
       },
       {},
       8,
       false},
      {"OK, then every popup closed at once before OK's close request arrives",
       [&](auto& s) {
         s.Then(200, [&] {
           SMessageButtonPanel& panel = NewestDialog()->GetButtonPanel();
           panel.Button_Clicked(&panel.Item(0).button);
           SPopupRegistry::GetInstance()->CloseAll(TRUE);
         });
       },
       {1},
       1,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeOwner();
    std::vector<Heard> heard;
    SPopupDialog* asked = nullptr;
    dialogtest::StepScript s(host);
    s.Then(0, [&] { asked = NewestDialog(); });
    row.steps(s);
    s.Start();
    const int result = SPopupDialog::ShowMessage(L"Message", L"Title", 1, nullptr, nullptr, [&](int answer) {
      heard.push_back({answer, asked->IsClosing() && !asked->IsClosed(), owner->dims.size()});
    });
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(result, row.result);
    std::vector<int> answers;
    for (const Heard& h : heard) {
      answers.push_back(h.answer);
      EXPECT_EQ(h.zoomingOut, row.zoomingOut) << "heard as the zoom-out started";
      EXPECT_EQ(h.dims, 1u) << "heard inside the modal run";
    }
    EXPECT_EQ(answers, row.heard);
    EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
    EXPECT_EQ(owner->dims, (std::vector<BOOL>{TRUE, FALSE}));
  }
}

// A handler may open a dialog of its own (a popup whose opening starts the
// work): the question zooms out and goes while that dialog is open, and the
// question's run returns once the handler's dialog has closed.
TEST_F(CloseSequenceTest, AnAnswerHandlerMayRunADialogWhileTheQuestionZoomsOut) {
  MakeOwner();
  owner->ShowWindow(SW_SHOW);
  SPopupDialog* question = nullptr;
  int inner = -1;
  std::vector<std::string> order;
  script.Then(200, [&] {
    question = NewestDialog();
    ASSERT_NE(question, nullptr);
    ClickOn(question->GetButtonPanel().Item(0).button, question);
  });
  script.Start();
  const int result = SPopupDialog::ShowMessage(L"Go on?", L"Question", 1, nullptr, nullptr, [&](int answer) {
    EXPECT_EQ(answer, 1);
    dialogtest::StepScript nested(host);
    nested.Then(SDialogFrame::kZoomMs + 100, [&] {
      EXPECT_TRUE(question->IsClosed()) << "the question zoomed out and went";
      ASSERT_EQ(SPopupRegistry::GetInstance()->GetEntries().size(), 1u);
      SPopupDialog* d = NewestDialog();
      EXPECT_EQ(host.FocusedWindow(), d->GetSafeHwnd()) << "the handler's dialog has the keyboard";
      ClickOn(d->GetButtonPanel().Item(0).button, d);
    });
    nested.Start();
    inner = SPopupDialog::ShowMessage(L"Working", L"Work", 0, nullptr);
    order.push_back("handler's dialog returned");
  });
  order.push_back("question returned");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"handler's dialog returned", "question returned"}));
  EXPECT_EQ(owner->dims, (std::vector<BOOL>{TRUE, TRUE, FALSE, FALSE}));
  EXPECT_EQ(host.FocusedWindow(), owner->GetSafeHwnd()) << "the keyboard is back with the owner";
  EXPECT_TRUE(SPopupRegistry::GetInstance()->GetEntries().empty());
}

// ---------------------------------------------------------------- transitions

class DialogTransitionTest : public DialogTest {};

// The composed frame at the midpoint of the zoom: the picture is drawn at
// (0.9 + 0.1 v) of the frame's size about its centre with alpha v opening,
// at (1 - 0.1 v) with alpha 1 - v closing.
TEST_F(DialogTransitionTest, MidpointOfOpenAndClose) {
  MakeOwner();
  struct Seen {
    double value = -1;
    int alphaAtCentre = -1;
    int insetLeft = -1;  // the first column with ink on the middle row
  };
  Seen open;
  Seen close;
  auto capture = [this](Seen& seen) {
    SPopupDialog* d = NewestDialog();
    ASSERT_NE(d, nullptr);
    // Stepped at this very moment: the loop's last frame may lie a frame
    // interval back, depending on what else it repainted.
    d->GetFramePanel().StepAnimations();
    d->GetFramePanel().Redraw();
    cairo_surface_t* shown = WindowOfDialog(d)->LastPicture();
    ASSERT_NE(shown, nullptr);
    const AnimationInfo* a = d->GetFramePanel().FindAnimation(SFramePanel::kZoomAnimation);
    ASSERT_NE(a, nullptr);
    seen.value = a->value;
    const int w = cairo_image_surface_get_width(shown);
    const int h = cairo_image_surface_get_height(shown);
    seen.alphaAtCentre = static_cast<int>(rendertest::Alpha(rendertest::Pixel(shown, w / 2, h / 2)));
    for (int x = 0; x < w / 2; ++x) {
      if (rendertest::Alpha(rendertest::Pixel(shown, x, h / 2)) != 0) {
        seen.insetLeft = x;
        break;
      }
    }
  };
  // Where the fully opened frame has its first ink on the middle row.
  int restLeft = -1;
  script.Then(80, [&] { capture(open); })
      .Then(300, [&] {
        SPopupDialog* d = NewestDialog();
        d->GetFramePanel().Redraw();
        cairo_surface_t* shown = WindowOfDialog(d)->LastPicture();
        const int h = cairo_image_surface_get_height(shown);
        for (int x = 0; x < 100; ++x) {
          if (rendertest::Alpha(rendertest::Pixel(shown, x, h / 2)) != 0) {
            restLeft = x;
            break;
          }
        }
        d->CloseDialog(TRUE);
      })
      .Then(80, [&] { capture(close); });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"Zoom", L"Zoom", 1, nullptr), 8);
  const double v = std::sin(0.5 * M_PI / 2);   // easeOutSine at t = 0.5
  const double vc = 1 - std::cos(0.5 * M_PI / 2);  // easeInSine at t = 0.5
  EXPECT_NEAR(open.value, v, 1e-6);
  EXPECT_NEAR(close.value, vc, 1e-6);
  // The white content at the centre, drawn at alpha v (opening) and 1 - v.
  EXPECT_NEAR(open.alphaAtCentre, 255 * v, 3);
  EXPECT_NEAR(close.alphaAtCentre, 255 * (1 - vc), 3);
  // Scaled about the centre: the left edge moves in by (1 - scale) / 2 of the width.
  ASSERT_GE(restLeft, 0);
  const double width = 415;
  EXPECT_NEAR(open.insetLeft, restLeft * (0.9 + 0.1 * v) + (1 - (0.9 + 0.1 * v)) * width / 2, 1.5);
  EXPECT_NEAR(close.insetLeft, restLeft * (1 - 0.1 * vc) + 0.1 * vc * width / 2, 1.5);
}

}  // namespace

namespace {

// The frame takes drops only when its main panel asks for them; a dialog's
// popup panel does not.
TEST_F(DialogTransitionTest, AcceptDropsRegistersTheFrameOnlyWhenSet) {
  for (BOOL accept : {TRUE, FALSE}) {
    SWindowBase root;
    auto frame = MakeFrame(root, 300, 200);
    SMainPanel panel;
    panel.SetAcceptDrops(accept);
    const SMargin m(0, 0, 0, 0);
    const SSize s(300, 200);
    ASSERT_TRUE(panel.Create(&root, L"MainPanel", &m, &s, TRUE));
    EXPECT_EQ(WindowOf(*frame)->IsDropTarget(), accept);
  }
  MakeOwner();
  script.Then(200, [&] {
    SPopupDialog* d = NewestDialog();
    EXPECT_FALSE(d->GetFramePanel().GetDialogPanel().IsAcceptDrops());
    EXPECT_FALSE(WindowOfDialog(d)->IsDropTarget());
    d->CloseDialog(FALSE);
  });
  script.Start();
  EXPECT_EQ(SPopupDialog::ShowMessage(L"No drops", L"Title", 0, nullptr), 8);
}

}  // namespace

// ---------------------------------------------------------------- keys of a dialog
//
// A dialog of its own content: a check box above a row of two buttons, A
// and B. Enter, Space, Escape and Tab as a keyboard user types them, in a
// left-to-right and a right-to-left language at both scales.

namespace dialogkeys {

struct KeyCase {
  const char* name;
  std::vector<UINT> keys;
  bool defaultA;      // A is the dialog's default button
  bool cancelB;       // B is its cancel button
  bool onlyB;         // the box and A hidden: B is the content's one button
  bool closeHidden;   // its close button hidden (the dialog cannot be closed by it)
  std::string clicks;  // the buttons pressed, in order
  bool closing;        // the keys closed the dialog
};

class ClickRecorder : public IButtonDelegate {
 public:
  void Button_Clicked(SButton* button) override {
    if (!clicks.empty()) clicks += ",";
    clicks += button->GetName().ToUtf8();
  }
  std::string clicks;
};

class KeyedDialog : public SDialogFrame {
 public:
  KeyedDialog(SWindowFrame* owner, const KeyCase& c) : SDialogFrame(owner), m_case(c) {}
  SButton* GetDefaultButton() override { return m_case.defaultA ? &a : SDialogFrame::GetDefaultButton(); }
  SButton* GetCancelButton() override { return m_case.cancelB ? &b : SDialogFrame::GetCancelButton(); }

  SColorWindowBase panel;  // white, as the programs' dialogs are
  SCheckButton box;
  TarnicButton a;
  TarnicButton b;
  ClickRecorder recorder;

 protected:
  int OnCreate() override {
    if (m_case.closeHidden) GetTitleBar().SetCloseButtonShown(FALSE);
    if (SDialogFrame::OnCreate() == -1) return -1;
    panel.color = 0xFFFFFF;
    const SMargin fill(0, 0, 0, 0);
    const SSize none(0, 0);
    panel.Create(&GetContentArea(), L"panel", &fill, &none, TRUE);
    const SMargin boxMargin(20, 10, -1, -1);
    const SSize boxSize(120, 20);
    box.SetText(L"Remember", 114, 0);
    box.Create(&panel, L"box", &boxMargin, &boxSize, !m_case.onlyB, 0, FALSE);
    box.owner = &recorder;
    const SSize size(124, 31);
    int x = 20;
    for (TarnicButton* button : {&a, &b}) {
      button->style = button == &a ? 12 : 2;
      button->SetStyle(button == &a ? L"A" : L"B");
      const SMargin margin(x, 60, -1, -1);
      button->Create(button == &a ? L"A" : L"B", &panel, &margin, &size);
      button->owner = &recorder;
      x += 130;
    }
    if (m_case.onlyB) a.SetVisible(FALSE);
    return 0;
  }

 private:
  const KeyCase& m_case;
};

struct KeyLook {
  const char* language;
  double scale;
};

// A copy of a picture, which the window may draw over later.
cairo_surface_t* Copy(cairo_surface_t* picture) {
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(copy);
  return copy;
}

class DialogKeysTest : public dialogtest::DialogTest, public ::testing::WithParamInterface<KeyLook> {
 protected:
  DialogKeysTest() {
    SetUIScale(GetParam().scale);
    SetRightToLeftForLocale(CString::FromUtf8(GetParam().language));
  }
  ~DialogKeysTest() override {
    SetUIScale(1.0);
    SetRightToLeftForLocale(L"en-US");
  }
  // Runs `dialog` modally; once it is open `act` runs, then (100 ms later)
  // `check`, and the dialog is closed.
  void Run(KeyedDialog& dialog, const std::function<void()>& act, const std::function<void()>& check) {
    dialogtest::StepScript s(host);
    s.Then(SDialogFrame::kZoomMs + 100, act).Then(100, [&] {
      check();
      dialog.CloseDialog(FALSE);
    });
    s.Start();
    dialog.SetFrameSize(SSize(300, 150));
    EXPECT_TRUE(dialog.RunModal());
    EXPECT_TRUE(s.Finished());
  }
  // A copy of the picture the dialog shows now (the caller destroys it).
  cairo_surface_t* Shown(KeyedDialog& dialog) {
    dialog.GetFramePanel().Redraw();
    cairo_surface_t* shown = WindowOfDialog(&dialog)->LastPicture();
    EXPECT_NE(shown, nullptr);
    return shown != nullptr ? Copy(shown) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  }
  // Whether the widget's pixels differ between two pictures.
  static int ChangedPixels(cairo_surface_t* before, cairo_surface_t* after, SWindowBase& w) {
    SRect r;
    w.GetRect(r, kSpaceWindow, TRUE);
    int changed = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
      for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
        changed += rendertest::Pixel(before, x, y) != rendertest::Pixel(after, x, y);
      }
    }
    return changed;
  }
};

TEST_P(DialogKeysTest, EnterSpaceEscapeAndTabPressTheButtonsAKeyboardUserMeans) {
  const KeyCase cases[] = {
      {"Enter presses the default button", {VK_RETURN}, true, false, false, false, "A", false},
      {"Tab, Enter: the next button in reading order", {VK_TAB, VK_RETURN}, true, false, false, false, "B", false},
      {"Tab, Tab wraps to the box above; Space ticks it",
       {VK_TAB, VK_TAB, VK_SPACE},
       true,
       false,
       false,
       false,
       "box",
       false},
      {"Enter on the focused box is the dialog's answer, not a tick",
       {VK_TAB, VK_TAB, VK_RETURN},
       true,
       false,
       false,
       false,
       "A",
       false},
      {"three Tabs come back to the default", {VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, true, false, false, false, "A",
       false},
      {"Escape presses the cancel button", {VK_ESCAPE}, true, true, false, false, "B", false},
      {"Escape without a cancel button closes the dialog", {VK_ESCAPE}, true, false, false, false, "", true},
      {"no default: the focus starts on the first control", {VK_SPACE}, false, false, false, false, "box", false},
      {"no default: Enter on a box presses nothing", {VK_RETURN}, false, false, false, false, "", false},
      {"one button that the close button cannot stand for: Enter presses it",
       {VK_RETURN},
       false,
       false,
       true,
       true,
       "B",
       false},
      {"... and so does Escape", {VK_ESCAPE}, false, false, true, true, "B", false},
      {"one button and a close button: Escape closes", {VK_ESCAPE}, false, false, true, false, "", true},
      {"Enter before the dialog is open presses nothing", {}, true, false, false, false, "", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    KeyedDialog dialog(owner.get(), c);
    bool closing = false;
    dialogtest::StepScript early(host);
    if (c.keys.empty()) {
      // Typed while the dialog zooms open.
      early.Then(10, [&] { EXPECT_TRUE(host.Type(VK_RETURN)); });
      early.Start();
    }
    Run(
        dialog,
        [&] {
          for (UINT key : c.keys) {
            EXPECT_TRUE(host.Type(key));
            Pump();
          }
        },
        [&] { closing = dialog.IsClosing() != FALSE; });
    EXPECT_EQ(dialog.recorder.clicks, c.clicks);
    EXPECT_EQ(closing, c.closing);
  }
}

// The tab order runs row by row from the top, each row from the side the
// language reads from; the focus starts on the default button.
TEST_P(DialogKeysTest, TheTabOrderFollowsTheReadingDirection) {
  static const KeyCase plain{"", {}, true, false, false, false, "", false};
  MakeOwner();
  KeyedDialog dialog(owner.get(), plain);
  Run(
      dialog, [] {},
      [&] {
        const std::vector<SWindowBase*>& order = dialog.GetAgent()->GetTabOrder();
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(order[0], &dialog.box);
        SRect a, b;
        order[1]->GetRect(a, kSpaceWindow, TRUE);
        order[2]->GetRect(b, kSpaceWindow, TRUE);
        EXPECT_EQ(a.top, b.top);
        // Left to right, or right to left.
        const bool rightToLeft = std::string(GetParam().language) == "ar-AE";
        EXPECT_EQ(a.left < b.left, !rightToLeft);
        EXPECT_EQ(dialog.GetAgent()->GetFocusedWidget(), &dialog.a);
      });
}

// The focused button shows it once a key was pressed: before, the dialog
// looks as a mouse user knows it; each Tab then moves the mark.
TEST_P(DialogKeysTest, TheFocusShowsOnceTheKeyboardIsUsedAndMovesWithTab) {
  static const KeyCase plain{"", {}, true, false, false, false, "", false};
  MakeOwner();
  KeyedDialog dialog(owner.get(), plain);
  Run(
      dialog,
      [&] {
        cairo_surface_t* quiet = Shown(dialog);
        EXPECT_FALSE(dialog.GetAgent()->ShowsKeyboardCues());
        // The first key shows where the focus is.
        EXPECT_TRUE(host.Type(VK_SHIFT));
        Pump();
        cairo_surface_t* cued = Shown(dialog);
        EXPECT_GT(ChangedPixels(quiet, cued, dialog.a), 0) << "the default button shows the focus";
        EXPECT_EQ(ChangedPixels(quiet, cued, dialog.b), 0);
        EXPECT_EQ(ChangedPixels(quiet, cued, dialog.box), 0);
        // Tab moves it to B, and on to the box.
        EXPECT_TRUE(host.Type(VK_TAB));
        Pump();
        cairo_surface_t* onB = Shown(dialog);
        EXPECT_EQ(ChangedPixels(quiet, onB, dialog.a), 0) << "A is drawn as before";
        EXPECT_GT(ChangedPixels(quiet, onB, dialog.b), 0) << "B shows the focus";
        EXPECT_TRUE(host.Type(VK_TAB));
        Pump();
        cairo_surface_t* onBox = Shown(dialog);
        EXPECT_GT(ChangedPixels(quiet, onBox, dialog.box), 0) << "the box shows the focus";
        EXPECT_EQ(ChangedPixels(quiet, onBox, dialog.b), 0);
        for (cairo_surface_t* picture : {quiet, cued, onB, onBox}) cairo_surface_destroy(picture);
      },
      [] {});
}

// Keys against the opening zoom: a key typed before the dialog is open
// (to the dialog, or to the owner before the keyboard moved over) never
// presses a button; Escape and Tab typed then are taken once it is open,
// in the order typed, before the keys typed later; an auto-repeat of a key
// held since before the dialog opened presses nothing.
TEST_P(DialogKeysTest, AKeyTypedBeforeTheDialogIsOpenPressesNoButton) {
  static const KeyCase plain{"", {}, true, false, false, false, "", false};
  enum To { kDialog, kOwner };
  struct Typed {
    DWORD atMs;  // after the modal run began
    UINT key;
    To to = kDialog;
    bool repeat = false;  // the desktop repeats a held key
    bool held = false;    // pressed and not released
  };
  struct Case {
    const char* name;
    std::vector<Typed> keys;
    std::string clicks;
    bool closing;
  };
  const DWORD open = SDialogFrame::kZoomMs + 60;
  const Case cases[] = {
      {"Enter as the zoom begins", {{10, VK_RETURN}}, "", false},
      {"Enter midway", {{80, VK_RETURN}}, "", false},
      {"Enter at the zoom's end", {{150, VK_RETURN}}, "", false},
      {"Space while opening", {{80, VK_SPACE}}, "", false},
      {"Enter to the owner before the keyboard moved", {{10, VK_RETURN, kOwner}}, "", false},
      {"Enter once open", {{open, VK_RETURN}}, "A", false},
      {"Enter while opening, again once open", {{80, VK_RETURN}, {open, VK_RETURN}}, "A", false},
      {"Escape while opening closes it once open", {{80, VK_ESCAPE}}, "", true},
      {"Escape to the owner while opening", {{20, VK_ESCAPE, kOwner}}, "", true},
      {"Escape to the owner once open", {{open, VK_ESCAPE, kOwner}}, "", true},
      {"Tab while opening, Enter once open: the next button", {{50, VK_TAB}, {open, VK_RETURN}}, "B", false},
      {"Tab, Enter and Tab while opening: two Tabs taken", {{30, VK_TAB}, {60, VK_RETURN}, {90, VK_TAB}, {open, VK_SPACE}},
       "box", false},
      {"a held Enter that began before the dialog: its repeats press nothing",
       {{10, VK_RETURN, kOwner, true}, {80, VK_RETURN, kDialog, true}, {open, VK_RETURN, kDialog, true},
        {open + 40, VK_RETURN, kDialog, true}},
       "", false},
      {"a held Enter pressed once open repeats",
       {{open, VK_RETURN, kDialog, false, true}, {open + 40, VK_RETURN, kDialog, true}}, "A,A", false},
      {"... but not once released", {{open, VK_RETURN}, {open + 40, VK_RETURN, kDialog, true}}, "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    KeyedDialog dialog(owner.get(), plain);
    dialogtest::StepScript s(host);
    DWORD at = 0;
    for (const Typed& t : c.keys) {
      s.Then(t.atMs - at, [&, t] {
        const HWND hwnd = t.to == kOwner ? owner->GetSafeHwnd() : dialog.GetSafeHwnd();
        if (t.repeat || t.held) {
          // As the desktop sends a held key: presses flagged as repeats.
          SDispatcher::GetInstance()->PostMessage(hwnd, WM_KEYDOWN, t.key, t.repeat ? 1 | KEY_WASDOWN : 1);
        } else {
          host.Key(hwnd, t.key);
        }
      });
      at = t.atMs;
    }
    bool closing = false;
    s.Then(open + 100 - at, [&] {
      closing = dialog.IsClosing() != FALSE;
      EXPECT_TRUE(dialog.GetAgent()->ShowsKeyboardCues()) << "a key was typed: the focus shows";
      dialog.CloseDialog(FALSE);
    });
    s.Start();
    dialog.SetFrameSize(SSize(300, 150));
    EXPECT_TRUE(dialog.RunModal());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(dialog.recorder.clicks, c.clicks);
    EXPECT_EQ(closing, c.closing);
  }
}

// Enter held on a button whose press shows another in the same dialog (a
// notice's Update showing its warning's Confirm, the focus moved there):
// the repeats press nothing that showed since the press; a new press does.
TEST_P(DialogKeysTest, AHeldEntersRepeatsPressNoButtonItsPressShowed) {
  static const KeyCase plain{"", {}, true, false, false, false, "", false};
  MakeOwner();
  owner->ShowWindow(SW_SHOW);
  KeyedDialog dialog(owner.get(), plain);
  auto post = [&](UINT message, LPARAM flags) {
    SDispatcher::GetInstance()->PostMessage(dialog.GetSafeHwnd(), message, VK_RETURN, flags);
  };
  dialogtest::StepScript s(host);
  s.Then(SDialogFrame::kZoomMs + 100, [&] { post(WM_KEYDOWN, 1); })
      .Then(20,
            [&] {
              EXPECT_EQ(dialog.recorder.clicks, "A");
              // What the press on A shows: B, anew, with the focus.
              dialog.b.SetVisible(FALSE);
              dialog.b.SetVisible(TRUE);
              dialog.b.SetFocus();
              post(WM_KEYDOWN, 1 | KEY_WASDOWN);
            })
      .Then(40, [&] { post(WM_KEYDOWN, 1 | KEY_WASDOWN); })
      .Then(40,
            [&] {
              EXPECT_EQ(dialog.recorder.clicks, "A") << "a repeat pressed B";
              post(WM_KEYUP, 1 | KEY_WASDOWN | KEY_RELEASED);
              host.Key(dialog.GetSafeHwnd(), VK_RETURN);
            })
      .Then(40, [&] {
        EXPECT_EQ(dialog.recorder.clicks, "A,B") << "a new press on B";
        dialog.CloseDialog(FALSE);
      });
  s.Start();
  dialog.SetFrameSize(SSize(300, 150));
  EXPECT_TRUE(dialog.RunModal());
  EXPECT_TRUE(s.Finished());
}

// A dialog that a key opened shows the focus on its default button from
// its first picture; one that a click opened shows none until a key.
TEST_P(DialogKeysTest, ADialogOpenedByAKeyShowsItsFocusFromTheFirstPicture) {
  static const KeyCase plain{"", {}, true, false, false, false, "", false};
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "opened by a key" : "opened by a click");
    MakeOwner();
    owner->ShowWindow(SW_SHOW);
    // The press that opens it, in the owner.
    if (byKey) {
      host.Key(owner->GetSafeHwnd(), VK_DELETE);
    } else {
      host.Click(owner->GetSafeHwnd(), 10, 10);
    }
    Pump();
    KeyedDialog dialog(owner.get(), plain);
    dialogtest::StepScript s(host);
    s.Then(0, [&] {
      EXPECT_TRUE(dialog.IsOpening());
      EXPECT_EQ(dialog.GetAgent()->GetFocusedWidget(), &dialog.a);
      EXPECT_EQ(dialog.GetAgent()->ShowsKeyboardCues() != FALSE, byKey) << "the focus on A shows";
      dialog.CloseDialog(FALSE);
    });
    s.Start();
    dialog.SetFrameSize(SSize(300, 150));
    EXPECT_TRUE(dialog.RunModal());
    EXPECT_TRUE(s.Finished());
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, DialogKeysTest,
                         ::testing::Values(KeyLook{"en-US", 1.0}, KeyLook{"en-US", 2.0}, KeyLook{"ar-AE", 1.0},
                                           KeyLook{"ar-AE", 2.0}),
                         [](const ::testing::TestParamInfo<KeyLook>& info) {
                           std::string name = std::string(info.param.language) + "_scale" +
                                              std::to_string(static_cast<int>(info.param.scale));
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

}  // namespace dialogkeys
