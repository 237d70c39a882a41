/*
 * Serialises the state of a crashed process into one stream: a magic value, then tagged sections,
 * each led by a head that carries the payload length. WriteDump sets the order, and the first
 * failed write latches the Writer, so later calls write nothing. Because lengths come before data,
 * text of unknown size is first gathered in g_text, while memory is streamed through g_chunk. Both
 * buffers are shared static storage, so a section must be written out before the next one is
 * built, and two dumps cannot run at once.
 */
#include "CrashDumpFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "CrashText.h"

namespace crash {
namespace {

constexpr size_t kChunk = 64 * 1024;
// The x86-64 System V ABI lets a leaf function keep data in the 128 bytes below SP without moving
// it, so the dump has to begin there.
constexpr uint64_t kRedZone = 128;
// Caps how far above SP the stack section reaches, which bounds its size on a deep stack.
constexpr uint64_t kStackLimit = 256 * 1024;

// Static scratch space: the handler runs once, on a small alternate stack.
unsigned char g_chunk[kChunk];
char g_text[64 * 1024];

class Writer {
 public:
  explicit Writer(int fd) : m_fd(fd) {}
  bool Ok() const { return m_ok; }
  // write may accept only part of the buffer, so the loop moves on by what was taken. A result of
  // 0 counts as a failure, which keeps the loop from spinning.
  void Bytes(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (m_ok && length > 0) {
      const ssize_t n = write(m_fd, p, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        m_ok = false;
        return;
      }
      p += n;
      length -= static_cast<size_t>(n);
    }
  }
  // The length counts the payload only, without the head. The caller must follow with exactly that
  // many bytes, or a reader would miss the next head.
  void Head(uint32_t tag, uint64_t length) {
    const crashdump::SectionHead head{tag, 0, length};
    Bytes(&head, sizeof head);
  }
  void Section(uint32_t tag, const void* data, size_t length) {
    Head(tag, length);
    Bytes(data, length);
  }
  // Memory of this process in chunks; what cannot be read is written as zeros.
  void Memory(uint64_t start, uint64_t length) {
    while (m_ok && length > 0) {
      const size_t n = length < kChunk ? static_cast<size_t>(length) : kChunk;
      // SafeRead succeeds for all n bytes or fails, so one unreadable byte zeroes the whole chunk.
      // The byte count still matches the length already sent in the head.
      if (!SafeRead(g_chunk, start, n)) {
        for (size_t i = 0; i < n; ++i) g_chunk[i] = 0;
      }
      Bytes(g_chunk, n);
      start += n;
      length -= n;
    }
  }

 private:
  int m_fd;
  bool m_ok = true;
};

// Reads a whole small file into `out`, returning its length.
size_t ReadSmallFile(const char* path, char* out, size_t capacity) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t length = 0;
  // Files in /proc can arrive in several short reads, so only end of file, an error or a full
  // buffer ends the loop. Content beyond the capacity is cut.
  while (length < capacity) {
    const ssize_t n = read(fd, out + length, capacity - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  return length;
}

// A file that cannot be opened gives a section of length 0, not a missing one.
void FileSection(Writer& w, uint32_t tag, const char* path) {
  const size_t length = ReadSmallFile(path, g_text, sizeof g_text);
  w.Section(tag, g_text, length);
}

void ThreadsSection(Writer& w) {
  TextBuf out(g_text, sizeof g_text);
  // The directory is read with raw getdents64 because opendir allocates, and the heap may be
  // damaged after a crash.
  const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        // Records vary in size, so d_reclen leads to the next one. It is added before the filter,
        // so that skipping "." and ".." still advances.
        at += entry->d_reclen;
        if (entry->d_name[0] == '.') continue;
        char path[64];
        char field[512];
        out.Add(entry->d_name);
        const char* parts[2] = {"/comm", "/stat"};
        for (const char* part : parts) {
          TextBuf p(path, sizeof path);
          p.Add("/proc/self/task/").Add(entry->d_name).Add(part);
          // Trailing newlines are trimmed so that they do not split the thread's line, which reads
          // id, tab, comm, tab, stat.
          size_t length = ReadSmallFile(p.Str(), field, sizeof field);
          while (length > 0 && field[length - 1] == '\n') --length;
          out.Char('\t').Add(field, length);
        }
        out.Char('\n');
      }
    }
    close(dir);
  }
  w.Section(crashdump::kThreads, out.Str(), out.Length());
}

void BuildIdsSection(Writer& w, const ProcMaps& maps) {
  // The records go into the scratch text first: the section length leads.
  size_t length = 0;
  for (size_t i = 0; i < maps.Count(); ++i) {
    const Region& r = maps.At(i);
    // Only a readable file mapping at offset 0 can begin with the ELF header that ReadBuildId
    // looks for.
    if (r.offset != 0 || r.path[0] != '/' || !r.read) continue;
    unsigned char id[64];
    const size_t idLength = ReadBuildId(r.start, id, sizeof id);
    const size_t pathLength = TextLength(r.path);
    const size_t size = sizeof(crashdump::BuildIdHead) + idLength + pathLength;
    // Stops at the first record that does not fit, so the section holds whole records only. A
    // module without a build id still gets one, with an id length of 0.
    if (length + size > sizeof g_text) break;
    const crashdump::BuildIdHead head{r.start, static_cast<uint32_t>(idLength), static_cast<uint32_t>(pathLength)};
    const auto* h = reinterpret_cast<const char*>(&head);
    for (size_t k = 0; k < sizeof head; ++k) g_text[length++] = h[k];
    for (size_t k = 0; k < idLength; ++k) g_text[length++] = static_cast<char>(id[k]);
    for (size_t k = 0; k < pathLength; ++k) g_text[length++] = r.path[k];
  }
  w.Section(crashdump::kBuildIds, g_text, length);
}

// Decides which regions a full memory dump includes. [vdso] passes, as its third character is 'd'.
// The comparisons run left to right, so a short or empty path ends them at its terminator.
bool IsDumpedMemory(const Region& r) {
  if (!r.read || r.shared) return false;
  const char* p = r.path;
  const bool special = p[0] == '[' && p[1] == 'v' && (p[2] == 'v' || p[2] == 's');  // [vvar], [vsyscall]
  const bool device = p[0] == '/' && p[1] == 'd' && p[2] == 'e' && p[3] == 'v' && p[4] == '/';
  return !special && !device;
}

}  // namespace

bool WriteDump(const DumpInput& in) {
  Writer w(in.fd);
  w.Bytes(crashdump::kMagic, sizeof crashdump::kMagic);
  w.Section(crashdump::kHeader, in.header, sizeof *in.header);

  // The context, then the FP state it points to.
  size_t fpLength = 0;
#if defined(__x86_64__)
  if (in.context->uc_mcontext.fpregs) fpLength = sizeof(*in.context->uc_mcontext.fpregs);
#endif
  // Both parts share one section, so the size of the FP state must be known before the head goes
  // out.
  w.Head(crashdump::kContext, sizeof(ucontext_t) + fpLength);
  w.Bytes(in.context, sizeof(ucontext_t));
#if defined(__x86_64__)
  if (fpLength) w.Bytes(in.context->uc_mcontext.fpregs, fpLength);
#endif

  // The stack from the red zone below SP, within its mapping.
  uint64_t low = in.stackPointer > kRedZone ? in.stackPointer - kRedZone : 0;
  // With SP 0x70001000 in a mapping 0x70000000-0x70002000, low is 0x70000F80 and high is clipped
  // from 0x70041000 to 0x70002000, giving 0x1080 bytes.
  uint64_t high = in.stackPointer + kStackLimit;
  if (in.stack) {
    if (low < in.stack->start) low = in.stack->start;
    if (high > in.stack->end) high = in.stack->end;
  }
  // If SP lies outside the mapping, the clipped bounds can cross. The unsigned difference would
  // then wrap to a huge length, so the range is made empty instead.
  if (high < low) high = low;
  w.Head(crashdump::kStack, sizeof(uint64_t) + (high - low));
  w.Bytes(&low, sizeof low);
  w.Memory(low, high - low);

  w.Section(crashdump::kMaps, in.maps->Text(), in.maps->TextLength());
  BuildIdsSection(w, *in.maps);
  ThreadsSection(w);
  w.Section(crashdump::kTrace, in.trace->text, in.trace->length);
  FileSection(w, crashdump::kCmdLine, "/proc/self/cmdline");
  FileSection(w, crashdump::kStatus, "/proc/self/status");

  // Type 2 adds one section per dumpable region. The sizes come from the maps snapshot, so a
  // region unmapped since then is written as zeros.
  if (in.dumpType == 2) {
    for (size_t i = 0; i < in.maps->Count() && w.Ok(); ++i) {
      const Region& r = in.maps->At(i);
      if (!IsDumpedMemory(r)) continue;
      w.Head(crashdump::kMemory, sizeof(uint64_t) + (r.end - r.start));
      w.Bytes(&r.start, sizeof r.start);
      w.Memory(r.start, r.end - r.start);
    }
  }
  w.Head(crashdump::kEnd, 0);
  return w.Ok();
}

}  // namespace crash
