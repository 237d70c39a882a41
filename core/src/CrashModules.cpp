/*
 * Turns raw addresses into module, section and offset by combining the memory map with ELF
 * headers. ProcMaps keeps the text as read plus a copy that ParseOwn cuts into strings; the
 * regions point into that copy, so a new Read or Parse invalidates what earlier Region pointers
 * showed. GetLogicalAddress finds the region, then reads ELF tables through ElfSource, from the
 * file or from memory. ReadBuildId works from mapped memory alone. Reads at raw addresses go
 * through SafeRead, which reports failure where a plain load would fault.
 */
#include "CrashModules.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "CrashText.h"

namespace crash {
namespace {

// Accepts lower-case digits, as the kernel prints them, and leaves p on the first other character.
// "1f-" gives 1 * 16 + 15 = 31 and stops at '-'; no digits at all give 0.
uint64_t ParseHex(const char*& p) {
  uint64_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// Stops at the terminator, so repeated calls on a short line stay at its end.
void SkipField(const char*& p) {
  while (*p != ' ' && *p != '\0') ++p;
  while (*p == ' ') ++p;
}

// Reads ELF structures either from the module's file or, when that cannot
// be opened, from its mapping in memory.
class ElfSource {
 public:
  ElfSource(const char* path, uint64_t base) : m_base(base) {
    // A replaced library shows as "<path> (deleted)"; its old file is gone.
    char name[4096];
    TextBuf buf(name, sizeof name);
    const size_t length = TextLength(path);
    const char kDeleted[] = " (deleted)";
    const size_t suffix = sizeof kDeleted - 1;
    size_t keep = length;
    // "/lib/a.so (deleted)" has 19 characters and the suffix 10, so keep becomes 9 and "/lib/a.so"
    // is opened.
    if (length > suffix) {
      bool match = true;
      for (size_t i = 0; i < suffix; ++i) match = match && path[length - suffix + i] == kDeleted[i];
      if (match) keep = length - suffix;
    }
    buf.Add(path, keep);
    // A cut path could name a different file, so a full buffer means no file, and Get falls back
    // to memory.
    if (!buf.Full()) m_fd = open(name, O_RDONLY | O_CLOEXEC);
  }
  ~ElfSource() {
    if (m_fd >= 0) close(m_fd);
  }
  bool HasFile() const { return m_fd >= 0; }
  bool Get(void* out, uint64_t offset, size_t length) const {
    // Base 0 means that no first mapping was found, so the read fails. Otherwise the file offset
    // is added to base, which fits data inside the mapping of file offset 0, such as the ELF
    // header.
    if (m_fd < 0) return m_base != 0 && SafeRead(out, m_base + offset, length);
    auto* p = static_cast<char*>(out);
    size_t done = 0;
    while (done < length) {
      // pread carries its own offset, so calls can come in any order. Reaching end of file before
      // `length` bytes is a failure.
      const ssize_t n = pread(m_fd, p + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int m_fd = -1;
  uint64_t m_base;
};

// Besides the magic and the 64-bit class, this checks the program header size, because
// GetLogicalAddress steps through that table by sizeof(Elf64_Phdr).
bool ReadHeader(const ElfSource& elf, Elf64_Ehdr& header) {
  return elf.Get(&header, 0, sizeof header) && header.e_ident[EI_MAG0] == ELFMAG0 &&
         header.e_ident[EI_MAG1] == ELFMAG1 && header.e_ident[EI_MAG2] == ELFMAG2 &&
         header.e_ident[EI_MAG3] == ELFMAG3 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_phentsize == sizeof(Elf64_Phdr);
}

}  // namespace

// The kernel does the copying, so a bad address yields an error or a short count instead of
// SIGSEGV. Both return false, though `out` may be partly filled by then.
bool SafeRead(void* out, uint64_t address, size_t length) {
  iovec local{out, length};
  iovec remote{reinterpret_cast<void*>(address), length};
  const long n = syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL);
  return n == static_cast<long>(length);
}

bool ProcMaps::Read() {
  m_rawLength = 0;
  m_count = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte stays free for the terminator that ParseOwn relies on.
  while (m_rawLength + 1 < kTextSize) {
    const ssize_t n = read(fd, m_raw + m_rawLength, kTextSize - 1 - m_rawLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    m_rawLength += static_cast<size_t>(n);
  }
  close(fd);
  m_raw[m_rawLength] = '\0';
  return ParseOwn();
}

bool ProcMaps::Parse(const char* text, size_t length) {
  if (length >= kTextSize) length = kTextSize - 1;
  for (size_t i = 0; i < length; ++i) m_raw[i] = text[i];
  m_rawLength = length;
  m_raw[length] = '\0';
  return ParseOwn();
}

bool ProcMaps::ParseOwn() {
  m_count = 0;
  // The bound is <= so that the terminator is copied too. Only the copy is cut up, which leaves
  // the newlines in m_raw for Text().
  for (size_t i = 0; i <= m_rawLength; ++i) m_text[i] = m_raw[i];
  char* line = m_text;
  while (*line != '\0' && m_count < kMaxRegions) {
    char* end = line;
    while (*end != '\n' && *end != '\0') ++end;
    // Must be noted before the newline is overwritten, since both kinds of line end look the same
    // afterwards.
    const bool last = *end == '\0';
    *end = '\0';
    // "start-end perms offset dev inode   path"
    const char* p = line;
    // "7f001000-7f003000 r-xp 00001000 08:01 42 /lib/a.so" gives that range, read and execute,
    // offset 0x1000 and the path. A line without a path ends at its terminator, so path is "".
    Region r;
    r.start = ParseHex(p);
    if (*p == '-') {
      ++p;
      r.end = ParseHex(p);
      while (*p == ' ') ++p;
      // Tested in order, so the four permission letters are known to exist before they are read.
      if (p[0] != '\0' && p[1] != '\0' && p[2] != '\0' && p[3] != '\0') {
        r.read = p[0] == 'r';
        r.write = p[1] == 'w';
        r.execute = p[2] == 'x';
        r.shared = p[3] == 's';
        SkipField(p);
        r.offset = ParseHex(p);
        while (*p == ' ') ++p;
        SkipField(p);  // device
        SkipField(p);  // inode
        r.path = p;
        if (r.end > r.start) m_regions[m_count++] = r;
      }
    }
    if (last) break;
    line = end + 1;
  }
  return m_count > 0;
}

// Binary search for the first region whose exclusive end lies above the address. With regions
// 10-20 and 30-40, address 20 lands on the second, whose start is too high, so the result is null.
const Region* ProcMaps::Find(uint64_t address) const {
  // The kernel lists regions in address order.
  size_t lo = 0, hi = m_count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (m_regions[mid].end <= address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < m_count && m_regions[lo].start <= address ? &m_regions[lo] : nullptr;
}

bool GetLogicalAddress(const ProcMaps& maps, uint64_t address, LogicalAddress& out) {
  out = LogicalAddress{};
  const Region* region = maps.Find(address);
  if (!region || region->path[0] != '/') return false;
  // The module's first mapping (file offset 0) holds its ELF header.
  uint64_t base = 0;
  for (size_t i = 0; i < maps.Count(); ++i) {
    const Region& r = maps.At(i);
    // Regions ascend, so the last match wins: if a module is mapped more than once, the nearest
    // start at or below the address's region becomes the base.
    if (r.offset == 0 && r.start <= region->start) {
      const char* a = r.path;
      const char* b = region->path;
      while (*a != '\0' && *a == *b) ++a, ++b;
      if (*a == '\0' && *b == '\0') base = r.start;
    }
  }
  out.module = region->path;
  // Address 0x7f002234 in a region that starts at 0x7f001000 with offset 0x1000 gives file offset
  // 0x2234.
  const uint64_t fileOffset = address - region->start + region->offset;

  ElfSource elf(region->path, base);
  Elf64_Ehdr header;
  if (!ReadHeader(elf, header)) return true;  // a module, but no ELF to place the address in

  // The segment that maps the address gives its virtual address.
  uint64_t vaddr = 0;
  unsigned loadIndex = 0, segment = 0;
  uint64_t segmentOffset = 0;
  for (unsigned i = 0; i < header.e_phnum && i < 256; ++i) {
    Elf64_Phdr ph;
    if (!elf.Get(&ph, header.e_phoff + i * sizeof ph, sizeof ph)) break;
    if (ph.p_type != PT_LOAD) continue;
    // Counts PT_LOAD entries only and from 1, which leaves 0 to mean that no segment matched.
    ++loadIndex;
    if (ph.p_offset <= fileOffset && fileOffset < ph.p_offset + ph.p_filesz) {
      // File offset 0x2234 in a segment with p_offset 0x1000 and p_vaddr 0x2000 gives vaddr 0x3234
      // and segment offset 0x1234.
      vaddr = fileOffset - ph.p_offset + ph.p_vaddr;
      segment = loadIndex;
      segmentOffset = vaddr - ph.p_vaddr;
      break;
    }
  }
  if (segment == 0) return true;
  out.section = segment;
  out.offset = segmentOffset;
  // Section headers usually lie outside the loaded segments, so they are looked up only in the
  // file. Without them the segment number and offset set above stand.
  if (!elf.HasFile() || header.e_shentsize != sizeof(Elf64_Shdr)) return true;

  // ELF reserves section 0 as a null entry, so the search starts at 1.
  for (unsigned i = 1; i < header.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (!elf.Get(&sh, header.e_shoff + i * sizeof sh, sizeof sh)) break;
    // Sections without SHF_ALLOC have no run-time address, and .tbss can overlap the addresses of
    // the sections after it, so either could match wrongly.
    if ((sh.sh_flags & SHF_ALLOC) == 0 || (sh.sh_flags & SHF_TLS) != 0) continue;
    if (sh.sh_addr <= vaddr && vaddr < sh.sh_addr + sh.sh_size) {
      out.section = i;
      out.offset = vaddr - sh.sh_addr;
      break;
    }
  }
  return true;
}

size_t ReadBuildId(uint64_t base, unsigned char* out, size_t capacity) {
  Elf64_Ehdr header;
  if (!SafeRead(&header, base, sizeof header) || header.e_ident[EI_MAG0] != ELFMAG0 ||
      header.e_ident[EI_MAG1] != ELFMAG1 || header.e_ident[EI_MAG2] != ELFMAG2 ||
      header.e_ident[EI_MAG3] != ELFMAG3 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return 0;
  }
  // The load bias: the mapping at `base` starts the segment at file offset 0.
  uint64_t bias = base;
  Elf64_Phdr notes[16];
  unsigned noteCount = 0;
  for (unsigned i = 0; i < header.e_phnum && i < 256; ++i) {
    Elf64_Phdr ph;
    if (!SafeRead(&ph, base + header.e_phoff + i * sizeof ph, sizeof ph)) return 0;
    // The bias turns a p_vaddr into a run-time address. A library linked at 0 has bias equal to
    // base; a program linked and mapped at 0x400000 has bias 0. The mask is there because mappings
    // start on page boundaries.
    if (ph.p_type == PT_LOAD && ph.p_offset == 0) bias = base - (ph.p_vaddr & ~uint64_t{0xFFF});
    if (ph.p_type == PT_NOTE && noteCount < 16) notes[noteCount++] = ph;
  }
  for (unsigned n = 0; n < noteCount; ++n) {
    unsigned char data[1024];
    // Only the first 1024 bytes of each note segment are searched.
    const size_t size = notes[n].p_memsz < sizeof data ? notes[n].p_memsz : sizeof data;
    if (!SafeRead(data, bias + notes[n].p_vaddr, size)) continue;
    for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
      Elf64_Nhdr nh;
      // Copied byte by byte, since the buffer gives no alignment for an Elf64_Nhdr.
      for (size_t i = 0; i < sizeof nh; ++i) reinterpret_cast<unsigned char*>(&nh)[i] = data[at + i];
      const size_t nameAt = at + sizeof nh;
      // Name and descriptor are each padded to 4 bytes. A note at 0 with a 4-byte name and a
      // 20-byte id has nameAt 12, descAt 16 and next 36.
      const size_t descAt = nameAt + ((nh.n_namesz + 3) & ~3u);
      const size_t next = descAt + ((nh.n_descsz + 3) & ~3u);
      if (next > size) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && data[nameAt] == 'G' && data[nameAt + 1] == 'N' &&
          data[nameAt + 2] == 'U') {
        const size_t length = nh.n_descsz < capacity ? nh.n_descsz : capacity;
        for (size_t i = 0; i < length; ++i) out[i] = data[descAt + i];
        return length;
      }
      at = next;
    }
  }
  return 0;
}

}  // namespace crash
