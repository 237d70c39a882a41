// Firmware packages: the checksum carried in the file name, and tar
// extraction.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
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
// the package folds 256 bytes a step into eight independent accumulators of
// 32 bytes, whose lanes fold together only at the end: the chains never wait
// on one another. A processor with 32-byte vector registers (AVX2, chosen
// when the program loads) holds each accumulator in one; elsewhere the
// compiler splits each in two 16-byte ones.
using Lanes = uint64_t __attribute__((vector_size(32)));

// The choice is an indirect function that the loader resolves before
// ThreadSanitizer's run-time is set up, which its instrumented resolver
// cannot survive: those builds keep the one default version.
#if defined(__x86_64__) && !defined(OLVO_SANITIZE_THREAD)
#define OLVO_FOLD_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define OLVO_FOLD_TARGETS
#endif

// `data` folded into `acc`, every byte landing in some byte of the result.
OLVO_FOLD_TARGETS uint64_t FoldBytes(const unsigned char* data, size_t size, uint64_t acc) {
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
  for (size_t lane = 0; lane < sizeof(Lanes) / sizeof(uint64_t); ++lane) acc ^= chain[0][lane];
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
  // it after the read filled it, and is large enough that the reads' own
  // cost stays small beside the copying.
  constexpr size_t kBlock = 256 << 10;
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

// The archive's data as the kernel copies it into the new files: the
// archive opened for this, and a pipe that the archive's cached pages pass
// through without being copied. From the pipe the kernel copies them once
// into the file, a pipe's worth (1 MiB) a write, which the file system
// takes in large pieces; a process that read and wrote would copy twice.
class ArchiveData {
 public:
  explicit ArchiveData(const std::string& archivePath)
      : m_archive(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_archive < 0 || ::pipe2(m_pipe, O_CLOEXEC) != 0) return;
    // Where a larger pipe is not allowed, the default one still serves.
    ::fcntl(m_pipe[1], F_SETPIPE_SZ, 1 << 20);
    const int size = ::fcntl(m_pipe[1], F_GETPIPE_SZ);
    m_pipeSize = size > 0 ? static_cast<size_t>(size) : 0;
    if (m_pipeSize == 0) ClosePipe();
  }
  ~ArchiveData() {
    ClosePipe();
    if (m_archive >= 0) ::close(m_archive);
  }
  ArchiveData(const ArchiveData&) = delete;
  ArchiveData& operator=(const ArchiveData&) = delete;

  bool CanMove() const { return m_pipe[0] >= 0; }

  // Moves up to `length` bytes of the archive at `position` into `fd`, all
  // that left the archive reaching the file. The count moved, 0 at the
  // archive's end, or -1 with errno set; EINVAL means that the kernel
  // cannot move these files (CanMove() is false then, nothing was written).
  ssize_t Move(uint64_t position, uint64_t length, int fd) {
    auto at = static_cast<loff_t>(position);
    ssize_t n;
    do {
      n = ::splice(m_archive, &at, m_pipe[1], nullptr, static_cast<size_t>(std::min<uint64_t>(length, m_pipeSize)), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
      ClosePipe();
      errno = EINVAL;
    }
    if (n <= 0) return n;
    // Everything in the pipe goes out now: bytes left behind would land in
    // the next entry.
    for (ssize_t left = n; left > 0;) {
      const ssize_t out = ::splice(m_pipe[0], nullptr, fd, nullptr, static_cast<size_t>(left), 0);
      if (out < 0 && errno == EINTR) continue;
      if (out <= 0) {
        // A file system that takes no data from a pipe gets what is in it
        // written from here; any other failure fails the entry, and the
        // pipe, which may still hold its bytes, serves no other.
        const int error = out < 0 ? errno : EIO;
        const bool written = (error == EINVAL || error == ENOSYS) && WritePipeOut(fd, static_cast<size_t>(left));
        ClosePipe();
        if (written) return n;
        errno = error;
        return -1;
      }
      left -= out;
    }
    return n;
  }

 private:
  bool WritePipeOut(int fd, size_t length) {
    std::vector<char> buffer(length);
    size_t got = 0;
    while (got < length) {
      const ssize_t r = ::read(m_pipe[0], buffer.data() + got, length - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return olvo::filesafety::WriteAll(fd, std::string_view(buffer.data(), got));
  }

  void ClosePipe() {
    for (int& end : m_pipe) {
      if (end >= 0) ::close(end);
      end = -1;
    }
  }

  int m_archive = -1;
  int m_pipe[2] = {-1, -1};
  size_t m_pipeSize = 0;
};

// Writes the entry's data to `fd` and closes it. The kernel moves the bytes
// from the archive to the file; where it cannot, they pass through a buffer.
bool CopyEntryData(TarReader& reader, ArchiveData& data, const TarEntry& entry, int fd) {
  const uint64_t size = TarReader::DataSize(entry.header);
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    size_t got = 0;
    if (data.CanMove()) {
      const ssize_t n = data.Move(entry.dataPosition + done, size - done, fd);
      if (n < 0 && errno == EINVAL && !data.CanMove()) continue;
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
bool ExtractEntry(TarReader& reader, ArchiveData& data, const TarEntry& entry, DestinationFolder& destination,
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
  // A file no path can name could be reached by nothing else afterwards;
  // its folders alone would make a tree deeper than tools can walk.
  size_t pathLength = destinationName.size();
  for (const auto& part : *parts) pathLength += 1 + part.size();
  if (pathLength >= PATH_MAX) {
    // (The name itself would not fit a log line.)
    TLOG(3, L"refused a tar entry of a %llu-byte name: its path in %S would be longer than the system allows",
         static_cast<unsigned long long>(entry.header.name.size()), destinationName);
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
      return type == '5' || CopyEntryData(reader, data, entry, fd);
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
  ArchiveData data(archivePath);
  const bool skipZero = mode == TarMode::Walk;
  bool ok = true;
  bool sawEntry = false;
  TarEntry last;
  if (mode == TarMode::ListFirst) {
    // Every header is read before anything is written.
    std::vector<TarEntry> entries;
    TarEntry e = reader.FirstEntry();
    for (; !e.end; e = reader.NextEntry()) entries.push_back(std::move(e));
    last = e;
    sawEntry = !entries.empty();
    for (const auto& e : entries) ok = ExtractEntry(reader, data, e, folder, destination) && ok;
  } else {
    TarEntry e = reader.FirstEntry(skipZero);
    for (; !e.end; e = reader.NextEntry(skipZero)) {
      sawEntry = true;
      ok = ExtractEntry(reader, data, e, folder, destination) && ok;
    }
    last = e;
  }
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
