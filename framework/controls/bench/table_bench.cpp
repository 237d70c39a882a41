// A table's paint scrolled to the end of a long list: 600 high, six
// columns, over 20,000 and 200,000 rows. The first visible row comes from
// the scroll position, so the two should cost the same; beside each, the
// same paint finding its rows by testing every row from the first.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/IRendering.h"
#include "framework/SDC.h"
#include "framework/SScrollBarBase.h"
#include "framework/SWindowFrame.h"
#include "framework/controls/SSeeThroughScrollBar.h"
#include "framework/controls/STTableView.h"
#include "framework/testing/BenchScene.h"

namespace {

// The music table's cells: a byte size, a check box and text elsewhere.
class BenchTable : public STTableView {
 public:
  BenchTable() { UseSeeThroughScrollBars(*this); }
  SCell* CreateCell(const wchar_t* key, int row) override {
    (void)row;
    ++cells;
    const CString k(key);
    if (k == L"Checkbox") return new SCheckBoxTableCell();
    if (k == L"FileSize") return new SFileSizeTableCell();
    return new SDefaultTableCell();
  }
  long cells = 0;
};

// The same table finding its visible rows by the walk from row 0.
class WalkingTable : public BenchTable {
 public:
  SRange GetVisibleRows() override { return GetVisibleRowsByWalk(); }
};

template <class Table>
struct Scene {
  explicit Scene(int rows) {
    const struct {
      const wchar_t* key;
      int width;
    } columns[] = {{L"Checkbox", 40}, {L"FileName", 260}, {L"Artist", 150},
                   {L"Album", 150},   {L"PlayLength", 80}, {L"FileSize", 100}};
    for (const auto& c : columns) table.GetHeader().GetColumnMap().SetInfo(c.key, {c.key, c.width, 40, 400, 0, 0});
    for (int i = 0; i < rows; ++i) {
      SItem row;
      CString name;
      name.Format(L"Track %06d.mp3", i);
      fwtest::FillBenchTrackRow(row, i, name, 1000000);
      list.AddItem(row);
    }
    table.rowHeight = 46;
    const SMargin m(0, 41, -1, -1);
    const SSize s(900, 600);
    table.Create(L"table", &window.root, &m, &s, SView::kBothBars);
    table.SetItemList(&list, L"FileName");
    table.GetVerticalBar()->SetPosition(static_cast<double>(rows) * 46);  // clamped to the end
  }
  ~Scene() { table.Destroy(); }
  fwtest::BenchScene window{SSize(918, 700)};
  SItemList list;
  Table table;
};

template <class Table>
void PaintAtTheEnd(benchmark::State& state) {
  Scene<Table> scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SDC* dc = scene.window.root.Render();
    benchmark::DoNotOptimize(dc);
    dc->GetSurface()->Flush();
  }
  state.counters["first row"] = scene.table.GetVisibleRows().first;
  state.counters["cells"] = benchmark::Counter(static_cast<double>(scene.table.cells), benchmark::Counter::kAvgIterations);
}

void BM_TablePaintAtTheEnd(benchmark::State& state) { PaintAtTheEnd<BenchTable>(state); }
void BM_TablePaintAtTheEndByWalk(benchmark::State& state) { PaintAtTheEnd<WalkingTable>(state); }
BENCHMARK(BM_TablePaintAtTheEnd)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablePaintAtTheEndByWalk)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
