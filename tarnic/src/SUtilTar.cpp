// Firmware packages: the checksum carried in the file name, and tar
// extraction.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SafeExtract.h"
#include "TarReader.h"
#include "olvo/file_safety.h"
#include "olvo/utf.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace fs = std::filesystem;

namespace {

// The exclusive-or of every byte does not depend on where a byte sits, so
// the package folds 128 bytes a step into eight independent accumulators of
// 16 bytes (one vector register each on any x86-64), whose lanes fold
// together only at the end: the chains never wait on one another.
using Lanes = uint64_t __attribute__((vector_size(16)));

// `data` folded into `acc`, every byte landing in some byte of the result.
uint64_t FoldBytes(const unsigned char* data, size_t size, uint64_t acc) {
  constexpr size_t kChains = 8;
  constexpr size_t kStep = kChains * sizeof(Lanes);
  Lanes chain[kChains] = {};
  size_t i = 0;
  for (; i + kStep <= size; i += kStep) {
#pragma GCC unroll 8
    for (size_t k = 0; k < kChains; ++k) {
      Lanes piece;
      std::memcpy(&piece, data + i + k * sizeof(Lanes), sizeof piece);
      chain[k] ^= piece;
    }
  }
  for (size_t k = 1; k < kChains; ++k) chain[0] ^= chain[k];
  acc ^= chain[0][0] ^ chain[0][1];
  for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    acc ^= word;
  }
  for (; i < size; ++i) acc ^= data[i];
  return acc;
}

}  // namespace

bool SUtil::OlvoNuvikCheckSUM(CString packagePath, unsigned char& checksum) {
  checksum = 0;
  int fd = ::open(packagePath.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    TLOG(3, L"cannot open %s: %S", packagePath, std::strerror(errno));
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Streamed in blocks: a firmware package is never held in memory whole.
  // A block this size is still in the processor's cache when the fold reads
  // it after the read filled it.
  constexpr size_t kBlock = 128 << 10;
  std::unique_ptr<Lanes[]> buffer(new Lanes[kBlock / sizeof(Lanes)]);
  auto* bytes = reinterpret_cast<unsigned char*>(buffer.get());
  uint64_t folded = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, bytes, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A folder, or a read error part way: the fold so far means nothing.
      TLOG(3, L"cannot read %s: %S", packagePath, std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    folded = FoldBytes(bytes, static_cast<size_t>(n), folded);
  }
  ::close(fd);
  if (!ok) return false;
  unsigned char result = 0;
  for (int shift = 0; shift < 64; shift += 8) result ^= static_cast<unsigned char>(folded >> shift);
  checksum = result;
  return true;
}

unsigned char SUtil::OlvoNuvikCheckSUM(CString packagePath) {
  unsigned char checksum = 0;
  return OlvoNuvikCheckSUM(packagePath, checksum) ? checksum : 0;
}

BOOL SUtil::CompareCheckSUM(CString fileName, unsigned char checksum) {
  fileName.Replace(L".tar", L"");
  if (fileName.GetLength() < 2) {
    TLOG(3, L"the name %s carries no checksum", fileName);
    return FALSE;
  }
  CString expected = fileName.Right(2);
  expected.MakeUpper();
  CString actual;
  actual.Format(L"%02X", static_cast<unsigned>(checksum));
  if (expected == actual) return TRUE;
  TLOG(3, L"checksum %s does not match the name %s", actual, fileName);
  return FALSE;
}

namespace {

enum class TarMode { Walk, Stream, ListFirst };

// Writes the entry's data to `fd` and closes it. The kernel moves the bytes
// from `archive` (the archive opened for this) to the file, sparing a copy
// through this process; where it cannot, they pass through a buffer.
bool CopyEntryData(TarReader& reader, int archive, const TarEntry& entry, int fd) {
  const uint64_t size = entry.header.size;
  bool kernelCopy = archive >= 0;
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    size_t got = 0;
    if (kernelCopy) {
      auto at = static_cast<off_t>(entry.dataPosition + done);
      const ssize_t n = ::sendfile(fd, archive, &at, static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        kernelCopy = false;
        continue;
      }
      if (n < 0) {
        TLOG(3, L"cannot unpack %S: %S", entry.header.name, std::strerror(errno));
        ok = false;
        break;
      }
      got = static_cast<size_t>(n);
    } else {
      // Large pieces: the archive and the output are both read and written
      // sequentially.
      static thread_local std::vector<char> buffer(1 << 20);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
      got = reader.ReadAt(entry.dataPosition + done, buffer.data(), want);
      if (got > 0 && !olvo::filesafety::WriteAll(fd, std::string_view(buffer.data(), got))) {
        TLOG(3, L"cannot write %S: %S", entry.header.name, std::strerror(errno));
        ok = false;
        break;
      }
    }
    if (got == 0) {
      TLOG(3, L"%S is cut short in the archive (%llu of %llu bytes)", entry.header.name, done, size);
      ok = false;
      break;
    }
    done += got;
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// What an entry that is neither a file nor a folder is, for the log.
std::string EntryKind(const TarHeader& header) {
  switch (header.typeflag) {
    case '1': return "a hard link to \"" + header.linkname + "\"";
    case '2': return "a symbolic link to \"" + header.linkname + "\"";
    default: return std::string("of type '") + header.typeflag + "', neither a file nor a folder";
  }
}

using tarnic::detail::DestinationFolder;

// One entry into `destination`; false when it was refused or failed.
bool ExtractEntry(TarReader& reader, int archive, const TarEntry& entry, DestinationFolder& destination,
                  const std::string& destinationName) {
  const char type = entry.header.typeflag;
  if (type != '\0' && type != '0' && type != '5') {
    // Links, devices and the like are not made, and nothing is written in
    // their place; the rest of the archive still unpacks.
    TLOG(3, L"skipped tar entry \"%S\": %S", entry.header.name, EntryKind(entry.header));
    return true;
  }
  const auto parts = tarnic::detail::EntryNameParts(entry.header.name);
  if (!parts) {
    TLOG(3, L"refused tar entry \"%S\": it would be written outside %S", entry.header.name, destinationName);
    return false;
  }
  // Archives need not list a file's folder before the file: its folders are
  // made on the way.
  DestinationFolder::Outcome outcome;
  int fd = -1;
  if (type == '5') {
    outcome = destination.MakeFolder(*parts);
  } else {
    fd = destination.CreateFile(*parts, outcome);
  }
  switch (outcome) {
    case DestinationFolder::Outcome::Done:
      return type == '5' || CopyEntryData(reader, archive, entry, fd);
    case DestinationFolder::Outcome::Refused:
      TLOG(3, L"refused tar entry \"%S\": a link or a file below %S stands where it needs a folder",
           entry.header.name, destinationName);
      return false;
    case DestinationFolder::Outcome::Failed:
      break;
  }
  TLOG(3, L"cannot create %S in %S: %S", entry.header.name, destinationName, std::strerror(errno));
  return false;
}

bool ExtractTar(const std::string& archivePath, const std::string& destination, TarMode mode) {
  TarReader reader(archivePath);
  if (!reader.IsOpen()) {
    TLOG(3, L"cannot open archive %S", archivePath);
    return false;
  }
  std::error_code ec;
  if (mode == TarMode::Walk) fs::create_directories(destination, ec);
  DestinationFolder folder(destination);
  if (!folder.IsOpen()) {
    TLOG(3, L"destination %S is not a folder", destination);
    return false;
  }
  // The data's own descriptor, for the kernel to copy from.
  const int archive = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  const bool skipZero = mode == TarMode::Walk;
  bool ok = true;
  bool sawEntry = false;
  TarEntry last;
  if (mode == TarMode::ListFirst) {
    // Every header is read before anything is written.
    std::vector<TarEntry> entries;
    TarEntry e = reader.FirstEntry();
    for (; !e.end; e = reader.NextEntry()) entries.push_back(e);
    last = e;
    sawEntry = !entries.empty();
    for (const auto& e : entries) ok = ExtractEntry(reader, archive, e, folder, destination) && ok;
  } else {
    TarEntry e = reader.FirstEntry(skipZero);
    for (; !e.end; e = reader.NextEntry(skipZero)) {
      sawEntry = true;
      ok = ExtractEntry(reader, archive, e, folder, destination) && ok;
    }
    last = e;
  }
  if (archive >= 0) ::close(archive);
  if (last.damaged) ok = false;
  if (!sawEntry) {
    TLOG(3, L"archive %S holds no entries", archivePath);
    ok = false;
  }
  return ok;
}

}  // namespace

bool SUtil::TarlibExtract1(std::string& archivePath, std::string& destination) {
  CString lower = CString::FromUtf8(archivePath);
  lower.MakeLower();
  if (lower.Right(4) != CString(L".tar") && lower.Right(8) != CString(L".tar.md5")) return false;
  return ExtractTar(archivePath, destination, TarMode::Walk);
}

bool SUtil::TarlibExtract2(std::string& archivePath, std::string& destination) {
  return ExtractTar(archivePath, destination, TarMode::Stream);
}

bool SUtil::TarlibExtract3(std::string& archivePath, std::string& destination) {
  return ExtractTar(archivePath, destination, TarMode::Stream);
}

bool SUtil::TarlibExtract4(std::string& archivePath, std::string& destination) {
  _Log(1, L"SUtil::TarlibExtract4", __LINE__, L"[%s] start", L"SUtil::TarlibExtract4");
  bool ok = ExtractTar(archivePath, destination, TarMode::ListFirst);
  _Log(1, L"SUtil::TarlibExtract4", __LINE__, L"[%s] end", L"SUtil::TarlibExtract4");
  return ok;
}
