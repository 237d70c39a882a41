/*
 * Lets routing tests post input to a frame and then read which widget hooks ran, in which order
 * and with what data. InputTest's helpers post mouse messages through the fake host, so the loop
 * must be pumped before an InputProbe records anything; HitTestAt alone sends its message and
 * returns the answer at once. Probes given the same log interleave their entries, which shows the
 * order across widgets. The public fields set beforehand decide what a probe's hooks answer.
 */
#pragma once
// Widgets that record the input reaching them, and helpers that post input
// as the desktop would, for the input routing tests.
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/SDataObject.h"
#include "framework/SDropInfo.h"
#include "framework/SWindowRegistry.h"

namespace inputtest {

// Records every input hook as "<tag> <hook>" in a shared log; what it
// answers is set per test.
class InputProbe : public widgettest::Probe {
 public:
  // The base is initialised before m_name, so it still sees the full tag; moving the tag is left
  // to the last use.
  explicit InputProbe(std::vector<std::string>* log = nullptr, std::string tag = "w")
      : Probe(nullptr, tag), m_inputLog(log), m_name(std::move(tag)) {}

  BOOL handleWheel = FALSE;
  BOOL handleKeys = FALSE;
  BOOL captureOnPress = FALSE;
  BOOL releaseOnUp = FALSE;
  BOOL setCursor = FALSE;
  LRESULT hitCode = HTCLIENT;
  BOOL eatInPreTranslate = FALSE;
  DWORD dragAnswer = 0xFFFF;  // 0xFFFF: the base's answer
  BOOL dropResult = TRUE;
  // Filled by the hooks that hand their event to Note, the wheel included; enter and leave add no
  // point.
  std::vector<SPoint> points;  // local points of the mouse hooks
  std::vector<double> deltas;
  // Presses and releases both land here, so one full keystroke leaves its code twice.
  std::vector<UINT> keys;
  std::vector<UINT> preTranslated;
  std::vector<UINT> dropFormats;
  int timerCount = 0;

  BOOL OnMouseMove(SEvent* e) override { return Note("move", e); }
  void OnMouseEnter() override { Note("enter"); }
  void OnMouseLeave() override { Note("leave"); }
  BOOL OnLButtonDown(SEvent* e) override {
    Note("ldown", e);
    // The press is logged before the capture is taken, so any entry the capture causes comes after
    // "ldown".
    if (captureOnPress) SetCapture();
    return TRUE;
  }
  BOOL OnLButtonUp(SEvent* e) override {
    Note("lup", e);
    if (releaseOnUp) ReleaseCapture();
    return TRUE;
  }
  BOOL OnLButtonDblClk(SEvent* e) override { return Note("dblclk", e); }
  BOOL OnRButtonDown(SEvent* e) override { return Note("rdown", e); }
  BOOL OnRButtonUp(SEvent* e) override { return Note("rup", e); }
  void OnCaptureLost() override { Note("capturelost"); }
  BOOL OnMouseWheel(SEvent* e) override {
    Note("wheel", e);
    deltas.push_back(e->delta);
    return handleWheel;
  }
  // Hit tests and cursor requests leave no log entry, so they don't disturb the expected order of
  // the other hooks.
  LRESULT OnNcHitTest(SEvent* e) override {
    (void)e;
    return hitCode;
  }
  BOOL OnSetCursor(SEvent* e) override {
    (void)e;
    if (setCursor) SetCursor(IDC_HAND);
    return setCursor;
  }
  BOOL OnKeyDown(UINT key, LPARAM flags) override {
    Note("keydown");
    keys.push_back(key);
    // The base sees the key only when the probe doesn't claim it.
    return handleKeys ? TRUE : SWindowBase::OnKeyDown(key, flags);
  }
  BOOL OnKeyUp(UINT key, LPARAM flags) override {
    Note("keyup");
    keys.push_back(key);
    return handleKeys ? TRUE : SWindowBase::OnKeyUp(key, flags);
  }
  BOOL PreTranslateMessage(SMSG* msg) override {
    // Kept apart from the log: the message is noted even when eatInPreTranslate then stops it.
    preTranslated.push_back(msg->message);
    return eatInPreTranslate;
  }
  void OnActivate(HWND) override { Note("activate"); }
  void OnDeactivate(HWND) override { Note("deactivate"); }
  void OnActivateApp() override { Note("activateapp"); }
  void OnDeactivateApp() override { Note("deactivateapp"); }
  void OnKillFocus(HWND) override { Note("killfocus"); }
  void OnGotFocus() override { Note("gotfocus"); }
  void OnLostFocus() override { Note("lostfocus"); }
  DWORD OnDragEnter(SDropInfo* info) override {
    Note("dragenter");
    dropFormats.push_back(info->format);
    // The base hook runs in either case, as an argument; a set dragAnswer then replaces its
    // result.
    return Answer(info, SWindowBase::OnDragEnter(info));
  }
  DWORD OnDragOver(SDropInfo* info) override {
    Note("dragover");
    return Answer(info, SWindowBase::OnDragOver(info));
  }
  BOOL OnDrop(SDropInfo* info) override {
    Note("drop");
    // Each drop replaces the list of the one before; a drop without data leaves it empty.
    files = info->data != nullptr ? info->data->GetFileList() : std::vector<CString>();
    return dropResult;
  }
  void OnDragLeave(SDropInfo*) override { Note("dragleave"); }
  void OnTimer(UINT) override {
    ++timerCount;
    Note("timer");
  }

  std::vector<CString> files;
  void MakeFocusable() { SetFocusable(TRUE); }

 private:
  // Returns TRUE so that a hook can log and report the event as handled in one statement. Without
  // a log the points are still collected.
  BOOL Note(const char* what, SEvent* e = nullptr) {
    if (e != nullptr) points.push_back(e->point);
    if (m_inputLog != nullptr) m_inputLog->push_back(m_name + " " + what);
    return TRUE;
  }
  DWORD Answer(SDropInfo* info, DWORD base) {
    if (dragAnswer == 0xFFFF) return base;
    // The effect is written to the drop info as well as returned, so both ways of reading the
    // answer agree.
    info->dropEffect = dragAnswer;
    return dragAnswer;
  }
  std::vector<std::string>* m_inputLog;
  std::string m_name;
};

// A frame of the widget tests, with the frame's window and input helpers.
class InputTest : public widgettest::WidgetTest {
 protected:
  HWND Handle(SWindowFrame& frame) { return frame.GetSafeHwnd(); }
  // Adds no button flag by itself; a drag is Press, Move with MK_LBUTTON in the flags, then
  // Release.
  void Move(SWindowFrame& frame, int x, int y, UINT flags = 0) {
    host.PostMouse(frame.GetSafeHwnd(), WM_MOUSEMOVE, x, y, flags);
  }
  void Press(SWindowFrame& frame, int x, int y, UINT flags = 0) {
    host.PostMouse(frame.GetSafeHwnd(), WM_LBUTTONDOWN, x, y, flags | MK_LBUTTON);
  }
  void Release(SWindowFrame& frame, int x, int y, UINT flags = 0) {
    host.PostMouse(frame.GetSafeHwnd(), WM_LBUTTONUP, x, y, flags);
  }
  // The hit test the desktop asks for at a client point.
  LRESULT HitTestAt(SWindowFrame& frame, int x, int y) {
    // WM_NCHITTEST takes screen coordinates, so the client point is converted first. The frame
    // must already have its window.
    const SPoint screen = WindowOf(frame)->ClientToScreen(SPoint(x, y));
    return SendMessage(frame.GetSafeHwnd(), WM_NCHITTEST, 0,
                       MAKELPARAM(static_cast<int>(screen.x), static_cast<int>(screen.y)));
  }
};

}  // namespace inputtest
