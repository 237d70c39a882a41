/*
 * Tells whether a media file is marked as protected, from its header structures alone.
 * IsProtectedContent opens the file and picks the ASF or MP4 path by its first bytes; the file
 * readers then load just the ASF header or the moov box, and AsfHeaderIsProtected and
 * MovieBoxIsProtected work on that memory. False stands for an unprotected file as well as for one
 * that cannot be opened, read or parsed. Lengths found in the file are compared with the bytes
 * left before they move a pointer or size a buffer.
 */
#include "MediaProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace olvo::core {
namespace {

// Headers larger than these are not read: no real file needs more, and a
// corrupt size must not make us read the media data.
constexpr uint64_t kMaxAsfHeader = 16u << 20;
// The moov box is loaded whole, so this also limits the memory one file can claim.
constexpr uint64_t kMaxMovieBox = 64u << 20;
// Limits the reads spent on a file made of tiny boxes: 4096 boxes of 8 bytes cover just 32 KB.
constexpr int kMaxTopLevelBoxes = 4096;

// GUIDs as they lie in the file (the first three fields little-endian).
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kContentEncryptionGuid[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                                0xB4, 0xB7, 0x00, 0xC0, 0x4F, 0xB4, 0xD8, 0xA0};
constexpr uint8_t kExtendedContentEncryptionGuid[16] = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                                        0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
constexpr size_t kAsfHeaderFixed = 30;  // GUID, size, object count, two reserved bytes
constexpr size_t kAsfObjectHeader = 24;  // GUID, size

// Starts from the last byte, the highest one: 1E followed by seven zero bytes gives 30.
uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// Each byte is widened before its shift; as a promoted signed int, 0x80 << 24 would not fit.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

// One box of a run of boxes: its type and payload.
struct Box {
  char type[5] = {};
  // Points into the buffer being walked, which must outlive the box. An empty box still has a
  // non-null payload, so null can mean "not found".
  const uint8_t* payload = nullptr;
  size_t size = 0;
};

// Walks the boxes that exactly fill [data, data + size). A box whose size
// is 0, smaller than its header or past the end makes the whole run
// malformed: Next then answers false and Malformed() true.
class BoxRun {
 public:
  BoxRun(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
  bool Next(Box& box) {
    if (m_left == 0 || m_bad) return false;
    if (m_left < 8) return Fail();
    uint64_t length = Be32(m_p);
    size_t header = 8;
    // A size of 1 says that the real size follows the type as 8 more bytes, which makes the header
    // 16 bytes long.
    if (length == 1) {
      if (m_left < 16) return Fail();
      length = Be64(m_p + 8);
      header = 16;
    }
    // The length includes the header, so 8 is a valid box without payload. A smaller one would
    // wrap the subtraction below, a larger one would leave the buffer.
    if (length < header || length > m_left) return Fail();
    std::memcpy(box.type, m_p + 4, 4);
    box.payload = m_p + header;
    box.size = static_cast<size_t>(length) - header;
    m_p += length;
    m_left -= static_cast<size_t>(length);
    return true;
  }
  bool Malformed() const { return m_bad; }

 private:
  bool Fail() {
    m_bad = true;
    return false;
  }
  const uint8_t* m_p;
  size_t m_left;
  bool m_bad = false;
};

// kClean says only that no fault was met. FindChild answers it for a found and for a missing box
// alike, so its callers also look at the payload.
enum class Scan { kClean, kProtected, kMalformed };

bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// The first child box of `parent` with the type; null payload when none.
// kMalformed when the children do not parse.
Scan FindChild(const uint8_t* data, size_t size, const char* type, Box& found) {
  BoxRun run(data, size);
  Box box;
  while (run.Next(box)) {
    if (Is(box, type)) {
      // The search ends at the first match; boxes after it are not examined.
      found = box;
      return Scan::kClean;
    }
  }
  found = Box();
  return run.Malformed() ? Scan::kMalformed : Scan::kClean;
}

// A sample entry's children start after its fixed fields, which depend on
// the track's kind.
Scan ScanSampleEntries(const Box& stsd, const char handler[4]) {
  // Counted from the entry's payload: 8 bytes common to all sample entries, then 20 for sound or
  // 70 for video. Tracks of other kinds are not searched.
  size_t fixed;
  if (std::memcmp(handler, "soun", 4) == 0) {
    fixed = 8 + 20;
  } else if (std::memcmp(handler, "vide", 4) == 0) {
    fixed = 8 + 70;
  } else {
    return Scan::kClean;
  }
  if (stsd.size < 8) return Scan::kMalformed;  // version, flags and the entry count
  BoxRun entries(stsd.payload + 8, stsd.size - 8);
  Box entry;
  while (entries.Next(entry)) {
    size_t skip = fixed;
    // Version 1 and 2 sound entries carry more fields before their children.
    if (fixed == 28 && entry.size >= 10) {
      const int version = (entry.payload[8] << 8) | entry.payload[9];
      // Children start at 28 in a version 0 sound entry, at 44 in version 1 and at 64 in version
      // 2.
      if (version == 1) skip += 16;
      if (version == 2) skip += 36;
    }
    if (entry.size < skip) return Scan::kMalformed;
    Box sinf;
    const Scan s = FindChild(entry.payload + skip, entry.size - skip, "sinf", sinf);
    if (s == Scan::kMalformed) return s;
    // One protected entry settles the track; the entries after it are not read.
    if (sinf.payload != nullptr) return Scan::kProtected;
  }
  return entries.Malformed() ? Scan::kMalformed : Scan::kClean;
}

// Goes down from trak through mdia, minf and stbl to stsd, and takes the track's kind from the
// hdlr box beside minf. A box missing on the way means there is nothing to examine and gives
// kClean; one that does not parse gives kMalformed.
Scan ScanTrack(const Box& trak) {
  Box mdia, hdlr, minf, stbl, stsd;
  if (FindChild(trak.payload, trak.size, "mdia", mdia) == Scan::kMalformed) return Scan::kMalformed;
  if (mdia.payload == nullptr) return Scan::kClean;
  if (FindChild(mdia.payload, mdia.size, "hdlr", hdlr) == Scan::kMalformed) return Scan::kMalformed;
  if (FindChild(mdia.payload, mdia.size, "minf", minf) == Scan::kMalformed) return Scan::kMalformed;
  if (hdlr.payload == nullptr || minf.payload == nullptr) return Scan::kClean;
  if (hdlr.size < 12) return Scan::kMalformed;  // version, flags, pre-defined, handler type
  if (FindChild(minf.payload, minf.size, "stbl", stbl) == Scan::kMalformed) return Scan::kMalformed;
  if (stbl.payload == nullptr) return Scan::kClean;
  if (FindChild(stbl.payload, stbl.size, "stsd", stsd) == Scan::kMalformed) return Scan::kMalformed;
  if (stsd.payload == nullptr) return Scan::kClean;
  char handler[4];
  std::memcpy(handler, hdlr.payload + 8, 4);
  return ScanSampleEntries(stsd, handler);
}

// pread may deliver less than asked, so the loop goes on until `out` is full. An error or the end
// of the file gives false, with `out` perhaps partly filled.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool AsfFileIsProtected(int fd, uint64_t fileSize) {
  uint8_t fixed[kAsfHeaderFixed];
  if (!ReadAt(fd, 0, fixed, sizeof fixed)) return false;
  const uint64_t size = Le64(fixed + 16);
  // Checked before the buffer is made, since this size is only what the file claims.
  if (size < kAsfHeaderFixed || size > fileSize || size > kMaxAsfHeader) return false;
  std::vector<uint8_t> header(static_cast<size_t>(size));
  if (!ReadAt(fd, 0, header.data(), header.size())) return false;
  return AsfHeaderIsProtected(header.data(), header.size());
}

bool Mp4FileIsProtected(int fd, uint64_t fileSize) {
  uint64_t offset = 0;
  // Reads just the header of each top-level box and jumps over the rest, so media data lying
  // before moov costs no more than a small box.
  for (int i = 0; i < kMaxTopLevelBoxes && offset + 8 <= fileSize; ++i) {
    uint8_t head[16];
    if (!ReadAt(fd, offset, head, 8)) return false;
    uint64_t length = Be32(head);
    uint64_t headerSize = 8;
    if (length == 1) {
      if (offset + 16 > fileSize || !ReadAt(fd, offset + 8, head + 8, 8)) return false;
      length = Be64(head + 8);
      headerSize = 16;
    }
    // Compared by subtraction because offset + length could overflow with a 64-bit length. The
    // lower bound also makes each step advance by at least 8 bytes.
    if (length < headerSize || length > fileSize - offset) return false;
    if (std::memcmp(head + 4, "moov", 4) == 0) {
      const uint64_t payload = length - headerSize;
      if (payload > kMaxMovieBox) return false;
      std::vector<uint8_t> movie(static_cast<size_t>(payload));
      if (!ReadAt(fd, offset + headerSize, movie.data(), movie.size())) return false;
      return MovieBoxIsProtected(movie.data(), movie.size());
    }
    offset += length;
  }
  return false;
}

// The type follows the 4-byte size, hence head + 4.
bool LooksLikeMp4(const uint8_t head[8]) {
  for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide"}) {
    if (std::memcmp(head + 4, type, 4) == 0) return true;
  }
  return false;
}

}  // namespace

bool AsfHeaderIsProtected(const uint8_t* header, size_t size) {
  if (header == nullptr || size < kAsfHeaderFixed || std::memcmp(header, kAsfHeaderGuid, 16) != 0) return false;
  const uint64_t declared = Le64(header + 16);
  // The walk ends at the declared size, which may be less than the buffer but not more.
  if (declared < kAsfHeaderFixed || declared > size) return false;
  bool found = false;
  size_t offset = kAsfHeaderFixed;
  while (offset < declared) {
    if (declared - offset < kAsfObjectHeader) return false;
    const uint64_t length = Le64(header + offset + 16);
    // A length below 24 could not hold the object's own header, and 0 would keep the loop at the
    // same place.
    if (length < kAsfObjectHeader || length > declared - offset) return false;
    const uint8_t* guid = header + offset;
    if (std::memcmp(guid, kContentEncryptionGuid, 16) == 0 ||
        std::memcmp(guid, kExtendedContentEncryptionGuid, 16) == 0) {
      // No return yet: the mark counts only if the remaining objects fill the header exactly. A
      // broken length further on still gives false.
      found = true;
    }
    offset += static_cast<size_t>(length);
  }
  return found;
}

bool MovieBoxIsProtected(const uint8_t* payload, size_t size) {
  if (payload == nullptr) return false;
  BoxRun run(payload, size);
  Box box;
  bool found = false;
  while (run.Next(box)) {
    if (!Is(box, "trak")) continue;
    const Scan s = ScanTrack(box);
    // A malformed track outweighs a protected one found earlier, so the result does not depend on
    // the order of the tracks.
    if (s == Scan::kMalformed) return false;
    if (s == Scan::kProtected) found = true;
  }
  return found && !run.Malformed();
}

bool IsProtectedContent(const CString& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling one. The fstat below then lets only regular files through.
  const int fd = open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool result = false;
  struct stat st {};
  uint8_t head[16];
  // A file shorter than 16 bytes fails this read and is reported as not protected.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, 0, head, sizeof head)) {
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    if (std::memcmp(head, kAsfHeaderGuid, 16) == 0) {
      result = AsfFileIsProtected(fd, fileSize);
    } else if (LooksLikeMp4(head)) {
      result = Mp4FileIsProtected(fd, fileSize);
    }
  }
  close(fd);
  return result;
}

}  // namespace olvo::core
