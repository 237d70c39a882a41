#pragma once
// The widget finder's tool window in GTK: real GTK widgets with the page's
// labels and rows and the "Find WindowBase" check box, and the highlight, a
// translucent magenta popup that lets the pointer through to the window
// under it.
namespace olvoapp {

// Makes the finder's window the one the main window opens.
void InstallGtkWidgetFinder();

}  // namespace olvoapp
