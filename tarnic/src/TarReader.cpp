#include "TarReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "tarnic/Log.h"

namespace {

constexpr size_t kBlock = 512;

std::string Text(const unsigned char* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

bool IsZeroBlock(const unsigned char* block) {
  return std::all_of(block, block + kBlock, [](unsigned char b) { return b == 0; });
}

uint64_t RoundUp(uint64_t size) { return size % kBlock == 0 ? size : (size / kBlock) * kBlock + kBlock; }

// Metadata entries (long names, pax headers) are read whole; anything this
// large is not a name.
constexpr uint64_t kMaxMetadata = 1 << 20;

// What a pax extended header says of the entry after it.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<uint64_t> size;
};

// A pax size: decimal digits only, within what a file offset can hold.
std::optional<uint64_t> PaxSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Reads the records of a pax extended header: "<length> <key>=<value>\n",
// the length counting the whole record in decimal. The last "path" and
// "size" records, if any, go to `values`. False when the records are
// malformed: a length that is no number, runs past the data or leaves no
// room for a record, a record without its blank, '=' or newline, a path
// holding a zero byte, or a size that is no number a file can have.
bool ReadPaxRecords(std::string_view records, PaxValues& values) {
  while (!records.empty()) {
    size_t length = 0;
    size_t digits = 0;
    while (digits < records.size() && records[digits] >= '0' && records[digits] <= '9') {
      length = length * 10 + static_cast<size_t>(records[digits] - '0');
      ++digits;
      // Past the data already; stopping here also keeps the sum from overflowing.
      if (length > records.size()) return false;
    }
    // The smallest record: the digits, a blank, "k=" and the newline.
    if (digits == 0 || length < digits + 4 || records[digits] != ' ' || records[length - 1] != '\n') return false;
    const std::string_view record = records.substr(digits + 1, length - digits - 2);
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      if (value.find('\0') != std::string_view::npos) return false;
      values.path.emplace(value);
    } else if (key == "size") {
      values.size = PaxSize(value);
      if (!values.size) return false;
    }
    records.remove_prefix(length);
  }
  return true;
}

}  // namespace

TarReader::TarReader(const std::string& archivePath) : m_path(archivePath) {
  m_fd = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
    m_archiveSize = static_cast<uint64_t>(st.st_size);
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  } else if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

TarReader::~TarReader() {
  if (m_fd >= 0) ::close(m_fd);
}

uint64_t TarReader::ParseOctal(const char* field, int width) {
  int i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '0')) ++i;
  uint64_t value = 0;
  for (; i < width; ++i) {
    char c = field[i];
    if (c == '\0' || c == ' ') break;
    int digit = (c >= '0' && c <= '7') ? c - '0' : 0;
    value = value * 8 + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<uint64_t> TarReader::ReadNumber(const char* field, int width) {
  const auto* p = reinterpret_cast<const unsigned char*>(field);
  if (width <= 0) return std::nullopt;
  if (p[0] == 0x80) {
    // GNU tar's base-256 form for values too large for the octal digits.
    uint64_t value = 0;
    for (int i = 1; i < width; ++i) {
      if (value > (UINT64_MAX >> 8)) return std::nullopt;
      value = (value << 8) | p[i];
    }
    return value;
  }
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  // A field of blanks holds no number.
  if (i == width) return std::nullopt;
  uint64_t value = 0;
  for (; i < width && p[i] >= '0' && p[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + (p[i] - '0');
  }
  // The digits end at the field's end, a zero byte or a blank.
  if (i < width && p[i] != '\0' && p[i] != ' ') return std::nullopt;
  return value;
}

bool TarReader::HeaderChecksumMatches(const unsigned char* block) {
  // As GNU tar sums a header: all 512 bytes, the checksum field counted as
  // blanks, each byte taken unsigned or (as some old writers did) signed.
  int64_t signedSum = 0;
  uint64_t unsignedSum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const unsigned char b = (i >= 148 && i < 156) ? ' ' : block[i];
    signedSum += static_cast<signed char>(b);
    unsignedSum += b;
  }
  // A field that reads as no number, or as zero, belongs to no real header.
  const std::optional<uint64_t> stored = ReadNumber(reinterpret_cast<const char*>(block) + 148, 8);
  if (!stored || *stored == 0) return false;
  return *stored == unsignedSum || (signedSum >= 0 && *stored == static_cast<uint64_t>(signedSum));
}

bool TarReader::ParseHeader(const unsigned char* block, TarHeader& h) {
  h = TarHeader();
  if (!HeaderChecksumMatches(block)) return false;
  const char* b = reinterpret_cast<const char*>(block);
  h.name = Text(block, 100);
  h.mode.assign(b + 100, 8);
  h.uid = ParseOctal(b + 108, 8);
  h.gid = ParseOctal(b + 116, 8);
  h.typeflag = b[156];
  // GNU tar never reads a hard link's size field: it takes the size for 0,
  // and no data follows the header, whatever the field says (a pax "size"
  // record alone can give the entry data). Any other size that cannot be
  // read would have the data taken for headers.
  if (h.typeflag != '1') {
    const std::optional<uint64_t> size = ReadNumber(b + 124, 12);
    if (!size) {
      h = TarHeader();
      return false;
    }
    h.size = *size;
  }
  h.mtime = ParseOctal(b + 136, 12);
  h.chksum = ParseOctal(b + 148, 8);
  h.linkname = Text(block + 157, 100);
  if (std::memcmp(b + 257, "ustar  \0", 8) == 0) h.kind = 1;
  else if (std::memcmp(b + 257, "GNUtar \0", 8) == 0) h.kind = 2;
  else if (std::memcmp(b + 257, "ustar\0\0\0", 8) == 0) h.kind = 3;
  const bool posix = std::memcmp(b + 257, "ustar\0", 6) == 0;
  if (h.kind != 0 || posix) {
    h.magic = Text(block + 257, 5);
    h.version = static_cast<uint16_t>((block[262] << 8) | block[263]);
    h.uname = Text(block + 265, 32);
    h.gname = Text(block + 297, 32);
    h.devmajor = ParseOctal(b + 329, 8);
    h.devminor = ParseOctal(b + 337, 8);
    // GNU tar's own format keeps other data there; only ustar writers put
    // the leading folders of a long name in the prefix.
    if (h.kind != 1) h.prefix = Text(block + 345, 155);
  }
  return true;
}

uint64_t TarReader::DataSize(const TarHeader& header) {
  // GNU tar reads no data after a folder's header, whatever its size says:
  // the entries that follow are entries.
  return header.typeflag == '5' ? 0 : header.size;
}

bool TarReader::ReadBlock(unsigned char* block) {
  auto got = static_cast<uint64_t>(ReadAt(m_next, reinterpret_cast<char*>(block), kBlock));
  m_next += got;
  m_bytesRead += got;
  return got == kBlock;
}

TarEntry TarReader::FirstEntry(bool skipZeroBlocks) {
  TarEntry end;
  end.end = true;
  if (m_fd < 0) return end;
  m_next = 0;
  return NextEntry(skipZeroBlocks);
}

TarEntry TarReader::NextEntry(bool skipZeroBlocks) {
  TarEntry entry;
  std::string longName;  // from a GNU long-name entry
  std::string longLink;  // from a GNU long-link entry
  // From the last pax header: it outranks the others, whatever their order,
  // and replaces an earlier pax header whole (as GNU tar reads them).
  PaxValues pax;
  unsigned char block[kBlock];
  for (;;) {
    if (!ReadBlock(block)) {
      entry.end = true;
      return entry;
    }
    if (IsZeroBlock(block)) {
      if (skipZeroBlocks) continue;
      entry.end = true;
      return entry;
    }
    if (!ParseHeader(block, entry.header)) {
      // Reading on would take file data for headers: stop here.
      TLOG(3, L"damaged tar header at offset %llu in %S", m_next - kBlock, m_path);
      entry.end = true;
      entry.damaged = true;
      return entry;
    }
    entry.dataPosition = m_next;
    const char type = entry.header.typeflag;
    // GNU long-name and long-link entries and pax headers describe the entry
    // that follows them; their own size is that of their own data.
    const bool metadata = type == 'L' || type == 'K' || type == 'x' || type == 'g';
    // Writers put a size the header's field cannot hold (8 GiB and more) in
    // a pax record, and 0 in the field. The record is the size, whatever
    // the field says: a reader that took the field would read the data as
    // entries of their own.
    if (!metadata && pax.size) entry.header.size = *pax.size;
    // Only a folder's size no file offset can hold fails, there as here.
    const bool folder = type == '5';
    if (folder && entry.header.size > static_cast<uint64_t>(INT64_MAX)) {
      TLOG(3, L"damaged tar header at offset %llu in %S: a folder's size of %llu bytes", m_next - kBlock, m_path,
           entry.header.size);
      entry.end = true;
      entry.damaged = true;
      return entry;
    }
    // Data that would run past the archive's end cannot be there; worse, a
    // size near 2^64 would wrap the position back to this very header, and
    // the walk would never end. Sizes within the archive keep every next
    // position above the last.
    const uint64_t dataSize = DataSize(entry.header);
    const uint64_t available = m_archiveSize > m_next ? m_archiveSize - m_next : 0;
    if (dataSize > available) {
      TLOG(3, L"damaged tar header at offset %llu in %S: its data (%llu bytes) runs past the archive's end",
           m_next - kBlock, m_path, dataSize);
      entry.end = true;
      entry.damaged = true;
      return entry;
    }
    m_next += RoundUp(dataSize);
    if (metadata) {
      const uint64_t headerAt = entry.dataPosition - kBlock;
      const bool paxHeader = type == 'x' || type == 'g';
      std::string data;
      PaxValues values;
      bool wellFormed = entry.header.size <= kMaxMetadata;
      if (wellFormed) {
        data.resize(static_cast<size_t>(entry.header.size));
        data.resize(ReadAt(entry.dataPosition, data.data(), data.size()));
        if (paxHeader) wellFormed = ReadPaxRecords(data, values);
      }
      if (!wellFormed) {
        // Taking the entry under its plain name, or reading on, could
        // extract something the archive never meant.
        TLOG(3, L"malformed %S header at offset %llu in %S", paxHeader ? "pax" : "long-name", headerAt, m_path);
        entry.end = true;
        entry.damaged = true;
        return entry;
      }
      if (type == 'g' && (values.path || values.size)) {
        // GNU tar gives every entry after it this name or size; no writer
        // means that, and ignoring it would read another archive than GNU
        // tar does.
        TLOG(3, L"damaged tar header at offset %llu in %S: a pax global header sets the %S of every entry",
             headerAt, m_path, values.size ? "size" : "name");
        entry.end = true;
        entry.damaged = true;
        return entry;
      }
      if (type == 'L') longName = data.c_str();
      if (type == 'K') longLink = data.c_str();
      if (type == 'x') pax = std::move(values);
      continue;
    }
    if (pax.path && !pax.path->empty()) {
      entry.header.name = *pax.path;
    } else if (!longName.empty()) {
      entry.header.name = longName;
    } else if (!entry.header.prefix.empty()) {
      entry.header.name = entry.header.prefix + "/" + entry.header.name;
    }
    if (!longLink.empty()) entry.header.linkname = longLink;
    if (entry.header.name.size() >= PATH_MAX) {
      // Every part of a name becomes a folder: a name no path can hold
      // would leave a tree deeper than anything here can reach.
      TLOG(3, L"damaged tar entry at offset %llu in %S: its name is %llu bytes long", entry.dataPosition - kBlock,
           m_path, static_cast<unsigned long long>(entry.header.name.size()));
      entry.end = true;
      entry.damaged = true;
      return entry;
    }
    return entry;
  }
}

size_t TarReader::ReadAt(uint64_t position, char* buffer, size_t length) {
  if (m_fd < 0) return 0;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(m_fd, buffer + done, length - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
