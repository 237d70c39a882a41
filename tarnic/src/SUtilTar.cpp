// Firmware packages: the checksum carried in the file name, and tar
// extraction.
#include <fcntl.h>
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

bool SUtil::OlvoNuvikCheckSUM(CString packagePath, unsigned char& checksum) {
  checksum = 0;
  int fd = ::open(packagePath.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    TLOG(3, L"cannot open %s: %S", packagePath, std::strerror(errno));
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Streamed in blocks, folded a machine word at a time: a firmware package
  // is never held in memory whole. A block of this size is still in the
  // processor's cache when the fold reads it after the read filled it.
  constexpr size_t kBlock = 256 << 10;
  std::unique_ptr<uint64_t[]> buffer(new uint64_t[kBlock / sizeof(uint64_t)]);
  uint64_t folded = 0;
  unsigned char tail = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A folder, or a read error part way: the fold so far means nothing.
      TLOG(3, L"cannot read %s: %S", packagePath, std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    size_t words = static_cast<size_t>(n) / sizeof(uint64_t);
    for (size_t i = 0; i < words; ++i) folded ^= buffer[i];
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    for (size_t i = words * sizeof(uint64_t); i < static_cast<size_t>(n); ++i) tail ^= bytes[i];
  }
  ::close(fd);
  if (!ok) return false;
  for (int shift = 0; shift < 64; shift += 8) tail ^= static_cast<unsigned char>(folded >> shift);
  checksum = tail;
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

bool CopyEntryData(TarReader& reader, const TarEntry& entry, const fs::path& out) {
  int fd = tarnic::detail::CreateOutputNoFollow(out);
  if (fd < 0) {
    TLOG(3, L"cannot write %S: %S", out.string(), std::strerror(errno));
    return false;
  }
  // Large pieces: the archive and the output are both read and written
  // sequentially, and fewer calls keep pace with GNU tar.
  static thread_local std::vector<char> buffer(1 << 20);
  uint64_t done = 0;
  bool ok = true;
  while (done < entry.header.size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), entry.header.size - done));
    size_t got = reader.ReadAt(entry.dataPosition + done, buffer.data(), want);
    if (got == 0) {
      TLOG(3, L"%S is cut short in the archive (%llu of %llu bytes)", entry.header.name, done, entry.header.size);
      ok = false;
      break;
    }
    if (!olvo::filesafety::WriteAll(fd, std::string_view(buffer.data(), got))) {
      TLOG(3, L"cannot write %S: %S", out.string(), std::strerror(errno));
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

// One entry into `destination`; false when it was refused or failed.
bool ExtractEntry(TarReader& reader, const TarEntry& entry, const fs::path& destination) {
  const char type = entry.header.typeflag;
  if (type != '\0' && type != '0' && type != '5') {
    // Links, devices and the like are not made, and nothing is written in
    // their place; the rest of the archive still unpacks.
    TLOG(3, L"skipped tar entry \"%S\": %S", entry.header.name, EntryKind(entry.header));
    return true;
  }
  auto target = tarnic::detail::SafeEntryPath(destination, entry.header.name);
  if (!target) {
    TLOG(3, L"refused tar entry \"%S\": it would be written outside %S", entry.header.name, destination.string());
    return false;
  }
  if (type == '5') {
    if (tarnic::detail::CreateFoldersInside(destination, *target)) return true;
    TLOG(3, L"cannot create folder %S", target->string());
    return false;
  }
  // Archives need not list a file's folder before the file.
  if (!tarnic::detail::CreateFoldersInside(destination, target->parent_path())) {
    TLOG(3, L"cannot create folder for %S", target->string());
    return false;
  }
  return CopyEntryData(reader, entry, *target);
}

bool ExtractTar(const std::string& archive, const std::string& destination, TarMode mode) {
  TarReader reader(archive);
  if (!reader.IsOpen()) {
    TLOG(3, L"cannot open archive %S", archive);
    return false;
  }
  std::error_code ec;
  if (mode == TarMode::Walk) fs::create_directories(destination, ec);
  if (!fs::is_directory(destination, ec)) {
    TLOG(3, L"destination %S is not a folder", destination);
    return false;
  }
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
    for (const auto& e : entries) ok = ExtractEntry(reader, e, destination) && ok;
  } else {
    TarEntry e = reader.FirstEntry(skipZero);
    for (; !e.end; e = reader.NextEntry(skipZero)) {
      sawEntry = true;
      ok = ExtractEntry(reader, e, destination) && ok;
    }
    last = e;
  }
  if (last.damaged) ok = false;
  if (!sawEntry) {
    TLOG(3, L"archive %S holds no entries", archive);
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
