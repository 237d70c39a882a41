// Olvo Nuvik: the earbuds' companion program.
#include <cstdio>
#include <memory>
#include <string>

#include "GtkWidgetFinder.h"
#include "app/ProgramWorkers.h"
#include "app/SGUIMain.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"
#include "tarnic/SUtil.h"
#ifdef OLVO_TEST_DRIVER
#include "framework/SItemList.h"
#include "framework/SWindowAgent.h"
#include "app/SDeviceInfoView.h"
#include "app/SMainView.h"
#include "framework/SDispatcher.h"
#include "app/SFilePopup.h"
#include "app/SMusicManagerView.h"
#include "framework/controls/SLabel.h"
#include "framework/controls/TarnicButton.h"
#include "framework/gtk/driver/TestDriver.h"
#endif

namespace {

#ifdef OLVO_TEST_DRIVER
// The file names of the table's rows (the selected ones alone when
// `selectedOnly`) in the order shown, joined by "|".
std::string RowNames(SMusicManagerTableView& table, bool selectedOnly) {
  std::string names;
  if (SItemList* list = table.GetItemList()) {
    list->WithLocked([&](SItemList::Locked& rows) {
      for (int i = 0; SItem* row = rows.GetAt(i); ++i) {
        if (selectedOnly && table.IsSelected(table.GetItemKey(row)) == 0) continue;
        names += (names.empty() ? "" : "|") + row->GetText(L"FileName").ToUtf8();
      }
    });
  }
  return names;
}

// The music view's rows: "<rows> <selected> <edit mode>".
void AddMusicViewProbes(olvodriver::TestDriver& driver, SGUIMain& app) {
  SMusicManagerView* music = &app.GetMainFrame().GetMainView().GetMusicView();
  driver.AddProbe("music-rows", [music] {
    SMusicManagerTableView& table = music->GetTable();
    return std::to_string(table.GetItemCount()) + " " + std::to_string(table.GetSelectedCount()) + " " +
           std::to_string(table.GetEditMode());
  });
  // The file names of the table's rows in the order shown, joined by "|".
  driver.AddProbe("music-names", [music] { return RowNames(music->GetTable(), false); });
  // The same of the selected rows alone.
  driver.AddProbe("music-selected", [music] { return RowNames(music->GetTable(), true); });
  // The rows in view: "<first> <count>".
  driver.AddProbe("music-in-view", [music] {
    const SRange shown = music->GetTable().GetVisibleRows();
    return std::to_string(shown.first) + " " + std::to_string(shown.count);
  });
  // How many firmware records (the offer, the battery check) wait for the
  // transfer popups to end.
  driver.AddProbe("firmware-held", [music] {
    return std::to_string(music->GetDeviceInfoView().GetHeldFirmwareRecordCount());
  });
  // The command Control+A gives: every row of the table selected.
  driver.AddAction("music-select-all", [music] {
    music->Command_Executed(MAKEWPARAM(SMusicManagerView::kSelectAllCommand, 1), 0);
  });
  // When a transfer popup last asked to close, its work over (the
  // monotonic clock, in microseconds; 0 before): the benchmarks time the
  // work apart from the popup's fixed close.
  driver.AddProbe("transfer-close-asked-us", [] { return std::to_string(SFilePopup::LastCloseRequestUs()); });
  // When the table last took a finished delete's rows away (the monotonic
  // clock, in microseconds; 0 before): the benchmarks' end of a delete,
  // which polling would see only on its next look.
  driver.AddProbe("music-delete-shown-us", [music] { return std::to_string(music->GetDeleteShownUs()); });
  // How many listings of the earbuds the table took over.
  driver.AddProbe("music-listed", [music] { return std::to_string(music->GetListingsDone()); });
  // The device status the main view applied last.
  SMainView* mainView = &app.GetMainFrame().GetMainView();
  driver.AddProbe("device-status", [mainView] { return std::to_string(mainView->GetDeviceStatus()); });
  // "1" once the music view is shown and its fade-in is over (it takes
  // clicks then).
  driver.AddProbe("music-shown", [music] {
    return std::string(music->GetVisible() && !music->IsWaiting() && !music->IsFadingIn() ? "1" : "0");
  });
  // The firmware notice opened as the Update button's click opens it,
  // whatever the mouse is doing meanwhile (a test holds a press on the
  // main window). On a later turn of the loop: the notice runs modally, and
  // the driver waits for an action's end.
  struct OfferOnNextTurn : IDispatcherInvokeDelegate {
    SDeviceInfoView* view = nullptr;
    void Dispatcher_Invoked(SInvokeArgument*) override { view->Button_Clicked(&view->GetUpdateButton()); }
  };
  static OfferOnNextTurn offer;
  offer.view = &music->GetDeviceInfoView();
  driver.AddAction("offer-firmware", [] {
    if (SDispatcher* d = SDispatcher::GetInstance()) d->Invoke(new SInvokeArgument(0, 0), &offer);
  });
}

// What the test driver reports of this program, then its answers from now on.
void StartDriver(olvodriver::TestDriver* driver, SGUIMain& app, SGtkHost& host) {
  if (driver == nullptr) return;
  driver->SetTextReader([](SWindowBase* widget) -> CString {
    if (auto* button = dynamic_cast<TarnicButton*>(widget)) return button->GetText();
    if (auto* row = dynamic_cast<SMenuItem*>(widget)) return row->GetLabel();
    if (auto* label = dynamic_cast<SLabel*>(widget)) return label->GetText();
    return CString();
  });
  SWindowMainFrame* frame = &app.GetMainFrame();
  driver->AddProbe("commands", [frame] {
    std::string out;
    for (UINT id : frame->GetExecutedCommands()) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
  });
  // The open drop-down's rows: "label:enabled" or "-" for a separator.
  driver->AddProbe("menu", [frame] {
    SMenuFrame* menu = frame->GetMenuHost().GetMenuFrame();
    if (menu == nullptr || menu->GetSafeHwnd() == nullptr) return std::string("closed");
    std::string out;
    for (int i = 0; i < menu->GetRowCount(); ++i) {
      SMenuItem& row = menu->GetRow(i);
      if (!out.empty()) out += "|";
      out += row.GetKind() == SMenuItem::kSeparator ? std::string("-")
                                                     : row.GetLabel().ToUtf8() + ":" + (row.IsEnabled() ? "1" : "0");
    }
    return out;
  });
  driver->AddProbe("dim", [frame] { return std::to_string(frame->GetDimLevel()); });
  // "1" while the main window animates its dim layer and takes no input.
  driver->AddProbe("frame-animating", [frame] {
    SWindowAgent* agent = frame->GetAgent();
    return std::string(agent != nullptr && agent->IsFrameAnimating() ? "1" : "0");
  });
  // How many pictures the desktop has drawn of the main window and of the
  // open menu (the benchmarks time the first).
  driver->AddProbe("painted", [frame, &host] {
    SGtkHostWindow* window = host.WindowOf(frame->GetSafeHwnd());
    return std::to_string(window != nullptr ? window->PictureDrawCount() : 0);
  });
  // When the main window's first picture went to the desktop (the
  // monotonic clock, in microseconds; 0 before): the start's end as the
  // user sees it, whatever the program does after it.
  driver->AddProbe("first-picture-us", [frame, &host] {
    SGtkHostWindow* window = host.WindowOf(frame->GetSafeHwnd());
    return std::to_string(window != nullptr ? window->FirstPictureUs() : 0);
  });
  driver->AddProbe("menu-painted", [frame, &host] {
    SMenuFrame* menu = frame->GetMenuHost().GetMenuFrame();
    SGtkHostWindow* window = menu != nullptr ? host.WindowOf(menu->GetSafeHwnd()) : nullptr;
    return std::to_string(window != nullptr ? window->PictureDrawCount() : 0);
  });
  AddMusicViewProbes(*driver, app);
  // "1" while a close of the main window waits for a confirmed delete to
  // end on both earbuds.
  SGUIMain* program = &app;
  driver->AddProbe("close-waits", [program] { return std::string(program->IsCloseWaiting() ? "1" : "0"); });
  // The finder asked for again, as a second "/windowbasefinder" would.
  driver->AddAction("open-finder", [frame] { frame->OpenWidgetFinder(); });
  // The main window asks for the keyboard, as the music view does when its
  // listing ends (whatever popup is open then).
  driver->AddAction("focus-main", [frame] { frame->SetFocus(); });
  // "1" while a press on the title bar drags the window.
  driver->AddProbe("drag", [frame] {
    SWindowAgent* agent = frame->GetAgent();
    return std::string(agent != nullptr && agent->GetCaptionDragOrigin().x != kNoCaptionDrag ? "1" : "0");
  });
  (void)driver->Listen();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  SGtkHost host;
  if (!host.IsOpen()) {
    std::fprintf(stderr, "Olvo Nuvik: cannot open the display\n");
    return 1;
  }
  olvoapp::ProgramTimings::ReadEnvironment();
#ifdef OLVO_TEST_DRIVER
  // Before the program builds itself: its threads (the start-up check's
  // among them) read the host services the driver installs into.
  auto driver = olvodriver::TestDriver::FromEnvironment();
#endif
  SGUIMain app;
  olvoapp::InstallGtkWidgetFinder();
  app.SetCommandLine(SUtil::GetCommandLineFromArgv(argc, argv));
  if (!app.InitInstance()) {
    (void)app.ExitInstance();
    // Another running instance is not a failure.
    return app.StartFailed() ? 1 : 0;
  }
#ifdef OLVO_TEST_DRIVER
  StartDriver(driver.get(), app, host);
#endif
  // A logout (SIGTERM or SIGHUP) or Ctrl+C (SIGINT) ends the program as a
  // close of its window does, a delete under way finished on both earbuds
  // first; once the window has gone, the exit under way goes on, and the
  // same signals coming again (a desktop repeats its logout signal, Ctrl+C
  // is pressed twice) wait for it: killed in its middle, the program would
  // leave its work and files half done.
  host.OnTerminationSignals([&app] { app.RequestClose(); });
  const int result = app.Run();
  host.IgnoreTerminationSignals();
#ifdef OLVO_TEST_DRIVER
  driver.reset();
#endif
  return result;
}
