/*
 * Answers questions about media files from one table of formats, keyed by file extension. The
 * table is filled once, before its first lookup, and lookups lower-case the name and walk the rows
 * in order. Other methods turn the rows into a file dialog filter, an extension list or an array
 * for the caller. The option of a row can be changed at run time through SetFileOption, and the
 * whole set of options can be saved and restored as one packed string. All callers share the
 * table, so a changed option shows up in later queries.
 */
#include "tarnic/CFileFormat.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

// Only rows[0] to rows[count - 1] hold formats.
struct Table {
  _FileFormatEntry rows[CFileFormat::kMaxFormats];
  int count = 0;
};

// Gives the table without triggering the fill. The filling functions must use this one: calling
// TheTable from them would re-enter its static while that is still being initialised.
Table& RawTable() {
  static Table table;
  return table;
}

// The table, filled on first use, so no lookup can ever see it empty.
Table& TheTable() {
  // The initialiser of a function-local static runs once, even when several threads arrive
  // together, so the fill needs no lock of its own.
  static Table& table = []() -> Table& {
    CFileFormat::FileFormatInitialInitialize();
    return RawTable();
  }();
  return table;
}

// Filled when the library is loaded.
const bool kFilledAtLoad = (TheTable(), true);

// The comparison is case-sensitive, so callers pass a name that is already lower-case. For
// "song.mp3" and ".mp3" the last 4 of 8 characters are compared.
bool EndsWith(std::wstring_view name, const CString& ext) {
  // An empty extension would match every name; it matches none.
  return !ext.IsEmpty() && name.size() >= ext.str().size() && name.substr(name.size() - ext.str().size()) == ext.str();
}

bool Matches(const _FileFormatEntry& row, std::wstring_view name) {
  return EndsWith(name, row.ext) || EndsWith(name, row.ext2);
}

// Works on its own copy. Rule 0 changes only A to Z, so the length stays the same, which
// SetMediaType relies on when it cuts a tail.
CString Lowered(CString name) {
  CFileFormat::MakeLower(name, 0);
  return name;
}

// The first row matching the name, or null.
const _FileFormatEntry* FirstMatch(const CString& fileName) {
  const CString name = Lowered(fileName);
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    if (Matches(t.rows[i], name.str())) return &t.rows[i];
  }
  return nullptr;
}

CString WithoutDots(const CString& ext) {
  CString out = ext;
  out.Remove(L'.');
  return out;
}

// "*.ext" or "*.ext;*.ext2".
CString Pattern(const _FileFormatEntry& row) {
  CString out = L"*" + row.ext;
  if (!row.ext2.IsEmpty()) out += L";*" + row.ext2;
  return out;
}

// Copies the whole text or nothing: when it does not fit, the buffer becomes an empty string. Five
// characters need a capacity of 6 because of the terminator.
bool CopyOut(const CString& text, wchar_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  if (static_cast<size_t>(text.GetLength()) + 1 > capacity) {
    buffer[0] = L'\0';
    return false;
  }
  std::copy_n(text.GetString(), text.GetLength() + 1, buffer);
  return true;
}

}  // namespace

void CFileFormat::FileFormatInitialInitialize() {
  (void)kFilledAtLoad;
  // Starting from zero means that a repeated call refills the table instead of doubling its rows;
  // it also puts the options back to the values below.
  RawTable().count = 0;
  struct Row {
    int media, codec, id;
    const wchar_t *ext, *ext2, *title, *filter;
    int option;
  };
  static const Row kRows[] = {
      {0x1000000, 1, 0x1000001, L".mp3", L"", L"MP3", L"Mp3 Files (*.mp3)", 1},
      {0x1000000, 2, 0x1000002, L".wma", L"", L"WMA", L"WMA Files (*.wma)", 1},
      {0x1000000, 2, 0x1000008, L".wav", L"", L"WAV", L"WAV Files (*.wav)", 1},
      {0x1000000, 3, 0x1000004, L".ogg", L"", L"OGG", L"OGG Files (*.ogg)", 1},
      {0x1000000, 0, 0x1000800, L".mid", L".midi", L"MDI", L"MIDI Files (*.mid;*.midi)", 0},
      {0x1000000, 0, 0x1000400, L".qcp", L"", L"QCP", L"QCP Files (*.qcp)", 0},
      {0x1000000, 0, 0x1001000, L".imy", L"", L"IMY", L"IMY Files (*.imy)", 0},
      {0x2000000, 1, 0x2000001, L".mpg", L".mpeg", L"MPG(MPEG)", L"Mpeg Files (*.mpg;*.mpeg)", 0},
      {0x2000000, 1, 0x2000002, L".avi", L"", L"AVI", L"AVI Files (*.avi)", 0},
      {0x2000000, 2, 0x2000008, L".wmv", L"", L"WMV", L"WMV Files (*.wmv)", 0},
      {0x2000000, 2, 0x2001000, L".asf", L"", L"ASF", L"ASF Files (*.asf)", 0},
      {0x2000000, 1, 0x2000004, L".svi", L"", L"SVI", L"SVI Files (*.svi)", 0},
      // The MP4 container shares one identifier across its video, audio and
      // 3GA rows; callers recognise the container by it.
      {0x2000000, 1, 0x1000020, L".mp4", L".m4v", L"MP4", L"MP4 Files (*.mp4;*.m4v)", 0},
      {0x1000000, 1, 0x1000020, L".m4a", L".aac", L"MP4(M4A)", L"MP4 Files (*.m4a;*.aac)", 0},
      {0x1000000, 0, 0x1000200, L".amr", L"", L"AMR", L"AMR Files (*.amr)", 1},
      {0x1000000, 1, 0x1000020, L".3ga", L"", L"3GA", L"3GA Files (*.3ga)", 1},
      {0x1000000, 1, 0x1000040, L".flac", L".flac", L"FLAC", L"FLAC Files (*.flac)", 0},
      {0x2000000, 1, 0x2000100, L".rm", L".rmvb", L"RM(RMVB)", L"Real Media Files (*.rm;*.rmvb)", 0},
      {0x2000000, 1, 0x2000020, L".mov", L"", L"MOV", L"MOV Files (*.mov)", 0},
      {0x2000000, 1, 0x2000040, L".smf", L"", L"SMF", L"SMF Files (*.smf)", 0},
      {0x4000000, 0, 0x4000001, L".jpg", L".jpeg", L"JPG", L"JPG Files (*.jpg;*.jpeg)", 0},
      {0x4000000, 0, 0x4000002, L".bmp", L"", L"BMP", L"Bitmap Files (*.bmp)", 0},
      {0x4000000, 0, 0x4000004, L".gif", L"", L"GIF", L"GIF Files (*.gif)", 0},
      {0x4000000, 0, 0x4000008, L".png", L"", L"PNG", L"PNG Files (*.png)", 0},
      {0x4000000, 0, 0x4000010, L".tif", L".tiff", L"TIFF", L"TIFF Files (*.tif;*.tiff)", 0},
      {0x8000000, 0, 0x8000002, L".txt", L"", L"TXT", L"Text Files (*.txt)", 0},
      {0x2000000, 1, 0x2008000, L".divx", L"", L"DIVX", L"DIVX Files (*.divx)", 1},
      {0x2000000, 1, 0x2004000, L".3gp", L"", L"3GP", L"3GP Files (*.3gp)", 1},
      {0x200000, 0x8000008, 0x200000, L".ssf", L"", L"SSF", L"Tamsel Files (*.ssf)", 1},
      {0x200000, 0x8000010, 0x200000, L".scc", L"", L"SCC", L"Tamsel Files (*.scc)", 1},
      {0x2000000, 1, 0x2000200, L".mkv", L"", L"MKV", L"MKV Files (*.mkv)", 1},
      {0x2000000, 1, 0x2000400, L".skm", L"", L"SKM", L"SKM Files (*.skm)", 1},
      {0x2000000, 1, 0x2000800, L".k3g", L"", L"K3G", L"K3G Files (*.k3g)", 1},
      {0x2000000, 1, 0x2002000, L".flv", L"", L"FLV", L"FLV Files (*.flv)", 1},
  };
  // The order of the rows becomes visible outside: dialog filters, extension lists and the option
  // string all follow it.
  for (const Row& r : kRows) InsertFileFormat(r.media, r.codec, r.id, r.ext, r.ext2, r.title, r.filter, r.option);
}

// Appends a row without looking for duplicates; once the table holds kMaxFormats rows, further
// ones are dropped silently.
void CFileFormat::InsertFileFormat(int mediaType, int codecType, int formatId, const wchar_t* ext,
                                   const wchar_t* ext2, const wchar_t* title, const wchar_t* filter, int option) {
  Table& t = RawTable();
  if (t.count >= kMaxFormats) return;
  t.rows[t.count++] = _FileFormatEntry{mediaType, codecType, formatId, ext, ext2, title, filter, option};
}

// An unknown extension gives 0, so a test of the result against a non-zero mask fails by itself.
int CFileFormat::RetrieveFileMediaType(CString fileName) {
  const _FileFormatEntry* row = FirstMatch(fileName);
  return row ? row->mediaType : 0;
}

// What comes back is the formatId of the row, not its codecType: "a.wav" gives 0x1000008. No match
// gives -1, which has all bits set, so compare with it before masking.
int CFileFormat::RetrieveFileCodecType(CString fileName) {
  const _FileFormatEntry* row = FirstMatch(fileName);
  return row ? row->formatId : -1;
}

// Bits are added to what `type` already holds, so the caller must initialise it; no match leaves
// it alone. "a.mp4" adds 0x1000020 | 0x2000000 = 0x3000020, since that row's id carries a
// different media bit from its mediaType.
void CFileFormat::SetMediaType(CString fileName, int& type) {
  if (const _FileFormatEntry* row = FirstMatch(fileName)) type |= row->formatId | row->mediaType;
}

// Also tries the name without its last tailLength characters: "song.mp3.tmp" with 4 is recognised
// through "song.mp3". A negative tail, or one as long as the name, leaves just the full name to be
// tried.
void CFileFormat::SetMediaType(CString fileName, int& type, int tailLength) {
  const CString name = Lowered(fileName);
  const bool withTail = tailLength >= 0 && tailLength < name.GetLength();
  const std::wstring_view stem = std::wstring_view(name.str()).substr(0, withTail ? name.str().size() - tailLength : 0);
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    // Both forms are tried on a row before moving on, so table order decides when they would match
    // different rows.
    if (Matches(t.rows[i], name.str()) || (withTail && Matches(t.rows[i], stem))) {
      type |= t.rows[i].formatId | t.rows[i].mediaType;
      return;
    }
  }
}

// Needs a row that matches the extension and shares a bit with mediaMask; a non-zero optionOnly
// also skips rows whose option is 0.
BOOL CFileFormat::MatchExtension(CString fileName, int mediaMask, int optionOnly, int cdAudio, int wave) {
  const CString name = Lowered(fileName);
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    const _FileFormatEntry& row = t.rows[i];
    if (optionOnly && !row.option) continue;
    if (Matches(row, name.str()) && (row.mediaType & mediaMask)) return TRUE;
  }
  const std::wstring_view n = name.str();
  // These two flags accept their extension regardless of mask and option. For ".cda" this is the
  // sole way in, as the built-in table has no such row.
  if (cdAudio && n.ends_with(L".cda")) return TRUE;
  if (wave && n.ends_with(L".wav")) return TRUE;
  return FALSE;
}

// Goes by codecType 1, which the table gives to audio and video rows alike, such as ".mp3" and
// ".mkv".
BOOL CFileFormat::MatchExtensionMpeg(CString fileName) {
  const _FileFormatEntry* row = FirstMatch(fileName);
  return row && row->codecType == 1 ? TRUE : FALSE;
}

// Goes by codecType 2, held by the ".wma", ".wav", ".wmv" and ".asf" rows.
BOOL CFileFormat::MatchExtensionMSCodec(CString fileName) {
  const _FileFormatEntry* row = FirstMatch(fileName);
  return row && row->codecType == 2 ? TRUE : FALSE;
}

// A title is included when both formatId and mediaType share a bit with the mask. Titles are
// joined without a separator: with the built-in rows, 0x4000000 gives "JPGBMPGIFPNGTIFF".
CString CFileFormat::GetMediaTitle(int mask) {
  CString out;
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    if ((t.rows[i].formatId & mask) && (t.rows[i].mediaType & mask)) out += t.rows[i].title;
  }
  return out;
}

CString CFileFormat::GetSupportedExtension() {
  CString out;
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    if (i > 0) out += L"|";
    out += WithoutDots(t.rows[i].ext);
    if (!t.rows[i].ext2.IsEmpty()) out += L"|" + WithoutDots(t.rows[i].ext2);
  }
  return out;
}

// Builds pairs of description and pattern separated by bars, with a combined entry first. For mask
// 0x8000000 the built-in rows give "All Supported Media Types|*.txt|Text Files (*.txt)|*.txt||",
// where the double bar closes the list.
BOOL CFileFormat::SetFileDialogDefExt(wchar_t* buffer, size_t capacity, int mediaMask) {
  CString all = L"All Supported Media Types|";
  CString each;
  bool first = true;
  const Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    const _FileFormatEntry& row = t.rows[i];
    if (!(row.mediaType & mediaMask)) continue;
    if (!first) all += L";";
    first = false;
    all += Pattern(row);
    each += row.filter + L"|" + Pattern(row) + L"|";
  }
  return CopyOut(all + L"|" + each + L"|", buffer, capacity) ? TRUE : FALSE;
}

// Returns the number of rows matching the mask and hands over an array from new[], which the
// caller must release with delete[]. When the result is 0, *formats is not written.
int CFileFormat::GetFileFormat(int mediaMask, _FileFormat** formats) {
  if (!formats) return 0;
  const Table& t = TheTable();
  int count = 0;
  for (int i = 0; i < t.count; ++i) count += (t.rows[i].mediaType & mediaMask) ? 1 : 0;
  if (count == 0) return 0;
  auto* out = new _FileFormat[count]{};
  int n = 0;
  for (int i = 0; i < t.count; ++i) {
    if (!(t.rows[i].mediaType & mediaMask)) continue;
    // wcsncpy adds no terminator when it stops at 63 characters; the zeroed array supplies it.
    std::wcsncpy(out[n].title, t.rows[i].title, 63);
    out[n].option = t.rows[i].option;
    ++n;
  }
  *formats = out;
  return count;
}

// The title must match exactly, including case; an unknown title changes nothing.
void CFileFormat::SetFileOption(const wchar_t* title, int value) {
  Table& t = TheTable();
  for (int i = 0; i < t.count; ++i) {
    if (t.rows[i].title == title) {
      t.rows[i].option = value;
      return;
    }
  }
}

// Layout: two decimal digits for the row count, then 17 characters per row (16 of title, 1 of
// option), then a terminator. With 34 rows that is 2 + 34 * 17 + 1 = 581 characters. Options are
// stored as the values 0 and 1, not as digits, so the text contains nulls and its length must
// travel with it.
int CFileFormat::GetFileOptionString(wchar_t* buffer, size_t capacity) {
  const Table& t = TheTable();
  if (!buffer || capacity < FileOptionStringSize(t.count)) return 0;
  wchar_t* p = buffer;
  *p++ = static_cast<wchar_t>(L'0' + (t.count / 10) % 10);
  *p++ = static_cast<wchar_t>(L'0' + t.count % 10);
  for (int i = 0; i < t.count; ++i) {
    // Title zero-terminated within its 16 characters.
    std::fill_n(p, 16, L'\0');
    // At most 15 characters are copied, so the last of the 16 stays zero.
    std::copy_n(t.rows[i].title.GetString(), std::min(t.rows[i].title.GetLength(), 15), p);
    p += 16;
    *p++ = t.rows[i].option ? 1 : 0;
  }
  *p = L'\0';
  return t.count;
}

void CFileFormat::SetFileOptionString(const wchar_t* text, size_t length) {
  if (!text || length < 2) return;
  if (text[0] < L'0' || text[0] > L'9' || text[1] < L'0' || text[1] > L'9') return;
  const size_t count = static_cast<size_t>((text[0] - L'0') * 10 + (text[1] - L'0'));
  // Stops at the first record that does not lie wholly within `length`, whatever the count claims;
  // the first record needs a length of at least 19.
  for (size_t i = 0; i < count && 2 + 17 * (i + 1) <= length; ++i) {
    const wchar_t* record = text + 2 + 17 * i;
    const size_t titleLength = std::find(record, record + 16, L'\0') - record;
    // Rows are found by title, not by position, so a string saved with another row order still
    // applies.
    SetFileOption(CString(record, static_cast<int>(titleLength)), record[16] != 0 ? 1 : 0);
  }
}

// Below 2000 only A to Z change and letters such as É stay as they are; from 2000 on, the string's
// own MakeLower decides.
void CFileFormat::MakeLower(CString& text, int rule) {
  if (rule >= 2000) {
    text.MakeLower();
    return;
  }
  for (wchar_t& c : text.str()) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
}
