// Firmware packages come from the network: a tar archive unpacked by each
// of the extraction entry points into an empty folder.
//
// Invariants: nothing is written outside the destination and nothing but
// folders and files inside it; the run ends (libFuzzer's -timeout); and a
// run reported as a success left exactly what the archive lists: every file
// entry with its data (the last entry of a name wins), every folder entry
// as a folder, nothing else.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  std::string archive = box.PutInput("package_00.tar", std::string_view(reinterpret_cast<const char*>(data), size));
  // 1 walks past zero blocks, 2 streams to the first end marker, 4 lists
  // every header before writing anything (3 is the same walk as 2).
  for (int which : {1, 2, 4}) {
    box.ResetOut();
    std::string destination = box.Out();
    const bool ok = which == 1   ? SUtil::TarlibExtract1(archive, destination)
                    : which == 2 ? SUtil::TarlibExtract2(archive, destination)
                                 : SUtil::TarlibExtract4(archive, destination);
    box.CheckNothingOutside();
    box.CheckOnlyPlainFiles();
    if (!ok) continue;
    const auto expected = Expected(archive, which == 1);
    FUZZ_CHECK(expected.has_value(), "TarlibExtract" + std::to_string(which) +
                                         " reported success for an archive with a refused or cut entry");
    const Tree actual = olvo_fuzz::ReadTree(box.Out());
    for (const auto& [name, what] : *expected) {
      FUZZ_CHECK(actual.count(name) && actual.at(name) == what,
                 "TarlibExtract" + std::to_string(which) + " reported success but " + name + " is missing or differs");
    }
    for (const auto& [name, what] : actual) {
      FUZZ_CHECK(expected->count(name), "TarlibExtract" + std::to_string(which) + " wrote " + name +
                                            ", which the archive does not list");
    }
  }
  return 0;
}
