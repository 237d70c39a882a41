#pragma once
// The crash handler's view of the address space: the regions of
// /proc/self/maps and, for an address in a module, its ELF section and the
// offset within it. Everything works on fixed storage and plain system
// calls, so it runs inside a signal handler.
#include <cstddef>
#include <cstdint>

namespace crash {

struct Region {
  uint64_t start = 0, end = 0, offset = 0;
  const char* path = "";  // zero-terminated, inside the maps text; "" for anonymous memory
  bool read = false, write = false, execute = false, shared = false;
};

// Reads `length` bytes at `address` of this process without the risk of a
// fault: false when any of them cannot be read.
bool SafeRead(void* out, uint64_t address, size_t length);

class ProcMaps {
 public:
  static constexpr size_t kTextSize = 256 * 1024;
  static constexpr size_t kMaxRegions = 8192;

  // Reads /proc/self/maps afresh. False when it could not be read.
  bool Read();
  // Parses a maps text of the caller's (tests); it is copied.
  bool Parse(const char* text, size_t length);

  const Region* Find(uint64_t address) const;
  size_t Count() const { return m_count; }
  const Region& At(size_t i) const { return m_regions[i]; }
  // The text as read (the paths are cut out of a copy).
  const char* Text() const { return m_raw; }
  size_t TextLength() const { return m_rawLength; }

 private:
  bool ParseOwn();

  char m_raw[kTextSize];
  size_t m_rawLength = 0;
  char m_text[kTextSize];
  Region m_regions[kMaxRegions];
  size_t m_count = 0;
};

// Where an address lies in its module: the module's path, the 1-based
// section number and the offset from the section's start.
struct LogicalAddress {
  const char* module = " ";
  unsigned section = 0;
  uint64_t offset = 0;
};

// Finds the module of `address` and its ELF section (from the file's section
// headers, which do not move under address randomisation), or, when the file
// cannot be read, its PT_LOAD segment. False when the address lies in no
// module; `out` then keeps the unknown-module values.
bool GetLogicalAddress(const ProcMaps& maps, uint64_t address, LogicalAddress& out);

// The GNU build id of the ELF module mapped at `base`: its length (0 when
// there is none).
size_t ReadBuildId(uint64_t base, unsigned char* out, size_t capacity);

}  // namespace crash
