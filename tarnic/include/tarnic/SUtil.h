#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include <locale.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "tarnic/AtlArray.h"
#include "tarnic/CTime.h"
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

  // ---- Text, encodings and value formatting ------------------------------
  // Narrow text is UTF-8 throughout: the "ANSI" forms convert to UTF-8.

  // Decodes zero-terminated UTF-8 into `target`; a null pointer leaves it
  // unchanged. Malformed sequences become U+FFFD.
  static void UTF82T(const char* utf8, CString& target);
  // Zero-terminated UTF-8 as wide text; empty for a null pointer.
  static CString UTF8_Decode(const char* utf8);
  // A new zero-terminated UTF-8 array (free it with delete[]), never shorter
  // than 3 x length + 1 bytes; a null pointer gives the empty text.
  static char* UTF8_Encode(const wchar_t* text);
  static std::string Cstring2StdString(const CString& text);
  // Length of the text in UTF-8 bytes, at most 255 (counting only whole
  // characters that fit).
  static int GetCStringByteSize(const CString& text);

  // Standard Base64 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", padded with "=").
  // Encodes `count` bytes into a new zero-terminated buffer that the caller
  // frees with free(); returns the number of characters (0 with *result set
  // to null when nothing could be allocated or `result` is null).
  static size_t base64_encode(const unsigned char* data, size_t count, char** result);
  // Decodes, skipping every character outside the alphabet (the padding
  // too); a trailing partial group gives its complete bytes. Never writes
  // more than `outSize` bytes; returns the number written.
  static size_t base64_decode(const char* text, unsigned char* out, size_t outSize);
  // The text as UTF-8 with its terminating zero byte, Base64-encoded.
  static CString Base64Encode(const CString& text);
  // The reverse of Base64Encode: decoded, cut at the first zero byte, read
  // as UTF-8.
  static CString Base64Decode(const CString& text);
  // The whole file Base64-encoded; the empty text when it cannot be read
  // (the second form then leaves `target` unchanged).
  static CString Base64EncodedStringFromFile(const CString& path);
  static void Base64EncodedStringFromFile(const CString& path, CString& target);
  // Decodes the text into a new file at `path`, creating its folders. FALSE
  // when either text is empty, the text decodes to nothing, or the file
  // cannot be written whole.
  static BOOL CreateFileFromBase64EncodedString(const CString& base64, const CString& path);

  // Removes white space (blank, \a, \b, \f, \n, \r, \t, \v) and the further
  // characters from both ends.
  static std::string Trim(const std::string& text, const std::string& further);
  // Each field separated by `separator`, trimmed; every non-empty field
  // becomes a line "field.\r\n". `count` receives the number of fields,
  // empty ones included.
  static CString SplitString(const CString& text, wchar_t separator, int& count);
  // Splits at every occurrence of `separator`, keeping empty elements; the
  // array is emptied first.
  static void SplitString(const CString& text, const CString& separator, CAtlArray<CString>& parts);
  static int GetTokenCount(const wchar_t* text, wchar_t ch);
  // Field `index` (from 0) of the text split at `separator`; the empty text
  // beyond the last field.
  static CString GetTokenString(const wchar_t* text, wchar_t separator, int index);
  static CString GetGroupStr(const CString& text);  // "Unknown" for the empty text

  // Compares up to five "."-separated numeric fields: 1, 0 or -1.
  static int CompareVersion(const CString& first, const CString& second);
  // The value of `key` in a command line such as "/v \"1.2\" /u \"http://x\"":
  // the text after the key up to the next " /", trimmed, without double
  // quotes; the empty text when the key does not occur.
  static CString GetArgvValue(const wchar_t* commandLine, const CString& key);
  // The command line after the program name, rebuilt from argv[1..] the way
  // a Windows-style command line carries it: elements joined by blanks, an
  // element that is empty or holds white space wrapped in double quotes.
  static CString GetCommandLineFromArgv(int argc, const char* const argv[]);

  static CString GetFileLengthString(double bytes);                 // "1.0 MB"
  static void GetStringSizeFromByte(uint64_t bytes, CString& target);  // "2 KB", "3.00 GB"
  static CString GetPlayTimeString(uint32_t seconds);               // "mm:ss" or "hh:mm:ss"

  static BOOL IsValidEmailAddress(const char* address);
  static std::vector<CString> GetCountryCodes();  // the 45 calling codes
  // The number of entries GetCountryCodes lists.
  static int GetCountryCodeCount();

  // ---- System, time and program operations -------------------------------
  // Time values are seconds since 1 January 1970 UTC; "local" means the
  // process's time zone (TZ).

  // The kernel release as "%d.%d.%d.0".
  static CString GetWindowVersionString();
  // The major version of the Windows family this system answers for:
  // always 10, so that no branch meant for old Windows versions is taken.
  static unsigned long GetWindowMajorVersion();
  // "English (United States)" for the process's default locale; the empty
  // text when the locale does not name its language and country.
  static CString GetOsLocale();
  // Hardware address of the last network adapter (loopback excluded, in
  // interface order) as "XX:XX:XX:XX:XX:XX"; empty when there is none.
  static CString GetMacAddress();
  // An anonymous identifier of this PC: the 32 lower-case hexadecimal
  // digits of the MD5 of the last adapter's 8-byte address field written as
  // 16 upper-case digits. With no adapter, the MD5 of the empty text.
  static CString GetMacAddressByMD5();
  // TRUE on a slow machine: a processor of at most 1800 MHz, or one whose
  // speed cannot be read.
  static BOOL IsNeedVariableVI();
  // TRUE when the machine is online: a default route exists, or the update
  // service address is on this machine. SetConnectionProbe replaces the
  // decision (an empty function restores it).
  static BOOL IsNetWorkConnectionCheck();
  static void SetConnectionProbe(std::function<bool()> probe);
  // A new random GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  static CString GetGUID();
  // Deletes the "CurrentDevice" key below the product key.
  static void DeleteCurrentDeviceReg();

  // An OLE date (days since 30 December 1899, local time) as a time value;
  // 0, logged, for dates before 2 January 1970 or beyond the OLE range.
  static int64_t GetTime(double oleDate);
  // The local time as "YYYY-MM-DD hh:mm:ss".
  static CString GetLocalTime();
  // Type 3: "YYYY"; type 2: "YYYY-MM"; otherwise "YYYY-MM-DD" of the local
  // date of `time`.
  static CString GetTimeString(int type, int64_t time);
  static uint64_t GetCSharpTicks(CTime& time);
  // A date text in the user's locale format or ISO form as a local time;
  // CTime(0), logged, when it does not parse.
  static CTime CString2CTime(const CString& text);
  // Days of the month (1 to 12) of the year; 0 for another month number.
  static int GetLastDayOfMonth(int month, int year);
  // A local time as the LCID's language writes a date and time (numeric
  // date, year in full, time with seconds), whether or not the system has
  // its locale; "%c" of the process's locale (logged) for an unknown LCID.
  static CString GetCurrentTimeByLocale(LCID lcid);
  // With the LCID of the chosen user-interface language; `now` (when not
  // null) receives the local time.
  static CString GetCurrentTimeByLocaleEx(struct tm* now);
  static CString GetCurrentTimeByLocaleEx(LCID lcid, struct tm* now);
  static CString GetTimeStringByLocale(uint64_t time, LCID lcid);

  // Shows the item in the file manager (its folder when the file manager
  // cannot select it).
  static void ViewInWindowsExplorerMTP(const CString& path);
  // TRUE when the file was handed to its default program. Without one,
  // FALSE; with flag 1 the "open with" chooser is shown first.
  static BOOL FileOpenWidthDefaultProgram(const CString& path, int flag);
  // The maker's album viewer, data-migration product and earlier PC suite,
  // found through their settings keys.
  static bool IsInstalledTamselViewer();
  static bool OpenTamselViewer(const CString& path);
  static bool Execute_Hopline();
  static bool IsInstall_Hopline(CString& path);
  static bool IsInstall_Dapra2();

  // ---- Firmware package, containers, zip and gzip ------------------------
  // Exclusive-or of every byte of the file; 0 when it cannot be read.
  static unsigned char OlvoNuvikCheckSUM(CString packagePath);
  // The same, telling a package that could not be read apart from one whose
  // bytes fold to 0 (a missing "..._00.tar" would otherwise pass the check):
  // false, with a log line, when the file cannot be read to its end.
  static bool OlvoNuvikCheckSUM(CString packagePath, unsigned char& checksum);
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

  // ---- Easing functions ----------------------------------------------------
  // Animation curves: t elapsed time, b start value, c total change, d
  // duration. A curve gives b at t = 0 and b + c at t = d, except the
  // exponential ones, which never quite reach their ends (easeInExpo gives
  // b + c/1024 at 0, easeOutExpo b + c*1023/1024 at d). t is not clamped.
  static double linearTween(double t, double b, double c, double d);
  static double easeInQuad(double t, double b, double c, double d);
  static double easeOutQuad(double t, double b, double c, double d);
  static double easeInOutQuad(double t, double b, double c, double d);
  static double easeInCubic(double t, double b, double c, double d);
  static double easeOutCubic(double t, double b, double c, double d);
  static double easeInOutCubic(double t, double b, double c, double d);
  static double easeInQuart(double t, double b, double c, double d);
  static double easeOutQuart(double t, double b, double c, double d);
  static double easeInOutQuart(double t, double b, double c, double d);
  static double easeInQuint(double t, double b, double c, double d);
  static double easeOutQuint(double t, double b, double c, double d);
  static double easeInOutQuint(double t, double b, double c, double d);
  static double easeInSine(double t, double b, double c, double d);
  static double easeOutSine(double t, double b, double c, double d);
  static double easeInOutSine(double t, double b, double c, double d);
  static double easeInExpo(double t, double b, double c, double d);
  static double easeOutExpo(double t, double b, double c, double d);
  static double easeInOutExpo(double t, double b, double c, double d);
  static double easeInCirc(double t, double b, double c, double d);
  static double easeOutCirc(double t, double b, double c, double d);
  static double easeInOutCirc(double t, double b, double c, double d);

 private:
  static void ExtractPath(CString& path);  // cut after the last "/"
  // Other programs' windows do not exist for this library: these find none.
  static DWORD ProcIDFromWnd(void* window);
  static void* GetWinHandle(DWORD processId);
  static void* IsRunProcess(const CString& name);
  // Id of the last running process whose executable has this name
  // (case-insensitive); 0 when none.
  static DWORD FindProcessWaitForInputIdle(const CString& executableName);
};
