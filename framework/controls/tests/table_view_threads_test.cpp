// The bound list filled and sorted by a worker while the table paints and
// selects on the user-interface thread (run under ThreadSanitizer in CI).
#include <atomic>
#include <thread>

#include "TableTestSupport.h"

namespace {

using tabletest::TableTest;

TEST_F(TableTest, WorkerAddsAndSortsRowsWhileTheTablePaintsAndSelects) {
  MakeTable(40, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}, {L"FileSize", 80}, {L"Rating", 60}});
  constexpr int kTotal = 1500;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 40; i < kTotal; ++i) {
      SItem row;
      CString name;
      name.Format(L"r%d", i);
      row.SetValue(L"FileName", SItemData(name));
      row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(i) * 1000));
      list.AddItem(row);
      if (i % 97 == 0) list.SortDescending(L"FileName", nullptr);
      if (i % 131 == 0) list.SortAscending(L"FileSize", L"FileName");
    }
    done.store(true);
  });

  auto send = [this](BOOL (STTableView::*hook)(SEvent*), double x, double y) {
    SEvent e;
    e.point = SPoint(x, y);
    (table.*hook)(&e);
  };
  int rounds = 0;
  // At least a few rounds after the worker is done, and never forever: the
  // worker ends on its own.
  for (bool last = false; !last || rounds < 30; ++rounds) {
    last = done.load();
    table.GetVerticalBar()->SetPosition((rounds * 137) % 2000);
    Show(root, *frame);
    const double y = 13 + (rounds % 7) * 27;
    send(&STTableView::OnLButtonDown, 100, y);  // a click
    send(&STTableView::OnLButtonUp, 100, y);
    table.SetShiftKeyDown(TRUE);
    send(&STTableView::OnLButtonDown, 100, y + 54);  // a shift click
    send(&STTableView::OnLButtonUp, 100, y + 54);
    table.SetShiftKeyDown(FALSE);
    send(&STTableView::OnLButtonDown, 20, y);  // a check box
    send(&STTableView::OnLButtonUp, 20, y);
    send(&STTableView::OnLButtonDown, 270, y);  // a rating
    send(&STTableView::OnMouseMove, 290, y);
    send(&STTableView::OnLButtonUp, 290, y);
    send(&STTableView::OnLButtonDown, 100, y);  // a band
    send(&STTableView::OnMouseMove, 110, y + 100);
    Show(root, *frame);
    send(&STTableView::OnLButtonUp, 110, y + 100);
    (void)table.OnKeyDown(0x28, 0);
    table.SelectAll();
    table.DeselectAll();
  }
  worker.join();
  EXPECT_EQ(list.GetCount(), kTotal);
  table.Forget();
  Show(root, *frame);
  EXPECT_GT(table.created, 0);
}

}  // namespace
