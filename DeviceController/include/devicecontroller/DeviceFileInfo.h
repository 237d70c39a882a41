#pragma once
// The records that describe what lies on an earbud's volume: one
// DeviceFileInfo per file or folder, with a DeviceMediaInfo for a file's
// tags and frame size. Records are built on the earbud's job thread by the
// volume file service and handed to the file stores, which own them from
// then on; readers on other threads reach them through the stores.
//
// Paths are native: a full path is the volume root followed by the
// device-relative path, which begins with "/" ("/media/u/NUVIK" +
// "/Music/a.mp3"); the root folder's relative form is "/".
#include <compare>
#include <memory>

#include "olvo/cstring.h"
#include "olvo/types.h"

// Kind of a file as its name classifies it.
enum DeviceMediaKind : int {
  kMediaKindMusic = 0,
  kMediaKindPicture = 1,
  kMediaKindVideo = 2,
  kMediaKindOther = 3,  // any other file, and every folder
};

// The storage an entry lives on.
enum StorageType : int {
  kStorageInternal = 0,
  kStorageExternal = 1,
  kStorageSystem = 2,
  kStorageUnknown = 4,
};

// Tags of a music file, or the frame size and length of a picture or video.
struct DeviceMediaInfo {
  int trackNo = 0;
  int bitRate = 0;
  int playLengthNumber = 0;  // videos: the leading number of the play length text (minutes)
  UINT64 width = 0;          // pixels
  UINT64 height = 0;         // pixels
  CString artist;
  CString albumArtist;
  CString title;
  CString album;
  CString genre;
  CString composer;
  CString playLength;  // music: "mm:ss" as the property reader gives it
};

// Times are OLE automation dates in local time (days since 30 December 1899,
// the fraction being the time of day); 0.0 when a time cannot be converted.
struct DeviceFileInfo {
  CString relativeFolder;  // "/Music", or "/" for an entry of the root folder
  CString name;            // file or folder name with its extension
  CString fullPath;        // volume root + relative folder + "/" + name
  CString playPath;        // the path by which the PC opens the file
  int isFolder = 0;        // 1 folder, 0 file
  UINT64 size = 0;         // bytes; 0 for a folder
  double created = 0.0;
  double accessed = 0.0;
  double modified = 0.0;
  int holdMark1 = 0;       // kept for callers that mark records in use; the stores do not need them
  int holdMark2 = 0;
  int built = 0;           // 1 once built from a directory entry
  std::unique_ptr<DeviceMediaInfo> media;  // null until FillMediaInfo
  int mediaKind = kMediaKindMusic;
  int storage = kStorageInternal;
};

// What tells a file's content apart without reading it: the file, its size,
// its modification time and its change time. An edit in place may keep the
// size and put the modification time back (tag editors that keep file times,
// `touch -r`); the change time moves with every write and no tool can set it.
struct FileIdentity {
  UINT64 device = 0;  // the file system and the file on it
  UINT64 inode = 0;
  UINT64 size = 0;  // bytes
  // Seconds and nanoseconds since the epoch.
  int64_t modifiedSec = 0;
  uint32_t modifiedNsec = 0;
  int64_t changedSec = 0;
  uint32_t changedNsec = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};
// The identity of the file `st` describes (as fstat or stat fill it).
FileIdentity IdentityOf(const struct stat& st);

// What the record builder needs of a directory entry (read with statx).
struct DirEntryInfo {
  bool isFolder = false;
  FileIdentity identity;
  // Seconds and nanoseconds since the epoch. Created is the birth time where
  // the file system reports one, else the modification time.
  int64_t createdSec = 0;
  uint32_t createdNsec = 0;
  int64_t accessedSec = 0;
  uint32_t accessedNsec = 0;
};

// Reads the entry at `path` without following a final symbolic link; false
// (and errno set) when it cannot be read.
[[nodiscard]] bool ReadDirEntryInfo(const CString& path, DirEntryInfo& out);

// Local-time OLE automation date of a time since the epoch; 0.0 when it
// cannot be converted.
double UnixTimeToOleDate(int64_t seconds);

// Classifies a file name or a whole path by its extension. Music is looked
// up first, so ".mp4" is music.
int GetMediaKind(const CString& name);

// The device-relative path of `path` on the volume mounted at `volumeRoot`:
// the text after the root ("" for the root itself). A path that does not lie
// under the root is returned whole. A trailing "/" of the root is ignored.
CString GetPathWithoutDrive(const CString& volumeRoot, CString path);

// The text after the last "/" when that "/" is not the first character;
// otherwise the whole path.
CString GetFileNameOfPath(CString path);

// The folder with "/" appended, ready for a name to follow; a folder that
// already ends with "/" (the file-system root) gets no second one.
CString GetFolderPrefix(CString folder);

// A new record for the entry at `fullPath` on the volume mounted at
// `volumeRoot`, owned by the caller. The media kind stays music: the caller
// sets it.
std::unique_ptr<DeviceFileInfo> MakeDeviceFileInfo(const CString& volumeRoot, const CString& fullPath,
                                                   const DirEntryInfo& entry);

// Creates the record's media record and fills it by the record's media kind
// from the file's properties. A file that cannot be read leaves the media
// record empty and is logged. A null record is ignored.
//
// With `content`, the identity of a file whose bytes the record's file
// holds (the file itself, or the source it was copied from whole), the
// properties read for the same content, name and kind before are taken
// instead of reading the file again, and what is read is kept for the next
// such record: the other earbud's tracks copied over are not read again.
// The identity cannot tell a change within one tick of the file system's
// clock that keeps the size; the properties are then those of the file as
// it was listed a moment before.
void FillMediaInfo(DeviceFileInfo* record, const FileIdentity* content = nullptr);
