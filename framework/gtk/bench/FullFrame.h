#pragma once
// One frame as users get it, for the drawing benchmarks: a track table
// whose paint clears its buffer, draws 200 cell texts into it and composes
// it into the frame's back buffer, and a frame on the GTK host under the
// harness's own X server, where the picture is presented to a real window
// and timed until the server has drawn it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/SDC.h"
#include "framework/SGUIApp.h"
#include "framework/SWindowBase.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/testing/TestFrame.h"

namespace fullframe {

constexpr double kFrameWidth = 918;
constexpr double kFrameHeight = 718;
constexpr int kTexts = 200;

// 200 cell texts of a track table, numbered from `first`: a new `first`
// gives texts the text engine has not laid out yet.
std::vector<std::wstring> CellTexts(int first);
// The texts as 50 rows of 4 single-line cells (word ellipsis, vertical
// centring), as a track table draws them.
void DrawCells(SDC& dc, const std::vector<std::wstring>& texts);

// A table of cell texts that paints the way a list view does: its own
// buffer cleared, the texts drawn into it, the buffer composed into the
// frame's back buffer.
class TextTable : public SWindowBase {
 public:
  explicit TextTable(std::vector<std::wstring> texts) : m_texts(std::move(texts)) {}
  void SetTexts(std::vector<std::wstring> texts) { m_texts = std::move(texts); }

 protected:
  void OnDraw(SDC* dc) override;

 private:
  std::vector<std::wstring> m_texts;
  std::unique_ptr<SDC> m_buffer;
};

// A frame of 918 x 718 at scale 1 on the GTK host of the process's own X
// server. Start it first, then make the widgets and show a root: the
// widgets, declared after it, go before the frame does. The fonts are made
// while it lives.
class ScreenFrame {
 public:
  ScreenFrame() = default;
  ~ScreenFrame();
  ScreenFrame(const ScreenFrame&) = delete;
  ScreenFrame& operator=(const ScreenFrame&) = delete;

  // The display, host, application and fonts. False, with the reason in
  // `error`, when there is no display.
  bool Start(std::string* error);
  // Makes the frame with `root` as its root widget and waits until the
  // window shows its first picture. False, with the reason, on failure.
  bool Show(SWindowBase& root, std::string* error);
  // Invalidates the root and runs the loop until the new picture is in the
  // window and the X server has handled the drawing: that time in seconds,
  // or a negative number when no picture came within two seconds.
  double DrawnFrameSeconds();
  // Renders the root into the back buffer without presenting it (the
  // off-screen part of the same frame): its time in seconds.
  double RenderedFrameSeconds();

 private:
  SWindowBase* m_root = nullptr;
  std::unique_ptr<SGtkHost> m_host;
  std::unique_ptr<SGUIApp> m_app;
  std::unique_ptr<fwtest::TestFrame> m_frame;
  bool m_fonts = false;
};

// Times one frame of `table` per iteration: with state.range(0) 1 drawn on
// the screen, 0 rendered off screen only; with state.range(1) 1 the same
// texts every frame, 0 new ones. A frame that is not drawn ends the
// benchmark with an error.
void TimeFrames(benchmark::State& state, ScreenFrame& screen, TextTable& table);

}  // namespace fullframe
