// The firmware package: its name from the download address, its files, the
// checksum its name carries, and its unpacking with refused archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FirmwarePackageMaker.h"
#include "app/FirmwarePackage.h"
#include "olvo/testing/TempFolder.h"

namespace {

// Runs the firmware package helpers as pure text functions first, then on real files in temporary
// folders. A download address is reduced to a bare file name or refused, and that name gives the
// package, download and unpack paths. The later tests write small packages under such names and
// expect a yes or no from the checksum, and either a list of entries or nothing from the
// unpacking. The cases share no state beyond the folder their own test creates.
TEST(FirmwarePackageName, OnlyAPlainTarFileNameIsTaken) {
  struct Case {
    const char* name;
    const wchar_t* url;
    const wchar_t* expected;  // null: refused
  };
  const Case cases[] = {
      {"the last path segment", L"http://h/files/T700_0123_AB12.tar", L"T700_0123_AB12.tar"},
      {"a query is dropped", L"http://h/files/T700_0123_AB12.tar?t=1", L"T700_0123_AB12.tar"},
      {"a fragment is dropped", L"http://h/files/T700_0123_AB12.tar#x", L"T700_0123_AB12.tar"},
      {"a name without the model code", L"http://h/pkg/fw_3A.tar", L"fw_3A.tar"},
      {"a parent segment before the name is harmless", L"http://h/a/../T700_1_00.tar", L"T700_1_00.tar"},
      {"no .tar", L"http://h/files/T700_0123_AB12.zip", nullptr},
      {"a folder address", L"http://h/files/", nullptr},
      {"the parent folder", L"http://h/files/..", nullptr},
      {"dots only before .tar", L"http://h/files/...tar", nullptr},
      {"a backslash", L"http://h/files/..\\..\\T700_1_00.tar", nullptr},
      {"a percent escape", L"http://h/files/%2e%2e%2fT700_1_00.tar", nullptr},
      {"only .tar", L"http://h/files/.tar", nullptr},
  };
  for (const Case& c : cases) {
    const auto name = firmwarepackage::PackageName(c.url);
    EXPECT_EQ(name.has_value(), c.expected != nullptr) << c.name;
    // The expectation above does not stop the test, so both sides are checked before the optional
    // is read and a string is built from a possibly null pointer.
    if (name && c.expected) {
      EXPECT_EQ(*name, CString(c.expected)) << c.name;
    }
  }
  // A NUL inside the name.
  CString withNul(L"http://h/T700_1");
  // The explicit length of 9 keeps the leading NUL. Without it the literal would end at once, and
  // the remaining T700_1 would be refused merely for having no .tar.
  withNul += CString(std::wstring(L"\0x_00.tar", 9).c_str(), 9);
  EXPECT_FALSE(firmwarepackage::PackageName(withNul).has_value());
}

TEST(FirmwarePackageName, TheFilesOfAPackage) {
  const firmwarepackage::PackagePaths p = firmwarepackage::PathsOf(L"/c/Pellarin/OlvoNuvik", L"T700_0123_AB12.tar");
  EXPECT_EQ(p.package, CString(L"/c/Pellarin/OlvoNuvik/T700_0123_AB12.tar"));
  EXPECT_EQ(p.download, CString(L"/c/Pellarin/OlvoNuvik/T700_0123_AB12.tar.temp"));
  EXPECT_EQ(p.unpack, CString(L"/c/Pellarin/OlvoNuvik/T700_0123_AB12"));
}

void FirmwarePackageWrite(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // caller reads them. Opening truncates, which lets a loop reuse one path.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(FirmwarePackageChecksum, TheNameSpellsTheExclusiveOr) {
  olvotest::TempFolder folder;
  // 0x10 ^ 0x02 = 0x12.
  struct Case {
    const char* name;
    std::string bytes;
    bool passes;
  };
  const Case cases[] = {
      {"exclusive-or 0x12", std::string("\x10\x02", 2), true},
      {"exclusive-or 0x13", std::string("\x10\x03", 2), false},
      {"an empty file", std::string(), false},
  };
  for (const Case& c : cases) {
    // The name stays the same for each case, so only the bytes decide: 0x10 ^ 0x03 gives 0x13, and
    // no bytes give 0, neither of which is the 0x12 that passes.
    const std::string path = folder.Path() + "/T700_0123_AB12.tar";
    FirmwarePackageWrite(path, c.bytes);
    EXPECT_EQ(firmwarepackage::ChecksumMatches(CString::FromUtf8(path)), c.passes) << c.name;
  }
  // The zeros in this name would agree with an exclusive-or over nothing, so the refusal has to
  // come from the file being absent.
  EXPECT_FALSE(firmwarepackage::ChecksumMatches(CString::FromUtf8(folder.Path() + "/T700_0000_0000.tar")))
      << "a missing package";
}

std::string FirmwarePackageTar(const std::vector<std::pair<std::string, std::string>>& files) {
  return firmwaretest::Tar(files);
}

TEST(FirmwarePackageUnpack, EntriesOrARefusal) {
  // b.bin is packed first although a.bin is expected first, so the result must be in name order,
  // not archive order. After a 512-byte header, the cut at 1200 leaves 688 of its 1500 bytes.
  const std::string good = FirmwarePackageTar({{"b.bin", std::string(1500, 'b')}, {"a.bin", "ay"}});
  struct Case {
    const char* name;
    std::string archive;
    std::vector<std::string> entries;  // empty: refused
  };
  const Case cases[] = {
      {"two files", good, {"a.bin", "b.bin"}},
      {"an entry leaving the folder", FirmwarePackageTar({{"a.bin", "ay"}, {"../escape.bin", "x"}}), {}},
      {"an archive cut inside a file", good.substr(0, 1200), {}},
      {"not an archive", std::string(2048, 'z'), {}},
      {"no entry", std::string(1024, '\0'), {}},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps files from an earlier unpacking out of the next result.
    olvotest::TempFolder folder;
    const std::string package = folder.Path() + "/T700_1_00.tar";
    FirmwarePackageWrite(package, c.archive);
    const std::string unpack = folder.Path() + "/T700_1_00";
    const auto entries = firmwarepackage::Unpack(CString::FromUtf8(package), CString::FromUtf8(unpack));
    EXPECT_EQ(entries.has_value(), !c.entries.empty()) << c.name;
    if (entries) {
      std::vector<CString> expected;
      for (const std::string& e : c.entries) expected.push_back(CString::FromUtf8(unpack + "/" + e));
      EXPECT_EQ(*entries, expected) << c.name;
    }
    // From the unpack folder, ../escape.bin would land here, beside the package.
    EXPECT_FALSE(std::ifstream(folder.Path() + "/escape.bin").good()) << c.name;
  }
}

}  // namespace
