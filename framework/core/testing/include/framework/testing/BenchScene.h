#pragma once
// What the painting benchmarks of tables share: a headless window at scale
// 1 with the en-US fonts and a white root panel to build the table in, and
// the rows of a music track list.
#include "framework/SGUIApp.h"
#include "framework/SItemData.h"
#include "framework/SPanel.h"
#include "framework/testing/FakeHost.h"
#include "framework/testing/TestFrame.h"
#include "olvo/cstring.h"

namespace fwtest {

struct BenchScene {
  // A frame of `size` with `root` attached as its root widget.
  explicit BenchScene(const SSize& size);
  // Releases the fonts; whatever was built in the root goes first.
  ~BenchScene();
  BenchScene(const BenchScene&) = delete;
  BenchScene& operator=(const BenchScene&) = delete;

  FakeHost host;
  SGUIApp app;
  TestFrame frame;
  SPanel root;
};

// Fills `row` as track `index` of a long list: its file name, an artist of
// 97 and an album of 31, a length of 03:41 and a size growing by 4,099 bytes
// from `firstSize`.
void FillBenchTrackRow(SItem& row, int index, const CString& fileName, UINT64 firstSize);

}  // namespace fwtest
