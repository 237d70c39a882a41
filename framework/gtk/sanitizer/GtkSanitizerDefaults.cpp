// Sanitizer settings for every program and test binary on the GTK host.
// GTK, GDK, Pango, fontconfig and the web engine make process-lifetime
// caches and the display connection once and never free them; the leak
// checker is told so. Without a sanitizer the hooks are never called.
//
// Allocation stacks are taken with the frame-pointer unwinder (the
// sanitizer's default): this tree is built with frame pointers, so a
// report names every frame of ours, and a stack ends at the first frame of
// a system library built without them. The full unwinder took a good third
// of the processor time of every real-window test under AddressSanitizer.
// So each suppression below must match on the frames such a stack keeps:
// the library that called the allocator (a module name) always; a function
// name only where it is an allocating function's caller.
extern "C" {

const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:gtk_init_check\n"
         "leak:gdk_display_manager_open_display\n"
         "leak:atk_bridge_adaptor_init\n"
         // GIO's shared MIME database: read with the first guess of a
         // file's type and kept for the process's life, its tables
         // allocated by GIO itself (no GIO function calls back into this
         // tree, so no allocation of ours has a GIO frame).
         "leak:g_content_type_guess\n"
         "leak:libgio-2.0.so\n"
         // The web engine's script engine: its process-wide allocations,
         // made with the first web view and kept for the process's life.
         "leak:libjavascriptcoregtk-4.1.so\n";
}

}  // extern "C"
