// The "FS" container, zip archives and gzip files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "SafeExtract.h"
#include "olvo/on_demand_library.h"
#include "tarnic/CInfoZipHelper.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace fs = std::filesystem;

namespace {

// Marks that MakeLargeFile writes: the first opens the container, the second precedes the info
// number, and the third precedes each entry. They are part of the stored format.
constexpr unsigned char kFileTag[4] = {0x46, 0x53, 0x01, 0x01};
constexpr unsigned char kInfoTag[4] = {0x49, 0x53, 0x01, 0x01};
constexpr unsigned char kDataTag[4] = {0x44, 0x53, 0x01, 0x01};
// Containers are copied in pieces of this size both ways, so memory use does not grow with the
// files.
constexpr size_t kPiece = 16384;

// Appends the low `bytes` bytes of v, highest first: 300 in 2 bytes becomes 01 2C. Higher bits are
// dropped, so callers check that the value fits.
void PutBig(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The reverse of PutBig, for container fields: 01 2C gives 300.
uint64_t GetBig(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Zip records store numbers lowest byte first: 2C 01 gives 300.
uint64_t GetLittle(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Succeeds only when all `size` bytes were read. pread may deliver fewer at a time, hence the
// loop; an interrupted call is repeated, and reaching the end of the file early counts as failure.
bool ReadAt(int fd, uint64_t offset, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Each entry's name as the central directory of the zip archive at `path`
// records it, byte for byte, in the directory's order (libzip's index
// order); nothing when the directory cannot be found. libzip hands names
// out as C strings, with a zero byte inside cut off or made a blank, so the
// zero byte is seen only here.
std::optional<std::vector<std::string>> ZipRecordedNames(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // 22 bytes is the end record without a comment, so a shorter file cannot be an archive. The
  // check also keeps tailSize - 22 below from wrapping.
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
  const auto size = static_cast<uint64_t>(st.st_size);
  // The end record: 22 bytes and a comment of up to 65535.
  const uint64_t tailSize = std::min<uint64_t>(size, 22 + 65535);
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(fd, size - tailSize, tail.data(), tail.size())) return std::nullopt;
  // Starts one past the last place where the record fits, because the loop steps back before it
  // looks. With a tail of 100 bytes the first probe is at 78, and 78 + 22 = 100. Going backwards
  // finds the record nearest the end of the file.
  size_t end = tailSize - 22 + 1;
  do {
    --end;
  } while (end > 0 && !(tail[end] == 'P' && tail[end + 1] == 'K' && tail[end + 2] == 5 && tail[end + 3] == 6));
  // The loop also stops at position 0 without a match, so the signature is tested once more.
  if (!(tail[end] == 'P' && tail[end + 1] == 'K' && tail[end + 2] == 5 && tail[end + 3] == 6)) return std::nullopt;
  uint64_t count = GetLittle(&tail[end + 10], 2);
  uint64_t directorySize = GetLittle(&tail[end + 12], 4);
  uint64_t directoryOffset = GetLittle(&tail[end + 16], 4);
  // A field filled with ones means that the real figure did not fit and is kept in the Zip64
  // record.
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    // Zip64: the locator right before the end record leads to the real figures.
    const uint64_t locatorAt = size - tailSize + end;
    unsigned char locator[20];
    unsigned char record[56];
    // The test against 20 comes first, since locatorAt - 20 would otherwise wrap around. Bytes 8
    // to 15 of the locator give the position of the Zip64 end record.
    if (locatorAt < 20 || !ReadAt(fd, locatorAt - 20, locator, sizeof locator) ||
        GetLittle(locator, 4) != 0x07064b50 || !ReadAt(fd, GetLittle(locator + 8, 8), record, sizeof record) ||
        GetLittle(record, 4) != 0x06064b50) {
      return std::nullopt;
    }
    count = GetLittle(record + 32, 8);
    directorySize = GetLittle(record + 40, 8);
    directoryOffset = GetLittle(record + 48, 8);
  }
  // Checked before anything is allocated, so the directory buffer cannot exceed the file's size.
  // The offset is tested first, which keeps size - directoryOffset from wrapping: size 1000,
  // offset 900 and a directory of 150 bytes fails because 150 > 100. An entry takes at least 46
  // bytes, which bounds count.
  if (directoryOffset > size || directorySize > size - directoryOffset || count > directorySize / 46) {
    return std::nullopt;
  }
  std::vector<unsigned char> directory(directorySize);
  if (!ReadAt(fd, directoryOffset, directory.data(), directory.size())) return std::nullopt;
  std::vector<std::string> names;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // at never exceeds directory.size() here, because the check that ends each pass ensures it, so
    // the subtraction cannot wrap.
    if (directory.size() - at < 46 || GetLittle(&directory[at], 4) != 0x02014b50) return std::nullopt;
    const size_t nameLength = GetLittle(&directory[at + 28], 2);
    const size_t extraLength = GetLittle(&directory[at + 30], 2);
    const size_t commentLength = GetLittle(&directory[at + 32], 2);
    if (directory.size() - at - 46 < nameLength) return std::nullopt;
    // Built with an explicit length, which keeps zero bytes inside the name.
    names.emplace_back(reinterpret_cast<const char*>(&directory[at + 46]), nameLength);
    at += 46 + nameLength + extraLength + commentLength;
    if (at > directory.size()) return std::nullopt;
  }
  return names;
}

// The libzip functions the archives use.
struct ZipApi {
  // decltype takes the signatures from zip.h without referring to the functions themselves, so the
  // program need not link libzip. A pointer added here also needs its Bind call in LoadZip.
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_source_file) source_file = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
};

// libzip (with the libcrypto it brings), loaded the first time an archive
// is made or read; null (said once) when it cannot be loaded.
const ZipApi* LoadZip() {
  // Runs once, even with several threads calling, and the outcome is kept for the life of the
  // process: after a failure, later calls return null without trying again.
  static const ZipApi* const api = []() -> const ZipApi* {
    // Static like the table, so the library object outlives this lambda and the bound functions
    // remain usable.
    static olvo::OnDemandLibrary library(OLVO_ZIP_LIBRARY);
    static ZipApi table;
    library.Bind(table.open, "zip_open");
    library.Bind(table.close, "zip_close");
    library.Bind(table.discard, "zip_discard");
    library.Bind(table.strerror, "zip_strerror");
    library.Bind(table.source_file, "zip_source_file");
    library.Bind(table.source_free, "zip_source_free");
    library.Bind(table.file_add, "zip_file_add");
    library.Bind(table.get_num_entries, "zip_get_num_entries");
    library.Bind(table.get_name, "zip_get_name");
    library.Bind(table.file_get_external_attributes, "zip_file_get_external_attributes");
    library.Bind(table.stat_init, "zip_stat_init");
    library.Bind(table.stat_index, "zip_stat_index");
    library.Bind(table.fopen_index, "zip_fopen_index");
    library.Bind(table.fread, "zip_fread");
    library.Bind(table.fclose, "zip_fclose");
    if (!library.IsUsable()) {
      TLOG(3, L"no zip archive can be made or read: %S", library.Error());
      return nullptr;
    }
    return &table;
  }();
  return api;
}

// Copies the open entry `zf` into `out`, checking it against what the
// archive declares for it: a body longer or shorter than its size, or with
// another CRC, is damaged. Nothing past the declared size is written.
bool CopyZipEntry(const ZipApi& zip, zip_file_t* zf, const zip_stat_t& declared, FILE* out,
                  std::vector<char>& buffer) {
  // libzip sets a bit in `valid` for each field it could fill in; a size or CRC without its bit
  // must not be compared.
  const bool sizeKnown = (declared.valid & ZIP_STAT_SIZE) != 0;
  const bool crcKnown = (declared.valid & ZIP_STAT_CRC) != 0;
  uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const zip_int64_t n = zip.fread(zf, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    auto take = static_cast<uint64_t>(n);
    // total never exceeds declared.size, so the subtraction cannot wrap. With 10 bytes declared, 8
    // already copied and 5 just read, take becomes 2; those 2 are written and the entry then
    // fails.
    const bool tooLong = sizeKnown && take > declared.size - total;
    if (tooLong) take = declared.size - total;
    if (take > 0 && std::fwrite(buffer.data(), 1, take, out) != take) return false;
    if (tooLong) return false;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(take));
    total += take;
  }
  if (sizeKnown && total != declared.size) return false;
  return !crcKnown || crc == declared.crc;
}

}  // namespace

// Writes a 24-byte header, then for each file a 14-byte head (mark, 2-byte name length, 8-byte
// size), the name and the content. A file that cannot be read does not stop the others: the
// container is still completed, but the result is FALSE.
BOOL SUtil::MakeLargeFile(const CStringList& files, CString containerPath, uint32_t info, CString /*unused*/) {
  // The header keeps the number of files in two bytes.
  if (files.size() > 0xFFFF) {
    TLOG(3, L"%d files do not fit one container (at most 65535)", files.GetCount());
    return FALSE;
  }
  std::ofstream out(containerPath.ToUtf8(), std::ios::binary | std::ios::trunc);
  if (!out) {
    TLOG(3, L"cannot create %s", containerPath);
    return FALSE;
  }
  std::string header(reinterpret_cast<const char*>(kFileTag), 4);
  // The explicit length 6 is needed because the text holds zero bytes, at the first of which a
  // plain C string would end.
  header += std::string("\x01\x00\x00\x00\x00\x00", 6);
  header.append(reinterpret_cast<const char*>(kInfoTag), 4);
  PutBig(header, info, 8);
  PutBig(header, files.size(), 2);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  bool ok = static_cast<bool>(out);
  std::vector<char> piece(kPiece);
  for (const CString& file : files) {
    std::string path = file.ToUtf8();
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    uint64_t size = in ? fs::file_size(path, ec) : 0;
    if (ec || !in) {
      // Kept as an empty entry, as readers expect one entry per listed file.
      TLOG(3, L"cannot read %s: packed as empty", file);
      size = 0;
      ok = false;
    }
    std::string name = fs::path(path).filename().string();
    if (name.size() > 0xFFFF) {
      TLOG(3, L"name of %s is too long for the container", file);
      return FALSE;
    }
    std::string entry(reinterpret_cast<const char*>(kDataTag), 4);
    PutBig(entry, name.size(), 2);
    PutBig(entry, size, 8);
    entry += name;
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    uint64_t done = 0;
    while (done < size && in) {
      // Reads no further than the size already written in the head, so bytes appended to the file
      // in the meantime are left out and the next entry starts where readers expect it.
      in.read(piece.data(), static_cast<std::streamsize>(std::min<uint64_t>(kPiece, size - done)));
      auto got = static_cast<uint64_t>(in.gcount());
      if (got == 0) break;
      out.write(piece.data(), static_cast<std::streamsize>(got));
      done += got;
    }
    if (done != size) {
      // The size is already written: pad so the entries after stay readable.
      TLOG(3, L"%s changed while it was packed", file);
      std::fill(piece.begin(), piece.end(), 0);
      // The buffer still held file content, hence the zero fill first. With size 40000 and done at
      // 10000, the passes write 16384 and then 13616 bytes.
      for (; done < size; done += std::min<uint64_t>(kPiece, size - done)) {
        out.write(piece.data(), static_cast<std::streamsize>(std::min<uint64_t>(kPiece, size - done)));
      }
      ok = false;
    }
  }
  // Stream errors stick, so the test after close catches an earlier failed write as well as one
  // during the final flush.
  out.close();
  if (!out) {
    TLOG(3, L"cannot write %s", containerPath);
    ok = false;
  }
  return ok ? TRUE : FALSE;
}

// Unpacks what MakeLargeFile wrote. A refused or unwritable entry is passed over and makes the
// result FALSE, while a container that ends early stops the work at once. Files unpacked before
// that stay in the folder.
BOOL SUtil::UncompressLargeFileToFolder(CString containerPath, CString folder) {
  fs::path destination = folder.ToUtf8();
  std::error_code ec;
  fs::create_directories(destination, ec);
  std::ifstream in(containerPath.ToUtf8(), std::ios::binary);
  if (!in) {
    TLOG(3, L"cannot open %s", containerPath);
    return FALSE;
  }
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
    TLOG(3, L"%s is too short to be a container", containerPath);
    return FALSE;
  }
  // The count follows the 4-byte mark, 6 fixed bytes, the 4-byte info mark and the 8-byte info
  // number: 4 + 6 + 4 + 8 = 22.
  const uint64_t count = GetBig(header + 22, 2);
  bool ok = true;
  std::vector<char> piece(kPiece);
  for (uint64_t i = 0; i < count; ++i) {
    unsigned char head[14];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
      TLOG(3, L"%s ends before entry %llu", containerPath, i + 1);
      return FALSE;
    }
    const auto nameLength = static_cast<size_t>(GetBig(head + 4, 2));
    const uint64_t size = GetBig(head + 6, 8);
    std::string name(nameLength, '\0');
    if (!in.read(name.data(), static_cast<std::streamsize>(nameLength))) return FALSE;
    // Stored names are plain file names; anything with a folder part is refused.
    const bool plain = !name.empty() && name.find('/') == std::string::npos &&
                       name.find('\\') == std::string::npos && name != "." && name != "..";
    auto target = plain ? tarnic::detail::SafeEntryPath(destination, name) : std::nullopt;
    FILE* f = target ? tarnic::detail::OpenOutputNoFollow(*target) : nullptr;
    if (!target) TLOG(3, L"refused container entry \"%S\"", name);
    else if (!f) TLOG(3, L"cannot write %S", target->string());
    if (!f) ok = false;
    // Runs even when there is no output file, since the entry's bytes must be consumed to reach
    // the head of the next one.
    for (uint64_t done = 0; done < size;) {
      auto want = static_cast<std::streamsize>(std::min<uint64_t>(kPiece, size - done));
      in.read(piece.data(), want);
      auto got = static_cast<size_t>(in.gcount());
      if (got == 0) {
        TLOG(3, L"%s ends inside entry \"%S\"", containerPath, name);
        if (f) std::fclose(f);
        return FALSE;
      }
      if (f && std::fwrite(piece.data(), 1, got, f) != got) ok = false;
      done += got;
    }
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (f && std::fclose(f) != 0) ok = false;
  }
  return ok ? TRUE : FALSE;
}

// ---- zip ------------------------------------------------------------------

namespace {

// Writes `entries` (archive name, source file) as a new archive. 1 when
// every file went in and the archive was written.
int ZipFiles(const CString& archivePath, const std::vector<std::pair<std::string, std::string>>& entries) {
  const ZipApi* zip = LoadZip();
  if (zip == nullptr) {
    TLOG(3, L"cannot create zip archive %s: libzip cannot be loaded", archivePath);
    return 0;
  }
  int error = 0;
  zip_t* archive = zip->open(archivePath.ToUtf8().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    TLOG(3, L"cannot create zip archive %s (libzip error %d)", archivePath, error);
    return 0;
  }
  bool ok = true;
  for (const auto& [name, source] : entries) {
    zip_source_t* src = zip->source_file(archive, source.c_str(), 0, -1);
    // On success the archive takes over the source; after a failure it still belongs to the caller
    // and has to be freed. With ZIP_FL_OVERWRITE, a later entry of the same name replaces the
    // earlier one.
    if (!src || zip->file_add(archive, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      TLOG(3, L"cannot add %S to %s: %S", source, archivePath, zip->strerror(archive));
      if (src) zip->source_free(src);
      // The remaining files are still added and the archive is written, but the result will be 0.
      ok = false;
    }
  }
  // libzip reads the sources only now; a missing file fails the close.
  if (zip->close(archive) != 0) {
    TLOG(3, L"cannot write zip archive %s: %S", archivePath, zip->strerror(archive));
    // A failed close leaves the archive open, so it has to be released separately.
    zip->discard(archive);
    return 0;
  }
  return ok ? 1 : 0;
}

}  // namespace

int CInfoZipHelper::Zip(const wchar_t* const* entries, CString archivePath, CString folder, int count) {
  fs::path base = folder.ToUtf8();
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < count; ++i) {
    std::string entry = CString(entries[i]).ToUtf8();
    // Each entry serves both as the name in the archive and as the path below folder: "a/b.txt"
    // with folder "/data" is read from "/data/a/b.txt".
    list.emplace_back(entry, (base / entry).string());
  }
  return ZipFiles(archivePath, list);
}

// Returns 1 when no entry was refused or failed. A problem with one entry does not stop the rest,
// and links or devices are skipped without counting as failures.
int CInfoZipHelper::UnZip(CString archivePath, CString folder) {
  fs::path destination = folder.ToUtf8();
  std::error_code ec;
  fs::create_directories(destination, ec);
  const ZipApi* zip = LoadZip();
  if (zip == nullptr) {
    TLOG(3, L"cannot open zip archive %s: libzip cannot be loaded", archivePath);
    return 0;
  }
  int error = 0;
  zip_t* archive = zip->open(archivePath.ToUtf8().c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    TLOG(3, L"cannot open zip archive %s (libzip error %d)", archivePath, error);
    return 0;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  zip_int64_t entries = zip->get_num_entries(archive, 0);
  const auto recordedNames = ZipRecordedNames(archivePath.ToUtf8());
  // The recorded names are paired with libzip's entries by index, so the two counts must agree. A
  // negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // number.
  if (!recordedNames || recordedNames->size() != static_cast<size_t>(std::max<zip_int64_t>(entries, 0))) {
    TLOG(3, L"cannot read the entry names of zip archive %s", archivePath);
    zip->discard(archive);
    return 0;
  }
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* rawName = zip->get_name(archive, static_cast<zip_uint64_t>(i), 0);
    std::string name = rawName ? rawName : "";
    if ((*recordedNames)[static_cast<size_t>(i)].find('\0') != std::string::npos) {
      TLOG(3, L"refused zip entry \"%S\": its name holds a zero byte", name);
      ok = false;
      continue;
    }
    // An entry made on Unix keeps its file type: a link (or a device) is not
    // made, and never written as a file holding the link's text.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip->file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      // Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, whose
      // type bits 0xA000 mean a symbolic link. Type 0 means that none was recorded, and the entry
      // is handled by its name alone.
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        TLOG(3, L"skipped zip entry \"%S\": %S", name,
             type == S_IFLNK ? "a symbolic link" : "neither a file nor a folder");
        continue;
      }
    }
    auto target = tarnic::detail::SafeEntryPath(destination, name);
    if (!target) {
      TLOG(3, L"refused zip entry \"%S\": it would be written outside %s", name, folder);
      ok = false;
      continue;
    }
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      // The call stands before `&& ok` so that the folder is created even after an earlier entry
      // has failed.
      ok = tarnic::detail::CreateFoldersInside(destination, *target) && ok;
      continue;
    }
    // An archive may list a file without listing its folders, so they are created as needed.
    if (!tarnic::detail::CreateFoldersInside(destination, target->parent_path())) {
      ok = false;
      continue;
    }
    zip_stat_t declared;
    zip->stat_init(&declared);
    // CopyZipEntry needs the declared size and CRC, so the entry is opened only when they could be
    // fetched.
    zip_file_t* zf = zip->stat_index(archive, static_cast<zip_uint64_t>(i), 0, &declared) == 0
                         ? zip->fopen_index(archive, static_cast<zip_uint64_t>(i), 0)
                         : nullptr;
    // Opened only once the entry itself is open, so an entry that cannot be read leaves an
    // existing target alone.
    FILE* out = zf ? tarnic::detail::OpenOutputNoFollow(*target) : nullptr;
    bool entryOk = zf && out && CopyZipEntry(*zip, zf, declared, out, buffer);
    if (out && std::fclose(out) != 0) entryOk = false;
    if (zf) zip->fclose(zf);
    if (!entryOk) {
      TLOG(3, L"cannot unpack \"%S\" from %s", name, archivePath);
      ok = false;
    }
  }
  // Nothing was changed in the archive, so it is released without the writing step of close.
  zip->discard(archive);
  return ok ? 1 : 0;
}

BOOL SUtil::MakeZipFile(const CStringList& files, CString archivePath, CString baseFolder) {
  _Log(1, L"SUtil::MakeZipFile", __LINE__, L"s");
  if (files.IsEmpty()) return FALSE;
  fs::path base = baseFolder.ToUtf8();
  std::vector<std::pair<std::string, std::string>> list;
  for (const CString& file : files) {
    fs::path p = file.ToUtf8();
    fs::path entry = p.filename();
    // A file below the base folder keeps its sub-folders in the archive.
    if (!baseFolder.IsEmpty()) {
      // With base "/data", "/data/a/b.txt" is stored as "a/b.txt". A file directly in the base
      // gives "." and one outside it starts with "..", so both keep just their file name.
      fs::path below = p.parent_path().lexically_relative(base);
      if (!below.empty() && below != "." && *below.begin() != "..") entry = below / entry;
    }
    list.emplace_back(entry.generic_string(), p.string());
    _Log(1, L"SUtil::MakeZipFile", __LINE__, L"ZipAdd - dest: %S, src: %s", list.back().first, file);
  }
  int result = ZipFiles(archivePath, list);
  _Log(1, L"SUtil::MakeZipFile", __LINE__, L"e");
  return result ? TRUE : FALSE;
}

// Only the map's keys are used, as source paths. The folder of the first key becomes the base for
// all names: with "/d/a.txt" first, "/d/sub/b.txt" is stored as "sub/b.txt". A path outside that
// folder is left out, and the result is then false.
bool SUtil::MakeZipFile(CString archivePath, const std::map<CString, CString>& files) {
  _Log(1, L"SUtil::MakeZipFile", __LINE__, L"s");
  if (files.empty()) return false;
  fs::path base = fs::path(files.begin()->first.ToUtf8()).parent_path();
  std::vector<std::wstring> texts;
  for (const auto& [path, unused] : files) {
    fs::path relative = fs::path(path.ToUtf8()).lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") {
      TLOG(3, L"%s is not below %S: left out of the archive", path, base.string());
      continue;
    }
    texts.push_back(CString::FromUtf8(relative.generic_string()).str());
    _Log(1, L"SUtil::MakeZipFile", __LINE__, L"ZipAdd - dest: %s, src: %s", texts.back(), path);
  }
  std::vector<const wchar_t*> pointers;
  // Collected only after texts is complete, because a growing vector moves its strings and could
  // invalidate pointers taken earlier.
  for (auto& t : texts) pointers.push_back(t.c_str());
  int result = CInfoZipHelper::Zip(pointers.data(), archivePath, CString::FromUtf8(base.string()),
                                   static_cast<int>(pointers.size()));
  _Log(1, L"SUtil::MakeZipFile", __LINE__, L"e");
  return result == 1 && texts.size() == files.size();
}

// The outcome goes only to the log; callers get no result.
void SUtil::UnCompressToFolder(CString archivePath, CString folder) {
  int result = CInfoZipHelper::UnZip(archivePath, folder);
  _Log(1, L"SUtil::UnCompressToFolder", __LINE__, L"UnCompressToFolder result : %d", result);
}

// ---- gzip -----------------------------------------------------------------

void SUtil::Compress(CString sourcePath, CString gzipPath) {
  FILE* in = std::fopen(sourcePath.ToUtf8().c_str(), "rb");
  if (!in) {
    TLOG(3, L"cannot read %s", sourcePath);
    return;
  }
  gzFile out = gzopen(gzipPath.ToUtf8().c_str(), "wb");
  if (!out) {
    TLOG(3, L"cannot create %s", gzipPath);
    std::fclose(in);
    return;
  }
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    // gzwrite returns the number of uncompressed bytes it accepted, so anything other than n is a
    // failure.
    if (gzwrite(out, buffer, static_cast<unsigned>(n)) != static_cast<int>(n)) {
      TLOG(3, L"cannot write %s", gzipPath);
      break;
    }
  }
  std::fclose(in);
  // gzclose compresses what is still pending and writes the gzip trailer, so some write errors
  // first appear here.
  if (gzclose(out) != Z_OK) TLOG(3, L"cannot finish %s", gzipPath);
}

void SUtil::UnCompress(CString gzipPath, CString targetPath) {
  // The input is opened first, so a missing one leaves the target alone.
  gzFile in = gzopen(gzipPath.ToUtf8().c_str(), "rb");
  if (!in) {
    TLOG(3, L"cannot read %s", gzipPath);
    return;
  }
  // The data goes to a temporary beside the target and takes the target's
  // name only when the whole stream was read: a damaged or cut stream must
  // not leave part of a file under the real name, nor spoil one there.
  const std::string target = targetPath.ToUtf8();
  std::string temporary;
  int fd = -1;
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // The process id separates processes and the counter separates calls within one, giving names
    // such as "x.1234-0.tmp". Staying in the target's folder keeps the later rename within one
    // file system.
    temporary = target + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    // O_EXCL refuses a name that already exists, in which case the next serial number is tried.
    // Other errors would only repeat, so they end the loop.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes both.
  FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    TLOG(3, L"cannot create %s", targetPath);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
    }
    gzclose(in);
    return;
  }
  bool whole = true;
  char buffer[1 << 16];
  for (;;) {
    // Input without a gzip header is passed through unchanged by zlib, so a plain file ends up
    // copied.
    int n = gzread(in, buffer, sizeof buffer);
    if (n < 0) {
      int err = 0;
      TLOG(3, L"%s is damaged: %S", gzipPath, gzerror(in, &err));
      whole = false;
      break;
    }
    if (n == 0) {
      // A stream cut short ends like a whole one; only the error says so.
      int err = Z_OK;
      const char* message = gzerror(in, &err);
      if (err != Z_OK) {
        TLOG(3, L"%s is damaged: %S", gzipPath, message);
        whole = false;
      }
      break;
    }
    if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      TLOG(3, L"cannot write %s", targetPath);
      whole = false;
      break;
    }
  }
  gzclose(in);
  // Closed before the rename, so buffered data has been handed over and a failed flush still
  // prevents the target from being replaced.
  if (std::fclose(out) != 0) whole = false;
  // rename replaces an existing target in one step. Every other outcome falls through to the
  // removal of the temporary.
  if (whole && ::rename(temporary.c_str(), target.c_str()) == 0) return;
  if (whole) TLOG(3, L"cannot create %s", targetPath);
  ::unlink(temporary.c_str());
}
