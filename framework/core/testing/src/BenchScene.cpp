/*
 * Builds the scene of the painting benchmarks and fills its rows with values computed from the
 * index.
 */
#include "framework/testing/BenchScene.h"

#include "framework/SDisplayScale.h"
#include "framework/SFont.h"

namespace fwtest {

BenchScene::BenchScene(const SSize& size) {
  // The members are already built, the host first, so the fake host is installed before Create
  // runs.
  SetUIScale(1.0);
  InitFonts(L"en-US");
  frame.Create(nullptr, size, L"bench");
  root.SetBackgroundColor(0xFFFFFF);
  root.AttachToFrame(frame.GetAgent(), L"root");
}

BenchScene::~BenchScene() { ReleaseFonts(); }

void FillBenchTrackRow(SItem& row, int index, const CString& fileName, UINT64 firstSize) {
  row.SetValue(L"FileName", SItemData(fileName));
  CString text;
  text.Format(L"Artist %d", index % 97);
  row.SetValue(L"Artist", SItemData(text));
  text.Format(L"Album %d", index % 31);
  row.SetValue(L"Album", SItemData(text));
  row.SetValue(L"PlayLength", SItemData(L"03:41"));
  // The cast makes the product 64 bits wide; index 2 with firstSize 1000 gives 9198.
  row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(index) * 4099 + firstSize));
}

}  // namespace fwtest
