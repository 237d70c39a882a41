#include "TarReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The "path" record of a pax extended header ("<len> path=<name>\n"...).
std::string PaxPath(const std::string& records) {
  size_t at = 0;
  while (at < records.size()) {
    size_t space = records.find(' ', at);
    if (space == std::string::npos) break;
    size_t len = std::strtoul(records.c_str() + at, nullptr, 10);
    if (len == 0 || at + len > records.size()) break;
    std::string record = records.substr(space + 1, at + len - space - 1);
    if (!record.empty() && record.back() == '\n') record.pop_back();
    if (record.rfind("path=", 0) == 0) return record.substr(5);
    at += len;
  }
  return {};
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

bool TarReader::HeaderChecksumMatches(const unsigned char* block) {
  int64_t signedSum = 8 * 32;
  uint64_t unsignedSum = 8 * 32;
  for (size_t i = 0; i < 500; ++i) {
    if (i >= 148 && i < 156) continue;
    signedSum += static_cast<signed char>(block[i]);
    unsignedSum += block[i];
  }
  uint64_t stored = ParseOctal(reinterpret_cast<const char*>(block) + 148, 8);
  if (stored == static_cast<uint64_t>(signedSum) || stored == unsignedSum) return true;
  // Some packagers leave the field zero. It must really read as zero: the
  // octal reader also turns text into 0, and text is no header.
  for (size_t i = 148; i < 156; ++i) {
    if (block[i] != '0' && block[i] != ' ' && block[i] != '\0') return false;
  }
  return block[0] != 0;
}

bool TarReader::ParseHeader(const unsigned char* block, TarHeader& h) {
  h = TarHeader();
  if (!HeaderChecksumMatches(block)) return false;
  const char* b = reinterpret_cast<const char*>(block);
  h.name = Text(block, 100);
  h.mode.assign(b + 100, 8);
  h.uid = ParseOctal(b + 108, 8);
  h.gid = ParseOctal(b + 116, 8);
  h.size = ParseOctal(b + 124, 12);
  h.mtime = ParseOctal(b + 136, 12);
  h.chksum = ParseOctal(b + 148, 8);
  h.typeflag = b[156];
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
  std::string longName;  // from a GNU long-name entry or a pax header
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
    // Long names are read only as far as the archive goes.
    uint64_t available = m_archiveSize > m_next ? m_archiveSize - m_next : 0;
    uint64_t dataSize = std::min(entry.header.size, available);
    m_next += RoundUp(entry.header.size);
    const char type = entry.header.typeflag;
    if (type == 'L' || type == 'x') {
      std::string data(static_cast<size_t>(std::min<uint64_t>(dataSize, 1 << 20)), '\0');
      data.resize(ReadAt(entry.dataPosition, data.data(), data.size()));
      longName = type == 'L' ? std::string(data.c_str()) : PaxPath(data);
      continue;
    }
    if (type == 'g') continue;  // pax global header: nothing we use
    if (!longName.empty()) {
      entry.header.name = longName;
    } else if (!entry.header.prefix.empty()) {
      entry.header.name = entry.header.prefix + "/" + entry.header.name;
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
