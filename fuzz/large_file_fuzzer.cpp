// The "FS"/"IS"/"DS" container unpacked into an empty folder, and packing
// files into a container and back.
//
// Invariants: nothing is written outside the destination and nothing but
// files inside it; a run reported as a success left exactly the container's
// entries (read here from the documented layout: a 24-byte header with the
// entry count in its last two bytes, then per entry a 4-byte tag, a 2-byte
// name length, an 8-byte size, the name and the data, all big-endian; the
// last entry of a name wins); and files packed by MakeLargeFile come back
// byte for byte.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "tarnic/SUtil.h"

namespace {

using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

uint64_t Big(const std::string& bytes, size_t at, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// The tree a successful unpacking leaves, or nothing when the container is
// cut short or holds a name that is not a plain file name.
std::optional<Tree> Expected(const std::string& bytes) {
  if (bytes.size() < 24) return std::nullopt;
  const uint64_t count = Big(bytes, 22, 2);
  Tree tree;
  size_t at = 24;
  for (uint64_t i = 0; i < count; ++i) {
    if (bytes.size() - at < 14) return std::nullopt;
    const uint64_t nameLength = Big(bytes, at + 4, 2);
    const uint64_t size = Big(bytes, at + 6, 8);
    at += 14;
    if (bytes.size() - at < nameLength) return std::nullopt;
    const std::string name = bytes.substr(at, nameLength);
    at += nameLength;
    if (bytes.size() - at < size) return std::nullopt;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    tree[name] = "f:" + bytes.substr(at, size);
    at += size;
  }
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  box.ResetOut();
  const std::string container = box.PutInput("device.fs", bytes);
  const BOOL ok = SUtil::UncompressLargeFileToFolder(CString::FromUtf8(container), CString::FromUtf8(box.Out()));
  box.CheckNothingOutside();
  box.CheckOnlyPlainFiles();
  if (ok) {
    const auto expected = Expected(bytes);
    FUZZ_CHECK(expected.has_value(), "UncompressLargeFileToFolder reported success for a damaged container");
    FUZZ_CHECK(olvo_fuzz::ReadTree(box.Out()) == *expected, "UncompressLargeFileToFolder reported success but "
                                                            "the folder does not hold the container's files");
  }

  // Packing and unpacking again gives the same files: the input cut into
  // up to eight files of distinct names.
  box.ResetOut();
  olvo_fuzz::ByteReader reader(data, size);
  CStringList files;
  Tree packed;
  for (int i = 0; i < 8 && !reader.Empty(); ++i) {
    const std::string name = "file" + std::to_string(i) + ".bin";
    const std::string content = reader.Piece();
    files.AddTail(CString::FromUtf8(box.PutInput(name, content)));
    packed[name] = "f:" + content;
  }
  const std::string made = box.In() + "/made.fs";
  FUZZ_CHECK(SUtil::MakeLargeFile(files, CString::FromUtf8(made), 7, CString()), "MakeLargeFile failed");
  FUZZ_CHECK(SUtil::UncompressLargeFileToFolder(CString::FromUtf8(made), CString::FromUtf8(box.Out())),
             "a container made by MakeLargeFile does not unpack");
  FUZZ_CHECK(olvo_fuzz::ReadTree(box.Out()) == packed, "files packed and unpacked again differ");
  return 0;
}
