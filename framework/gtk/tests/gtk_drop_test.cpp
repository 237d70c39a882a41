/*
 * Plays a whole drag and drop with simulated pointer input, from a separate GTK window onto a
 * widget inside a frame. DragSource offers the URIs, the fixture moves the pointer in small steps
 * while the loop runs, and DropZone records what reaches it. The tests then compare the recorded
 * steps and files, which arrive only while the dispatcher runs.
 */
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"

namespace guitest {
namespace {

// A widget that takes dropped files and logs the drag's steps.
class DropZone : public SWindowBase {
 public:
  DWORD OnDragEnter(SDropInfo* info) override {
    steps.push_back("enter");
    return Accept(info);
  }
  DWORD OnDragOver(SDropInfo* info) override {
    // Over arrives again and again while the pointer moves. Repeats are folded into one, so the
    // expected steps do not depend on how many arrive.
    if (steps.empty() || steps.back() != "over") steps.push_back("over");
    return Accept(info);
  }
  void OnDragLeave(SDropInfo*) override { steps.push_back("leave"); }
  BOOL OnDrop(SDropInfo* info) override {
    steps.push_back("drop");
    if (info->data != nullptr) dropped = info->data->GetFileList();
    return TRUE;
  }
  std::vector<std::string> steps;
  std::vector<CString> dropped;

 private:
  // Only data with a file list is accepted. The effect is both stored in the info and returned.
  static DWORD Accept(SDropInfo* info) {
    const bool files = info->data != nullptr && info->data->IsFormatAvailable(CF_HDROP);
    info->dropEffect = files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return info->dropEffect;
  }
};

// Another program's drag source: a window that drags two URIs, one of
// them a local file.
struct DragSource {
  GtkWidget* window = nullptr;
  explicit DragSource(int x, int y) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Without decorations the window's own corner is at the requested place, which the fixed
    // pointer positions rely on.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
    gtk_window_move(GTK_WINDOW(window), x, y);
    static const GtkTargetEntry kUris = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, &kUris, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-get", G_CALLBACK(&Provide), nullptr);
    gtk_widget_show(window);
  }
  ~DragSource() { gtk_widget_destroy(window); }
  static void Provide(GtkWidget*, GdkDragContext*, GtkSelectionData* s, guint, guint, gpointer) {
    // The escaped space must arrive as a plain one, and the web address must not arrive as a file.
    const gchar* uris[] = {"file:///tmp/dropped%20song.mp3", "https://example.com/x.mp3", nullptr};
    gtk_selection_data_set_uris(s, const_cast<gchar**>(uris));
  }
};

class DropTest : public GuiTest {
 protected:
  void TearDown() override {
    // The frame's window has to go while the host exists, as the frame member itself outlives the
    // base's TearDown.
    frame.DestroyWindow();
    GuiTest::TearDown();
  }
  RecordingFrame frame;
  DropZone zone;
  XInput input;
};

class DropOnFrameTest : public DropTest {
 protected:
  void SetUp() override {
    DropTest::SetUp();
    ASSERT_TRUE(frame.Open(100, 100, 300, 200));
    // With the frame at (100, 100), the zone covers x from 120 to 320 and y from 120 to 240 on the
    // screen.
    const SMargin margin(20, 20, -1, -1);
    const SSize size(200, 120);
    ASSERT_TRUE(zone.Create(&frame.root, L"zone", &margin, &size, TRUE));
    ASSERT_TRUE(frame.GetAgent()->RegisterDropTarget());
    zone.RegisterDropTarget();
    ASSERT_TRUE(ShowAndWait(frame));
    source = std::make_unique<DragSource>(600, 100);
    // A press before the source is mapped would miss it.
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return gtk_widget_get_mapped(source->window) != FALSE; }));
    RunFor(dispatcher(), 50);
  }
  void TearDown() override {
    // Destroys the source window before the frame and the host, in reverse order of creation.
    source.reset();
    DropTest::TearDown();
  }
  // Presses on the source and drags (past the threshold, in steps) until
  // the pointer rests over the drop zone.
  void DragOverTheZone() {
    // The middle of the source, which covers 600 to 680 across and 100 to 180 down.
    input.MoveTo(640, 140);
    RunFor(dispatcher(), 20);
    input.Button(1, true);
    RunFor(dispatcher(), 20);
    // Fifteen moves, from (630, 140) to (210, 161). GTK begins a drag only after enough motion
    // with the button held, so the loop runs after each move to take it in.
    for (int x = 630; x >= 200; x -= 30) {
      input.MoveTo(x, 140 + (640 - x) / 20);
      RunFor(dispatcher(), 15);
    }
    input.MoveTo(200, 190);
    ASSERT_TRUE(RunUntil(dispatcher(), [&] { return !zone.steps.empty() && zone.steps.back() == "over"; }));
  }
  std::unique_ptr<DragSource> source;
};

// Files dragged from another window reach the widget under the pointer:
// enter, over, drop (no leave), with the local files only.
TEST_F(DropOnFrameTest, FilesDraggedInFromAnotherWindowAreDroppedOnTheWidget) {
  DragOverTheZone();
  input.Button(1, false);
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return !zone.steps.empty() && zone.steps.back() == "drop"; }));
  // Leaves time for a stray leave after the drop to show up in the steps.
  RunFor(dispatcher(), 50);
  EXPECT_EQ(zone.steps, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(zone.dropped, (std::vector<CString>{L"/tmp/dropped song.mp3"}));
}

// A drag that passes over the frame and ends elsewhere leaves it.
TEST_F(DropOnFrameTest, ADragThatGoesAwayAgainLeavesWithoutADrop) {
  DragOverTheZone();
  // The frame ends at x = 400, so the pointer is outside from 410 on. It stops at 620, over the
  // source, where the button is released.
  for (int x = 230; x <= 640; x += 30) {
    input.MoveTo(x, 140);
    RunFor(dispatcher(), 15);
  }
  ASSERT_TRUE(RunUntil(dispatcher(), [&] { return !zone.steps.empty() && zone.steps.back() == "leave"; }));
  input.Button(1, false);
  // Time for a wrongly delivered drop to be recorded before the check.
  RunFor(dispatcher(), 100);
  EXPECT_EQ(zone.steps, (std::vector<std::string>{"enter", "over", "leave"}));
  EXPECT_TRUE(zone.dropped.empty());
}

}  // namespace
}  // namespace guitest
