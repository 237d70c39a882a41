// olvo-gallery: opens the widget gallery on the desktop.
//   olvo-gallery [--dpi N] [--screenshot FILE.png]
// With --screenshot the animation is stopped, the window is drawn once,
// its picture is written to FILE.png and the program ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GalleryFrame.h"
#include "framework/SGUIApp.h"
#include "framework/gtk/SGtkHost.h"
#include "framework/gtk/SGtkHostWindow.h"

namespace {

struct Shot {
  SGtkHostWindow* window = nullptr;
  std::string path;
  long drawsBefore = 0;
  bool saved = false;
  int rounds = 0;
};

// Runs from the GLib loop every 20 ms until it returns G_SOURCE_REMOVE; both ways out also post
// the quit message that ends Run() in main.
gboolean TryShot(gpointer data) {
  auto* shot = static_cast<Shot*>(data);
  // A picture drawn after the animation stopped, on a mapped window.
  if (shot->window->IsMapped() && shot->window->PictureDrawCount() > shot->drawsBefore) {
    GdkWindow* w = gtk_widget_get_window(shot->window->Widget());
    // Waits until the X server has handled the drawing requests sent so far, so the pixels read
    // back below include them.
    gdk_display_sync(gdk_display_get_default());
    const SSize size = shot->window->GetClientSize();
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(w, 0, 0, static_cast<int>(size.width),
                                                    static_cast<int>(size.height));
    GError* error = nullptr;
    // A null picture skips the save and leaves `saved` false without a message, as `error` is only
    // set by the save itself.
    shot->saved = picture != nullptr && gdk_pixbuf_save(picture, shot->path.c_str(), "png", &error, nullptr);
    if (error != nullptr) {
      std::fprintf(stderr, "olvo-gallery: %s: %s\n", shot->path.c_str(), error->message);
      g_clear_error(&error);
    }
    if (picture != nullptr) g_object_unref(picture);
    // Posts 0 even when the save failed; main turns that into 1 by looking at `saved`.
    SDispatcher::GetInstance()->PostQuitMessage(0);
    return G_SOURCE_REMOVE;
  }
  if (++shot->rounds > 500) {  // 10 s: the window never showed
    std::fprintf(stderr, "olvo-gallery: the window was never drawn\n");
    SDispatcher::GetInstance()->PostQuitMessage(1);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  SGtkHostOptions options;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the `i + 1 < argc` test and ends in the usage
    // message, exit code 2.
    if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, which means asking the desktop for its DPI.
      options.dpiOverride = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--dpi N] [--screenshot FILE.png]\n", argv[0]);
      return 2;
    }
  }
  SGtkHost host(options);
  if (!host.IsOpen()) {
    std::fprintf(stderr, "olvo-gallery: no X display\n");
    return 1;
  }
  int result = 0;
  {
    // The inner block destroys the frame, then the app, before `host`, which has to outlive the
    // dispatcher.
    SGUIApp app;
    gallery::GalleryFrame frame;
    if (!frame.CreateGallery(80, 60)) {
      std::fprintf(stderr, "olvo-gallery: the window could not be made\n");
      return 1;
    }
    frame.ShowWindow(SW_SHOW);
    Shot shot;
    if (!screenshot.empty()) {
      frame.Freeze();
      shot.window = host.WindowOf(frame.GetSafeHwnd());
      shot.path = screenshot;
      // The timeout keeps the address of the local `shot`, so `shot` must stay in scope while the
      // loop runs.
      g_timeout_add(20, &TryShot, &shot);
    }
    result = app.GetDispatcher().Run();
    // Closing the window before the picture is saved also counts as a failure.
    if (!screenshot.empty() && !shot.saved) result = 1;
  }
  return result;
}
