#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include <map>
#include <string>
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
  // Exclusive-or of every byte of the file; 0 when it cannot be read.
  static unsigned char OlvoNuvikCheckSUM(CString packagePath);
  // True when the name's last two characters before ".tar" spell `checksum`
  // in hexadecimal (either case).
  static BOOL CompareCheckSUM(CString fileName, unsigned char checksum);
  // Unpack a tar archive into `destination`. Entries whose names would land
  // outside it (absolute, "..", through a symbolic link) are refused with a
  // log line. The result is false when anything was refused, the archive is
  // damaged or truncated, or a file could not be written; callers may ignore
  // it and check the files. TarlibExtract4 is the one the programs use.
  static bool TarlibExtract1(std::string& archivePath, std::string& destination);
  static bool TarlibExtract2(std::string& archivePath, std::string& destination);
  static bool TarlibExtract3(std::string& archivePath, std::string& destination);
  static bool TarlibExtract4(std::string& archivePath, std::string& destination);

  // The "FS"/"IS"/"DS" container: files stored one after another behind a
  // big-endian header. Both return FALSE when something could not be
  // written or read, or a stored name is not a plain file name.
  static BOOL MakeLargeFile(const CStringList& files, CString containerPath, uint32_t info, CString unused);
  static BOOL UncompressLargeFileToFolder(CString containerPath, CString folder);

  // Zip archives. Entry names are the file names, below `baseFolder` with
  // their sub-folders. TRUE when the archive was written.
  static BOOL MakeZipFile(const CStringList& files, CString archivePath, CString baseFolder);
  static bool MakeZipFile(CString archivePath, const std::map<CString, CString>& files);
  // Entries that would land outside `folder` are refused.
  static void UnCompressToFolder(CString archivePath, CString folder);
  // gzip a file, and back. Data that is not gzip is copied unchanged.
  static void Compress(CString sourcePath, CString gzipPath);
  static void UnCompress(CString gzipPath, CString targetPath);

  // ---- Digests and text encryption ---------------------------------------
  // 32 lower-case hexadecimal digits of the MD5 of the text's bytes.
  static CString GetHashValue(CStringA text);
  // AES of the text's UTF-8 bytes (with its terminating zero), each 16-byte
  // block alone, as upper-case hexadecimal; and back. The key set-up's
  // exceptions ("Empty key", "Incorrect key length") reach the caller.
  static void EncryptionString(CString text, CString& result, const char* key, const char* chain, int keyLength);
  static void DecryptionString(CString hexText, CString& result, const char* key, const char* chain, int keyLength);
  static void Char2Hex(unsigned char ch, char* hex3);
  // At most 16 bytes (the output holds 33 characters).
  static void CharStr2HexStr(const unsigned char* bytes, char* hex, int count);
  // Upper-case digits only; any other character ends the pair early.
  static void Hex2Char(const char* hex2, unsigned char& ch);
  static void HexStr2CharStr(const char* hex, unsigned char* bytes, int count);
};
