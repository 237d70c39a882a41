/*
 * Implements a wide string whose whole state is the std::wstring m_s, with signed int positions,
 * lengths and counts at the interface. Queries and extractions leave m_s alone and return a
 * position or a new CString; edits change it in place and return a count, the new length, or the
 * string itself for chaining. Searches report a miss as -1 instead of npos. Out-of-range positions
 * and null text pointers are accepted throughout, because small helpers bring them into range
 * before the standard library sees them.
 */
#include "olvo/cstring.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "olvo/utf.h"

namespace {

// Brings a caller's signed number into 0..max. The substr, insert and erase calls below rely on
// it, since they throw when a position lies past the end.
size_t Clamp(int v, size_t max) {
  if (v < 0) return 0;
  return std::min(static_cast<size_t>(v), max);
}

wchar_t Upper(wchar_t c) { return olvo::UnicodeUpper(c); }
wchar_t Lower(wchar_t c) { return olvo::UnicodeLower(c); }

// Follows the process's C locale, unlike the case mapping above.
bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
// Null becomes the empty text here because the standard string calls must not be given a null
// pointer.
const wchar_t* Chars(const wchar_t* s) { return s ? s : L""; }

}  // namespace

CString CString::FromUtf8(std::string_view utf8) { return CString(olvo::Utf8ToWide(utf8)); }
std::string CString::ToUtf8() const { return olvo::WideToUtf8(m_s); }

// An index equal to the length also yields zero, as reading a terminator would.
wchar_t CString::GetAt(int i) const {
  return i >= 0 && static_cast<size_t>(i) < m_s.size() ? m_s[static_cast<size_t>(i)] : L'\0';
}

void CString::SetAt(int i, wchar_t ch) {
  if (i >= 0 && static_cast<size_t>(i) < m_s.size()) m_s[static_cast<size_t>(i)] = ch;
}

CString CString::Left(int count) const { return CString(m_s.substr(0, Clamp(count, m_s.size()))); }

CString CString::Right(int count) const {
  // The clamp also keeps the subtraction below from wrapping: Right(10) of a 3-character string
  // starts at 0.
  size_t n = Clamp(count, m_s.size());
  return CString(m_s.substr(m_s.size() - n));
}

CString CString::Mid(int first) const { return CString(m_s.substr(Clamp(first, m_s.size()))); }

CString CString::Mid(int first, int count) const {
  size_t f = Clamp(first, m_s.size());
  // The count is limited to what remains after f: Mid(3, 10) of "abcde" takes 2 characters, "de".
  return CString(m_s.substr(f, Clamp(count, m_s.size() - f)));
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0) start = 0;
  size_t p = m_s.find(ch, static_cast<size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const wchar_t* sub, int start) const {
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) > m_s.size()) return -1;
  size_t p = m_s.find(Chars(sub), static_cast<size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(wchar_t ch) const {
  size_t p = m_s.rfind(ch);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const wchar_t* chars) const {
  size_t p = m_s.find_first_of(Chars(chars));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(wchar_t from, wchar_t to) {
  int n = 0;
  for (auto& c : m_s) {
    if (c == from) {
      c = to;
      ++n;
    }
  }
  return n;
}

// Scans left to right and never rescans inserted text, so replacing "aa" by "a" in "aaaa" gives
// "aa" and returns 2. An empty `from` changes nothing.
int CString::Replace(const wchar_t* from, const wchar_t* to) {
  std::wstring_view f(Chars(from));
  std::wstring_view t(Chars(to));
  if (f.empty()) return 0;
  int n = 0;
  std::wstring out;
  size_t pos = 0;
  for (size_t hit; (hit = m_s.find(f, pos)) != std::wstring::npos; pos = hit + f.size()) {
    out.append(m_s, pos, hit - pos);
    out += t;
    ++n;
  }
  if (n == 0) return 0;
  out.append(m_s, pos, std::wstring::npos);
  // m_s is replaced only now, so `from` and `to` may point into this string's own buffer during
  // the scan.
  m_s = std::move(out);
  return n;
}

int CString::Remove(wchar_t ch) {
  auto it = std::remove(m_s.begin(), m_s.end(), ch);
  int n = static_cast<int>(m_s.end() - it);
  m_s.erase(it, m_s.end());
  return n;
}

int CString::Insert(int index, wchar_t ch) {
  m_s.insert(Clamp(index, m_s.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const wchar_t* s) {
  m_s.insert(Clamp(index, m_s.size()), Chars(s));
  return GetLength();
}

int CString::Delete(int index, int count) {
  size_t i = Clamp(index, m_s.size());
  m_s.erase(i, Clamp(count, m_s.size() - i));
  return GetLength();
}

CString& CString::MakeUpper() {
  // One character maps to one character, so the length stays the same.
  for (auto& c : m_s) c = Upper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : m_s) c = Lower(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(m_s.begin(), m_s.end());
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(wchar_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const wchar_t* chars) { return TrimRight(chars).TrimLeft(chars); }

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && IsSpace(m_s[i])) ++i;
  m_s.erase(0, i);
  return *this;
}

CString& CString::TrimLeft(wchar_t ch) {
  size_t i = 0;
  while (i < m_s.size() && m_s[i] == ch) ++i;
  m_s.erase(0, i);
  return *this;
}

CString& CString::TrimLeft(const wchar_t* chars) {
  size_t i = m_s.find_first_not_of(Chars(chars));
  // npos means every character is in the set, so all of them go.
  m_s.erase(0, i == std::wstring::npos ? m_s.size() : i);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = m_s.size();
  while (n > 0 && IsSpace(m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}

CString& CString::TrimRight(wchar_t ch) {
  size_t n = m_s.size();
  while (n > 0 && m_s[n - 1] == ch) --n;
  m_s.resize(n);
  return *this;
}

CString& CString::TrimRight(const wchar_t* chars) {
  size_t i = m_s.find_last_not_of(Chars(chars));
  m_s.resize(i == std::wstring::npos ? 0 : i + 1);
  return *this;
}

int CString::Compare(const wchar_t* s) const {
  int r = m_s.compare(Chars(s));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CString::CompareNoCase(const wchar_t* s) const {
  const wchar_t* a = m_s.c_str();
  const wchar_t* b = Chars(s);
  for (;; ++a, ++b) {
    // Ordering is that of the lower-case forms: "_" (95) sorts before "A" (compared as 97), though
    // Compare puts it after.
    wchar_t ca = Lower(*a);
    wchar_t cb = Lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both characters are equal here, so one zero means both texts ended together.
    if (*a == L'\0') return 0;
  }
}

// Start with pos at 0 and repeat until pos is -1. Runs of delimiters yield no empty tokens: "a,,b"
// split at "," gives "a" (pos 2), then "b" (pos 4), then an empty string with pos -1.
CString CString::Tokenize(const wchar_t* delims, int& pos) const {
  if (pos < 0) return CString();
  std::wstring_view d(Chars(delims));
  size_t start = m_s.find_first_not_of(d, static_cast<size_t>(pos));
  if (start == std::wstring::npos) {
    pos = -1;
    return CString();
  }
  size_t end = m_s.find_first_of(d, start);
  if (end == std::wstring::npos) end = m_s.size();
  // Steps over the one delimiter that ended the token, but never past the end.
  pos = static_cast<int>(end == m_s.size() ? end : end + 1);
  return CString(m_s.substr(start, end - start));
}

// An empty set gives an empty result here, but the whole string in SpanExcluding.
CString CString::SpanIncluding(const wchar_t* chars) const {
  size_t n = m_s.find_first_not_of(Chars(chars));
  return CString(m_s.substr(0, n == std::wstring::npos ? m_s.size() : n));
}

CString CString::SpanExcluding(const wchar_t* chars) const {
  size_t n = m_s.find_first_of(Chars(chars));
  return CString(m_s.substr(0, n == std::wstring::npos ? m_s.size() : n));
}

std::ostream& operator<<(std::ostream& os, const CString& s) { return os << '"' << s.ToUtf8() << '"'; }
