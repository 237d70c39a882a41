// gzip files through SUtil::UnCompress and SUtil::Compress.
//
// Invariants: unpacking writes the target file or nothing, never more; data that
// is not gzip comes out unchanged; a well-formed gzip file (every member
// checked here with zlib's own inflate) comes out as its data; and any
// bytes packed with Compress unpack to themselves.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "tarnic/SUtil.h"

namespace {

using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

// The data of a file made of whole gzip members only, or nothing.
std::optional<std::string> Inflated(const std::string& bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    int rc = Z_OK;
    char buffer[4096];
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const size_t used = bytes.size() - at - z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    at += used;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  box.ResetOut();
  const std::string packed = box.PutInput("log.gz", bytes);
  const std::string target = box.Out() + "/log.txt";
  SUtil::UnCompress(CString::FromUtf8(packed), CString::FromUtf8(target));
  box.CheckNothingOutside();
  const Tree written = olvo_fuzz::ReadTree(box.Out());
  FUZZ_CHECK(written.empty() || (written.size() == 1 && written.count("log.txt")),
             "UnCompress wrote something besides its target");
  // A damaged stream leaves no target at all; what must come out, comes out
  // whole.
  const auto result = written.find("log.txt");
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    FUZZ_CHECK(result != written.end() && result->second == "f:" + bytes,
               "data that is not gzip did not come out unchanged");
  } else if (const auto inflated = Inflated(bytes)) {
    FUZZ_CHECK(result != written.end() && result->second == "f:" + *inflated,
               "a well-formed gzip file did not come out as its data");
  }

  box.ResetOut();
  const std::string plain = box.PutInput("plain.bin", bytes);
  const std::string again = box.Out() + "/again.bin";
  SUtil::Compress(CString::FromUtf8(plain), CString::FromUtf8(box.In() + "/plain.gz"));
  SUtil::UnCompress(CString::FromUtf8(box.In() + "/plain.gz"), CString::FromUtf8(again));
  FUZZ_CHECK(olvo_fuzz::ReadTree(box.Out()) == Tree({{"again.bin", "f:" + bytes}}), "Compress and UnCompress "
                                                                                    "do not give the bytes back");
  return 0;
}
