// Sorting, filtering and walking a table of 10,000 rows.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/SItemList.h"

namespace {

constexpr int kRows = 10000;

void Fill(SItemList& list) {
  const wchar_t* artists[] = {L"Nova", L"aurora", L"Sable", L"quill", L"", L"Borealis"};
  for (int i = 0; i < kRows; ++i) {
    SItem row;
    const int scrambled = (i * 7919) % kRows;
    row.SetValue(L"FilePath", SItemData(CString(L"/music/track") + CString(std::to_wstring(i)) + CString(L".mp3")));
    row.SetValue(L"Title", SItemData(CString(L"Title ") + CString(std::to_wstring(scrambled))));
    row.SetValue(L"Artist", SItemData(artists[i % 6]));
    row.SetValue(L"Album", SItemData(CString(L"Album ") + CString(std::to_wstring(scrambled % 97))));
    row.SetValue(L"FileSize", SItemData(static_cast<UINT64>(scrambled) * 104729));
    list.AddItem(row);
  }
}

void BM_SortByTitleThenArtist(benchmark::State& state) {
  SItemList list;
  Fill(list);
  bool ascending = true;
  for (auto _ : state) {
    if (ascending)
      list.SortAscending(L"Title", L"Artist");
    else
      list.SortDescending(L"Title", L"Artist");
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortByTitleThenArtist)->Unit(benchmark::kMillisecond);

void BM_SortBySize(benchmark::State& state) {
  SItemList list;
  Fill(list);
  bool ascending = true;
  for (auto _ : state) {
    if (ascending)
      list.SortAscending(L"FileSize", nullptr);
    else
      list.SortDescending(L"FileSize", nullptr);
    ascending = !ascending;
  }
}
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);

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
