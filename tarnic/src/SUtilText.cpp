// SUtil: text conversions, Base64, splitting, command-line values, version
// comparison and the texts that show sizes and play times.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "olvo/utf.h"
#include "tarnic/SUtil.h"

namespace {

// Converts between wide text, UTF-8 and Base64, splits and trims strings, reads values out of
// command lines, compares versions, formats sizes and play times, and checks e-mail addresses.
// Wide text goes through UTF-8 before it is encoded, and decoded bytes come back the same way.
// Encoding ends in EncodeBase64; the text and file decoders go through DecodeBase64, which sizes a
// buffer and lets the public base64_decode fill it. The functions keep no state between calls, so
// they can be called in any order. Null or unusable input mostly gives an empty text, 0 or FALSE,
// or leaves the target as it was.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64Alphabet: the two must change together. -1 marks any other character, the
// padding '=' included, and base64_decode skips those.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Every three bytes become four characters of six bits each, so "Man" gives "TWFu". A null `data`
// is fine when `count` is 0, since nothing is read then.
std::string EncodeBase64(const unsigned char* data, size_t count) {
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  // One or two bytes are left over. Their missing low bits stay zero and '=' fills the group up to
  // four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (const size_t rest = count - i; rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string DecodeBase64(std::string_view text) {
  // An upper bound, cut to the real length below. The extra 3 covers an incomplete last group: 7
  // characters reserve 6 bytes and decode to at most 5.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  // base64_decode stops at a zero byte, which a string_view need not have at its end, hence the
  // copy.
  std::string zeroTerminated(text);
  const size_t n = SUtil::base64_decode(zeroTerminated.c_str(), reinterpret_cast<unsigned char*>(bytes.data()),
                                        bytes.size());
  bytes.resize(n);
  return bytes;
}

bool IsBlankOrControlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\r' || c == L'\f'; }

// The leading decimal number of a text as the C run time's wide atoi reads
// it: white space, an optional sign, digits; saturated at the int range.
int LeadingNumber(std::wstring_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlankOrControlSpace(s[i])) ++i;
  bool negative = false;
  // The sign is consumed whichever it is; only '-' sets the flag.
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  int64_t value = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    value = value * 10 + (s[i] - L'0');
    // The cap is one above INT_MAX so that "-2147483648" still reaches INT_MIN exactly; the
    // positive case is cut back to INT_MAX on return.
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;  // keeps saturating without overflow
  }
  if (negative) return static_cast<int>(std::max<int64_t>(-value, INT_MIN));
  return static_cast<int>(std::min<int64_t>(value, INT_MAX));
}

// The five fields of a version text; missing and empty fields are 0.
std::array<int, 5> VersionFields(const std::wstring& text) {
  std::array<int, 5> fields{};
  size_t pos = 0;
  // "1.2" gives {1, 2, 0, 0, 0} and "1..3" gives {1, 0, 3, 0, 0}. After the last field `pos` is
  // one past the text's size, which ends the loop; anything after a fifth field is ignored.
  for (size_t f = 0; f < fields.size() && pos <= text.size(); ++f) {
    size_t dot = text.find(L'.', pos);
    if (dot == std::wstring::npos) dot = text.size();
    fields[f] = LeadingNumber(std::wstring_view(text).substr(pos, dot - pos));
    pos = dot + 1;
  }
  return fields;
}

// strchr also finds the terminating zero of its set, so '\0' has to be excluded first.
bool IsEmailSpecial(unsigned char c) { return c != '\0' && std::strchr("()<>@,;:\\\"[]", c) != nullptr; }

// A character allowed outside quotes: printable ASCII that is not special.
bool IsEmailAtom(unsigned char c) { return c > ' ' && c < 127 && !IsEmailSpecial(c); }

}  // namespace

// ---- UTF-8 ----------------------------------------------------------------

void SUtil::UTF82T(const char* utf8, CString& target) {
  // A null source leaves `target` unchanged, unlike UTF8_Decode, which returns an empty text for
  // it.
  if (utf8 == nullptr) return;
  target = olvo::Utf8ToWide(utf8);
}

CString SUtil::UTF8_Decode(const char* utf8) {
  if (utf8 == nullptr) return CString();
  return olvo::Utf8ToWide(utf8);
}

// The result comes from new[], so the caller owns it and must release it with delete[]. Null is
// treated as empty text and gives a buffer holding just the terminator.
char* SUtil::UTF8_Encode(const wchar_t* text) {
  const std::wstring_view wide = text ? std::wstring_view(text) : std::wstring_view();
  const std::string utf8 = olvo::WideToUtf8(wide);
  // Callers were promised room for 3 bytes per character; a character
  // outside the BMP needs 4, so the size follows the real text when longer.
  const size_t size = std::max(3 * wide.size() + 1, utf8.size() + 1);
  // The trailing () zeroes the whole buffer, and that supplies the terminator: the copy below
  // brings none.
  char* out = new char[size]();
  std::memcpy(out, utf8.data(), utf8.size());
  return out;
}

std::string SUtil::Cstring2StdString(const CString& text) { return text.ToUtf8(); }

// The UTF-8 size of the longest run of whole leading characters that fits in 255 bytes. A
// character that would cross the limit is left out entirely: with 2-byte characters the result
// stops at 254.
int SUtil::GetCStringByteSize(const CString& text) {
  constexpr size_t kLimit = 255;
  size_t bytes = 0;
  for (wchar_t c : text.str()) {
    const size_t one = olvo::WideToUtf8(std::wstring_view(&c, 1)).size();
    if (bytes + one > kLimit) break;
    bytes += one;
  }
  return static_cast<int>(bytes);
}

// ---- Base64 ----------------------------------------------------------------

size_t SUtil::base64_encode(const unsigned char* data, size_t count, char** result) {
  if (result == nullptr) return 0;
  *result = nullptr;
  if (data == nullptr && count != 0) return 0;
  // Keeps the encoded length, four characters for every three bytes begun, plus its terminator
  // within size_t.
  if (count > (SIZE_MAX - 1) / 4 * 3 - 2) return 0;
  const std::string text = EncodeBase64(data, count);
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *result = out;
  return text.size();
}

// Returns the number of bytes stored. Output beyond `outSize` is dropped without an error, so a
// result equal to `outSize` may mean that the data was longer.
size_t SUtil::base64_decode(const char* text, unsigned char* out, size_t outSize) {
  if (text == nullptr || out == nullptr) return 0;
  size_t written = 0;
  auto put = [&](uint32_t byte) {
    if (written < outSize) out[written++] = static_cast<unsigned char>(byte & 0xFF);
  };
  uint32_t group = 0;
  int filled = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const int v = Base64Value(static_cast<unsigned char>(*p));
    // Line breaks, blanks and padding are passed over without disturbing the group being
    // collected.
    if (v < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++filled == 4) {
      put(group >> 16);
      put(group >> 8);
      put(group);
      group = 0;
      filled = 0;
    }
  }
  // Two characters left over hold 12 bits, one byte and 4 spare bits; three hold 18 bits, two
  // bytes and 2 spare bits. The shifts drop the spare bits. A single leftover character has only 6
  // bits and yields nothing.
  if (filled == 2) {
    put(group >> 4);
  } else if (filled == 3) {
    put(group >> 10);
    put(group >> 2);
  }
  return written;
}

// "A" is encoded as the bytes 41 00 and gives "QQA="; even empty text gives "AA==".
CString SUtil::Base64Encode(const CString& text) {
  const std::string utf8 = text.ToUtf8();
  // The terminating zero byte is part of the encoded data.
  return olvo::Utf8ToWide(EncodeBase64(reinterpret_cast<const unsigned char*>(utf8.c_str()), utf8.size() + 1));
}

CString SUtil::Base64Decode(const CString& text) {
  std::string bytes = DecodeBase64(text.ToUtf8());
  // Removes the zero byte that Base64Encode adds, and anything after it. Text encoded without that
  // byte decodes as well.
  if (const size_t zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
  return olvo::Utf8ToWide(bytes);
}

// An empty result stands for an empty file as well as for one that could not be read.
CString SUtil::Base64EncodedStringFromFile(const CString& path) {
  CString text;
  Base64EncodedStringFromFile(path, text);
  return text;
}

// Encodes the file's bytes alone, with no zero byte added, unlike Base64Encode. On any failure
// `target` keeps its old value, so a caller can set it beforehand to detect one.
void SUtil::Base64EncodedStringFromFile(const CString& path, CString& target) {
  std::error_code ec;
  const std::filesystem::path file(path.ToUtf8());
  if (path.IsEmpty() || !std::filesystem::is_regular_file(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  target = olvo::Utf8ToWide(EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

BOOL SUtil::CreateFileFromBase64EncodedString(const CString& base64, const CString& path) {
  if (base64.IsEmpty() || path.IsEmpty()) return FALSE;
  const std::string bytes = DecodeBase64(base64.ToUtf8());
  // A text that holds no Base64 data at all is refused rather than turned
  // into an empty file (an empty file's encoding is the empty text).
  if (bytes.empty()) return FALSE;
  const std::filesystem::path file(path.ToUtf8());
  std::error_code ec;
  // The error is not looked at here: if the folder is still missing, the open below fails and
  // reports it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return FALSE;
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from where it stopped and repeats a
  // call that a signal interrupted.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts towards success.
  const bool closed = ::close(fd) == 0;
  return done == bytes.size() && closed ? TRUE : FALSE;
}

// ---- Splitting and trimming -------------------------------------------------

std::string SUtil::Trim(const std::string& text, const std::string& further) {
  if (text.empty()) return text;
  // The characters of `further` are added to the built-in blanks; each is matched singly, not as a
  // sequence.
  const std::string set = std::string(" \a\b\f\n\r\t\v") + further;
  const size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(set);
  return text.substr(first, last - first + 1);
}

// Puts each field that is not blank on a line of its own, trimmed and ended with a full stop.
// `count` includes the blank fields too: "a,,b" split at ',' gives "a.\r\nb.\r\n" and a count of
// 3, and empty text gives a count of 1.
CString SUtil::SplitString(const CString& text, wchar_t separator, int& count) {
  CString lines;
  count = 0;
  const std::wstring& s = text.str();
  size_t start = 0;
  while (true) {
    size_t end = s.find(separator, start);
    const bool last = end == std::wstring::npos;
    if (last) end = s.size();
    ++count;
    CString field(s.substr(start, end - start));
    field.Trim();
    if (!field.IsEmpty()) {
      field += L".";
      // The copy keeps the old text readable while Format replaces the contents of `lines`.
      lines.Format(L"%s%s\r\n", CString(lines), field);
    }
    if (last) break;
    start = end + 1;
  }
  return lines;
}

// Unlike the overload above, this keeps fields untrimmed and keeps empty ones: "a;b;" at ";" gives
// "a", "b" and "".
void SUtil::SplitString(const CString& text, const CString& separator, CAtlArray<CString>& parts) {
  parts.RemoveAll();
  const std::wstring& s = text.str();
  const std::wstring& sep = separator.str();
  // An empty separator would be found at `pos` again and again without moving on, so the whole
  // text becomes the only part.
  if (sep.empty()) {
    parts.Add(text);
    return;
  }
  size_t pos = 0;
  for (size_t found; (found = s.find(sep, pos)) != std::wstring::npos; pos = found + sep.size()) {
    parts.Add(CString(s.substr(pos, found - pos)));
  }
  parts.Add(CString(s.substr(pos)));
}

// Counts the separators, not the fields: "a|b|c" gives 2, which is also the last index that
// GetTokenString finds a field for.
int SUtil::GetTokenCount(const wchar_t* text, wchar_t ch) {
  if (text == nullptr) return 0;
  const std::wstring_view s(text);
  return static_cast<int>(std::count(s.begin(), s.end(), ch));
}

CString SUtil::GetTokenString(const wchar_t* text, wchar_t separator, int index) {
  if (text == nullptr || index < 0) return CString();
  const std::wstring_view s(text);
  // `start` may equal the size, so that a text ending in the separator still has its empty last
  // field. An index past the last field gives the same empty text.
  size_t start = 0;
  for (int field = 0; start <= s.size(); ++field) {
    size_t end = s.find(separator, start);
    if (end == std::wstring_view::npos) end = s.size();
    if (field == index) return CString(s.substr(start, end - start));
    start = end + 1;
  }
  return CString();
}

CString SUtil::GetGroupStr(const CString& text) { return text.IsEmpty() ? CString(L"Unknown") : text; }

// ---- Versions and command lines -----------------------------------------------

int SUtil::CompareVersion(const CString& first, const CString& second) {
  const auto a = VersionFields(first.str());
  const auto b = VersionFields(second.str());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

// The value runs from the end of the key's first occurrence to the next " /" or the end of the
// line. For the key "/path", the line `/path "C dir" /x` gives `C dir`. The search for " /" begins
// right after the key, so a key followed directly by another switch has an empty value.
CString SUtil::GetArgvValue(const wchar_t* commandLine, const CString& key) {
  if (commandLine == nullptr || key.IsEmpty()) return CString();
  const std::wstring_view line(commandLine);
  const size_t at = line.find(key.str());
  if (at == std::wstring_view::npos) return CString();
  const size_t start = at + key.str().size();
  size_t end = line.find(L" /", start);
  if (end == std::wstring_view::npos) end = line.size();
  CString value(line.substr(start, end - start));
  value.Trim();
  value.Remove(L'"');
  return value;
}

CString SUtil::GetCommandLineFromArgv(int argc, const char* const argv[]) {
  CString line;
  if (argv == nullptr) return line;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const CString arg = CString::FromUtf8(argv[i]);
    if (i > 1) line += L' ';
    // An empty argument is quoted too; otherwise it would vanish from the line.
    const bool quote = arg.IsEmpty() || arg.FindOneOf(L" \t\n\v") >= 0;
    if (quote) line += L'"';
    line += arg;
    if (quote) line += L'"';
  }
  return line;
}

// ---- Sizes and play times -----------------------------------------------------

CString SUtil::GetFileLengthString(double bytes) {
  CString text;
  if (bytes < 1024.0) {
    text.Format(L"%0.1f B", bytes);
  } else if (bytes < 1048576.0) {
    text.Format(L"%0.1f KB", bytes / 1024.0);
  } else {
    text.Format(L"%0.1f MB", bytes / 1048576.0);
  }
  return text;
}

void SUtil::GetStringSizeFromByte(uint64_t bytes, CString& target) {
  static constexpr const wchar_t* kUnits[] = {L"B", L"KB", L"MB", L"GB", L"TB"};
  // Dividing by 1024 until the value is below it picks the unit. From 1024^5 bytes on there is
  // none left in the table, and the text becomes "unknown".
  float value = static_cast<float>(bytes);
  size_t unit = 0;
  while (value >= 1024.0f) {
    value /= 1024.0f;
    ++unit;
  }
  if (unit >= std::size(kUnits)) {
    target = L"unknown";
    return;
  }
  // Cuts to two decimals instead of rounding, so 1.999 GB shows as "1.99 GB". Up to MB the format
  // then rounds to a whole number: 1536 bytes show as "2 KB".
  value = std::floor(value * 100.0f) / 100.0f;
  target.Format(unit <= 2 ? L"%.0f %s" : L"%.02f %s", static_cast<double>(value), kUnits[unit]);
}

// Hours appear only when there are some: 59 gives "00:59" and 3725 gives "01:02:05". Two digits
// are a minimum, so 100 hours or more simply take more.
CString SUtil::GetPlayTimeString(uint32_t seconds) {
  const int hours = static_cast<int>(seconds / 3600);
  const int minutes = static_cast<int>(seconds % 3600 / 60);
  const int secs = static_cast<int>(seconds % 60);
  CString text;
  if (hours > 0) {
    text.Format(L"%02d:%02d:%02d", hours, minutes, secs);
  } else {
    text.Format(L"%02d:%02d", minutes, secs);
  }
  return text;
}

// ---- E-mail addresses and calling codes -----------------------------------------

BOOL SUtil::IsValidEmailAddress(const char* address) {
  if (address == nullptr || *address == '\0') return FALSE;
  const auto* s = reinterpret_cast<const unsigned char*>(address);
  const unsigned char* c = s;
  // The local part, up to the first "@" outside quotes.
  for (; *c != '\0'; ++c) {
    // A quote may open only at the start of a part; elsewhere it fails the IsEmailAtom test below.
    if (*c == '"' && (c == s || c[-1] == '.' || c[-1] == '"')) {
      // A quoted string: runs to the next double quote.
      while (*++c != '\0') {
        if (*c == '"') break;
        // The character after the backslash is consumed here, so an escaped quote does not close
        // the string.
        if (*c == '\\') {
          if (*++c == ' ') continue;  // an escaped blank
          if (*c == '\0') return FALSE;
        }
        if (*c <= ' ' || *c >= 127) return FALSE;
      }
      if (*c == '\0') return FALSE;  // never closed
      ++c;
      if (*c == '@') break;
      if (*c != '.') return FALSE;
      // The loop's own step moves past the dot, so the next part may again begin with a quote.
      continue;
    }
    if (*c == '@') break;
    if (!IsEmailAtom(*c)) return FALSE;
  }
  if (*c != '@') return FALSE;  // no domain at all
  if (c == s || c[-1] == '.') return FALSE;
  // The domain.
  const unsigned char* domain = ++c;
  if (*domain == '\0') return FALSE;
  int dots = 0;
  for (; *c != '\0'; ++c) {
    if (*c == '.') {
      // Refuses a domain that starts with a dot or has two in a row.
      if (c == domain || c[-1] == '.') return FALSE;
      ++dots;
    }
    if (!IsEmailAtom(*c)) return FALSE;
  }
  // A host name without a dot, as in "user@localhost", is not accepted.
  return dots >= 1 ? TRUE : FALSE;
}

// The codes are in text order, not numeric order, which puts "7" between "66" and "81".
std::vector<CString> SUtil::GetCountryCodes() {
  static constexpr const wchar_t* kCodes[] = {
      L"1",  L"20", L"27", L"30", L"31", L"32", L"33", L"34", L"36", L"39", L"40", L"41", L"43", L"44", L"45",
      L"46", L"47", L"48", L"49", L"51", L"52", L"53", L"54", L"55", L"56", L"57", L"58", L"60", L"61", L"62",
      L"63", L"64", L"65", L"66", L"7",  L"81", L"82", L"84", L"90", L"91", L"92", L"93", L"94", L"95", L"98"};
  return std::vector<CString>(std::begin(kCodes), std::end(kCodes));
}
