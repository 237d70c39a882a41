// The welcome description broken into lines in every language at the
// welcome panel's width, as the welcome view does once when it is built
// (goal: all 42 languages together under 5 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "app/SDummyPanelTextContainer.h"
#include "app/SGUIMain.h"
#include "framework/SFont.h"
#include "virelle/SLocale.h"
#include "virelle/StrRes.h"

namespace {

// The main window's width minus the text margins of the welcome panel.
constexpr int kPanelTextWidth = static_cast<int>(SGUIMain::kWidth) - 406;

std::vector<CString> Descriptions() {
  std::vector<CString> texts;
  for (const LCIDITEM& language : VirelleLanguageTable()) {
    // A new store each time: a second choice of language only adds the
    // keys still missing, which would leave the first language's texts.
    AfxGetLocale()->ExitLocale();
    AfxGetLocale()->SetLocale(language.code.GetString());
    const CString program = AfxGetStrRes(L"MNU_PCToolName");
    const CString product = AfxGetStrRes(L"MNU_OlvoNuvik");
    texts.push_back(AfxGetStrResFormat(L"MSG_WelcomeToOlvoNuvik1", 2, program, product));
  }
  AfxGetLocale()->ExitLocale();
  AfxGetLocale()->SetLocale(L"en-US");
  return texts;
}

void BM_WelcomeDescriptionAllLanguages(benchmark::State& state) {
  InitFonts(L"en-US");
  const std::vector<CString> texts = Descriptions();
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    for (const CString& text : texts) {
      std::vector<CString> out;
      SDummyPanelTextContainer::SplitTextIntoLines(text, out, kPanelTextWidth, 5, 118);
      lines += out.size();
    }
    benchmark::DoNotOptimize(lines);
  }
  state.counters["languages"] = static_cast<double>(texts.size());
  state.counters["lines"] = static_cast<double>(lines);
  ReleaseFonts();
}
BENCHMARK(BM_WelcomeDescriptionAllLanguages)->Unit(benchmark::kMillisecond);

}  // namespace
