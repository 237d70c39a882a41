/*
 * Describes files on a volume: it reads a path's size, times and identity, converts the times to
 * automation dates, tells the media kind from the extension and loads properties such as album or
 * picture size. MakeDeviceFileInfo turns a DirEntryInfo into a record but does not set the media
 * kind. That must be set before FillMediaInfo, which picks the reader by it. Properties read once
 * are kept in a process-wide, locked cache, keyed by file identity, name and kind, so that an
 * unchanged file need not be opened again.
 */
#include "devicecontroller/DeviceFileInfo.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <map>
#include <tuple>

#include "devicecontroller/SMediaInfo.h"
#include "olvo/mutex.h"
#include "olvo/utf.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

// Lower-case extensions with their dot, each entry ended by ";".
const wchar_t kMusicExtensions[] = L".mp3;.wma;.wav;.m4a;.aac;.afs;.mp4;";
const wchar_t kPictureExtensions[] = L".bmp;.wbmp;.gif;.jpg;.jpeg;.png;.tif;.tiff;";
const wchar_t kVideoExtensions[] =
    L".mpg;.mpeg;.avi;.divx;.svi;.wmv;.asf;.pyv;.mp4;.m4v;.3gp;.rm;.rmvb;.mov;.mkv;.skm;.k3g;.flv;.swf;";

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year.
  y -= m <= 2;
  // Eras are blocks of 400 years, or 146097 days. The shift by 399 makes the division round down
  // for negative years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year that starts on 1 March. For 1970-01-01 the year is 1969, so era is 4 and yoe
  // 369; doy is (153 * 10 + 2) / 5 + 1 - 1 = 306 and doe is 135080. Then 4 * 146097 + 135080 -
  // 719468 gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Leading decimal integer of a text, as the C runtime's wcstol reads it.
long LeadingNumber(const CString& text) { return std::wcstol(text.GetString(), nullptr, 10); }

// Properties that are missing, and numbers given as "0", leave the field at its default. Numbers
// are read up to the first character that is not a digit, so a TrackNo of "3/12" gives 3.
void FillMusic(DeviceFileInfo& record, DeviceMediaInfo& media) {
  MediaProperties props;
  props.filePath = record.fullPath;
  if (!SMediaInfo::ReadMusicProperties(props)) return;
  for (const auto& [key, value] : props.values) {
    if (key == L"Album") media.album = value;
    else if (key == L"AlbumArtist") media.albumArtist = value;
    else if (key == L"Artist") media.artist = value;
    else if (key == L"Bitrate") { if (value != L"0") media.bitRate = static_cast<int>(LeadingNumber(value)); }
    else if (key == L"Composer") media.composer = value;
    else if (key == L"Genre") media.genre = value;
    else if (key == L"PlayLength") { if (value != L"0") media.playLength = value; }
    else if (key == L"Title") media.title = value;
    else if (key == L"TrackNo") { if (value != L"0") media.trackNo = static_cast<int>(LeadingNumber(value)); }
  }
}

void FillPicture(const DeviceFileInfo& record, DeviceMediaInfo& media) {
  // Only the header is read; a file that is not a picture leaves the size at 0.
  int width = 0, height = 0;
  const std::string path = record.fullPath.ToUtf8();
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) {
    TLOG(1, L"no picture size for %s", record.fullPath);
    return;
  }
  if (width > 0 || height > 0) {
    media.width = static_cast<UINT64>(static_cast<int64_t>(width));
    media.height = static_cast<UINT64>(static_cast<int64_t>(height));
  }
}

// Unlike music, which keeps PlayLength as text, a video stores it as a number. A value of "0" is
// skipped for every key.
void FillVideo(const DeviceFileInfo& record, DeviceMediaInfo& media) {
  MediaProperties props;
  props.filePath = record.fullPath;
  if (!SMediaInfo::ReadPictureVideoProperties(props)) return;
  for (const auto& [key, value] : props.values) {
    if (value == L"0") continue;
    // Sign-extended, as the numbers were ints before they were widened.
    if (key == L"PlayLength") media.playLengthNumber = static_cast<int>(LeadingNumber(value));
    else if (key == L"Width") media.width = static_cast<UINT64>(static_cast<int64_t>(static_cast<int>(LeadingNumber(value))));
    else if (key == L"Height") media.height = static_cast<UINT64>(static_cast<int64_t>(static_cast<int>(LeadingNumber(value))));
  }
}

}  // namespace

// Symbolic links are not followed: a link is described as itself, so a link to a directory does
// not count as a folder. On failure out is left untouched.
bool ReadDirEntryInfo(const CString& path, DirEntryInfo& out) {
  struct statx st {};
  const std::string native = path.ToUtf8();
  if (statx(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME, &st) != 0) {
    return false;
  }
  out = DirEntryInfo();
  out.isFolder = S_ISDIR(st.stx_mode);
  // Size, modification and change time are part of the identity along with device and inode, so a
  // file rewritten in place gets a new identity and misses the cache of read properties.
  out.identity = FileIdentity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_size,
                              st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec, st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
  out.accessedSec = st.stx_atime.tv_sec;
  out.accessedNsec = st.stx_atime.tv_nsec;
  // Birth time only where the file system reports it; otherwise the
  // modification time is the best "created" there is.
  if (st.stx_mask & STATX_BTIME) {
    out.createdSec = st.stx_btime.tv_sec;
    out.createdNsec = st.stx_btime.tv_nsec;
  } else {
    out.createdSec = out.identity.modifiedSec;
    out.createdNsec = out.identity.modifiedNsec;
  }
  return true;
}

// Gives local time as days since 30 December 1899, with the time of day as the fraction: 06:00
// local time on 1 January 1970 is 25569.25. A time that cannot be converted gives 0.0, which is
// also the value of the epoch day itself.
double UnixTimeToOleDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return 0.0;
  const int64_t year = static_cast<int64_t>(local.tm_year) + 1900;
  // The automation date covers years 100 to 9999.
  if (year < 100 || year > 9999) return 0.0;
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)) -
                       DaysFromCivil(1899, 12, 30);
  const double fraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
  // Before the epoch day the whole part counts backwards but the time of day
  // still counts forwards: -1.25 is 29 December 1899, 06:00.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

int GetMediaKind(const CString& name) {
  const int dot = name.ReverseFind(L'.');
  // Names without a dot, and names whose one dot comes first, such as ".mp3", have no extension
  // here.
  if (dot <= 0) return kMediaKindOther;
  // The extension in lower case and ended by ';', as the lists spell
  // theirs: on the stack, since every file listed or deleted asks.
  const std::wstring& path = name.str();
  const size_t length = path.size() - static_cast<size_t>(dot);
  wchar_t ext[32];
  // Room is needed for the ';' and the terminator, so an extension of up to 30 characters with its
  // dot fits.
  if (length + 2 > std::size(ext)) return kMediaKindOther;  // longer than any listed
  for (size_t i = 0; i < length; ++i) ext[i] = olvo::UnicodeLower(path[static_cast<size_t>(dot) + i]);
  // The ';' makes the search match whole entries: "Song.MP3" becomes ".mp3;" and is found, while
  // ".mp" becomes ".mp;" and is not.
  ext[length] = L';';
  ext[length + 1] = L'\0';
  // The order of the checks matters: ".mp4" is in both the music and the video list and counts as
  // music.
  if (std::wcsstr(kMusicExtensions, ext) != nullptr) return kMediaKindMusic;
  if (std::wcsstr(kPictureExtensions, ext) != nullptr) return kMediaKindPicture;
  if (std::wcsstr(kVideoExtensions, ext) != nullptr) return kMediaKindVideo;
  return kMediaKindOther;
}

// Cuts the volume root off a path and keeps the slash after it: with root "/media/buds/", the path
// "/media/buds/Music/a.mp3" gives "/Music/a.mp3". The root itself gives an empty text, and a path
// outside the root comes back unchanged.
CString GetPathWithoutDrive(const CString& volumeRoot, CString path) {
  CString root = volumeRoot;
  while (root.GetLength() > 0 && root[root.GetLength() - 1] == L'/') root.Delete(root.GetLength() - 1);
  if (root.IsEmpty()) return path;  // an empty root, or "/": every path is its own relative form
  if (path == root) return CString();
  // The slash after the root is checked too, or "/media/buds2" would pass as a path under
  // "/media/buds".
  if (path.GetLength() > root.GetLength() && path.Left(root.GetLength()) == root && path[root.GetLength()] == L'/') {
    return path.Mid(root.GetLength());
  }
  return path;
}

// "/Music/a.mp3" gives "a.mp3". A path without a slash, or with one at its start alone, comes back
// whole.
CString GetFileNameOfPath(CString path) {
  const int slash = path.ReverseFind(L'/');
  if (slash > 0) return path.Mid(slash + 1);
  return path;
}

// Makes the folder ready to have a name appended, without doubling a slash; an empty folder
// becomes "/".
CString GetFolderPrefix(CString folder) {
  if (folder.GetLength() > 0 && folder[folder.GetLength() - 1] == L'/') return folder;
  return folder + L'/';
}

std::unique_ptr<DeviceFileInfo> MakeDeviceFileInfo(const CString& volumeRoot, const CString& fullPath,
                                                   const DirEntryInfo& entry) {
  auto record = std::make_unique<DeviceFileInfo>();
  record->fullPath = fullPath;
  record->name = SUtil::GetFilename(fullPath, 1);
  record->playPath = fullPath;
  record->relativeFolder = GetPathWithoutDrive(volumeRoot, SUtil::GetFolderPath(fullPath));
  // An entry directly in the volume root has an empty relative folder after the cut; records spell
  // that folder "/".
  if (record->relativeFolder.IsEmpty()) record->relativeFolder = L"/";
  if (entry.isFolder) {
    record->isFolder = 1;
  } else {
    record->isFolder = 0;
    record->size = entry.identity.size;
  }
  record->created = UnixTimeToOleDate(entry.createdSec);
  record->modified = UnixTimeToOleDate(entry.identity.modifiedSec);
  record->accessed = UnixTimeToOleDate(entry.accessedSec);
  record->built = 1;
  // Set to internal whatever the path is.
  record->storage = kStorageInternal;
  return record;
}

// Fills the same fields as ReadDirEntryInfo, so that an identity from a stat result can be
// compared with one from a directory entry.
FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<UINT64>(st.st_dev), static_cast<UINT64>(st.st_ino), static_cast<UINT64>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec),
                      static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<uint32_t>(st.st_ctim.tv_nsec)};
}

namespace {

// Properties read lately, by the content, name and kind they were read for.
class ReadProperties {
 public:
  struct Key {
    FileIdentity content;
    CString name;
    int kind = kMediaKindOther;
    bool operator<(const Key& o) const {
      const auto tie = [](const Key& k) { return std::tie(k.content, k.kind); };
      // The name decides when content and kind are equal, so two hard links to one file have
      // separate entries.
      if (tie(*this) != tie(o)) return tie(*this) < tie(o);
      return name.Compare(o.name) < 0;
    }
  };
  static ReadProperties& Instance() {
    static ReadProperties* const instance = new ReadProperties();  // threads may read at exit
    return *instance;
  }
  bool Find(const Key& key, DeviceMediaInfo& out) {
    olvo::MutexLock lock(m_lock);
    const auto it = m_read.find(key);
    if (it == m_read.end()) return false;
    out = it->second;
    return true;
  }
  void Keep(Key key, const DeviceMediaInfo& media) {
    olvo::MutexLock lock(m_lock);
    // Enough for the largest libraries of both earbuds; past that, the
    // oldest are not worth telling apart.
    if (m_read.size() >= kMostKept) m_read.clear();
    m_read[std::move(key)] = media;
  }

 private:
  // That is 65536 entries. When Keep finds this many, it empties the whole map, and files are read
  // afresh as they are asked for.
  static constexpr size_t kMostKept = 1 << 16;
  olvo::Mutex m_lock;
  std::map<Key, DeviceMediaInfo> m_read OLVO_GUARDED_BY(m_lock);
};

}  // namespace

// Replaces the record's media with a new block, which stays at its defaults for kinds without
// properties. A null content bypasses the cache both for the lookup and for keeping the result.
void FillMediaInfo(DeviceFileInfo* record, const FileIdentity* content) {
  if (record == nullptr) return;
  record->media = std::make_unique<DeviceMediaInfo>();
  if (record->mediaKind != kMediaKindMusic && record->mediaKind != kMediaKindPicture &&
      record->mediaKind != kMediaKindVideo) {
    return;
  }
  ReadProperties::Key key;
  if (content != nullptr) {
    key = ReadProperties::Key{*content, record->name, record->mediaKind};
    if (ReadProperties::Instance().Find(key, *record->media)) return;
  }
  switch (record->mediaKind) {
    case kMediaKindMusic: FillMusic(*record, *record->media); break;
    case kMediaKindPicture: FillPicture(*record, *record->media); break;
    case kMediaKindVideo: FillVideo(*record, *record->media); break;
    default: break;
  }
  // The cache lock is not held while the file is read, so two threads may read the same file and
  // the later result stays. A read that found nothing is kept as well, which spares another
  // attempt on the same content.
  if (content != nullptr) ReadProperties::Instance().Keep(std::move(key), *record->media);
}
