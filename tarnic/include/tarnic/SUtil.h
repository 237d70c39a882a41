#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "tarnic/MediaType.h"

class SUtil {
 public:
  SUtil() = delete;

  // ---- Paths, folders and files ------------------------------------------
  // "/" separates folders; a backslash is an ordinary character of a name.
  // Folders are written without a trailing "/".

  // The product's folders, created (private to the user) when missing:
  //   user folder   $XDG_CONFIG_HOME/Pellarin/Olvo Nuvik
  //   temp folder   $XDG_CACHE_HOME/Pellarin/OlvoNuvik/TempFiles
  static CString GetUserFolder();
  static CString GetUserTempFolder();
  // The temp folder's sub-folder (the temp folder itself for an empty
  // name); empty when the name would lead out of the temp folder.
  static CString GetUserTempFolder(CString subFolder);
  // The data-migration product's folder, $XDG_CONFIG_HOME/Pellarin/Hopline
  // (not created).
  static CString GetUserTempFolder_Hopline();
  static void CreateUserTempFolder();
  static BOOL UserFolderExist();

  // The text before the last "/" of the trimmed path; empty without one.
  static CString GetFolderPath(const CString& path);
  // The name after the last "/", with its extension when withExtension is
  // 1, else without it.
  static CString GetFilename(CString path, int withExtension);
  // The extension of the path's last component with its dot ("" if none).
  static CString GetFileExtension(const CString& name);
  // The path cut to at most 256 characters, keeping its extension.
  static CString MakePcFullPath(CString path);
  // The name with each of \ / : * ? " < > | replaced by "_".
  static CString GetVaildFileName(CString name);
  // Whether the name without extension is a reserved device name (CON,
  // PRN, AUX, NUL, COM1-9, LPT1-9, CLOCK$) in any case; such names cannot
  // be used on the earbuds' volumes.
  static BOOL IsWindowsReservedFile(CString name);

  static BOOL FileExist(CString path);  // files and folders alike
  static BOOL CreateUserFile(CString path);  // created, or emptied
  static UINT64 GetFileSizeFromPath(CString path);  // 0 for anything but a readable file
  static BOOL IsFileReleased(const CString& path);  // readable and not empty
  // Creates the folder and any missing parents; TRUE when it is a folder afterwards.
  static BOOL CreateDirectoryRecursive(const wchar_t* path);
  // Deletes what the pattern ("folder/*.*", or a plain folder) matches and
  // then the folder; TRUE when the folder itself was removed. Refuses a
  // file-system root, the home folder and a folder that is a symbolic
  // link; links inside are removed, never followed, and nothing on another
  // file system mounted inside is touched.
  static BOOL DeleteAllFolder(CString pattern);
  // Appends every file below the folder, depth first. Walks never enter a
  // symbolic link to a folder.
  static void FileSearchInFolder(const wchar_t* folder, std::vector<CString>& files);
  // Appends the files of the folder (and below, when recurse is 1) whose
  // media type is `type`, or all files for type 0.
  static void GetMultimediaFiles(CString folder, std::vector<CString>& files, int recurse, EMediaType type);
  // Audio, picture or video by the whole extension, ignoring case; 0 for
  // anything else, a name without extension included.
  static EMediaType GetMultimediaType(CString name);
  // "description|pattern|..." for a file dialog; the caption names the
  // first entry, which covers every extension of the type.
  static CString GetMultimediaFileFilter(CString caption, EMediaType type);

 private:
  static void ExtractPath(CString& path);  // cut after the last "/"

 public:

  // ---- Text, encodings and value formatting ------------------------------

  // ---- System, time and program operations -------------------------------

  // ---- Firmware package, containers, zip and gzip ------------------------

  // ---- Digests and text encryption ---------------------------------------
};
