#pragma once
// SUtil: Tarnic's static helpers for paths, files, text, time, system
// queries, archives and digests. Static members only; every member is safe
// to call from any thread unless its comment says otherwise.
//
// Paths are native POSIX paths; "ANSI" text is UTF-8.
#include "olvo/cstring.h"
#include "olvo/types.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tarnic/AtlArray.h"
#include "tarnic/CTime.h"

class SUtil {
 public:
  SUtil() = delete;

  // ---- Paths, folders and files ------------------------------------------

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
  // when either text is empty or the file cannot be written whole.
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

  // ---- System, time and program operations -------------------------------

  // ---- Firmware package, containers, zip and gzip ------------------------

  // ---- Digests and text encryption ---------------------------------------
};
