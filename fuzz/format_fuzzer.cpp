// The printf-style formatter, with any format text and any arguments.
//
// Invariants: a call either succeeds or fails with its output cleared,
// never reads an argument that is not there (ASan) or overflows a number
// (UBSan); the wide and the narrow engine agree on the same format and
// arguments; and "%s" passes any text through unchanged.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "olvo/format.h"
#include "olvo/utf.h"

namespace {

using olvo::fmtdetail::Arg;
using olvo::fmtdetail::Kind;

// Strings the arguments point at live here for the whole call.
struct Arguments {
  std::vector<Arg> args;
  std::vector<std::string> narrow;
  std::vector<std::wstring> wide;
  std::vector<std::u16string> utf16;
  bool ascii = true;  // texts and characters all ASCII: both engines count alike
};

Arguments ReadArguments(olvo_fuzz::ByteReader& reader) {
  Arguments a;
  const size_t count = reader.Byte() % 8;
  a.narrow.reserve(count);
  a.wide.reserve(count);
  a.utf16.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t kind = reader.Byte();
    const int width = 1 << (kind >> 6);  // 1, 2, 4 or 8 bytes
    switch (kind % 7) {
      case 0: a.args.push_back(olvo::fmtdetail::MakeArg(static_cast<int64_t>(reader.U64()))); a.args.back().bytes = static_cast<uint8_t>(width); break;
      case 1: a.args.push_back(olvo::fmtdetail::MakeArg(reader.U64())); a.args.back().bytes = static_cast<uint8_t>(width); break;
      case 2: {
        const uint64_t bits = reader.U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        a.args.push_back(olvo::fmtdetail::MakeArg(d));
        break;
      }
      case 3: a.narrow.push_back(reader.Piece(16)); a.args.push_back(olvo::fmtdetail::MakeArg(a.narrow.back())); break;
      case 4: a.wide.push_back(olvo::Utf8ToWide(reader.Piece(16))); a.args.push_back(olvo::fmtdetail::MakeArg(a.wide.back())); break;
      case 5: a.utf16.push_back(olvo::WideToUtf16(olvo::Utf8ToWide(reader.Piece(16)))); a.args.push_back(olvo::fmtdetail::MakeArg(a.utf16.back())); break;
      default: a.args.push_back(olvo::fmtdetail::MakeArg(static_cast<const void*>(nullptr))); break;
    }
    const Arg& arg = a.args.back();
    const auto nonAscii = [](auto& text) {
      for (auto c : text) {
        if (static_cast<uint32_t>(c) >= 0x80) return true;
      }
      return false;
    };
    if (arg.kind == Kind::Narrow && nonAscii(a.narrow.back())) a.ascii = false;
    if (arg.kind == Kind::Wide && nonAscii(a.wide.back())) a.ascii = false;
    if (arg.kind == Kind::Utf16 && nonAscii(a.utf16.back())) a.ascii = false;
    // A character conversion may take any integer.
    if ((arg.kind == Kind::Signed || arg.kind == Kind::Unsigned) && arg.u >= 0x80) a.ascii = false;
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  olvo_fuzz::ByteReader reader(data, size);
  const Arguments a = ReadArguments(reader);
  const std::string format = reader.Rest();
  const std::wstring wideFormat = olvo::Utf8ToWide(format);

  std::string narrow = "stale";
  const bool narrowOk = olvo::fmtdetail::FormatNarrowArgs(narrow, format, a.args.data(), a.args.size());
  std::wstring wide = L"stale";
  const bool wideOk = olvo::fmtdetail::FormatWideArgs(wide, wideFormat, a.args.data(), a.args.size());
  FUZZ_CHECK(narrowOk || narrow.empty(), "a failed narrow call left output");
  FUZZ_CHECK(wideOk || wide.empty(), "a failed wide call left output");
  if (a.ascii && olvo::IsValidUtf8(format)) {
    bool asciiFormat = true;
    for (char c : format) asciiFormat = asciiFormat && static_cast<unsigned char>(c) < 0x80;
    if (asciiFormat) {
      FUZZ_CHECK(narrowOk == wideOk, "the narrow and the wide engine disagree on success");
      FUZZ_CHECK(narrow == olvo::WideToUtf8(wide), "the narrow and the wide engine disagree: \"" + narrow + "\"");
    }
  }

  std::string passed;
  FUZZ_CHECK(olvo::FormatA(passed, "%s", format) && passed == format, "%s changed its text");
  std::wstring widePassed;
  FUZZ_CHECK(olvo::FormatW(widePassed, L"%s", wideFormat) && widePassed == wideFormat, "%s changed its wide text");
  return 0;
}
