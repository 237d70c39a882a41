#pragma once
// printf-style formatting, type-checked at run time instead of trusting C
// varargs. The format texts keep the Windows meaning the code base was
// written against: in a wide format "%s" takes a wide string and "%S" (or
// "%hs") a narrow one; in a narrow format the other way round. Because each
// argument carries its real type, a string given for "%s" of either width
// prints correctly; a number given for a string conversion (or the reverse),
// too few arguments, or an unsupported conversion make the call fail
// instead of reading garbage. "%n" is refused.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace olvo {

namespace fmtdetail {

enum class Kind : uint8_t { Signed, Unsigned, Double, Wide, Narrow, Utf16, Pointer };

struct Arg {
  Kind kind;
  uint8_t bytes = 0;  // width of an integer argument, for sign reinterpretation
  union {
    int64_t i;
    uint64_t u;
    double d;
    const wchar_t* ws;
    const char* ns;
    const char16_t* u16;
    const void* p;
  };
  size_t len = SIZE_MAX;  // string length when known, else NUL-terminated
};

template <class T>
concept HasWideGetString = requires(const T& t) {
  { t.GetString() } -> std::convertible_to<const wchar_t*>;
  { t.GetLength() } -> std::convertible_to<int>;
};

template <class T>
Arg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  Arg a{};
  if constexpr (std::is_same_v<U, bool>) {
    a.kind = Kind::Signed; a.bytes = 4; a.i = v ? 1 : 0;
  } else if constexpr (std::is_enum_v<U>) {
    return MakeArg(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    a.kind = Kind::Signed; a.bytes = sizeof(U); a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = Kind::Unsigned; a.bytes = sizeof(U); a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Kind::Double; a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, const wchar_t*> || std::is_same_v<U, wchar_t*> ||
                       (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, wchar_t>)) {
    a.kind = Kind::Wide; a.ws = v;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                       (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>)) {
    a.kind = Kind::Narrow; a.ns = v;
  } else if constexpr (std::is_same_v<U, const char16_t*> || std::is_same_v<U, char16_t*> ||
                       (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char16_t>)) {
    a.kind = Kind::Utf16; a.u16 = v;
  } else if constexpr (std::is_same_v<U, std::wstring> || std::is_same_v<U, std::wstring_view>) {
    a.kind = Kind::Wide; a.ws = v.data(); a.len = v.size();
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    a.kind = Kind::Narrow; a.ns = v.data(); a.len = v.size();
  } else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::u16string_view>) {
    a.kind = Kind::Utf16; a.u16 = v.data(); a.len = v.size();
  } else if constexpr (HasWideGetString<U>) {
    a.kind = Kind::Wide; a.ws = v.GetString(); a.len = static_cast<size_t>(v.GetLength());
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    a.kind = Kind::Pointer; a.p = static_cast<const void*>(v);
  } else {
    static_assert(sizeof(U) == 0, "type cannot be formatted");
  }
  return a;
}

bool FormatWideArgs(std::wstring& out, std::wstring_view fmt, const Arg* args, size_t count);
bool FormatNarrowArgs(std::string& out, std::string_view fmt, const Arg* args, size_t count);

}  // namespace fmtdetail

// Formats into `out` (replacing its contents). Returns false, with `out`
// cleared, when the arguments do not fit the format.
template <class... A>
bool FormatW(std::wstring& out, std::wstring_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return fmtdetail::FormatWideArgs(out, fmt, nullptr, 0);
  } else {
    const fmtdetail::Arg packed[] = {fmtdetail::MakeArg(args)...};
    return fmtdetail::FormatWideArgs(out, fmt, packed, sizeof...(A));
  }
}

template <class... A>
bool FormatA(std::string& out, std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return fmtdetail::FormatNarrowArgs(out, fmt, nullptr, 0);
  } else {
    const fmtdetail::Arg packed[] = {fmtdetail::MakeArg(args)...};
    return fmtdetail::FormatNarrowArgs(out, fmt, packed, sizeof...(A));
  }
}

}  // namespace olvo
