/*
 * Drives drag and drop the way the host does: each case calls DragEnter, DragOver, DragLeave and
 * Drop on the drop target found through the frame's window handle, then checks the returned
 * effect, the agent's drag state and what the widgets were told. The probes write their events to
 * one shared log, which is filtered down to drag and drop entries. Cases depend on the fixed
 * layout of the fixture, since the point passed in decides which widget is meant.
 */
#include "InputTestSupport.h"

namespace {

using inputtest::InputProbe;
using widgettest::Place;

SDataObject Files() {
  SDataObject d;
  d.SetFileList({L"/home/u/Music/a.mp3", L"/home/u/Music/b b.flac"});
  return d;
}

SDataObject Text() {
  SDataObject d;
  d.SetText(L"hello");
  return d;
}

SDataObject Other() {
  SDataObject d;
  d.Offer(0xC0DE);  // some private format of another program
  return d;
}

// The frame registers before the widgets do, because a widget that registers with an unregistered
// frame is not added to its drop targets.
class DropTest : public inputtest::InputTest {
 protected:
  // A frame registered for drops with two drop widgets and one that is not.
  void SetUp() override {
    frame = MakeFrame(root, 400, 300, 0);
    ASSERT_TRUE(frame->GetAgent()->RegisterDropTarget());
    Place(w1, root, SMargin(0, 0, -1, -1), SSize(100, 100));
    Place(w2, root, SMargin(200, 0, -1, -1), SSize(100, 100));
    Place(plain, root, SMargin(0, 150, -1, -1), SSize(100, 100));
    w1.RegisterDropTarget();
    w2.RegisterDropTarget();
    // Discards whatever building the frame logged, so cases can compare the whole drag log.
    log.clear();
  }
  IHostDropTarget* target() {
    // As the host finds it: through the window's handle.
    IWindowProc* w = SWindowRegistry::Instance().Find(frame->GetSafeHwnd());
    return w != nullptr ? w->GetDropTarget() : nullptr;
  }
  // The leading space matches the event after the probe's name, as in "w1 dragenter" or "w2 drop".
  std::vector<std::string> DragLog() const {
    std::vector<std::string> out;
    for (const auto& e : log) {
      if (e.find(" drag") != std::string::npos || e.find(" drop") != std::string::npos) out.push_back(e);
    }
    return out;
  }

  // Declared before the probes, which keep its address, so it outlives them. The frame comes last
  // and is therefore destroyed first, while its root still exists.
  std::vector<std::string> log;
  InputProbe root{&log, "root"};
  InputProbe w1{&log, "w1"}, w2{&log, "w2"}, plain{&log, "plain"};
  std::unique_ptr<widgettest::TestFrame> frame;
};

TEST_F(DropTest, DataDecidesTheAnswerAndTheFormat) {
  struct Case {
    const char* name;
    SDataObject data;
    DWORD effect;
    UINT format;
  };
  // Order matters: "other" expects CF_HDROP right after "text" left CF_TEXT behind, so a format
  // kept from the previous drag would fail.
  const Case cases[] = {
      {"files", Files(), DROPEFFECT_COPY, CF_HDROP},
      {"text", Text(), DROPEFFECT_COPY, CF_TEXT},
      {"other", Other(), DROPEFFECT_NONE, CF_HDROP},
  };
  for (const Case& c : cases) {
    SDataObject data = c.data;
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->DragEnter(&data, MK_LBUTTON, SPoint(10, 10)), c.effect) << c.name;
    EXPECT_EQ(frame->GetAgent()->GetDragFormat(), c.format) << c.name;
    EXPECT_EQ(w1.dropFormats.back(), c.format) << c.name;
    EXPECT_EQ(target()->DragOver(&data, MK_LBUTTON, SPoint(20, 20)), c.effect) << c.name;
    target()->DragLeave();
  }
}

TEST_F(DropTest, WidgetThatDidNotRegisterIsNeverTold) {
  SDataObject data = Files();
  // The point lies in plain, which covers y from 150 to 250.
  EXPECT_EQ(target()->DragEnter(&data, 0, SPoint(10, 160)), DROPEFFECT_NONE);
  EXPECT_EQ(target()->DragOver(&data, 0, SPoint(20, 170)), DROPEFFECT_NONE);
  EXPECT_FALSE(target()->Drop(&data, DROPEFFECT_COPY, SPoint(20, 170)));
  EXPECT_TRUE(DragLog().empty());
}

TEST_F(DropTest, MovingBetweenDropWidgetsLeavesOneAndEntersTheOther) {
  SDataObject data = Files();
  EXPECT_EQ(target()->DragEnter(&data, 0, SPoint(10, 10)), DROPEFFECT_COPY);
  EXPECT_EQ(target()->DragOver(&data, 0, SPoint(20, 20)), DROPEFFECT_COPY);
  EXPECT_EQ(frame->GetAgent()->GetDragState(), kDragOverWidget);
  // x = 250 is inside w2 (200 to 300). This one call sends w1 its leave and w2 its enter, and
  // returns w2's answer; w2 gets no separate dragover.
  EXPECT_EQ(target()->DragOver(&data, 0, SPoint(250, 20)), DROPEFFECT_COPY);
  SDataObject dropped = Files();
  EXPECT_TRUE(target()->Drop(&dropped, DROPEFFECT_COPY, SPoint(250, 20)));
  EXPECT_EQ(DragLog(), (std::vector<std::string>{"w1 dragenter", "w1 dragover", "w1 dragleave", "w2 dragenter",
                                                 "w2 drop"}));
  EXPECT_EQ(w2.files.size(), 2u);
  EXPECT_TRUE(w1.files.empty());
  EXPECT_EQ(frame->GetAgent()->GetDragState(), kDragDropped);
  EXPECT_TRUE(frame->GetAgent()->GetEnteredDropWidgets().empty());
}

TEST_F(DropTest, LeavingForAWidgetThatTakesNoDropsRefuses) {
  SDataObject data = Files();
  target()->DragEnter(&data, 0, SPoint(10, 10));
  target()->DragOver(&data, 0, SPoint(20, 20));
  EXPECT_EQ(target()->DragOver(&data, 0, SPoint(20, 170)), DROPEFFECT_NONE);
  EXPECT_EQ(DragLog(), (std::vector<std::string>{"w1 dragenter", "w1 dragover", "w1 dragleave"}));
  EXPECT_EQ(frame->GetAgent()->GetDragState(), kDragLeft);
  EXPECT_FALSE(target()->Drop(&data, DROPEFFECT_COPY, SPoint(20, 170)));
}

// FALSE from the widget comes back through Drop. The entered list is emptied even so, and the
// widget sees no dragleave after its drop.
TEST_F(DropTest, DropDeliversTheWidgetsAnswerAndEndsWithALeave) {
  SDataObject data = Files();
  w1.dropResult = FALSE;  // the widget could not take the files
  target()->DragEnter(&data, 0, SPoint(10, 10));
  EXPECT_FALSE(target()->Drop(&data, DROPEFFECT_COPY, SPoint(10, 10)));
  EXPECT_EQ(DragLog(), (std::vector<std::string>{"w1 dragenter", "w1 drop"}));
  EXPECT_TRUE(frame->GetAgent()->GetEnteredDropWidgets().empty());
}

TEST_F(DropTest, CursorRestingOverATargetKeepsItsAnswer) {
  SDataObject data = Files();
  ASSERT_EQ(target()->DragEnter(&data, 0, SPoint(10, 10)), DROPEFFECT_COPY);
  // The desktop repeats the position while the pointer rests.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(target()->DragOver(&data, 0, SPoint(10, 10)), DROPEFFECT_COPY);
  EXPECT_EQ(DragLog(), (std::vector<std::string>{"w1 dragenter"}));  // asked once
  EXPECT_TRUE(target()->Drop(&data, DROPEFFECT_COPY, SPoint(10, 10)));

  // A widget that refused keeps refusing at rest.
  log.clear();
  // Set before the enter, because the answer given there is the one repeated at rest.
  w2.dragAnswer = DROPEFFECT_NONE;
  EXPECT_EQ(target()->DragEnter(&data, 0, SPoint(210, 10)), DROPEFFECT_NONE);
  EXPECT_EQ(target()->DragOver(&data, 0, SPoint(210, 10)), DROPEFFECT_NONE);
  target()->DragLeave();
}

TEST_F(DropTest, WidgetsJoinOnlyAFrameThatTakesDrops) {
  InputProbe early;
  InputProbe lateRoot;
  widgettest::TestFrame other(0);
  ASSERT_TRUE(other.Create(nullptr, SSize(100, 100), L"other"));
  lateRoot.AttachToFrame(other.GetAgent(), L"root");
  Place(early, lateRoot, SMargin(), SSize(10, 10));
  early.RegisterDropTarget();
  EXPECT_TRUE(other.GetAgent()->GetDropTargets().empty());
  EXPECT_EQ(other.GetDropTarget(), nullptr);

  // A desktop that refuses the registration: the frame takes no drops.
  widgettest::TestFrame refused(0);
  ASSERT_TRUE(refused.Create(nullptr, SSize(100, 100), L"refused"));
  // Must precede RegisterDropTarget, which reports the refusal by returning FALSE.
  WindowOf(refused)->RefuseDropTarget();
  EXPECT_FALSE(refused.GetAgent()->RegisterDropTarget());
  EXPECT_EQ(refused.GetDropTarget(), nullptr);
  EXPECT_TRUE(WindowOf(*frame)->IsDropTarget());
}

TEST_F(DropTest, WidgetDeletedDuringADragIsNotCalled) {
  // On the heap so it can be deleted in mid-drag. It covers y from 250 to 290, below plain, so
  // (10, 260) hits it.
  auto* doomed = new InputProbe(&log, "doomed");
  Place(*doomed, root, SMargin(0, 250, -1, -1), SSize(100, 40));
  doomed->RegisterDropTarget();
  SDataObject data = Text();
  ASSERT_EQ(target()->DragEnter(&data, 0, SPoint(10, 260)), DROPEFFECT_COPY);
  delete doomed;
  // Only w1 and w2 remain: deleting a widget takes it off the agent's list, and the later drop and
  // leave find nobody to call.
  EXPECT_TRUE(frame->GetAgent()->GetDropTargets().size() == 2u);
  EXPECT_FALSE(target()->Drop(&data, DROPEFFECT_COPY, SPoint(10, 260)));
  target()->DragLeave();
  EXPECT_EQ(DragLog(), (std::vector<std::string>{"doomed dragenter"}));
}

}  // namespace
