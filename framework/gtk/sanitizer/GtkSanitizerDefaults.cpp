// Sanitizer settings for every program and test binary on the GTK host.
// GTK, GDK, Pango, fontconfig and the web engine make process-lifetime
// caches and the display connection once and never free them; the leak
// checker is told so. Full stacks are collected for allocations so that
// those suppressions match through libraries built without frame pointers.
// Without a sanitizer the hooks are never called.
extern "C" {

const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:gtk_init_check\n"
         "leak:gdk_display_manager_open_display\n"
         "leak:atk_bridge_adaptor_init\n"
         // GIO's shared MIME database: read with the first guess of a file's
         // type and kept for the process's life.
         "leak:g_content_type_guess\n"
         // The web engine's script engine: its process-wide allocations,
         // made with the first web view and kept for the process's life.
         "leak:libjavascriptcoregtk-4.1.so\n";
}

const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

}  // extern "C"
