#pragma once
// A window-sized picture in memory that the X server reads in place (its
// shared-memory extension): a put request names a rectangle of it and
// carries no pixels, where a plain image request copies each of them
// through the socket twice (into the kernel and out to the server).
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gtkhost {

class SharedPixels {
 public:
  // A segment of `width` x `height` pixels attached by the server of
  // `connection`, with a graphics context for `drawable`; nullptr where the
  // server cannot share memory with us (no extension, a server on another
  // machine or in another IPC namespace, no memory). Costs one round trip.
  // Nothing of the memory outlives the processes, whenever either ends.
  static std::unique_ptr<SharedPixels> Create(xcb_connection_t* connection, uint32_t drawable, int width,
                                              int height);
  // For tests: `step` is called with the name of each step of Create (a
  // test ends the process there); `systemVOnly` shares memory as a server
  // that takes no descriptors makes it.
  static void SetTestHooks(void (*step)(const char* name), bool systemVOnly);
  // Detaches the segment: the server drops it once it has read the puts
  // sent before, the memory goes when both sides have let it go.
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The pixels (rows of Width() pixels, 0x00RRGGBB), free to write once
  // the server has read the last put: waits for that only when its answer
  // has not come yet. nullptr when that put failed or the connection is
  // lost: the segment is of no further use.
  uint32_t* Writable();
  // Sends the rectangle of the pixels at (x, y), `width` x `height`, to
  // the same place of the drawable, and asks for a reply behind it that
  // tells when the server is done with the memory.
  void Put(int x, int y, int width, int height);

 private:
  SharedPixels(xcb_connection_t* connection, uint32_t drawable, int width, int height, void* pixels,
               size_t mapped, xcb_shm_seg_t segment, uint32_t gc);

  xcb_connection_t* m_connection;
  uint32_t m_drawable;
  int m_width;
  int m_height;
  void* m_pixels;
  size_t m_mapped;  // the bytes of a file mapped at m_pixels; 0 for a System V segment
  xcb_shm_seg_t m_segment;
  uint32_t m_gc;
  bool m_putPending = false;  // a put whose outcome is not known yet
  xcb_void_cookie_t m_put{};
  bool m_failed = false;
};

}  // namespace gtkhost
