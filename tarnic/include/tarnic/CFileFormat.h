#pragma once
// The media file formats Tarnic knows by extension: media kind, codec class,
// format identifier, title and file-dialog filter of each, and a per-format
// option flag. One process-wide table, filled before first use.
//
// File names are matched by suffix only: a name matches a row when, with its
// ASCII letters lowered, it ends with the row's extension (".mp3") or its
// second extension. Rows are tried in table order and the first match
// decides.
//
// Lookups may run on any thread; the option setters are not synchronised
// with them.
#include <cstddef>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "tarnic/MediaType.h"


// What GetFileFormat hands out per row.
struct _FileFormat {
  wchar_t title[64];  // zero-terminated
  int option;
};

// One row of the table.
struct _FileFormatEntry {
  int mediaType;   // an EMediaType value
  int codecType;   // 0 none, 1 MPEG family, 2 Windows Media, 3 Ogg
  int formatId;    // the media type's bit combined with a bit of its own
  CString ext;     // lower case, with the leading "."
  CString ext2;    // second extension, may be empty
  CString title;
  CString filter;  // file-dialog description
  int option;
};

class CFileFormat {
 public:
  CFileFormat() = delete;

  static constexpr int kMaxFormats = 50;
  // Characters GetFileOptionString writes for `rows` rows, terminator included.
  static constexpr size_t FileOptionStringSize(int rows) { return 2 + 17 * static_cast<size_t>(rows) + 1; }

  // Empties the table and inserts the built-in rows (done once before any
  // lookup; calling it again restores every option to its default).
  static void FileFormatInitialInitialize();
  // Appends a row; once the table holds kMaxFormats rows, more are ignored.
  static void InsertFileFormat(int mediaType, int codecType, int formatId, const wchar_t* ext, const wchar_t* ext2,
                               const wchar_t* title, const wchar_t* filter, int option);

  // The media type of the first matching row; 0 when none matches.
  static int RetrieveFileMediaType(CString fileName);
  // The format identifier of the first matching row; -1 when none matches.
  static int RetrieveFileCodecType(CString fileName);
  // ORs the first matching row's format identifier and media type into
  // `type`.
  static void SetMediaType(CString fileName, int& type);
  // The same, also matching names that carry a suffix of `tailLength`
  // characters behind the media extension ("song.mp3.part" with 5).
  static void SetMediaType(CString fileName, int& type, int tailLength);

  // TRUE when a matching row's media type shares a bit with `mediaMask`
  // (with `optionOnly`, only rows whose option is set count); otherwise TRUE
  // for ".cda" names with `cdAudio` and ".wav" names with `wave`.
  static BOOL MatchExtension(CString fileName, int mediaMask, int optionOnly, int cdAudio, int wave);
  // TRUE when the first matching row is of the MPEG family (Windows Media).
  static BOOL MatchExtensionMpeg(CString fileName);
  static BOOL MatchExtensionMSCodec(CString fileName);

  // The titles of the rows whose format identifier and media type both share
  // a bit with `mask`, concatenated.
  static CString GetMediaTitle(int mask);
  // "mp3|wma|wav|ogg|mid|midi|qcp|...": every extension without its dot.
  static CString GetSupportedExtension();
  // Writes the file-dialog filter for the rows of `mediaMask` into `buffer`
  // (capacity in characters, terminator included). FALSE, and an empty
  // buffer, when it does not fit.
  static BOOL SetFileDialogDefExt(wchar_t* buffer, size_t capacity, int mediaMask);

  // Allocates (new[]) one record per row of `mediaMask` and returns the
  // count; 0 and nothing allocated when no row qualifies.
  static int GetFileFormat(int mediaMask, _FileFormat** formats);

  // Sets the option of the first row with exactly this title.
  static void SetFileOption(const wchar_t* title, int value);
  // The option flags as compact text: the row count as two decimal digits,
  // then per row the title zero-padded to 16 characters and the option as
  // the character code 0 or 1; a terminating zero follows. Returns the row
  // count, or 0 (and writes nothing) when `capacity` is below
  // FileOptionStringSize(rows).
  static int GetFileOptionString(wchar_t* buffer, size_t capacity);
  // Reads that layout back (`length` characters available) and sets the
  // option of each titled row; records past `length` are ignored.
  static void SetFileOptionString(const wchar_t* text, size_t length);

  // Lowers `text`: only the ASCII letters A to Z when `rule` is below 2000,
  // every letter otherwise.
  static void MakeLower(CString& text, int rule);
};
