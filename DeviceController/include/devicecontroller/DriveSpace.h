#pragma once
// The size of an earbud's volume, and the program's common data folder.
//
// A "drive" here is the volume root: the folder the earbud's mass-storage
// volume is mounted on.
#include <optional>

#include "olvo/cstring.h"
#include "olvo/types.h"

// The sizes of an earbud's volume.
struct StorageMemoryInfo {
  UINT64 totalBytes = 0;
  UINT64 freeBytes = 0;  // available to the caller
};

// Free bytes available to the caller and total bytes of the file system the
// volume root lives on. 0 on success; 1 when the root cannot be opened or
// its sizes cannot be read, and then both outputs are left as they were.
// A volume root with answered figures (SetDriveSpaceFigures) still has to
// open; the figures given then stand for the file system's.
int GetDriveFreeSpace(CString drive, UINT64& freeBytes, UINT64& totalBytes);

// Figures that GetDriveFreeSpace answers for one volume root instead of its
// file system's, for simulated earbuds whose volumes are plain folders.
// A missing figure is read from the file system as usual. Any thread.
struct DriveSpaceFigures {
  std::optional<UINT64> freeBytes;
  std::optional<UINT64> totalBytes;
  bool operator==(const DriveSpaceFigures&) const = default;
};
void SetDriveSpaceFigures(const CString& drive, const DriveSpaceFigures& figures);
void ClearDriveSpaceFigures(const CString& drive);

// $XDG_CACHE_HOME/Pellarin/OlvoNuvik, with `subFolder` appended as one more
// folder when `useSubFolder` is set; the folder is created when missing.
// A sub-folder name holding a "/" or "\", or one that is "." or "..", would
// lead out of the product's folder: it is refused, and the result is empty.
CString GetCommonAppDataFolder(CString subFolder, BOOL useSubFolder);

// 1 when `path` is a folder or has been created (with its parents), else 0.
int EnsureFolderExists(CString path);
