#pragma once
// The desktop's "open with" chooser, for files that have no program of
// their own: GTK's application chooser for the file's content type, listing
// the programs GIO knows for that type and the other programs the desktop
// offers. It is not modal and nobody waits for it: when the user picks a
// program, the program is started with the file through GIO; a cancel
// starts nothing. The pick is not remembered as the type's program (the
// user did not ask for that).
//
// The host makes one; while it lives it is Tarnic's chooser. Any thread may
// ask for it (a request from another thread is carried to the
// user-interface thread); GTK is only touched on that thread. One chooser
// at a time: a request while one is open brings that one to the front.
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkDialog GtkDialog;

class SGtkOpenWithChooser {
 public:
  // Installs itself as Tarnic's chooser. User-interface thread.
  SGtkOpenWithChooser();
  // Uninstalls itself and closes an open chooser without an answer.
  ~SGtkOpenWithChooser();
  SGtkOpenWithChooser(const SGtkOpenWithChooser&) = delete;
  SGtkOpenWithChooser& operator=(const SGtkOpenWithChooser&) = delete;

  // Shows the chooser for the file at `path` (UTF-8). False, and logged,
  // when the name is not UTF-8 or the file's type cannot be read (the file
  // is gone). User-interface thread.
  bool Show(const std::string& path);

  // For the test driver, user-interface thread. `fields` after the
  // request's name: none reports "ok <installed> <requests> <choosers on
  // the screen> <offered program ids...>"; "pick <id>" activates that
  // program's row as a double click would; "cancel" presses Cancel;
  // "close" closes the window as the window manager would.
  static std::string Drive(const std::vector<std::string>& fields);

 private:
  static bool Request(const std::string& path);
  static int ShowPending(void* path);
  static void OnResponse(GtkDialog* dialog, int response, void* self);
  static void OnDestroy(GtkWidget* dialog, void* self);
  void Close();

  GtkWidget* m_dialog = nullptr;  // the open chooser, if any
  std::string m_path;             // the file it was shown for
  int m_requests = 0;             // every request that reached this thread
};
