// Base64 and the UTF conversions, on any bytes.
//
// Invariants: Base64 gives back what it encoded, and decoding any text never
// writes past the buffer it is given; UTF-8 that is valid survives a round
// trip through wide text unchanged, and only valid UTF-8 does; what the
// conversions produce is always valid (UTF-8 output validates, wide output
// holds Unicode scalar values only); wide text survives UTF-16 and back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "olvo/utf.h"
#include "tarnic/SUtil.h"

namespace {

bool Scalar(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  return u < 0x110000 && (u < 0xD800 || u > 0xDFFF);
}

void CheckScalars(const std::wstring& text, const char* what) {
  for (wchar_t c : text) FUZZ_CHECK(Scalar(c), std::string(what) + " produced a value that is no character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Base64 of raw bytes, and back.
  char* encoded = nullptr;
  const size_t length = SUtil::base64_encode(data, size, &encoded);
  FUZZ_CHECK(encoded != nullptr && std::strlen(encoded) == length && length == (size + 2) / 3 * 4,
             "base64_encode gave a text of the wrong length");
  std::string decoded(size, '\0');
  const size_t n = SUtil::base64_decode(encoded, reinterpret_cast<unsigned char*>(decoded.data()), decoded.size());
  std::free(encoded);
  FUZZ_CHECK(n == size && decoded == bytes, "Base64 did not give the bytes back");

  // Decoding any text into a buffer of any size (ASan guards its end).
  if (size > 0) {
    const size_t outSize = data[0];
    const std::string text = bytes.substr(1);  // up to its first zero byte
    auto out = std::make_unique<unsigned char[]>(outSize == 0 ? 1 : outSize);
    FUZZ_CHECK(SUtil::base64_decode(text.c_str(), out.get(), outSize) <= outSize, "base64_decode wrote too much");
  }

  // Text through Base64: cut at its first zero, as the encoded form carries one.
  const CString wide(olvo::Utf8ToWide(bytes));
  CString expected(olvo::Utf8ToWide(bytes.substr(0, bytes.find('\0'))));
  FUZZ_CHECK(SUtil::Base64Decode(SUtil::Base64Encode(wide)) == expected, "Base64 text did not come back");

  // UTF-8 and wide text.
  const std::wstring asWide = olvo::Utf8ToWide(bytes);
  CheckScalars(asWide, "Utf8ToWide");
  const std::string again = olvo::WideToUtf8(asWide);
  FUZZ_CHECK(olvo::IsValidUtf8(again), "WideToUtf8 produced invalid UTF-8");
  FUZZ_CHECK((again == bytes) == olvo::IsValidUtf8(bytes), "IsValidUtf8 disagrees with the round trip");

  // Any 32-bit values as wide text: to UTF-8 and UTF-16, and back.
  std::wstring raw;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v;
    std::memcpy(&v, data + i, 4);
    raw += static_cast<wchar_t>(v);
  }
  const std::string rawUtf8 = olvo::WideToUtf8(raw);
  FUZZ_CHECK(olvo::IsValidUtf8(rawUtf8), "WideToUtf8 produced invalid UTF-8 from bad input");
  const std::wstring fromUtf16 = olvo::Utf16ToWide(olvo::WideToUtf16(raw));
  CheckScalars(fromUtf16, "Utf16ToWide");
  FUZZ_CHECK(fromUtf16 == olvo::Utf8ToWide(rawUtf8), "UTF-16 and UTF-8 disagree about the same text");
  for (wchar_t c : raw) {
    olvo::UnicodeUpper(c);
    olvo::UnicodeLower(c);
  }

  // Any 16-bit units as UTF-16 (lone surrogates included).
  std::u16string units;
  for (size_t i = 0; i + 2 <= size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::wstring fromUnits = olvo::Utf16ToWide(units);
  CheckScalars(fromUnits, "Utf16ToWide");
  FUZZ_CHECK(olvo::Utf16ToWide(olvo::WideToUtf16(fromUnits)) == fromUnits, "UTF-16 did not give wide text back");
  return 0;
}
