// Firmware packages come from the network: a tar archive unpacked by each
// of the extraction entry points into an empty folder.
//
// Invariants: nothing is written outside the destination and nothing but
// folders and files inside it; the run ends (libFuzzer's -timeout); the
// reader's walk moves forward through the archive and stays inside it; a
// run reported as a success left exactly what the archive lists: every file
// entry with its data (the last entry of a name wins), every folder entry
// as a folder, nothing else; and whatever a run left, the program's own
// clean-up removes.
//
// Under libFuzzer a custom mutation keeps the checksums of the headers the
// reader walks right, so that changed sizes, types and names reach the
// walk instead of stopping it at the first header.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tarnic/SUtil.h"
#include "TarReader.h"

namespace {

using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

// What a successful extraction must leave, as a Tree, from the archive's
// own listing (the walk stops where the extraction's walk stops).
std::optional<Tree> Expected(const std::string& archive, bool skipZeroBlocks) {
  TarReader reader(archive);
  Tree tree;
  for (TarEntry e = reader.FirstEntry(skipZeroBlocks); !e.end; e = reader.NextEntry(skipZeroBlocks)) {
    const char type = e.header.typeflag;
    if (type != '\0' && type != '0' && type != '5') continue;
    const auto path = olvo_fuzz::EntryPath(e.header.name);
    if (!path) return std::nullopt;  // a refused entry: the run must fail
    if (type == '5') {
      if (!path->empty()) tree[*path] = "d";
    } else {
      if (path->empty() || e.header.size > (1u << 20)) return std::nullopt;
      std::string data(static_cast<size_t>(e.header.size), '\0');
      if (reader.ReadAt(e.dataPosition, data.data(), data.size()) != data.size()) return std::nullopt;
      tree[*path] = "f:" + data;
    }
    olvo_fuzz::AddLeadingFolders(tree, *path);
  }
  return tree;
}

// Whatever an extraction left, the program's own clean-up removes, however
// deep the tree.
void CheckCleanUp(Sandbox& box) {
  FUZZ_CHECK(SUtil::DeleteAllFolder(CString::FromUtf8(box.Out())), "the clean-up cannot empty " + box.Out());
  struct stat st;
  FUZZ_CHECK(::lstat(box.Out().c_str(), &st) != 0, "the clean-up left " + box.Out());
}

// The reader's own walk: each entry's data starts past the one before and
// lies inside the archive (a folder has none), its name fits a path, and
// there are no more entries than blocks. A reader going round (a size that
// wraps its position) fails here at the second turn instead of spinning or
// filling memory in the extraction.
void CheckWalkMovesForward(const std::string& archive, size_t archiveSize, bool skipZeroBlocks) {
  TarReader reader(archive);
  uint64_t last = 0;
  size_t count = 0;
  for (TarEntry e = reader.FirstEntry(skipZeroBlocks); !e.end; e = reader.NextEntry(skipZeroBlocks)) {
    const std::string where = "the tar entry " + std::to_string(count) + " (data at " +
                              std::to_string(e.dataPosition) + ", " + std::to_string(e.header.size) + " bytes)";
    FUZZ_CHECK(e.dataPosition > last, where + " does not come after the one before");
    const uint64_t dataSize = TarReader::DataSize(e.header);
    FUZZ_CHECK(e.dataPosition <= archiveSize && dataSize <= archiveSize - e.dataPosition,
               where + " runs past the archive's end");
    FUZZ_CHECK(e.header.name.size() < PATH_MAX, where + " has a name no path can hold");
    FUZZ_CHECK(++count <= archiveSize / 512, where + ": more entries than the archive has blocks");
    last = e.dataPosition;
  }
}

}  // namespace

#ifdef OLVO_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kBlock = 512;

void Resum(uint8_t* header) {
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += header[i];
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  std::memcpy(header + 148, field, 7);  // six digits and a zero byte, the blank stays
}

void PutBase256(uint8_t* header, uint64_t size) {
  header[124] = 0x80;
  for (int i = 0; i < 11; ++i) header[135 - i] = i < 8 ? static_cast<uint8_t>(size >> (8 * i)) : 0;
}

// The positions of the headers as the reader walks them: from 0, each
// after the one before and its data, zero blocks passed over. Resums each
// when `resum` is set, before its size is read.
std::vector<size_t> WalkHeaders(uint8_t* data, size_t size, bool resum) {
  std::vector<size_t> headers;
  size_t at = 0;
  while (at + kBlock <= size && headers.size() < 64) {
    uint8_t* block = data + at;
    if (std::all_of(block, block + kBlock, [](uint8_t b) { return b == 0; })) {
      at += kBlock;
      continue;
    }
    if (resum) Resum(block);
    headers.push_back(at);
    // Read as the reader reads it, its checksum made right or not.
    uint8_t summed[kBlock];
    std::memcpy(summed, block, kBlock);
    Resum(summed);
    TarHeader header;
    if (!TarReader::ParseHeader(summed, header)) break;
    const uint64_t dataSize = TarReader::DataSize(header);
    if (dataSize > size) break;
    at += kBlock + (dataSize + kBlock - 1) / kBlock * kBlock;
  }
  return headers;
}

}  // namespace

// Byte mutations almost always break a header's checksum, and the reader
// then stops at once. Most mutated inputs get the checksums of the headers
// the reader walks made right again; some get a header's size replaced by
// one that troubles readers: one that wraps the position back to the
// header itself or to the first one, the largest sizes, one past the end.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (random() % 8 == 0) return size;  // broken checksums stay in play too
  const std::vector<size_t> headers = WalkHeaders(data, size, false);
  if (!headers.empty() && random() % 4 == 0) {
    const size_t at = headers[random() % headers.size()];
    const uint64_t dataAt = at + kBlock;
    const uint64_t sizes[] = {0 - dataAt + at, 0 - dataAt, UINT64_MAX, uint64_t{1} << 63,
                              size >= dataAt ? size - dataAt + 1 : 1, uint64_t{1} << 33};
    PutBase256(data + at, sizes[random() % std::size(sizes)]);
  }
  WalkHeaders(data, size, true);
  return size;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  std::string archive = box.PutInput("package_00.tar", std::string_view(reinterpret_cast<const char*>(data), size));
  CheckWalkMovesForward(archive, size, false);
  CheckWalkMovesForward(archive, size, true);
  // 1 walks past zero blocks, 2 streams to the first end marker, 4 lists
  // every header before writing anything (3 is the same walk as 2).
  for (int which : {1, 2, 4}) {
    box.ResetOut();
    std::string destination = box.Out();
    const bool ok = which == 1   ? SUtil::TarlibExtract1(archive, destination)
                    : which == 2 ? SUtil::TarlibExtract2(archive, destination)
                                 : SUtil::TarlibExtract4(archive, destination);
    box.CheckNothingOutside();
    const Tree actual = box.CheckOnlyPlainFiles();
    if (!ok) {
      CheckCleanUp(box);
      continue;
    }
    const auto expected = Expected(archive, which == 1);
    FUZZ_CHECK(expected.has_value(), "TarlibExtract" + std::to_string(which) +
                                         " reported success for an archive with a refused or cut entry");
    for (const auto& [name, what] : *expected) {
      FUZZ_CHECK(actual.count(name) && actual.at(name) == what,
                 "TarlibExtract" + std::to_string(which) + " reported success but " + name + " is missing or differs");
    }
    for (const auto& [name, what] : actual) {
      FUZZ_CHECK(expected->count(name), "TarlibExtract" + std::to_string(which) + " wrote " + name +
                                            ", which the archive does not list");
    }
    CheckCleanUp(box);
  }
  return 0;
}
