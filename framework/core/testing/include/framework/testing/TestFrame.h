#pragma once
// A headless frame for tests: its Create makes a window of the design size
// at the screen's origin through CreateEx, at the given scale mode, on
// whichever host is installed (usually fwtest::FakeHost). UI thread only,
// as every frame.
#include <memory>

#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"

namespace fwtest {

class TestFrame : public SWindowFrame {
 public:
  explicit TestFrame(int scaleMode = 1, BOOL plain = FALSE) : m_scaleMode(scaleMode) { SetPlainWindow(plain); }
  BOOL Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) override;

  // How often the frame's draw filter ran.
  int filterCalls = 0;
  void OnDrawFilter(SDC*) override { ++filterCalls; }

 private:
  int m_scaleMode;
};

// A frame of that design size with `root` attached as its root widget; a
// frame that cannot be made fails the running test.
std::unique_ptr<TestFrame> MakeFrame(SWindowBase& root, double width = 400, double height = 300, int scaleMode = 1,
                                     BOOL plain = FALSE);

}  // namespace fwtest
