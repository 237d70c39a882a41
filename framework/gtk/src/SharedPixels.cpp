#include "SharedPixels.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace gtkhost {

namespace {
// Whether the server keeps pixels of depth 24 as 32-bit words, as the
// segment holds them (every server of this century; the setup says).
bool ThirtyTwoBitPixels(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup == nullptr) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == 24) return it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  }
  return false;
}

// Whether a checked request failed (or the connection is lost); waits for
// its answer.
bool Failed(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  const bool failed = error != nullptr || xcb_connection_has_error(connection) != 0;
  std::free(error);
  return failed;
}

struct {
  void (*step)(const char* name) = nullptr;
  bool systemVOnly = false;
} g_testHooks;

void TestStep(const char* name) {
  if (g_testHooks.step != nullptr) g_testHooks.step(name);
}

// Our side of the memory: a mapping of `mapped` bytes of a file, or (0) an
// attached System V segment.
void Release(void* pixels, size_t mapped) {
  if (mapped != 0) {
    munmap(pixels, mapped);
  } else {
    shmdt(pixels);
  }
}

// Whether descriptors can travel on the connection: only a local socket
// carries them, and sending one on any other ends the connection.
bool PassesDescriptors(xcb_connection_t* connection) {
  struct sockaddr_storage address {};
  socklen_t length = sizeof address;
  return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<struct sockaddr*>(&address), &length) ==
             0 &&
         address.ss_family == AF_UNIX;
}

// `bytes` of a memory file mapped here and attached by the server as
// `segment` (the extension's version 1.2), or nullptr. The file has no
// name: it lives as long as this mapping or the server's, and neither
// outlives its process.
void* AttachByDescriptor(xcb_connection_t* connection, xcb_shm_seg_t segment, size_t bytes) {
  if (!PassesDescriptors(connection)) return nullptr;
  // Named after the process, for whoever reads a process's mappings.
  char name[40];
  std::snprintf(name, sizeof name, "olvo-pixels-%d", static_cast<int>(getpid()));
  const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  void* pixels = MAP_FAILED;
  // Sealed at its size: the server's mapping can never lose its pages.
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
    pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (pixels == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  TestStep("file mapped");
  // The connection closes the descriptor once it is sent.
  const xcb_void_cookie_t attached = xcb_shm_attach_fd_checked(connection, segment, fd, 1 /* the server only reads */);
  xcb_flush(connection);
  TestStep("file attach sent");
  if (Failed(connection, attached)) {
    // A server older than the extension's version 1.2 does not know the
    // request.
    munmap(pixels, bytes);
    return nullptr;
  }
  return pixels;
}

// `bytes` of a System V segment attached here and by the server as
// `segment`, or nullptr. The segment is marked for removal as soon as this
// process has attached it, before the server does (which this system
// allows): it goes with the last side that lets it go, a crash included,
// and nothing but the two calls that make and mark it lies in between.
void* AttachSegment(xcb_connection_t* connection, xcb_shm_seg_t segment, size_t bytes) {
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* pixels = shmat(id, nullptr, 0);
  shmctl(id, IPC_RMID, nullptr);
  if (pixels == reinterpret_cast<void*>(-1)) return nullptr;
  TestStep("segment mapped");
  const xcb_void_cookie_t attached =
      xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 1 /* the server only reads */);
  xcb_flush(connection);
  TestStep("segment attach sent");
  if (Failed(connection, attached)) {
    shmdt(pixels);
    return nullptr;
  }
  return pixels;
}
}  // namespace

std::unique_ptr<SharedPixels> SharedPixels::Create(xcb_connection_t* connection, uint32_t drawable, int width,
                                                   int height) {
  if (connection == nullptr || xcb_connection_has_error(connection) != 0 || width <= 0 || height <= 0 ||
      !ThirtyTwoBitPixels(connection)) {
    return nullptr;
  }
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
  if (extension == nullptr || extension->present == 0) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // Every request here is checked: an error answers its own cookie and
  // never reaches the toolkit's handler, which would end the program.
  const uint32_t gc = xcb_generate_id(connection);
  const uint32_t noExposures = 0;
  const xcb_void_cookie_t madeGc =
      xcb_create_gc_checked(connection, gc, drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  // Memory is shared by descriptor where the server takes one: a file of
  // no name that goes when the last side lets it go, so that a kill at any
  // step leaves nothing behind. Elsewhere, a System V segment.
  xcb_shm_seg_t segment = xcb_generate_id(connection);
  size_t mapped = bytes;
  void* pixels = g_testHooks.systemVOnly ? nullptr : AttachByDescriptor(connection, segment, bytes);
  if (pixels == nullptr) {
    mapped = 0;
    segment = xcb_generate_id(connection);
    pixels = AttachSegment(connection, segment, bytes);
  }
  const bool attachFailed = pixels == nullptr;
  const bool gcFailed = Failed(connection, madeGc);  // answered with the attach
  TestStep("answered");
  if (attachFailed || gcFailed) {
    if (!attachFailed) xcb_discard_reply(connection, xcb_shm_detach_checked(connection, segment).sequence);
    if (!gcFailed) xcb_discard_reply(connection, xcb_free_gc_checked(connection, gc).sequence);
    xcb_flush(connection);
    if (pixels != nullptr) Release(pixels, mapped);
    return nullptr;
  }
  return std::unique_ptr<SharedPixels>(
      new SharedPixels(connection, drawable, width, height, pixels, mapped, segment, gc));
}

void SharedPixels::SetTestHooks(void (*step)(const char* name), bool systemVOnly) {
  g_testHooks.step = step;
  g_testHooks.systemVOnly = systemVOnly;
}

SharedPixels::SharedPixels(xcb_connection_t* connection, uint32_t drawable, int width, int height, void* pixels,
                           size_t mapped, xcb_shm_seg_t segment, uint32_t gc)
    : m_connection(connection),
      m_drawable(drawable),
      m_width(width),
      m_height(height),
      m_pixels(pixels),
      m_mapped(mapped),
      m_segment(segment),
      m_gc(gc) {}

SharedPixels::~SharedPixels() {
  // Nothing waits: the server reads the puts before it takes the detach,
  // and our side of the memory is ours to drop (the server maps its own).
  if (m_putPending) xcb_discard_reply(m_connection, m_put.sequence);
  xcb_discard_reply(m_connection, xcb_shm_detach_checked(m_connection, m_segment).sequence);
  xcb_discard_reply(m_connection, xcb_free_gc_checked(m_connection, m_gc).sequence);
  xcb_flush(m_connection);
  Release(m_pixels, m_mapped);
}

uint32_t* SharedPixels::Writable() {
  if (m_putPending) {
    // The reply asked for behind the put came (or comes now): the server
    // has done with it, and with the memory.
    m_putPending = false;
    if (Failed(m_connection, m_put)) m_failed = true;
  }
  if (m_failed || xcb_connection_has_error(m_connection) != 0) {
    m_failed = true;
    return nullptr;
  }
  return static_cast<uint32_t*>(m_pixels);
}

void SharedPixels::Put(int x, int y, int width, int height) {
  const auto u16 = [](int v) { return static_cast<uint16_t>(v); };
  const auto s16 = [](int v) { return static_cast<int16_t>(v); };
  m_put = xcb_shm_put_image_checked(m_connection, m_drawable, m_gc, u16(m_width), u16(m_height), u16(x), u16(y),
                                    u16(width), u16(height), s16(x), s16(y), 24, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                    0 /* no completion event */, m_segment, 0);
  m_putPending = true;
  // A request with a reply right behind the put: its answer says the put is
  // done without a round trip now, and the put's own check then costs none.
  xcb_discard_reply(m_connection, xcb_get_input_focus(m_connection).sequence);
  xcb_flush(m_connection);
}

}  // namespace gtkhost
