// Sorting, filtering and walking a table of 10,000 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/SItemList.h"

namespace {

constexpr int kRows = 10000;

// SItem does not copy: the rows are held by pointer so they can be shuffled.
std::vector<std::unique_ptr<SItem>> Rows() {
  std::vector<std::unique_ptr<SItem>> rows;
  const wchar_t* artists[] = {L"Nova", L"aurora", L"Sable", L"quill", L"", L"Borealis"};
  for (int i = 0; i < kRows; ++i) {
    SItem& row = *rows.emplace_back(std::make_unique<SItem>());
    const int scrambled = (i * 7919) % kRows;
    row.SetValue(L"FilePath", SItemData(CString(L"/music/track") + CString(std::to_wstring(i)) + CString(L".mp3")));
    row.SetValue(L"Title", SItemData(CString(L"Title ") + CString(std::to_wstring(scrambled))));
    row.SetValue(L"Artist", SItemData(artists[i % 6]));
    row.SetValue(L"Album", SItemData(CString(L"Album ") + CString(std::to_wstring(scrambled % 97))));
    row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(scrambled) * 104729));
  }
  return rows;
}

void Fill(SItemList& list) {
  for (const auto& row : Rows()) list.AddItem(*row);
}

// Times sorts of the table by the given fields, each from a new random
// order of the rows (refilled outside the timing): a sort of an already
// sorted table would flatter the sort.
void SortScrambled(benchmark::State& state, const wchar_t* primary, const wchar_t* secondary) {
  std::vector<std::unique_ptr<SItem>> rows = Rows();
  std::mt19937 random(11);
  SItemList list;
  bool ascending = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(rows.begin(), rows.end(), random);
    list.RemoveAll();
    for (const auto& row : rows) list.AddItem(*row);
    state.ResumeTiming();
    if (ascending)
      list.SortAscending(primary, secondary);
    else
      list.SortDescending(primary, secondary);
    ascending = !ascending;
  }
}

void BM_SortByTitleThenArtist(benchmark::State& state) { SortScrambled(state, L"Title", L"Artist"); }
BENCHMARK(BM_SortByTitleThenArtist)->Unit(benchmark::kMillisecond);

void BM_SortBySize(benchmark::State& state) { SortScrambled(state, L"FileSize", nullptr); }
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);

// A refresh while a transfer adds files: ten new rows sorted into the
// sorted table (by title, with and without a filter), as the shown list is
// every ten files. The list's length must not show in the figure.
void SortTenNewRows(benchmark::State& state, bool filtered) {
  const std::vector<std::unique_ptr<SItem>> rows = Rows();
  SItemList list;
  // A filter every row passes: the new rows go into the view too (and
  // can leave it again).
  if (filtered) list.SetFilter({L"Title", L"Artist", L"Album"}, L"title");
  const int kept = static_cast<int>(state.range(0));
  for (int i = 0; i < kept; ++i) list.AddItem(*rows[static_cast<size_t>(i)]);
  list.SortAscending(L"Title", nullptr);
  std::unordered_set<CString> added;
  for (int i = kept; i < kept + 10; ++i) added.insert(rows[static_cast<size_t>(i)]->GetText(L"FilePath"));
  for (auto _ : state) {
    for (int i = kept; i < kept + 10; ++i) list.AddItem(*rows[static_cast<size_t>(i)]);
    list.SortAscending(L"Title", nullptr);
    benchmark::DoNotOptimize(list.GetCount());
    state.PauseTiming();  // the same ten rows leave again: the length stays
    list.RemoveItems(L"FilePath", added);
    list.SortAscending(L"Title", nullptr);
    state.ResumeTiming();
  }
}
void BM_SortTenNewRows(benchmark::State& state) { SortTenNewRows(state, false); }
BENCHMARK(BM_SortTenNewRows)->Arg(1000)->Arg(kRows - 10)->Unit(benchmark::kMicrosecond);
void BM_SortTenNewRowsFiltered(benchmark::State& state) { SortTenNewRows(state, true); }
BENCHMARK(BM_SortTenNewRowsFiltered)->Arg(1000)->Arg(kRows - 10)->Unit(benchmark::kMicrosecond);

// The view rebuilt for a filter over three fields.
void BM_FilterThreeFields(benchmark::State& state) {
  SItemList list;
  Fill(list);
  list.SetFilter({L"Title", L"Artist", L"Album"}, L"or");
  for (auto _ : state) {
    list.ApplyFilter();
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.counters["matched"] = list.GetCount();
}
BENCHMARK(BM_FilterThreeFields)->Unit(benchmark::kMillisecond);

// Every row by index, as a table reads its rows.
void BM_GetAtWalk(benchmark::State& state) {
  SItemList list;
  Fill(list);
  for (auto _ : state) {
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(list.GetAt(i));
  }
}
BENCHMARK(BM_GetAtWalk)->Unit(benchmark::kMillisecond);

}  // namespace
