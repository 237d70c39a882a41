// Zip archives unpacked through CInfoZipHelper::UnZip into an empty folder.
//
// Invariants: nothing is written outside the destination and nothing but
// folders and files inside it; a link entry never becomes a file; and a run
// reported as a success left every file entry with its data (read here
// straight from libzip; the last entry of a name wins), every folder entry
// as a folder, and nothing the archive does not list.
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tarnic/CInfoZipHelper.h"

namespace {

using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct Listing {
  Tree files;                      // what a successful run must leave
  std::vector<std::string> links;  // paths of link entries
  bool readable = true;            // every file entry could be read whole
};

Listing Expected(const std::string& path) {
  Listing listing;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    listing.readable = false;
    return listing;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, 0);
    const std::string name = raw ? raw : "";
    const auto normalised = olvo_fuzz::EntryPath(name);
    if (!normalised) {
      listing.readable = false;
      continue;
    }
    if (IsLinkEntry(archive, index)) {
      listing.links.push_back(*normalised);
      continue;
    }
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    olvo_fuzz::AddLeadingFolders(listing.files, *normalised);
    if (folder) {
      // insert_or_assign: GCC 12 warns falsely (-Wrestrict) about assigning
      // a literal through operator[] here.
      if (!normalised->empty()) listing.files.insert_or_assign(*normalised, std::string("d"));
      continue;
    }
    std::string data;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    bool whole = file != nullptr;
    char buffer[4096];
    while (whole) {
      const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
      if (n < 0) whole = false;
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    if (file) zip_fclose(file);
    if (!whole) listing.readable = false;
    listing.files[*normalised] = "f:" + data;
  }
  zip_discard(archive);
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  box.ResetOut();
  const std::string archive = box.PutInput("archive.zip", std::string_view(reinterpret_cast<const char*>(data), size));
  const int result = CInfoZipHelper::UnZip(CString::FromUtf8(archive), CString::FromUtf8(box.Out()));
  box.CheckNothingOutside();
  box.CheckOnlyPlainFiles();
  const Listing expected = Expected(archive);
  const Tree actual = olvo_fuzz::ReadTree(box.Out());
  for (const std::string& link : expected.links) {
    // A link may share its name with a folder that other entries need.
    FUZZ_CHECK(!actual.count(link) || actual.at(link) == "d", "the link entry " + link + " was written as a file");
  }
  if (result != 1) return 0;
  FUZZ_CHECK(expected.readable, "UnZip reported success for an archive with a refused or unreadable entry");
  for (const auto& [name, what] : expected.files) {
    FUZZ_CHECK(actual.count(name) && actual.at(name) == what, "UnZip reported success but " + name + " is missing or differs");
  }
  for (const auto& [name, what] : actual) {
    FUZZ_CHECK(expected.files.count(name), "UnZip wrote " + name + ", which the archive does not list");
  }
  return 0;
}
