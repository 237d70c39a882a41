#pragma once
// CString: the wide string value the code base passes around, a thin class
// over std::wstring with the familiar members. Indexes and lengths are in
// wchar_t units (UTF-32 here). Out-of-range arguments are clamped, never
// undefined behaviour.
#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "olvo/format.h"

class CString {
 public:
  CString() = default;
  CString(const wchar_t* s) : m_s(s ? s : L"") {}  // NOLINT: implicit like the original
  CString(const wchar_t* s, int length) : m_s(s ? std::wstring(s, static_cast<size_t>(length < 0 ? 0 : length)) : std::wstring()) {}
  CString(std::wstring s) : m_s(std::move(s)) {}  // NOLINT
  CString(std::wstring_view s) : m_s(s) {}        // NOLINT
  CString(wchar_t ch, int repeat = 1) : m_s(static_cast<size_t>(repeat < 0 ? 0 : repeat), ch) {}
  // Narrow text is UTF-8.
  static CString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;

  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  const wchar_t* GetString() const { return m_s.c_str(); }
  operator const wchar_t*() const { return m_s.c_str(); }  // NOLINT
  const std::wstring& str() const { return m_s; }
  std::wstring& str() { return m_s; }

  wchar_t GetAt(int i) const;
  void SetAt(int i, wchar_t ch);
  wchar_t operator[](int i) const { return GetAt(i); }

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  int FindOneOf(const wchar_t* chars) const;

  int Replace(wchar_t from, wchar_t to);
  int Replace(const wchar_t* from, const wchar_t* to);
  int Remove(wchar_t ch);
  int Insert(int index, wchar_t ch);
  int Insert(int index, const wchar_t* s);
  int Delete(int index, int count = 1);

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(wchar_t ch);
  CString& Trim(const wchar_t* chars);
  CString& TrimLeft();
  CString& TrimLeft(wchar_t ch);
  CString& TrimLeft(const wchar_t* chars);
  CString& TrimRight();
  CString& TrimRight(wchar_t ch);
  CString& TrimRight(const wchar_t* chars);

  int Compare(const wchar_t* s) const;
  int CompareNoCase(const wchar_t* s) const;

  // Next token after `pos` split on any of `delims`; `pos` becomes -1 at
  // the end (and the result is empty then).
  CString Tokenize(const wchar_t* delims, int& pos) const;
  CString SpanIncluding(const wchar_t* chars) const;
  CString SpanExcluding(const wchar_t* chars) const;

  // printf-style; on arguments that do not fit the format the string becomes
  // empty and the call returns false.
  template <class... A>
  bool Format(const wchar_t* fmt, const A&... args) {
    return olvo::FormatW(m_s, fmt ? fmt : L"", args...);
  }
  template <class... A>
  bool AppendFormat(const wchar_t* fmt, const A&... args) {
    std::wstring more;
    if (!olvo::FormatW(more, fmt ? fmt : L"", args...)) return false;
    m_s += more;
    return true;
  }

  CString& operator+=(const CString& s) { m_s += s.m_s; return *this; }
  CString& operator+=(const wchar_t* s) { if (s) m_s += s; return *this; }
  CString& operator+=(wchar_t ch) { m_s += ch; return *this; }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString& a, const wchar_t* b) { return CString(a.m_s + (b ? b : L"")); }
  friend CString operator+(const wchar_t* a, const CString& b) { return CString((a ? a : L"") + b.m_s); }
  friend CString operator+(const CString& a, wchar_t b) { return CString(a.m_s + b); }
  friend CString operator+(wchar_t a, const CString& b) { return CString(a + b.m_s); }

  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, const wchar_t* b) { return a.m_s == (b ? b : L""); }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_s <=> b.m_s; }

 private:
  std::wstring m_s;
};

// Lets test frameworks print values readably.
std::ostream& operator<<(std::ostream& os, const CString& s);

template <>
struct std::hash<CString> {
  size_t operator()(const CString& s) const noexcept { return std::hash<std::wstring>()(s.str()); }
};

#if defined(__GLIBCXX__)
// As for std::wstring itself: the hash reads the whole text, so the standard
// hash tables keep each key's code beside it rather than hash the keys again
// as they walk a bucket (paths that share long beginnings cost as much to
// compare as to hash).
template <>
struct std::__is_fast_hash<std::hash<CString>> : std::false_type {};
#endif

// Narrow (UTF-8) counterpart, for the few places that keep bytes of text.
class CStringA {
 public:
  CStringA() = default;
  CStringA(const char* s) : m_s(s ? s : "") {}  // NOLINT
  CStringA(std::string s) : m_s(std::move(s)) {}  // NOLINT
  CStringA(std::string_view s) : m_s(s) {}        // NOLINT
  CStringA(const char* s, int length) : m_s(s ? std::string(s, static_cast<size_t>(length < 0 ? 0 : length)) : std::string()) {}

  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  const char* GetString() const { return m_s.c_str(); }
  operator const char*() const { return m_s.c_str(); }  // NOLINT
  const std::string& str() const { return m_s; }
  std::string& str() { return m_s; }

  template <class... A>
  bool Format(const char* fmt, const A&... args) {
    return olvo::FormatA(m_s, fmt ? fmt : "", args...);
  }

  CStringA& operator+=(const CStringA& s) { m_s += s.m_s; return *this; }
  CStringA& operator+=(char ch) { m_s += ch; return *this; }
  friend CStringA operator+(const CStringA& a, const CStringA& b) { return CStringA(a.m_s + b.m_s); }
  friend bool operator==(const CStringA& a, const CStringA& b) { return a.m_s == b.m_s; }

 private:
  std::string m_s;
};

// An ordered list of strings with the members callers use.
#include <list>
class CStringList : public std::list<CString> {
 public:
  using std::list<CString>::list;
  void AddTail(const CString& s) { push_back(s); }
  void AddHead(const CString& s) { push_front(s); }
  int GetCount() const { return static_cast<int>(size()); }
  bool IsEmpty() const { return empty(); }
  void RemoveAll() { clear(); }
};
