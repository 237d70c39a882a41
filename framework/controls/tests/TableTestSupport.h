#pragma once
// A table for the table tests: its owner's CreateCell makes the framework's
// cells for the special keys and probe cells elsewhere, recording what the
// table gave each cell; the owner interfaces record what they heard.
#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FakeClockFrame.h"
#include "framework/SScrollBarBase.h"
#include "framework/controls/STTableView.h"

inline void PrintTo(const SRange& r, std::ostream* os) { *os << "{first " << r.first << ", count " << r.count << "}"; }

namespace tabletest {

// What one cell was given when it drew.
struct Drawn {
  std::string key;
  int row = -1;
  BOOL highlight = FALSE;
  SCellState state;
  std::string text;  // the value as text, "<null>" without one
};

// A text cell that notes what it was given.
class ProbeCell : public SDefaultTableCell {
 public:
  ProbeCell(std::vector<Drawn>* log, std::string key, int row) : m_log(log), m_key(std::move(key)), m_row(row) {}
  void Draw(SDC* dc, const SRect* cell, STTableView* table) override {
    Drawn d;
    d.key = m_key;
    d.row = m_row;
    d.highlight = highlight;
    d.state = state;
    d.text = value != nullptr ? CString(static_cast<const wchar_t*>(value)).ToUtf8() : "<null>";
    m_log->push_back(d);
    SDefaultTableCell::Draw(dc, cell, table);
  }

 private:
  std::vector<Drawn>* m_log;
  std::string m_key;
  int m_row;
};

// A rating of 1 to 5 stars, 12 pixels each from the cell's left edge: a
// press sets it, moves while held change it.
class RatingCell : public SCustomCell {
 public:
  void Draw(SDC*, const SRect*, STTableView*) override {}
  BOOL OnMouseDown(SEvent* e) override { return Rate(e); }
  BOOL OnMouseMove(SEvent* e) override { return Rate(e); }
  const void* GetValue() const override { return &m_rating; }

 private:
  BOOL Rate(SEvent* e) {
    m_rating = std::clamp(static_cast<int>((e->point.x - e->rect.left) / 12) + 1, 1, 5);
    return TRUE;
  }
  int m_rating = 0;
};

class TestTable : public STTableView {
 public:
  SCell* CreateCell(const wchar_t* key, int row) override {
    const CString k(key);
    ++created;
    createdRows.insert(row);
    if (k == L"Checkbox") {
      auto* cell = new SCheckBoxTableCell();
      cell->boxSide = boxSide;
      return cell;
    }
    if (k == L"FileSize") return new SFileSizeTableCell();
    if (k == L"Rating") return new RatingCell();
    if (k == L"None") return nullptr;
    return new ProbeCell(&drawn, k.ToUtf8(), row);
  }
  // The drawn record of a row's cell under the key, or null.
  const Drawn* Find(const std::string& key, int row) const {
    for (const Drawn& d : drawn) {
      if (d.key == key && d.row == row) return &d;
    }
    return nullptr;
  }
  void Forget() {
    drawn.clear();
    created = 0;
    createdRows.clear();
  }

  int boxSide = 14;
  std::vector<Drawn> drawn;
  int created = 0;
  std::set<int> createdRows;
};

class OwnerRecorder : public ITListViewDelegate, public IPopupMenuDelegate, public ITTableColumnViewDelegate {
 public:
  void ListView_Selected(SItemsView*, int count) override { log.push_back("selected " + std::to_string(count)); }
  void ListView_Executed(SItemsView* view, SItem* item) override {
    log.push_back("executed " + static_cast<SItemsView*>(view)->GetItemKey(item).ToUtf8());
  }
  void ListView_Reserved(SItemsView*) override {}
  void PopupMenu_Requested(STTableView*, SPoint* point) override {
    log.push_back("popup " + std::to_string(static_cast<int>(point->x)) + "," +
                  std::to_string(static_cast<int>(point->y)));
  }
  void TableColumnView_Clicked(STTableColumnView*, const wchar_t* key, int order) override {
    log.push_back("column " + CString(key).ToUtf8() + " " + std::to_string(order));
  }
  std::vector<std::string> log;
};

// The table's parent: keeps the keys the table passes on.
class RootProbe : public SWindowBase {
 public:
  BOOL OnKeyDown(UINT key, LPARAM) override {
    keys.push_back(key);
    return TRUE;
  }
  std::vector<UINT> keys;
};

// A row keyed "r<i>" under "FileName".
inline void AddRow(SItemList& list, int i) {
  SItem row;
  CString name;
  name.Format(L"r%d", i);
  row.SetValue(L"FileName", SItemData(name));
  list.AddItem(row);
}

// A table of `rows` rows in a frame, below its header (41 high), with the
// given columns (key, width).
class TableTest : public controlstest::ControlTest {
 protected:
  void MakeTable(int rows, double width, double height,
                 const std::vector<std::pair<const wchar_t*, int>>& columns) {
    frame = MakeFrame(root, 700, 600);
    for (int i = 0; i < rows; ++i) AddRow(list, i);
    for (const auto& [key, w] : columns) table.GetHeader().GetColumnMap().SetInfo(key, {key, w, w, w, 0, 0});
    const SMargin m(0, 41, -1, -1);
    const SSize s(width, height);
    ASSERT_TRUE(table.Create(L"table", &root, &m, &s, SView::kBothBars));
    table.SetItemList(&list, L"FileName");
    table.listDelegate = &owner;
    table.popupMenuDelegate = &owner;
    table.ownerColumnDelegate = &owner;
  }
  // The table's pixel at a point of its content (unscrolled).
  COLORREF Shown(double x, double y) {
    cairo_surface_t* shown = Show(root, *frame);
    return controlstest::ColorOf(rendertest::Pixel(shown, static_cast<int>(x), static_cast<int>(41 + y)));
  }
  // Selected rows as "1,2,3".
  std::string Selection() {
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
      SItem* row = list.GetAt(i);
      if (table.IsSelected(table.GetItemKey(row))) out += (out.empty() ? "" : ",") + std::to_string(i);
    }
    return out;
  }
  std::string Order() {
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) out += (i ? " " : "") + list.GetAt(i)->GetText(L"FileName").ToUtf8();
    return out;
  }
  BOOL HeaderChecked() {
    const STableColumnInfo* info = table.GetHeader().GetColumnMap().Find(L"Checkbox");
    return info != nullptr && info->state == 1 ? TRUE : FALSE;
  }

  RootProbe root;
  SItemList list;
  TestTable table;
  OwnerRecorder owner;
  std::unique_ptr<controlstest::Frame> frame;
};

}  // namespace tabletest
