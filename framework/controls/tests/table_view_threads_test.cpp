// The bound list filled and sorted by a worker while the table paints and
// selects on the user-interface thread (run under ThreadSanitizer in CI).
#include <atomic>
#include <thread>

#include "TableTestSupport.h"

namespace {

using tabletest::TableTest;

TEST_F(TableTest, WorkerAddsAndSortsRowsWhileTheTablePaintsAndSelects) {
  MakeTable(40, 400, 200, {{L"Checkbox", 40}, {L"FileName", 150}, {L"FileSize", 80}, {L"Rating", 60}});
  constexpr int kTotal = 400;
  std::atomic<int> added{40};
  std::atomic<bool> done{false};
  // Adds rows ten at a time and sorts between, by the fields the table
  // reads and writes (the rating among them), a bounded number of times: a
  // worker sorting without end would hold the list's lock nearly all the
  // time, and the user-interface thread would wait for it, not run beside
  // it (minutes in a sanitizer build).
  constexpr int kSorts = 60;
  std::thread worker([&] {
    for (int n = 0; n < kSorts || added.load() < kTotal; ++n) {
      for (int k = 0; k < 10 && added.load() < kTotal; ++k) {
        const int i = added.load();
        SItem row;
        CString name;
        name.Format(L"r%d", i);
        row.SetValue(L"FileName", SItemData(name));
        row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(i) * 1000));
        list.AddItem(row);
        added.store(i + 1);
      }
      switch (n % 3) {
        case 0: list.SortDescending(L"FileName", nullptr); break;
        case 1: list.SortAscending(L"FileSize", L"FileName"); break;
        default: list.SortDescending(L"Rating", L"FileName"); break;
      }
    }
    done.store(true);
  });

  auto send = [this](BOOL (STTableView::*hook)(SEvent*), double x, double y) {
    SEvent e;
    e.point = SPoint(x, y);
    (table.*hook)(&e);
  };
  // A fixed number of rounds, and on while the worker works: it ends by
  // itself, so this does.
  for (int rounds = 0; rounds < 20 || !done.load(); ++rounds) {
    table.GetVerticalBar()->SetPosition((rounds * 137) % 2000);
    const double y = 13 + (rounds % 7) * 27;
    send(&STTableView::OnLButtonDown, 100, y);  // a click
    send(&STTableView::OnLButtonUp, 100, y);
    table.SetShiftKeyDown(TRUE);
    send(&STTableView::OnLButtonDown, 100, y + 54);  // a shift click
    send(&STTableView::OnLButtonUp, 100, y + 54);
    table.SetShiftKeyDown(FALSE);
    send(&STTableView::OnLButtonDown, 20, y);  // a check box
    send(&STTableView::OnLButtonUp, 20, y);
    send(&STTableView::OnLButtonDown, 290, y);  // a rating, changed while held
    for (int move = 0; move < 10; ++move) send(&STTableView::OnMouseMove, move % 2 != 0 ? 320 : 290, y);
    send(&STTableView::OnLButtonUp, 320, y);
    send(&STTableView::OnLButtonDown, 100, y);  // a band
    send(&STTableView::OnMouseMove, 110, y + 100);
    Show(root, *frame);  // rows, cells and the band
    send(&STTableView::OnLButtonUp, 110, y + 100);
    (void)table.OnKeyDown(0x28, 0);
    table.SelectAll();
    table.DeselectAll();
  }
  worker.join();
  EXPECT_EQ(list.GetCount(), kTotal);
  int rated = 0;
  for (int i = 0; i < list.GetCount(); ++i) rated += list.GetAt(i)->Find(L"Rating") != nullptr ? 1 : 0;
  EXPECT_GT(rated, 0);
  table.Forget();
  Show(root, *frame);
  EXPECT_GT(table.created, 0);
}

}  // namespace
