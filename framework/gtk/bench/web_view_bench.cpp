// From the start of a navigation to "load finished" for a local notice
// document (about 200 KB of licence text, as the open-source notices are),
// in a real web view of the GTK host under the harness's own X server.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "framework/SGUIApp.h"
#include "framework/SHost.h"
#include "framework/SWindowBase.h"
#include "framework/SWindowFrame.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/testing/GuiHarness.h"
#include "framework/host/IWebViewHost.h"
#include "olvo/testing/TempFolder.h"

namespace {

class Frame : public SWindowFrame {
 public:
  // Destroys the window only if it still exists, so a frame that was never created or is already
  // closed is left alone.
  ~Frame() override {
    if (GetSafeHwnd() != nullptr) DestroyWindow();
  }
};

class Listener : public IWebViewListener {
 public:
  // Marks the end of a load whatever the argument says. The flag stays set until the benchmark
  // clears it, so each wait needs it cleared beforehand.
  void WebView_LoadFinished(BOOL) override { finished = true; }
  void WebView_NewWindow(const CString&) override {}
  void WebView_CloseRequested() override {}
  bool finished = false;
};

void BM_NoticeDocumentLoad(benchmark::State& state) {
  std::string error;
  if (!guitest::StartDisplay(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  olvotest::TempFolder folder("olvo-html-bench");
  const std::string path = folder / "OpenSourceAnnouncement_Olvo_Nuvik_1.0_Win.html";
  {
    // The inner scope closes the stream, which writes out the buffered text before the view opens
    // the file.
    std::ofstream out(path);
    out << "<html><head><meta charset=\"utf-8\"><title>Notices</title></head><body>";
    for (int i = 0; i < 400; ++i) {
      out << "<h3>Component " << i << "</h3><p>Permission is hereby granted, free of charge, to any person "
          << "obtaining a copy of this software and associated documentation files, to deal in the software "
          << "without restriction, including without limitation the rights to use, copy, modify and merge.</p>";
    }
    out << "</body></html>";
  }
  // GLib allocates this string, so it is freed once the CString has been made from it.
  gchar* fileUri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const CString uri = CString::FromUtf8(fileUri);
  g_free(fileUri);
  // Locals are destroyed in reverse order: the frame goes before the application, and the
  // application before the host.
  SGtkHost host;
  SGUIApp app;
  Frame frame;
  const SRect where(100, 100, 700, 500);
  frame.CreateEx(0, L"", L"bench", 0, &where, nullptr, 0, nullptr, 0);
  frame.ShowWindow(SW_SHOW);
  // Declared before the view, which holds its address, so the listener outlives it on every path
  // out.
  Listener listener;
  std::unique_ptr<IWebView> view(SHost::Get().web->CreateWebView(frame.GetSafeHwnd(), SRect(0, 0, 700, 500), &listener));
  if (!view) {
    state.SkipWithError("no web view");
    return;
  }
  view->Show(TRUE);
  // The first load starts the engine's processes: not part of a navigation.
  view->Navigate(L"about:blank");
  guitest::RunUntil(app.GetDispatcher(), [&] { return listener.finished; }, 60000);
  for (auto _ : state) {
    listener.finished = false;
    const auto start = std::chrono::steady_clock::now();
    view->Navigate(uri);
    // The predicate runs while the dispatcher's loop turns; a false result means the limit passed
    // without a finished load, and no time is recorded for that iteration.
    if (!guitest::RunUntil(app.GetDispatcher(), [&] { return listener.finished; }, 60000)) {
      state.SkipWithError("the document did not finish loading");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Leaves the document after the time has been taken, so the next iteration again navigates to
    // it from a blank page. The flag is still set from the document's load and would end the
    // following wait at once if it were not cleared.
    view->Navigate(L"about:blank");
    listener.finished = false;
    guitest::RunUntil(app.GetDispatcher(), [&] { return listener.finished; }, 60000);
  }
  // The view goes while its parent window and listener still exist.
  view.reset();
}
// Manual time makes the benchmark count only what SetIterationTime reports, leaving out the return
// to the blank page.
BENCHMARK(BM_NoticeDocumentLoad)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
