/*
 * Formats printf-style text from an array of typed arguments instead of C varargs, into a wide
 * string or a UTF-8 one. Both entry points run the same Engine template, which walks the format
 * once, parses each directive into a Directive and takes arguments strictly in order. Strings and
 * characters are converted to the output's encoding and padded here, while numbers go through
 * snprintf with a rebuilt format. A malformed format, a missing argument or one of the wrong kind
 * clears the output and returns false; surplus arguments are ignored.
 */
#include "olvo/format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "olvo/utf.h"

namespace olvo::fmtdetail {
namespace {

struct Directive {
  std::string flags;       // any of "-+ #0"
  // In width and precision -1 means not given. For precision that differs from 0: "%.0s" prints
  // nothing, "%s" the whole text.
  int width = -1;
  int precision = -1;
  enum Len { None, Short, Char, Long, LongLong, Size } len = None;
  bool narrowStr = false;  // "h" on s/c, or the other-width letter
  bool wideStr = false;    // "l"/"w" on s/c
  char conv = 0;
};

// Appends narrow ASCII/UTF-8 text to either kind of output.
void AppendUtf8(std::wstring& out, std::string_view s) { out += Utf8ToWide(s); }
void AppendUtf8(std::string& out, std::string_view s) { out += s; }

// A length of SIZE_MAX means the text ends at its first zero. Any other length is taken as it
// stands, so such text needs no terminator.
size_t WideLen(const wchar_t* s, size_t len) { return len != SIZE_MAX ? len : std::wcslen(s); }
size_t NarrowLen(const char* s, size_t len) { return len != SIZE_MAX ? len : std::strlen(s); }
size_t U16Len(const char16_t* s, size_t len) {
  if (len != SIZE_MAX) return len;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The string argument in the output's own encoding.
template <class Out>
bool StringText(const Arg& a, Out& text) {
  if constexpr (std::is_same_v<Out, std::wstring>) {
    // The argument's own kind picks the conversion, not an h, l or w in the format. A null pointer
    // becomes "(null)", which a precision still cuts: "%.3s" gives "(nu".
    switch (a.kind) {
      case Kind::Wide: text = a.ws ? std::wstring(a.ws, WideLen(a.ws, a.len)) : L"(null)"; return true;
      case Kind::Narrow: text = a.ns ? Utf8ToWide({a.ns, NarrowLen(a.ns, a.len)}) : L"(null)"; return true;
      case Kind::Utf16: text = a.u16 ? Utf16ToWide({a.u16, U16Len(a.u16, a.len)}) : L"(null)"; return true;
      default: return false;
    }
  } else {
    switch (a.kind) {
      case Kind::Wide: text = a.ws ? WideToUtf8({a.ws, WideLen(a.ws, a.len)}) : "(null)"; return true;
      case Kind::Narrow: text = a.ns ? std::string(a.ns, NarrowLen(a.ns, a.len)) : "(null)"; return true;
      case Kind::Utf16: text = a.u16 ? WideToUtf8(Utf16ToWide({a.u16, U16Len(a.u16, a.len)})) : "(null)"; return true;
      default: return false;
    }
  }
}

// Pads `body` to the width of the d.
template <class Out>
void Pad(Out& out, const Out& body, const Directive& d) {
  using C = typename Out::value_type;
  // The width counts code units of the output, not visible characters: in UTF-8 an "é" is two
  // bytes, so "%3s" adds one blank. Padding is with blanks even when the 0 flag is set.
  const size_t w = d.width > 0 ? static_cast<size_t>(d.width) : 0;
  const bool left = d.flags.find('-') != std::string::npos;
  if (body.size() >= w) {
    out += body;
  } else if (left) {
    out += body;
    out.append(w - body.size(), C(' '));
  } else {
    out.append(w - body.size(), C(' '));
    out += body;
  }
}

bool IsInteger(const Arg& a) { return a.kind == Kind::Signed || a.kind == Kind::Unsigned; }

// The value as a signed or unsigned 64-bit number, reinterpreted at the
// width the length modifier or the argument itself gives.
int64_t AsSigned(const Arg& a, const Directive& s) {
  uint64_t raw = a.kind == Kind::Signed ? static_cast<uint64_t>(a.i) : a.u;
  // Only h and hh override the argument's own size. The other modifiers change nothing here, so a
  // plain "%d" still prints a 64-bit argument whole, while "%hhd" of 200 gives -56.
  int bytes = a.bytes;
  if (s.len == Directive::Short) bytes = 2;
  if (s.len == Directive::Char) bytes = 1;
  switch (bytes) {
    case 1: return static_cast<int8_t>(raw);
    case 2: return static_cast<int16_t>(raw);
    case 4: return static_cast<int32_t>(raw);
    default: return static_cast<int64_t>(raw);
  }
}
uint64_t AsUnsigned(const Arg& a, const Directive& s) {
  uint64_t raw = a.kind == Kind::Signed ? static_cast<uint64_t>(a.i) : a.u;
  // Cutting to the argument's size undoes sign extension: a 4-byte -1 under "%x" prints ffffffff,
  // not sixteen f's.
  int bytes = a.bytes;
  if (s.len == Directive::Short) bytes = 2;
  if (s.len == Directive::Char) bytes = 1;
  switch (bytes) {
    case 1: return static_cast<uint8_t>(raw);
    case 2: return static_cast<uint16_t>(raw);
    case 4: return static_cast<uint32_t>(raw);
    default: return raw;
  }
}

// Rebuilds the directive with any "*" already replaced by its number, and the caller's length
// modifier in place of the one in the format: "%-*d" with width 5 becomes "%-5lld".
std::string NumberFormat(const Directive& s, const char* lengthAndConv) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
  // "." + std::string at -O3.
  std::string f = "%";
  f += s.flags;
  if (s.width >= 0) f += std::to_string(s.width);
  if (s.precision >= 0) {
    f += '.';
    f += std::to_string(s.precision);
  }
  f += lengthAndConv;
  return f;
}

// The format must ask for exactly the type V, since snprintf trusts it; the callers cast to match
// "ll" or pass a double.
template <class V>
std::string Snprintf(const std::string& f, V v) {
  char small[128];
  int n = std::snprintf(small, sizeof small, f.c_str(), v);
  if (n < 0) return {};
  // snprintf returns the full length without the terminator, even when it had to cut. "%200d"
  // gives 200, so the second pass uses 201 bytes and then drops the final zero.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), v);
  big.resize(static_cast<size_t>(n));
  return big;
}

template <class Out>
bool Engine(Out& out, std::basic_string_view<typename Out::value_type> fmt, const Arg* args, size_t count) {
  using C = typename Out::value_type;
  constexpr bool kWide = std::is_same_v<C, wchar_t>;
  // Cleared before anything is read, so neither the format nor the arguments may point into out.
  out.clear();
  size_t next = 0;
  // Hands out the arguments left to right. "%*.*f" takes three: width, precision, then the value.
  auto take = [&](const Arg*& a) {
    if (next >= count) return false;
    a = &args[next++];
    return true;
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    C c = fmt[i];
    if (c != C('%')) {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) return out.clear(), false;
    if (fmt[i] == C('%')) {
      out += C('%');
      continue;
    }
    Directive s;
    while (i < fmt.size() && (fmt[i] == C('-') || fmt[i] == C('+') || fmt[i] == C(' ') || fmt[i] == C('#') || fmt[i] == C('0'))) {
      if (s.flags.find(static_cast<char>(fmt[i])) == std::string::npos) s.flags += static_cast<char>(fmt[i]);
      ++i;
    }
    if (i < fmt.size() && fmt[i] == C('*')) {
      const Arg* w;
      if (!take(w) || !IsInteger(*w)) return out.clear(), false;
      int64_t v = AsSigned(*w, s);
      // A negative "*" width means left-aligned, as in C: -8 acts as the - flag with width 8.
      if (v < 0) {
        if (s.flags.find('-') == std::string::npos) s.flags += '-';
        // Capped before it is negated: the lowest 64-bit value has no positive.
        v = v < -100000 ? 100000 : -v;
      }
      s.width = static_cast<int>(v > 100000 ? 100000 : v);
      ++i;
    } else {
      int w = 0;
      bool any = false;
      while (i < fmt.size() && fmt[i] >= C('0') && fmt[i] <= C('9')) {
        w = w * 10 + (fmt[i] - C('0'));
        // Testing after each digit keeps w far from overflow. Digits above 100000 fail the whole
        // format, whereas a "*" value above it is capped.
        if (w > 100000) return out.clear(), false;
        any = true;
        ++i;
      }
      if (any) s.width = w;
    }
    if (i < fmt.size() && fmt[i] == C('.')) {
      ++i;
      if (i < fmt.size() && fmt[i] == C('*')) {
        const Arg* p;
        if (!take(p) || !IsInteger(*p)) return out.clear(), false;
        int64_t v = AsSigned(*p, s);
        // A negative "*" precision counts as none given, so "%.*s" with -1 prints the whole text.
        s.precision = v < 0 ? -1 : static_cast<int>(v > 100000 ? 100000 : v);
        ++i;
      } else {
        // A dot without digits leaves 0, so "%.f" prints no decimals.
        int p = 0;
        while (i < fmt.size() && fmt[i] >= C('0') && fmt[i] <= C('9')) {
          p = p * 10 + (fmt[i] - C('0'));
          if (p > 100000) return out.clear(), false;
          ++i;
        }
        s.precision = p;
      }
    }
    // Length modifiers, the Microsoft ones (I, I32, I64, w) included.
    for (bool more = true; more && i < fmt.size();) {
      switch (fmt[i]) {
        case C('h'):
          s.len = s.len == Directive::Short ? Directive::Char : Directive::Short;
          s.narrowStr = true;
          ++i;
          break;
        case C('l'):
          s.len = s.len == Directive::Long ? Directive::LongLong : Directive::Long;
          s.wideStr = true;
          ++i;
          break;
        case C('w'):
          s.wideStr = true;
          ++i;
          break;
        case C('L'): case C('q'): case C('j'):
          s.len = Directive::LongLong;
          ++i;
          break;
        case C('z'): case C('t'):
          s.len = Directive::Size;
          ++i;
          break;
        case C('I'):
          if (i + 2 < fmt.size() && fmt[i + 1] == C('6') && fmt[i + 2] == C('4')) {
            s.len = Directive::LongLong;
            i += 3;
          } else if (i + 2 < fmt.size() && fmt[i + 1] == C('3') && fmt[i + 2] == C('2')) {
            s.len = Directive::Long;
            i += 3;
          } else {
            s.len = Directive::Size;
            ++i;
          }
          break;
        default:
          more = false;
      }
    }
    // The format ended before a conversion letter, as in "%5" or "%ll".
    if (i >= fmt.size()) return out.clear(), false;
    s.conv = static_cast<char>(fmt[i]);
    const Arg* a;
    switch (s.conv) {
      case 's': case 'S': case 'Z': {
        if (!take(a)) return out.clear(), false;
        Out text;
        if (!StringText(*a, text)) return out.clear(), false;
        // Cut first, then padded: "%5.2s" of "abcd" gives three blanks and "ab".
        if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text.resize(static_cast<size_t>(s.precision));
        Pad(out, text, s);
        break;
      }
      case 'c': case 'C': {
        if (!take(a) || !IsInteger(*a)) return out.clear(), false;
        uint32_t cp = static_cast<uint32_t>(AsUnsigned(*a, s));
        Out text;
        if constexpr (kWide) {
          text = std::wstring(1, static_cast<wchar_t>(cp));
        } else {
          // Values from 0x80 up are encoded as UTF-8, so 0xE9 becomes two bytes. A zero value adds
          // a real zero character.
          text = cp < 0x80 ? std::string(1, static_cast<char>(cp)) : WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
        }
        Pad(out, text, s);
        break;
      }
      case 'd': case 'i': {
        if (!take(a) || !IsInteger(*a)) return out.clear(), false;
        // snprintf has already applied width, flags and precision, so numbers bypass Pad and are
        // only widened when the output is wide.
        AppendUtf8(out, Snprintf(NumberFormat(s, "lld"), static_cast<long long>(AsSigned(*a, s))));
        break;
      }
      case 'u': case 'x': case 'X': case 'o': {
        if (!take(a) || !IsInteger(*a)) return out.clear(), false;
        const char conv[] = {'l', 'l', s.conv, '\0'};
        AppendUtf8(out, Snprintf(NumberFormat(s, conv), static_cast<unsigned long long>(AsUnsigned(*a, s))));
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
        if (!take(a)) return out.clear(), false;
        double v;
        // Integers are not converted: "%f" with an integer argument fails.
        if (a->kind == Kind::Double) v = a->d;
        else return out.clear(), false;
        const char conv[] = {s.conv, '\0'};
        AppendUtf8(out, Snprintf(NumberFormat(s, conv), v));
        break;
      }
      case 'p': {
        if (!take(a) || (a->kind != Kind::Pointer && !IsInteger(*a) && a->kind != Kind::Wide &&
                         a->kind != Kind::Narrow && a->kind != Kind::Utf16))
          return out.clear(), false;
        // Upper-case hex digits, zero-padded to the pointer's width.
        uintptr_t v = a->kind == Kind::Pointer ? reinterpret_cast<uintptr_t>(a->p)
                      : IsInteger(*a)         ? static_cast<uintptr_t>(a->u)
                                              : reinterpret_cast<uintptr_t>(a->p);
        char buf[32];
        // The precision and all flags but - are ignored. With 8-byte pointers null prints as
        // sixteen zeros, without a 0x prefix.
        std::snprintf(buf, sizeof buf, "%0*" PRIXPTR, static_cast<int>(sizeof(void*) * 2), v);
        Out text;
        AppendUtf8(text, buf);
        Pad(out, text, s);
        break;
      }
      default:
        // "%n" and anything unknown.
        return out.clear(), false;
    }
  }
  return true;
}

}  // namespace

bool FormatWideArgs(std::wstring& out, std::wstring_view fmt, const Arg* args, size_t count) {
  return Engine(out, fmt, args, count);
}

bool FormatNarrowArgs(std::string& out, std::string_view fmt, const Arg* args, size_t count) {
  return Engine(out, fmt, args, count);
}

}  // namespace olvo::fmtdetail
