#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include <map>
#include <string>

#include "olvo/cstring.h"
#include "olvo/types.h"

class SUtil {
 public:
  SUtil() = delete;

  // ---- Paths, folders and files ------------------------------------------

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
