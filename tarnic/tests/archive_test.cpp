#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TarReader.h"
#include "olvo/debug_output.h"
#include "olvo/testing/Files.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/LogSandbox.h"

namespace fs = std::filesystem;

namespace {

using olvotest::ReadFile;
using olvotest::WriteFile;

// A fresh folder per test, with the helpers archive tests keep needing.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dest = m_root / "dest";
    m_outside = m_root / "outside";
    fs::create_directories(m_dest);
    fs::create_directories(m_outside);
  }

  // Files of several sizes, UTF-8 names, nested and long paths.
  void MakeSourceTree(const fs::path& src) {
    WriteFile(src / "empty.bin", "");
    WriteFile(src / "block.bin", std::string(512, 'b'));
    WriteFile(src / "block-plus-one.bin", std::string(513, 'c'));
    std::string big(100000, '\0');
    std::mt19937 rng(7);
    for (auto& ch : big) ch = static_cast<char>(rng());
    WriteFile(src / "firmware" / "image.bin", big);
    WriteFile(src / "\xed\x95\x9c\xea\xb8\x80" / "caf\xc3\xa9.txt", "unicode name\n");
    WriteFile(src / std::string(60, 'd') / std::string(70, 'e') / "long-name.txt", "long path\n");
  }

  // Every regular file below `a` is in `b` with the same bytes.
  void ExpectSameFiles(const fs::path& a, const fs::path& b) {
    size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
      if (!e.is_regular_file()) continue;
      ++count;
      fs::path rel = fs::relative(e.path(), a);
      ASSERT_TRUE(fs::exists(b / rel)) << rel;
      EXPECT_EQ(ReadFile(e.path()), ReadFile(b / rel)) << rel;
    }
    EXPECT_GT(count, 0u);
  }

  bool NothingOutside() { return fs::is_empty(m_outside); }

  // Failures are logged at level 3; the sandbox lets them through to the capture.
  tarnic_test::LogSandbox m_sandbox;
  const fs::path m_root = m_sandbox.Root();
  fs::path m_dest, m_outside;
  olvo::DebugOutputCapture m_log;
};

// One tar header block with a correct checksum.
std::string TarHeaderBlock(const std::string& name, uint64_t size, char type = '0', const std::string& link = "") {
  std::string h(512, '\0');
  std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
  std::snprintf(h.data() + 100, 8, "%07o", 0644);
  std::snprintf(h.data() + 108, 8, "%07o", 0);
  std::snprintf(h.data() + 116, 8, "%07o", 0);
  std::snprintf(h.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h.data() + 136, 12, "%011o", 0);
  h[156] = type;
  std::memcpy(h.data() + 157, link.data(), std::min<size_t>(link.size(), 100));
  std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  return h;
}

std::string Padded(const std::string& data) {
  std::string out = data;
  out.resize((data.size() + 511) / 512 * 512, '\0');
  return out;
}

std::string EndBlocks() { return std::string(1024, '\0'); }

TEST_F(ArchiveTest, GnuTarArchivesOfEveryFormatExtractByteIdentically) {
  fs::path src = m_root / "src";
  MakeSourceTree(src);
  for (const char* format : {"gnu", "ustar", "posix"}) {
    for (bool folderEntries : {true, false}) {
      SCOPED_TRACE(std::string(format) + (folderEntries ? " with folders" : " files only"));
      fs::path archive = m_root / (std::string(format) + ".tar");
      std::string list = folderEntries ? "." : "$(find . -type f)";
      std::string cmd = "cd '" + src.string() + "' && tar --format=" + format + (folderEntries ? "" : " --no-recursion") +
                        " -cf '" + archive.string() + "' " + list;
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      fs::path out = m_root / ("out-" + std::string(format) + (folderEntries ? "-d" : "-f"));
      fs::create_directories(out);
      std::string a = archive.string(), d = out.string();
      EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
      ExpectSameFiles(src, out);
    }
  }
}

TEST_F(ArchiveTest, EveryExtractionEntryPointUnpacksAPlainArchive) {
  std::string tar = TarHeaderBlock("dir/", 0, '5') + TarHeaderBlock("dir/a.txt", 5) + Padded("hello") + EndBlocks();
  WriteFile(m_root / "p.tar", tar);
  using Fn = bool (*)(std::string&, std::string&);
  const std::pair<const char*, Fn> entryPoints[] = {{"1", SUtil::TarlibExtract1},
                                                    {"2", SUtil::TarlibExtract2},
                                                    {"3", SUtil::TarlibExtract3},
                                                    {"4", SUtil::TarlibExtract4}};
  for (const auto& [which, fn] : entryPoints) {
    SCOPED_TRACE(which);
    fs::path out = m_root / (std::string("e") + which);
    fs::create_directories(out);
    std::string a = (m_root / "p.tar").string(), d = out.string();
    EXPECT_TRUE(fn(a, d));
    EXPECT_EQ(ReadFile(out / "dir" / "a.txt"), "hello");
  }
  // The walking reader only takes ".tar" and ".tar.md5" names, and makes
  // the destination itself.
  // Such an archive carries its digest line after the tar data; it is read
  // past, not taken for a header.
  WriteFile(m_root / "p.TAR.md5", tar + "0123456789abcdef0123456789abcdef  p.tar\n");
  std::string a = (m_root / "p.TAR.md5").string(), d = (m_root / "new" / "folder").string();
  EXPECT_TRUE(SUtil::TarlibExtract1(a, d));
  EXPECT_EQ(ReadFile(m_root / "new" / "folder" / "dir" / "a.txt"), "hello");
  fs::copy_file(m_root / "p.tar", m_root / "p.zip");
  a = (m_root / "p.zip").string();
  d = (m_root / "other").string();
  EXPECT_FALSE(SUtil::TarlibExtract1(a, d));
  EXPECT_FALSE(fs::exists(m_root / "other"));
}

TEST_F(ArchiveTest, HostileArchivesWriteNothingOutsideTheDestination) {
  fs::create_directory_symlink(m_outside, m_dest / "escape");
  const std::string outsideRel = "../outside/evil.txt";
  struct Case {
    const char* why;
    std::string archive;
  };
  const Case cases[] = {
      {"dot-dot entry", TarHeaderBlock(outsideRel, 4) + Padded("evil") + EndBlocks()},
      {"dot-dot inside a name", TarHeaderBlock("a/../../outside/evil.txt", 4) + Padded("evil") + EndBlocks()},
      {"absolute entry", TarHeaderBlock((m_outside / "evil.txt").string(), 4) + Padded("evil") + EndBlocks()},
      {"through a planted link", TarHeaderBlock("escape/evil.txt", 4) + Padded("evil") + EndBlocks()},
      {"folder entry escaping", TarHeaderBlock("../outside/newdir/", 0, '5') + EndBlocks()},
  };
  // A link is never followed, even one that stays inside.
  fs::create_directories(m_dest / "real");
  fs::create_directory_symlink(m_dest / "real", m_dest / "inner");
  const std::vector<Case> alsoRefused = {
      {"through a link pointing inside", TarHeaderBlock("inner/file.txt", 4) + Padded("evil") + EndBlocks()},
      {"folder through a planted link", TarHeaderBlock("escape/newdir/", 0, '5') + EndBlocks()},
      {"deep below a planted link", TarHeaderBlock("escape/a/b/c.txt", 4) + Padded("evil") + EndBlocks()},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), alsoRefused.begin(), alsoRefused.end());
  for (const auto& c : all) {
    SCOPED_TRACE(c.why);
    WriteFile(m_root / "hostile.tar", c.archive);
    std::string a = (m_root / "hostile.tar").string(), d = m_dest.string();
    m_log.Clear();
    EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
    EXPECT_TRUE(NothingOutside());
    EXPECT_NE(m_log.Text().find("refused tar entry"), std::string::npos);
  }
  // Link entries are never made, so a later file "through" one stays inside.
  WriteFile(m_root / "link.tar", TarHeaderBlock("trap", 0, '2', m_outside.string()) +
                                    TarHeaderBlock("trap/evil.txt", 4) + Padded("evil") + EndBlocks());
  std::string a = (m_root / "link.tar").string(), d = m_dest.string();
  SUtil::TarlibExtract4(a, d);
  EXPECT_FALSE(fs::is_symlink(m_dest / "trap"));
  EXPECT_TRUE(NothingOutside());
}

// Each file lands in its own folder whatever order the archive lists
// them in, and an entry refused part way (a file where its folder should
// be) leaves the next entries' folders right.
TEST_F(ArchiveTest, EntriesOfInterleavedFoldersLandInTheirOwnFolders) {
  struct Entry {
    const char* name;
    const char* data;  // null: a folder entry
    bool lands;
  };
  const Entry entries[] = {
      {"a/b/one.txt", "1", true},        {"a/two.txt", "2", true},
      {"a/b/c/three.txt", "3", true},    {"x/four.txt", "4", true},
      {"a/b/five.txt", "5", true},       {"a/b/c/", nullptr, true},
      {"./a\\b\\six.txt", "6", true},  {"a/two.txt/seven.txt", "7", false},
      {"a/eight.txt", "8", true},        {"a/two.txt/d/", nullptr, false},
      {"a/b/c/nine.txt", "9", true},     {"x/four.txt", "4 again", true},
  };
  std::string tar;
  for (const auto& e : entries) {
    tar += e.data ? TarHeaderBlock(e.name, std::strlen(e.data)) + Padded(e.data) : TarHeaderBlock(e.name, 0, '5');
  }
  WriteFile(m_root / "mixed.tar", tar + EndBlocks());
  std::string a = (m_root / "mixed.tar").string(), d = m_dest.string();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));  // two entries could not be made
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path at = m_dest / name;
    if (!e.lands) {
      EXPECT_FALSE(fs::exists(at));
    } else if (e.data == nullptr) {
      EXPECT_TRUE(fs::is_directory(at));
    } else if (name != "x/four.txt") {
      EXPECT_EQ(ReadFile(at), e.data);
    }
  }
  // A file listed twice holds the later data.
  EXPECT_EQ(ReadFile(m_dest / "x" / "four.txt"), "4 again");
  EXPECT_EQ(ReadFile(m_dest / "a" / "two.txt"), "2");
}

TEST_F(ArchiveTest, DamagedArchivesStopWithFailure) {
  std::string garbage(512, 'x');
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"single zero block", std::string(512, '\0')},
      {"garbage header", garbage + EndBlocks()},
      {"text in a zero-checksum field", std::string(100, 'n') + std::string(412, 'x') + EndBlocks()},
      {"garbage after a good entry", TarHeaderBlock("ok.txt", 2) + Padded("ok") + garbage + EndBlocks()},
      {"data cut short", TarHeaderBlock("cut.bin", 5000) + std::string(1024, 'z')},
  };
  for (const auto& [why, data] : cases) {
    SCOPED_TRACE(why);
    fs::remove_all(m_dest);
    fs::create_directories(m_dest);
    WriteFile(m_root / "bad.tar", data);
    std::string a = (m_root / "bad.tar").string(), d = m_dest.string();
    EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
    EXPECT_TRUE(NothingOutside());
  }
  // An entry whose data the archive cannot hold is damaged: none of it is
  // written (and its data is never read as a header).
  EXPECT_TRUE(fs::is_empty(m_dest));
  std::string a = (m_root / "missing.tar").string(), d = m_dest.string();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
}

// Entries larger than one move of the kernel's (1 MiB) land whole and in
// order, none of one entry's bytes in the next; one cut short is damaged
// and not begun, however much of it the archive holds.
TEST_F(ArchiveTest, LargeEntriesLandWholeAndApart) {
  std::mt19937 rng(7);
  auto bytes = [&](size_t size) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    return data;
  };
  const std::string big = bytes((5u << 19) + 3);  // 2.5 MiB and an odd tail
  const std::string small = bytes(700);
  const std::string exact = bytes(1u << 20);
  WriteFile(m_root / "large.tar", TarHeaderBlock("big.bin", big.size()) + Padded(big) +
                                      TarHeaderBlock("small.bin", small.size()) + Padded(small) +
                                      TarHeaderBlock("d/exact.bin", exact.size()) + Padded(exact) + EndBlocks());
  std::string a = (m_root / "large.tar").string(), d = m_dest.string();
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(ReadFile(m_dest / "big.bin") == big);
  EXPECT_TRUE(ReadFile(m_dest / "small.bin") == small);
  EXPECT_TRUE(ReadFile(m_dest / "d" / "exact.bin") == exact);

  fs::remove_all(m_dest);
  fs::create_directories(m_dest);
  const size_t held = (3u << 19) + 100;  // 1.5 MiB of a 2.5 MiB entry
  WriteFile(m_root / "cut.tar", TarHeaderBlock("big.bin", big.size()) + big.substr(0, held));
  a = (m_root / "cut.tar").string();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
  EXPECT_FALSE(fs::exists(m_dest / "big.bin"));
}

// Runs `work` in a child process and returns its exit status, or nothing
// when it has not ended within `limit` (it is killed then): a reader caught
// in an endless loop fails the test instead of hanging it.
std::optional<int> ExitStatusWithin(const std::function<int()>& work, std::chrono::seconds limit) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(-1);
}

// "<length> <key>=<value>\n" with the length that makes it whole.
std::string PaxRecord(const std::string& keyValue) {
  for (size_t digits = 1;; ++digits) {
    const size_t length = digits + 1 + keyValue.size() + 1;
    if (std::to_string(length).size() == digits) return std::to_string(length) + " " + keyValue + "\n";
  }
}

// A pax header whose records are `records`, then a plain file entry.
std::string PaxArchive(const std::string& records) {
  return TarHeaderBlock("PaxHeaders/plain.txt", records.size(), 'x') + Padded(records) +
         TarHeaderBlock("plain.txt", 4) + Padded("data") + EndBlocks();
}

// A pax record length near the top of size_t used to wrap the reader's
// offset: back to an earlier record (an endless loop) or onto a "path"
// hidden inside one (an entry renamed). Every malformed header now stops
// the walk at once, reported as a failure, and nothing of the entry it
// describes is written.
TEST_F(ArchiveTest, MalformedPaxHeadersFailAtOnce) {
  const std::string comment = "12 comment=\n";
  const std::string hidden = "13 path=evil\n";
  const std::string hider = "25 comment=" + hidden + "\n";
  ASSERT_EQ(hider.size(), 25u);
  const std::pair<const char*, std::string> cases[] = {
      {"length wrapping back to an earlier record",
       comment + std::to_string(std::numeric_limits<size_t>::max() - comment.size() + 1) + " x=y\n"},
      {"length wrapping onto a path inside a record",
       hider + std::to_string(std::numeric_limits<size_t>::max() - hider.size() + 11 + 1) + " x=y\n"},
      {"length past the end of the header", PaxRecord("path=renamed.txt") + "99 path=x\n"},
      {"length beyond any number", "123456789012345678901234567890 path=x\n"},
      {"length with a sign", "+17 path=renamed\n"},
      {"length shorter than its record", "9 path=renamed.txt\n"},
      {"record without its newline", "16 path=renamed.x"},
      {"record without '='", PaxRecord("pathrenamed")},
      {"path holding a zero byte", PaxRecord(std::string("path=renamed\0.txt", 17))},
  };
  using Fn = bool (*)(std::string&, std::string&);
  const Fn entryPoints[] = {SUtil::TarlibExtract1, SUtil::TarlibExtract2, SUtil::TarlibExtract3,
                            SUtil::TarlibExtract4};
  for (const auto& [why, records] : cases) {
    for (size_t which = 0; which < std::size(entryPoints); ++which) {
      SCOPED_TRACE(std::string(why) + ", TarlibExtract" + std::to_string(which + 1));
      fs::remove_all(m_dest);
      fs::create_directories(m_dest);
      WriteFile(m_root / "pax.tar", PaxArchive(records));
      std::string a = (m_root / "pax.tar").string(), d = m_dest.string();
      const auto status = ExitStatusWithin([&] { return entryPoints[which](a, d) ? 0 : 1; }, std::chrono::seconds(60));
      ASSERT_TRUE(status.has_value()) << "still reading after a minute";
      EXPECT_EQ(*status, 1);
      EXPECT_TRUE(fs::is_empty(m_dest));
    }
  }
  // The log says why.
  WriteFile(m_root / "pax.tar", PaxArchive(cases[0].second));
  std::string a = (m_root / "pax.tar").string(), d = m_dest.string();
  m_log.Clear();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
  EXPECT_NE(m_log.Text().find("malformed pax header at offset 0"), std::string::npos) << m_log.Text();

  // Well-formed records of any kind around the path still name the entry.
  WriteFile(m_root / "pax.tar", PaxArchive(PaxRecord("mtime=1700000000.5") + PaxRecord("path=dir/named=by pax.txt") +
                                          PaxRecord("comment=")));
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_EQ(ReadFile(m_dest / "dir" / "named=by pax.txt"), "data");
  // A long-name entry larger than any name is no name either.
  WriteFile(m_root / "long.tar", TarHeaderBlock("././@LongLink", (1 << 20) + 1, 'L') +
                                    Padded(std::string((1 << 20) + 1, 'n')) + TarHeaderBlock("plain.txt", 4) +
                                    Padded("data") + EndBlocks());
  fs::remove_all(m_dest);
  fs::create_directories(m_dest);
  a = (m_root / "long.tar").string();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(fs::is_empty(m_dest));
}

// A pax header holding `records`: an extended one, or with 'g' a global one.
std::string PaxHeader(const std::string& records, char type = 'x') {
  return TarHeaderBlock(type == 'g' ? "pax_global_header" : "PaxHeaders/f", records.size(), type) + Padded(records);
}

// A GNU long-name entry naming the entry after it.
std::string LongNameEntry(const std::string& name) {
  return TarHeaderBlock("././@LongLink", name.size() + 1, 'L') + Padded(name + '\0');
}

// The reader's walk, one "<name> <size>" per entry; "damaged" last when it
// stopped on a damaged header.
std::vector<std::string> Listing(const fs::path& archive) {
  TarReader reader(archive.string());
  std::vector<std::string> entries;
  TarEntry e = reader.FirstEntry();
  for (; !e.end; e = reader.NextEntry()) entries.push_back(e.header.name + " " + std::to_string(e.header.size));
  if (e.damaged) entries.push_back("damaged");
  return entries;
}

// A pax "size" record used to be passed over: an entry whose header said 0
// and whose record said 1024 had its data read as entries of its own, so
// that a package installed a file GNU tar never lists (and an empty file in
// place of the one it does). Records and headers are now read as GNU tar
// reads them (each listing below is GNU tar's): the record is the size; a
// record that is no size is a damaged header, where GNU tar fails too; the
// pax path outranks a long name in either order; a later pax header
// replaces an earlier one whole. A global header setting every entry's size
// or name, which GNU tar obeys and no writer makes, is damaged. No data
// follows a folder, whatever its header or a record says its size is: the
// entries after it used to be skipped as its data, where GNU tar lists
// and extracts them.
TEST_F(ArchiveTest, PaxSizeAndPathRecordsAreReadAsGnuTarReadsThem) {
  // 1024 bytes that hold an entry of their own.
  std::string hider = TarHeaderBlock("hidden_t5.txt", 6) + Padded("hidden");
  hider.resize(1024, '\0');
  const std::string outer = TarHeaderBlock("outer.bin", 0) + hider;
  const std::string named = TarHeaderBlock("outer.bin", 1) + Padded("o");
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> listing;
  };
  const Case cases[] = {
      {"a pax size over a header's 0", PaxHeader(PaxRecord("size=1024")) + outer, {"outer.bin 1024"}},
      {"a pax size over a header's other size",
       PaxHeader(PaxRecord("size=1024")) + TarHeaderBlock("outer.bin", 512) + hider.substr(0, 1024),
       {"outer.bin 1024"}},
      {"a pax size agreeing with the header",
       PaxHeader(PaxRecord("mtime=1700000000.5") + PaxRecord("size=5")) + TarHeaderBlock("f.bin", 5) +
           Padded("fives") + named,
       {"f.bin 5", "outer.bin 1"}},
      {"a pax size with leading zeros", PaxHeader(PaxRecord("size=0001024")) + outer, {"outer.bin 1024"}},
      {"a pax size before a long name", PaxHeader(PaxRecord("size=1024")) + LongNameEntry("long.name") + outer,
       {"long.name 1024"}},
      {"a later pax header without a size", PaxHeader(PaxRecord("size=1024")) + PaxHeader(PaxRecord("comment=c")) + outer,
       {"outer.bin 0", "hidden_t5.txt 6"}},
      {"a pax size for that entry alone", PaxHeader(PaxRecord("size=1")) + named + named,
       {"outer.bin 1", "outer.bin 1"}},
      {"a pax path after a long name", LongNameEntry("long.name") + PaxHeader(PaxRecord("path=pax.name")) + named,
       {"pax.name 1"}},
      {"a pax path before a long name", PaxHeader(PaxRecord("path=pax.name")) + LongNameEntry("long.name") + named,
       {"pax.name 1"}},
      {"a later pax header without a path", PaxHeader(PaxRecord("path=pax.name")) + PaxHeader(PaxRecord("comment=c")) +
                                                named,
       {"outer.bin 1"}},
      {"a global header with a comment", PaxHeader(PaxRecord("comment=0123abcd"), 'g') + named, {"outer.bin 1"}},
      {"a folder's size", TarHeaderBlock("dir/", 1024, '5') + hider, {"dir/ 1024", "hidden_t5.txt 6"}},
      {"a folder's size past the archive's end", TarHeaderBlock("dir/", 1 << 20, '5') + hider,
       {"dir/ 1048576", "hidden_t5.txt 6"}},
      {"a pax size over a folder", PaxHeader(PaxRecord("size=1024")) + TarHeaderBlock("dir/", 0, '5') + hider,
       {"dir/ 1024", "hidden_t5.txt 6"}},
      {"a pax size of text", PaxHeader(PaxRecord("size=12x")) + outer, {"damaged"}},
      {"a pax size with a sign", PaxHeader(PaxRecord("size=-1")) + outer, {"damaged"}},
      {"an empty pax size", PaxHeader(PaxRecord("size=")) + outer, {"damaged"}},
      {"a pax size after a blank", PaxHeader(PaxRecord("size= 1024")) + outer, {"damaged"}},
      {"a pax size beyond a file offset", PaxHeader(PaxRecord("size=9223372036854775808")) + outer, {"damaged"}},
      {"a pax size beyond any number", PaxHeader(PaxRecord("size=99999999999999999999999")) + outer, {"damaged"}},
      {"a pax size past the archive's end", PaxHeader(PaxRecord("size=1000000")) + outer, {"damaged"}},
      {"a global header's size", PaxHeader(PaxRecord("size=1024"), 'g') + outer, {"damaged"}},
      {"a global header's path", PaxHeader(PaxRecord("path=renamed.txt"), 'g') + named, {"damaged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = m_root / "pax.tar";
    WriteFile(archive, c.archive + EndBlocks());
    EXPECT_EQ(Listing(archive), c.listing);
    // The extraction writes what the walk lists, or nothing.
    fs::remove_all(m_dest);
    fs::create_directories(m_dest);
    std::string a = archive.string(), d = m_dest.string();
    const bool damaged = c.listing.back() == "damaged";
    EXPECT_EQ(SUtil::TarlibExtract4(a, d), !damaged);
    EXPECT_EQ(fs::exists(m_dest / "hidden_t5.txt"), !damaged && c.listing.back() == "hidden_t5.txt 6");
    EXPECT_TRUE(!damaged || fs::is_empty(m_dest));
  }
  // The entry with the record's size holds the 1024 bytes whole.
  WriteFile(m_root / "pax.tar", cases[0].archive + EndBlocks());
  std::string a = (m_root / "pax.tar").string(), d = m_dest.string();
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(ReadFile(m_dest / "outer.bin") == hider);
}

// GNU tar writes the size of a file of 8 GiB or more in a pax record
// alone, the header's own field 0. The archive here is GNU tar's own
// headers for such a file (a sparse one: nothing of its data is read),
// the data left as a hole, and GNU tar's archive of a small file after it.
TEST_F(ArchiveTest, AFileOf8GiBFromGnuTarHasItsPaxSize) {
  const fs::path src = m_root / "src";
  fs::create_directories(src);
  const uint64_t bigSize = (uint64_t{8} << 30) + 1;
  WriteFile(src / "big.bin", "");
  fs::resize_file(src / "big.bin", bigSize);
  WriteFile(src / "after.txt", "after");
  const fs::path head = m_root / "head.bin", after = m_root / "after.tar";
  // tar ends on the broken pipe once head has what it wants.
  const std::string cmd = "cd '" + src.string() + "' && (tar --format=pax -cf - big.bin | head -c 4096 > '" +
                          head.string() + "') && tar --format=pax -cf '" + after.string() + "' after.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string headers = ReadFile(head);
  ASSERT_EQ(headers.size(), 4096u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(headers.data());
  TarHeader pax, file;
  ASSERT_TRUE(TarReader::ParseHeader(bytes, pax));
  ASSERT_EQ(pax.typeflag, 'x');
  const size_t fileAt = 512 + (pax.size + 511) / 512 * 512;
  ASSERT_LE(fileAt + 512, headers.size());
  ASSERT_TRUE(TarReader::ParseHeader(bytes + fileAt, file));
  ASSERT_EQ(file.name, "big.bin");
  ASSERT_EQ(file.size, 0u) << "GNU tar put the size in its header after all";
  const uint64_t dataAt = fileAt + 512;
  const uint64_t afterAt = dataAt + (bigSize + 511) / 512 * 512;

  const fs::path archive = m_root / "big.tar";
  {
    std::ofstream out(archive, std::ios::binary);
    out.write(headers.data(), static_cast<std::streamsize>(dataAt));
    out.seekp(static_cast<std::streamoff>(afterAt));
    const std::string tail = ReadFile(after);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  TarReader reader(archive.string());
  const TarEntry big = reader.FirstEntry();
  ASSERT_FALSE(big.end);
  EXPECT_EQ(big.header.name, "big.bin");
  EXPECT_EQ(big.header.size, bigSize);
  EXPECT_EQ(big.dataPosition, dataAt);
  const TarEntry next = reader.NextEntry();
  ASSERT_FALSE(next.end);
  EXPECT_EQ(next.header.name, "after.txt");
  ASSERT_EQ(next.header.size, 5u);
  std::string data(5, '\0');
  EXPECT_EQ(reader.ReadAt(next.dataPosition, data.data(), data.size()), 5u);
  EXPECT_EQ(data, "after");
  const TarEntry last = reader.NextEntry();
  EXPECT_TRUE(last.end);
  EXPECT_FALSE(last.damaged);
}

// Links and other entries that are neither files nor folders are skipped,
// each with a log line naming it; the files around them unpack, and the run
// succeeds.
TEST_F(ArchiveTest, TarLinkEntriesAreSkippedAndLogged) {
  const std::string tar = TarHeaderBlock("before.txt", 2) + Padded("b1") +
                          TarHeaderBlock("soft", 0, '2', "before.txt") + TarHeaderBlock("hard", 0, '1', "before.txt") +
                          TarHeaderBlock("pipe", 0, '6') + TarHeaderBlock("after.txt", 2) + Padded("a2") + EndBlocks();
  WriteFile(m_root / "links.tar", tar);
  using Fn = bool (*)(std::string&, std::string&);
  for (Fn fn : {SUtil::TarlibExtract2, SUtil::TarlibExtract4}) {
    fs::remove_all(m_dest);
    fs::create_directories(m_dest);
    m_log.Clear();
    std::string a = (m_root / "links.tar").string(), d = m_dest.string();
    EXPECT_TRUE(fn(a, d));
    EXPECT_EQ(ReadFile(m_dest / "before.txt"), "b1");
    EXPECT_EQ(ReadFile(m_dest / "after.txt"), "a2");
    for (const char* name : {"soft", "hard", "pipe"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest / name))) << name;
    }
    for (const char* line : {"skipped tar entry \"soft\": a symbolic link to \"before.txt\"",
                             "skipped tar entry \"hard\": a hard link to \"before.txt\"",
                             "skipped tar entry \"pipe\": of type '6', neither a file nor a folder"}) {
      EXPECT_NE(m_log.Text().find(line), std::string::npos) << line << "\n" << m_log.Text();
    }
  }

  // The same from GNU tar, with a link target too long for its header field.
  fs::path src = m_root / "src";
  WriteFile(src / "file.txt", "file");
  const std::string farTarget = std::string(150, 't') + ".txt";
  fs::create_symlink(farTarget, src / "far");
  fs::create_hard_link(src / "file.txt", src / "again.txt");
  const std::string cmd = "cd '" + src.string() + "' && tar --format=gnu -cf '" + (m_root / "gnu.tar").string() +
                          "' file.txt far again.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  fs::remove_all(m_dest);
  fs::create_directories(m_dest);
  m_log.Clear();
  std::string a = (m_root / "gnu.tar").string(), d = m_dest.string();
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_EQ(ReadFile(m_dest / "file.txt"), "file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest / "far")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest / "again.txt")));
  EXPECT_NE(m_log.Text().find("skipped tar entry \"far\": a symbolic link to \"" + farTarget + "\""),
            std::string::npos) << m_log.Text();
  EXPECT_NE(m_log.Text().find("skipped tar entry \"again.txt\": a hard link to \"file.txt\""), std::string::npos);
}

TEST(TarReaderTest, OctalFieldsAndHeaderPositions) {
  EXPECT_EQ(TarReader::ParseOctal("0001000\0", 8), 512u);
  EXPECT_EQ(TarReader::ParseOctal("  0017 \0", 8), 15u);
  EXPECT_EQ(TarReader::ParseOctal("00010x0\0", 8), 512u);  // a stray character counts as 0
  EXPECT_EQ(TarReader::ParseOctal("77777777777", 12), 8589934591u);

  // A header of size 512 puts the next header right after its data, 513 one block later.
  olvotest::TempFolder folder("olvo-tarpos");
  const fs::path root = folder.Path();
  for (uint64_t size : {512u, 513u}) {
    std::string tar = TarHeaderBlock("a", size) + Padded(std::string(size, 'a')) + TarHeaderBlock("b", 1) + Padded("b") + EndBlocks();
    WriteFile(root / "t.tar", tar);
    TarReader reader((root / "t.tar").string());
    TarEntry first = reader.FirstEntry();
    EXPECT_EQ(first.dataPosition, 512u);
    TarEntry second = reader.NextEntry();
    EXPECT_EQ(second.header.name, "b");
    EXPECT_EQ(second.dataPosition, 512u + (size == 512 ? 512u : 1024u) + 512u);
  }
}

TEST(TarReaderTest, UnsignedChecksumsOfUtf8NamesCount) {
  std::string h = TarHeaderBlock("\xc3\xa9t\xc3\xa9.txt", 0);  // unsigned sum, as POSIX writers make it
  TarHeader header;
  EXPECT_TRUE(TarReader::ParseHeader(reinterpret_cast<const unsigned char*>(h.data()), header));
  EXPECT_EQ(header.name, "\xc3\xa9t\xc3\xa9.txt");
  h[0] = 'X';  // a changed byte breaks the sum
  EXPECT_FALSE(TarReader::ParseHeader(reinterpret_cast<const unsigned char*>(h.data()), header));
  EXPECT_TRUE(header.name.empty());
}

// The checksum field of `h` set to the sum of its bytes (the field counted
// as blanks), each byte taken signed or unsigned.
std::string Resummed(std::string h, bool signedBytes) {
  std::memset(h.data() + 148, ' ', 8);
  long long sum = 0;
  for (unsigned char c : h) sum += signedBytes ? static_cast<signed char>(c) : c;
  std::snprintf(h.data() + 148, 8, "%06llo", sum);
  return h;
}

// A header is taken only with a checksum that matches all its bytes, as
// GNU tar sums them, and a size that reads as a number; any other header
// is damaged: the walk stops there, reported as a failure, and nothing of
// the entry is written.
TEST_F(ArchiveTest, HeadersWithABadChecksumOrSizeAreDamaged) {
  const std::string good = TarHeaderBlock("fw.bin", 2);
  auto field = [](std::string h, size_t at, const std::string& bytes, bool resum = true) {
    std::memcpy(h.data() + at, bytes.data(), bytes.size());
    return resum ? Resummed(h, false) : h;
  };
  std::string high = TarHeaderBlock("\xc3\xa9t\xc3\xa9", 2);  // bytes above 127 tell the two sums apart
  std::string tail = good;
  tail[505] = 'x';  // GNU tar sums bytes 500 to 511 too
  std::string base256(12, '\0');
  base256[0] = static_cast<char>(0x80);
  base256[11] = 2;
  struct Case {
    const char* what;
    std::string header;
    bool taken;
    uint64_t size;
  };
  const Case cases[] = {
      {"a good header", good, true, 2},
      {"a checksum of signed bytes", Resummed(high, true), true, 2},
      {"a checksum of unsigned bytes", Resummed(high, false), true, 2},
      {"a checksum that leaves out bytes 500 to 511", tail, false, 0},
      {"a checksum over bytes 500 to 511", Resummed(tail, false), true, 2},
      {"a zero checksum field", field(good, 148, std::string("0000000\0", 8), false), false, 0},
      {"a checksum field of zero bytes", field(good, 148, std::string(8, '\0'), false), false, 0},
      {"a checksum field of blanks", field(good, 148, std::string(8, ' '), false), false, 0},
      {"a wrong checksum", field(good, 148, "0000001", false), false, 0},
      {"a checksum field holding text", field(good, 148, "00x0644", false), false, 0},
      {"a size field holding text", field(good, 124, "00000x00002"), false, 0},
      {"a size field of blanks", field(good, 124, std::string(12, ' ')), false, 0},
      {"a size in base 256", field(good, 124, base256), true, 2},
      {"a size ended by a blank", field(good, 124, "00000000002 "), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TarHeader header;
    EXPECT_EQ(TarReader::ParseHeader(reinterpret_cast<const unsigned char*>(c.header.data()), header), c.taken);
    EXPECT_EQ(header.size, c.size);
    fs::remove_all(m_dest);
    fs::create_directories(m_dest);
    WriteFile(m_root / "h.tar", c.header + Padded("ok") + EndBlocks());
    std::string a = (m_root / "h.tar").string(), d = m_dest.string();
    EXPECT_EQ(SUtil::TarlibExtract4(a, d), c.taken);
    EXPECT_EQ(fs::is_empty(m_dest), !c.taken);
    // After a good entry, the damaged one stops the walk as a failure.
    WriteFile(m_root / "h.tar", TarHeaderBlock("first.bin", 2) + Padded("ok") + c.header + Padded("ok") + EndBlocks());
    EXPECT_EQ(SUtil::TarlibExtract4(a, d), c.taken);
  }
}

// A size field in GNU tar's base-256 form, resummed.
std::string WithBase256Size(std::string h, uint64_t size) {
  h[124] = static_cast<char>(0x80);
  for (int i = 0; i < 11; ++i) h[135 - i] = static_cast<char>(i < 8 ? (size >> (8 * i)) & 0xff : 0);
  return Resummed(h, false);
}

using EntryPoint = bool (*)(std::string&, std::string&);
const EntryPoint kTarEntryPoints[] = {SUtil::TarlibExtract1, SUtil::TarlibExtract2, SUtil::TarlibExtract3,
                                      SUtil::TarlibExtract4};

// A size near 2^64 used to wrap the reader's position back to the header
// itself (2^64 - 512) or to an earlier one, so that every extraction read
// the same entries forever (the firmware road listing them until memory
// ran out). Any size whose data would run past the archive's end is a
// damaged header now: the walk stops there with a failure, nothing of the
// entry written.
TEST_F(ArchiveTest, SizesThatWrapOrRunPastTheEndAreDamaged) {
  const uint64_t wrapToSelf = 0 - uint64_t{512};
  const uint64_t wrapToFirst = 0 - uint64_t{1536};  // from the second header back to the first
  const std::string first = TarHeaderBlock("first.txt", 2) + Padded("ok");
  struct Case {
    const char* what;
    std::string archive;
  };
  const Case cases[] = {
      {"a file wrapping to itself", WithBase256Size(TarHeaderBlock("f.bin", 0), wrapToSelf) + EndBlocks()},
      {"a folder wrapping to itself", WithBase256Size(TarHeaderBlock("d/", 0, '5'), wrapToSelf) + EndBlocks()},
      {"a link wrapping to itself", WithBase256Size(TarHeaderBlock("l", 0, '2', "f.bin"), wrapToSelf) + EndBlocks()},
      {"a pax global header wrapping to itself",
       WithBase256Size(TarHeaderBlock("pax_global_header", 0, 'g'), wrapToSelf) + EndBlocks()},
      {"a file wrapping to an earlier entry",
       first + WithBase256Size(TarHeaderBlock("f.bin", 0), wrapToFirst) + EndBlocks()},
      {"the largest size", WithBase256Size(TarHeaderBlock("f.bin", 0), UINT64_MAX) + EndBlocks()},
      {"a size one byte past the end", TarHeaderBlock("f.bin", 1024 + 1) + EndBlocks()},
      {"a pax header's size past the end", TarHeaderBlock("PaxHeaders/f", 5000, 'x') + EndBlocks()},
  };
  for (const Case& c : cases) {
    for (size_t which = 0; which < std::size(kTarEntryPoints); ++which) {
      SCOPED_TRACE(std::string(c.what) + ", TarlibExtract" + std::to_string(which + 1));
      fs::remove_all(m_dest);
      fs::create_directories(m_dest);
      WriteFile(m_root / "wrap.tar", c.archive);
      std::string a = (m_root / "wrap.tar").string(), d = m_dest.string();
      const auto status =
          ExitStatusWithin([&] { return kTarEntryPoints[which](a, d) ? 0 : 1; }, std::chrono::seconds(60));
      ASSERT_TRUE(status.has_value()) << "still reading after a minute";
      EXPECT_EQ(*status, 1);
      EXPECT_TRUE(NothingOutside());
      EXPECT_FALSE(fs::exists(m_dest / "f.bin"));
      EXPECT_FALSE(fs::exists(m_dest / "d"));
    }
  }
  // The reader itself stops there, and the log says why.
  WriteFile(m_root / "wrap.tar", cases[0].archive);
  TarReader reader((m_root / "wrap.tar").string());
  m_log.Clear();
  const TarEntry entry = reader.FirstEntry();
  EXPECT_TRUE(entry.end);
  EXPECT_TRUE(entry.damaged);
  EXPECT_NE(m_log.Text().find("damaged tar header at offset 0"), std::string::npos) << m_log.Text();
  EXPECT_NE(m_log.Text().find("runs past the archive's end"), std::string::npos) << m_log.Text();

  // Data ending exactly at the archive's end, with no padding or end
  // blocks after it, still counts.
  WriteFile(m_root / "short.tar", TarHeaderBlock("f.bin", 3) + "abc");
  std::string a = (m_root / "short.tar").string(), d = m_dest.string();
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_EQ(ReadFile(m_dest / "f.bin"), "abc");
}

// An entry of GNU tar's verbose listing: its name, its size where the
// listing shows one (not for a device), and whether it is a plain file.
struct GnuTarEntry {
  std::string name;
  std::optional<uint64_t> size;
  bool file = false;
};

// GNU tar's own listing of `archive` (`tar -tvf`), read from its output.
std::vector<GnuTarEntry> GnuTarListing(const fs::path& archive, const fs::path& scratch) {
  const fs::path out = scratch / "gnu-listing.txt";
  const std::string cmd = "tar --numeric-owner -tvf '" + archive.string() + "' > '" + out.string() + "' 2>/dev/null";
  EXPECT_NE(std::system(cmd.c_str()), -1);
  std::vector<GnuTarEntry> entries;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    // "<mode> <owner> <size or major,minor> <date> <time> <name>[ link to ...| -> ...]"
    std::istringstream fields(line);
    std::string mode, owner, size, date, time;
    GnuTarEntry entry;
    fields >> mode >> owner >> size >> date >> time >> entry.name;
    if (size.find(',') == std::string::npos) entry.size = std::stoull(size);
    entry.file = !mode.empty() && mode[0] == '-';
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The size field of a header replaced by `field`, resummed.
std::string WithSizeField(std::string h, const std::string& field) {
  std::memcpy(h.data() + 124, field.data(), std::min<size_t>(field.size(), 12));
  return Resummed(h, false);
}

// GNU tar reads no data after a hard link, whatever its header's size field
// says (it does not read that field at all), unless a pax record gives the
// entry a size; after a symbolic link, a device, a pipe or an entry of a type
// it does not know it skips the size its header gives; after a folder
// nothing. A reader that skipped a hard link's size installed an entry GNU
// tar never lists, hidden in another file's data, and missed one that GNU
// tar lists. Each archive below is walked as GNU tar lists it, and every
// extraction entry point writes the files GNU tar lists, and only those.
TEST_F(ArchiveTest, EntriesAreWalkedAsGnuTarListsThem) {
  // 1024 bytes that hold an entry of their own.
  std::string hider = TarHeaderBlock("hidden.txt", 6) + Padded("hidden");
  hider.resize(1024, '\0');
  // A file whose data holds an entry 1024 bytes after its own header starts.
  std::string cover = std::string(512, 'c') + TarHeaderBlock("inside.txt", 6) + Padded("inside");
  cover = TarHeaderBlock("cover.bin", cover.size()) + cover;
  const std::string after = TarHeaderBlock("after.txt", 5) + Padded("after");
  const std::string link = TarHeaderBlock("link", 1024, '1', "after.txt");
  struct Case {
    const char* what;
    std::string archive;
  };
  const Case cases[] = {
      {"a hard link's size over an entry", link + hider + after},
      {"a hard link's size into a file's data", link + cover + after},
      {"a hard link's size past the archive's end", TarHeaderBlock("link", 1 << 20, '1', "after.txt") + after},
      {"a hard link's size field of text", WithSizeField(link, "00000x00002") + after},
      {"a hard link's size in base 256", WithBase256Size(link, 1024) + hider + after},
      {"a hard link's size near 2^64", WithBase256Size(link, 0 - uint64_t{512}) + after},
      {"a hard link of size 0", TarHeaderBlock("link", 0, '1', "after.txt") + hider + after},
      {"a pax size over a hard link",
       PaxHeader(PaxRecord("size=1024")) + TarHeaderBlock("link", 0, '1', "after.txt") + hider + after},
      {"a symbolic link's size", TarHeaderBlock("soft", 1024, '2', "after.txt") + hider + after},
      {"a character device's size", TarHeaderBlock("tty", 1024, '3') + hider + after},
      {"a block device's size", TarHeaderBlock("disk", 1024, '4') + hider + after},
      {"a folder's size", TarHeaderBlock("dir/", 1024, '5') + hider + after},
      {"a pipe's size", TarHeaderBlock("pipe", 1024, '6') + hider + after},
      {"a contiguous file's size", TarHeaderBlock("contiguous", 1024, '7') + hider + after},
      {"an unknown type's size", TarHeaderBlock("unknown", 1024, 'Z') + hider + after},
      {"a file's size", TarHeaderBlock("plain.bin", 1024) + hider + after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = m_root / "walk.tar";
    WriteFile(archive, c.archive + EndBlocks());
    const std::vector<GnuTarEntry> gnu = GnuTarListing(archive, m_root);
    ASSERT_FALSE(gnu.empty());
    EXPECT_EQ(gnu.back().name, "after.txt");
    TarReader reader(archive.string());
    std::vector<std::string> ours, theirs;
    TarEntry e = reader.FirstEntry();
    for (; !e.end; e = reader.NextEntry()) ours.push_back(e.header.name + " " + std::to_string(e.header.size));
    EXPECT_FALSE(e.damaged);
    for (const GnuTarEntry& entry : gnu) theirs.push_back(entry.name + " " + (entry.size ? std::to_string(*entry.size) : "?"));
    // A device's line shows its numbers where others show the size.
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
      if (theirs[i].ends_with(" ?")) ours[i] = ours[i].substr(0, ours[i].rfind(' ')) + " ?";
    }
    EXPECT_EQ(ours, theirs);

    std::vector<std::string> files;
    for (const GnuTarEntry& entry : gnu) {
      if (entry.file) files.push_back(entry.name);
    }
    std::sort(files.begin(), files.end());
    for (EntryPoint extract : kTarEntryPoints) {
      fs::remove_all(m_dest);
      fs::create_directories(m_dest);
      std::string a = archive.string(), d = m_dest.string();
      EXPECT_TRUE(extract(a, d));
      std::vector<std::string> written;
      for (const auto& f : fs::recursive_directory_iterator(m_dest)) {
        if (f.is_regular_file()) written.push_back(fs::relative(f.path(), m_dest).string());
      }
      std::sort(written.begin(), written.end());
      EXPECT_EQ(written, files);
      EXPECT_EQ(ReadFile(m_dest / "after.txt"), "after");
    }
  }
}

// A pax path of "a/" parts: one folder per part.
std::string DeepPaxArchive(size_t nameLength) {
  std::string name;
  while (name.size() + 2 < nameLength) name += "a/";
  name += std::string(nameLength - name.size(), 'f');
  const std::string records = PaxRecord("path=" + name);
  return TarHeaderBlock("PaxHeaders/f", records.size(), 'x') + Padded(records) + TarHeaderBlock("f", 4) +
         Padded("data") + EndBlocks();
}

// Every part of an entry's name becomes a folder, so a long name made a
// tree as deep as the name allowed (thousands of folders from a few
// kilobytes). A name longer than any path the system takes is a damaged
// entry, refused before anything is made; one that fits a path but not
// below the destination is refused alone; one just within the limit still
// unpacks, however deep.
TEST_F(ArchiveTest, NamesLongerThanAPathAreDamaged) {
  for (size_t which = 0; which < std::size(kTarEntryPoints); ++which) {
    SCOPED_TRACE("TarlibExtract" + std::to_string(which + 1));
    for (size_t length : {size_t{PATH_MAX}, size_t{200000}}) {
      fs::remove_all(m_dest);
      fs::create_directories(m_dest);
      WriteFile(m_root / "deep.tar", DeepPaxArchive(length));
      std::string a = (m_root / "deep.tar").string(), d = m_dest.string();
      m_log.Clear();
      EXPECT_FALSE(kTarEntryPoints[which](a, d)) << length;
      EXPECT_TRUE(fs::is_empty(m_dest)) << length;
      EXPECT_NE(m_log.Text().find("damaged tar entry at offset "), std::string::npos) << m_log.Text();
    }
  }
  const size_t room = PATH_MAX - 1 - (m_dest.string().size() + 1);  // the longest name below m_dest
  std::string a = (m_root / "deep.tar").string(), d = m_dest.string();
  WriteFile(m_root / "deep.tar", DeepPaxArchive(room + 1));
  m_log.Clear();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(fs::is_empty(m_dest));
  EXPECT_NE(m_log.Text().find("would be longer than the system allows"), std::string::npos) << m_log.Text();

  WriteFile(m_root / "deep.tar", DeepPaxArchive(room));
  EXPECT_TRUE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(fs::is_directory(m_dest / "a" / "a"));
  // The tree is PATH_MAX / 2 folders deep, and the program's own clean-up
  // still removes it.
  EXPECT_TRUE(SUtil::DeleteAllFolder(CString::FromUtf8(m_dest.string())));
  EXPECT_FALSE(fs::exists(m_dest));
}

TEST_F(ArchiveTest, ChecksumOfFileAndName) {
  WriteFile(m_root / "empty", "");
  EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8((m_root / "empty").string())), 0);
  EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8((m_root / "missing").string())), 0);
  // Odd length, so the word-wise fold and the byte tail both count.
  std::string data = "\x01\x02\x04\x08\x10\x20\x40\x80\xff\x0f\x33";
  unsigned char expected = 0;
  for (unsigned char c : data) expected ^= c;
  std::string big;
  for (int i = 0; i < 300000; ++i) big += data;
  WriteFile(m_root / "pkg", big + data);
  EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8((m_root / "pkg").string())), expected);

  // The two-result form tells an unreadable package from one that folds to 0.
  struct Readable {
    const char* why;
    fs::path path;
    bool ok;
    unsigned char sum;
  };
  WriteFile(m_root / "zero-sum", "\x5a\x5a");
  const Readable readable[] = {
      {"empty file", m_root / "empty", true, 0},
      {"bytes folding to zero", m_root / "zero-sum", true, 0},
      {"odd-length package", m_root / "pkg", true, expected},
      {"missing file", m_root / "missing_00.tar", false, 0},
      {"folder", m_root, false, 0},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.why);
    m_log.Clear();
    unsigned char sum = 0xEE;
    EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8(c.path.string()), sum), c.ok);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(m_log.Text().find("cannot") != std::string::npos, !c.ok) << m_log.Text();
  }

  // Every byte counts wherever it sits: in each lane of the wide fold, in
  // the word and byte tails, and across the reads' block edges.
  struct Sized {
    size_t size;
    size_t marked;  // the one byte set in an otherwise zero package
  };
  // 300 bytes: one whole step of the wide fold (256 bytes) and both tails.
  std::vector<Sized> sized;
  for (size_t at = 0; at < 300; ++at) sized.push_back({300, at});
  // Edges of the reads as they were and as they are, and several reads.
  for (size_t block : {size_t{128} << 10, size_t{256} << 10}) {
    for (size_t size : {block - 1, block, block + 1, 3 * block + 77}) {
      for (size_t at : {size_t{0}, block - 1, block, size - 1}) sized.push_back({size, std::min(at, size - 1)});
    }
  }
  std::mt19937 rng(11);
  for (const auto& c : sized) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, byte " << c.marked << " set");
    std::string bytes(c.size, '\0');
    bytes[c.marked] = '\x5a';
    WriteFile(m_root / "pkg", bytes);
    EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8((m_root / "pkg").string())), 0x5a);
    for (auto& ch : bytes) ch = static_cast<char>(rng());
    unsigned char folded = 0;
    for (unsigned char ch : bytes) folded ^= ch;
    WriteFile(m_root / "pkg", bytes);
    EXPECT_EQ(SUtil::OlvoNuvikCheckSUM(CString::FromUtf8((m_root / "pkg").string())), folded);
  }

  const std::tuple<const wchar_t*, unsigned char, bool> names[] = {
      {L"NUVIK_FW_A7.tar", 0xA7, true},
      {L"NUVIK_FW_A7.tar", 0xA8, false},
      {L"nuvik_fw_7f.tar", 0x7F, true},
      {L"/tmp/dl/NUVIK_FW_7F.tar", 0x7F, true},
      {L"0a.tar", 0x0A, true},
      {L"A.tar", 0x0A, false},  // shorter than two characters after removal
      {L"x.tar.tar", 0x00, false},
  };
  for (const auto& [name, sum, want] : names) {
    m_log.Clear();
    EXPECT_EQ(SUtil::CompareCheckSUM(name, sum), want ? TRUE : FALSE) << CString(name);
    // A mismatch leaves a trace of both sides.
    EXPECT_EQ(m_log.Text().find("checksum") != std::string::npos, !want) << CString(name);
  }
}

TEST_F(ArchiveTest, ContainerRoundTripAndHostileNames) {
  WriteFile(m_root / "a" / "one.bin", std::string(40000, '1'));
  WriteFile(m_root / "b" / "caf\xc3\xa9.txt", "two");
  WriteFile(m_root / "b" / "one.bin", "last wins");
  CStringList files;
  files.AddTail(CString::FromUtf8((m_root / "a" / "one.bin").string()));
  files.AddTail(CString::FromUtf8((m_root / "b" / "caf\xc3\xa9.txt").string()));
  files.AddTail(CString::FromUtf8((m_root / "b" / "one.bin").string()));
  CString container = CString::FromUtf8((m_root / "c.fs").string());
  EXPECT_TRUE(SUtil::MakeLargeFile(files, container, 0x01020304, L""));
  std::string bytes = ReadFile(m_root / "c.fs");
  EXPECT_EQ(bytes.substr(0, 24), std::string("FS\x01\x01\x01\x00\x00\x00\x00\x00IS\x01\x01\x00\x00\x00\x00\x01\x02\x03\x04\x00\x03", 24));
  EXPECT_TRUE(SUtil::UncompressLargeFileToFolder(container, CString::FromUtf8(m_dest.string())));
  EXPECT_EQ(ReadFile(m_dest / "one.bin"), "last wins");
  EXPECT_EQ(ReadFile(m_dest / "caf\xc3\xa9.txt"), "two");

  CStringList none;
  EXPECT_TRUE(SUtil::MakeLargeFile(none, container, 0, L""));
  EXPECT_EQ(fs::file_size(m_root / "c.fs"), 24u);

  // Hand-made containers whose names try to leave the folder.
  for (const std::string& name : {std::string("../outside/evil"), std::string("/tmp/evil"), std::string("sub/evil"), std::string("..")}) {
    SCOPED_TRACE(name);
    std::string c = bytes.substr(0, 22) + std::string("\x00\x01", 2) + "DS\x01\x01";
    c += static_cast<char>(name.size() >> 8);
    c += static_cast<char>(name.size() & 0xFF);
    c += std::string("\x00\x00\x00\x00\x00\x00\x00\x04", 8) + name + "evil";
    WriteFile(m_root / "h.fs", c);
    EXPECT_FALSE(SUtil::UncompressLargeFileToFolder(CString::FromUtf8((m_root / "h.fs").string()), CString::FromUtf8(m_dest.string())));
    EXPECT_TRUE(NothingOutside());
  }
  // A truncated container fails instead of reporting success.
  WriteFile(m_root / "t.fs", bytes.substr(0, bytes.size() - 10));
  EXPECT_FALSE(SUtil::UncompressLargeFileToFolder(CString::FromUtf8((m_root / "t.fs").string()), CString::FromUtf8((m_root / "t").string())));
}

// A NUL byte inside a name would cut it short at the system call: the data
// would land under another name while the run reported success.
TEST_F(ArchiveTest, NamesHoldingANulByteAreRefused) {
  const std::string name("evil\0tail", 9);
  const std::string record = "18 path=" + name + "\n";
  WriteFile(m_root / "nul.tar", TarHeaderBlock("PaxHeaders/x", record.size(), 'x') + Padded(record) +
                                   TarHeaderBlock("placeholder", 4) + Padded("data") + EndBlocks());
  std::string a = (m_root / "nul.tar").string(), d = m_dest.string();
  EXPECT_FALSE(SUtil::TarlibExtract4(a, d));
  EXPECT_TRUE(fs::is_empty(m_dest));

  std::string c = std::string("FS\x01\x01\x01\x00\x00\x00\x00\x00IS\x01\x01\0\0\0\0\0\0\0\0\x00\x01", 24) + "DS\x01\x01";
  c += std::string("\x00\x09\x00\x00\x00\x00\x00\x00\x00\x04", 10) + name + "data";
  WriteFile(m_root / "nul.fs", c);
  EXPECT_FALSE(SUtil::UncompressLargeFileToFolder(CString::FromUtf8((m_root / "nul.fs").string()),
                                                  CString::FromUtf8(m_dest.string())));
  EXPECT_TRUE(fs::is_empty(m_dest));
  EXPECT_TRUE(NothingOutside());
}

TEST_F(ArchiveTest, ZipRoundTripAndZipSlipRefused) {
  WriteFile(m_root / "base" / "a-top.txt", "top");
  WriteFile(m_root / "base" / "sub" / "deep.txt", "deep");
  CStringList files;
  files.AddTail(CString::FromUtf8((m_root / "base" / "a-top.txt").string()));
  files.AddTail(CString::FromUtf8((m_root / "base" / "sub" / "deep.txt").string()));
  CString zipPath = CString::FromUtf8((m_root / "a.zip").string());
  EXPECT_TRUE(SUtil::MakeZipFile(files, zipPath, CString::FromUtf8((m_root / "base").string())));
  SUtil::UnCompressToFolder(zipPath, CString::FromUtf8((m_root / "unzipped").string()));
  EXPECT_EQ(ReadFile(m_root / "unzipped" / "a-top.txt"), "top");
  EXPECT_EQ(ReadFile(m_root / "unzipped" / "sub" / "deep.txt"), "deep");

  std::map<CString, CString> map = {{CString::FromUtf8((m_root / "base" / "a-top.txt").string()), L""},
                                    {CString::FromUtf8((m_root / "base" / "sub" / "deep.txt").string()), L""}};
  EXPECT_TRUE(SUtil::MakeZipFile(CString::FromUtf8((m_root / "b.zip").string()), map));
  SUtil::UnCompressToFolder(CString::FromUtf8((m_root / "b.zip").string()), CString::FromUtf8((m_root / "b").string()));
  EXPECT_EQ(ReadFile(m_root / "b" / "sub" / "deep.txt"), "deep");
  // The base is the first path's folder: a path outside it is not silently misnamed.
  map[CString::FromUtf8((m_root / "else.txt").string())] = L"";
  EXPECT_FALSE(SUtil::MakeZipFile(CString::FromUtf8((m_root / "d.zip").string()), map));
  EXPECT_FALSE(SUtil::MakeZipFile(zipPath, std::map<CString, CString>{}));
  EXPECT_FALSE(SUtil::MakeZipFile(CStringList{}, zipPath, L""));
  // A missing input is a failure, not a silent success.
  CStringList missing;
  missing.AddTail(CString::FromUtf8((m_root / "nope.txt").string()));
  EXPECT_FALSE(SUtil::MakeZipFile(missing, CString::FromUtf8((m_root / "c.zip").string()), L""));

  // An archive whose entries climb out of the target folder: by "..", by an
  // absolute name, and through a link already in the target.
  fs::create_directory_symlink(m_outside, m_dest / "escape");
  const std::string slips[] = {"../outside/evil.txt", "ok/../../outside/evil2.txt",
                               (m_outside / "evil3.txt").string(), "escape/evil4.txt"};
  int error = 0;
  zip_t* z = zip_open((m_root / "slip.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  static const char kEvil[] = "evil";
  for (const std::string& name : slips) {
    zip_source_t* s = zip_source_buffer(z, kEvil, 4, 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, 0), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
  m_log.Clear();
  SUtil::UnCompressToFolder(CString::FromUtf8((m_root / "slip.zip").string()), CString::FromUtf8(m_dest.string()));
  EXPECT_TRUE(NothingOutside());
  EXPECT_NE(m_log.Text().find("UnCompressToFolder result : 0"), std::string::npos);
  for (const std::string& name : slips) {
    EXPECT_NE(m_log.Text().find("refused zip entry \"" + name + "\""), std::string::npos) << name;
  }
}

// A zip entry made on Unix from a link (or another special file) is
// skipped with a log line: never made, and never written as a file holding
// the link's text. The rest unpacks and the result is a success.
TEST_F(ArchiveTest, ZipLinkEntriesAreSkippedAndLogged) {
  struct Entry {
    const char* name;
    const char* data;
    mode_t mode;
  };
  const Entry entries[] = {
      {"plain.txt", "plain", S_IFREG | 0644},
      {"soft", "plain.txt", S_IFLNK | 0777},
      {"far", "/etc/passwd", S_IFLNK | 0777},
      {"pipe", "", S_IFIFO | 0644},
      {"no-type.txt", "kept", 0644},
  };
  int error = 0;
  zip_t* z = zip_open((m_root / "links.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* s = zip_source_buffer(z, e.data, std::strlen(e.data), 0);
    const zip_int64_t index = zip_file_add(z, e.name, s, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                               static_cast<zip_uint32_t>(e.mode) << 16),
              0);
  }
  ASSERT_EQ(zip_close(z), 0);
  m_log.Clear();
  SUtil::UnCompressToFolder(CString::FromUtf8((m_root / "links.zip").string()), CString::FromUtf8(m_dest.string()));
  EXPECT_EQ(ReadFile(m_dest / "plain.txt"), "plain");
  EXPECT_EQ(ReadFile(m_dest / "no-type.txt"), "kept");
  for (const char* name : {"soft", "far", "pipe"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dest / name))) << name;
  }
  EXPECT_NE(m_log.Text().find("UnCompressToFolder result : 1"), std::string::npos) << m_log.Text();
  for (const char* line : {"skipped zip entry \"soft\": a symbolic link", "skipped zip entry \"far\": a symbolic link",
                           "skipped zip entry \"pipe\": neither a file nor a folder"}) {
    EXPECT_NE(m_log.Text().find(line), std::string::npos) << line;
  }
}

// Rewrites, in both the local header and the central directory of the zip
// file at `path`, what they record of the entry named `name`: `patch` gets
// the record's bytes and where its CRC, its size and its name are.
void PatchZipEntry(const fs::path& path, const std::string& name,
                   const std::function<void(std::string&, size_t crc, size_t size, size_t nameAt)>& patch) {
  std::string bytes = ReadFile(path);
  const auto little = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  int patched = 0;
  for (size_t at = 0; at + 46 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && little(at + 26) == name.size() &&
        bytes.compare(at + 30, name.size(), name) == 0) {
      patch(bytes, at + 14, at + 22, at + 30);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && little(at + 28) == name.size() &&
               bytes.compare(at + 46, name.size(), name) == 0) {
      patch(bytes, at + 16, at + 24, at + 46);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  WriteFile(path, bytes);
}

// A zip entry is checked against what the archive declares for it: a body
// that inflates beyond its declared size or to another CRC is damaged, and
// a name with a zero byte inside is refused (libzip would hand it out
// changed).
// The other entries still unpack; the run fails.
TEST_F(ArchiveTest, ZipEntriesThatDisagreeWithTheirRecordAreRefused) {
  const std::string big(100000, 'z');
  struct Case {
    const char* name;
    std::function<void(std::string&, size_t crc, size_t size, size_t nameAt)> patch;
    size_t mostWritten;  // of the damaged entry
  };
  const Case cases[] = {
      {"declares ten bytes",
       [](std::string& b, size_t, size_t size, size_t) { b.replace(size, 4, std::string("\x0a\0\0\0", 4)); }, 10},
      {"declares more than it holds",
       [](std::string& b, size_t, size_t size, size_t) { b.replace(size, 4, std::string("\xa1\x86\x01\0", 4)); },
       big.size()},
      {"declares another CRC", [](std::string& b, size_t crc, size_t, size_t) { b[crc] ^= 1; }, big.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dest);
    fs::create_directories(m_dest);
    const fs::path archive = m_root / "damaged.zip";
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    ASSERT_GE(zip_file_add(z, "big.txt", zip_source_buffer(z, big.data(), big.size(), 0), 0), 0);
    ASSERT_GE(zip_file_add(z, "good.txt", zip_source_buffer(z, "good", 4, 0), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    PatchZipEntry(archive, "big.txt", c.patch);
    m_log.Clear();
    SUtil::UnCompressToFolder(CString::FromUtf8(archive.string()), CString::FromUtf8(m_dest.string()));
    EXPECT_NE(m_log.Text().find("UnCompressToFolder result : 0"), std::string::npos) << m_log.Text();
    EXPECT_NE(m_log.Text().find("cannot unpack \"big.txt\""), std::string::npos) << m_log.Text();
    EXPECT_LE(fs::exists(m_dest / "big.txt") ? fs::file_size(m_dest / "big.txt") : 0, c.mostWritten);
    EXPECT_EQ(ReadFile(m_dest / "good.txt"), "good");
  }

  // "evil.txt\0/x", which libzip would hand out cut short or with a blank.
  fs::remove_all(m_dest);
  fs::create_directories(m_dest);
  const fs::path archive = m_root / "nul.zip";
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  ASSERT_GE(zip_file_add(z, "evil.txtX/x", zip_source_buffer(z, "evil", 4, 0), 0), 0);
  ASSERT_GE(zip_file_add(z, "good.txt", zip_source_buffer(z, "good", 4, 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  PatchZipEntry(archive, "evil.txtX/x", [](std::string& b, size_t, size_t, size_t nameAt) { b[nameAt + 8] = '\0'; });
  m_log.Clear();
  SUtil::UnCompressToFolder(CString::FromUtf8(archive.string()), CString::FromUtf8(m_dest.string()));
  EXPECT_NE(m_log.Text().find("UnCompressToFolder result : 0"), std::string::npos) << m_log.Text();
  EXPECT_NE(m_log.Text().find(": its name holds a zero byte"), std::string::npos)
      << m_log.Text();
  EXPECT_FALSE(fs::exists(m_dest / "evil.txt"));
  EXPECT_FALSE(fs::exists(m_dest / "evil.txt "));
  EXPECT_EQ(ReadFile(m_dest / "good.txt"), "good");
}

TEST_F(ArchiveTest, GzipRoundTripAndPlainDataPassesThrough) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += "line " + std::to_string(i) + "\n";
  WriteFile(m_root / "plain.txt", data);
  SUtil::Compress(CString::FromUtf8((m_root / "plain.txt").string()), CString::FromUtf8((m_root / "plain.gz").string()));
  EXPECT_LT(fs::file_size(m_root / "plain.gz"), data.size() / 3);
  EXPECT_EQ(ReadFile(m_root / "plain.gz").substr(0, 2), "\x1f\x8b");
  SUtil::UnCompress(CString::FromUtf8((m_root / "plain.gz").string()), CString::FromUtf8((m_root / "back.txt").string()));
  EXPECT_EQ(ReadFile(m_root / "back.txt"), data);
  SUtil::UnCompress(CString::FromUtf8((m_root / "plain.txt").string()), CString::FromUtf8((m_root / "copy.txt").string()));
  EXPECT_EQ(ReadFile(m_root / "copy.txt"), data);
  // A missing input leaves an existing target alone.
  SUtil::UnCompress(CString::FromUtf8((m_root / "none.gz").string()), CString::FromUtf8((m_root / "back.txt").string()));
  EXPECT_EQ(ReadFile(m_root / "back.txt"), data);
}

TEST_F(ArchiveTest, DamagedGzipLeavesNoPartialFileAndKeepsTheTarget) {
  const fs::path dir = m_root / "gz";
  fs::create_directories(dir);
  std::string data;
  for (int i = 0; i < 50000; ++i) data += "row " + std::to_string(i * 7919) + "\n";
  WriteFile(dir / "plain.txt", data);
  SUtil::Compress(CString::FromUtf8((dir / "plain.txt").string()), CString::FromUtf8((dir / "plain.gz").string()));
  const std::string packed = ReadFile(dir / "plain.gz");
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut in the middle", packed.substr(0, packed.size() / 2)},
      {"a byte flipped in the middle", flipped},
      {"the trailer's checksum wrong", packed.substr(0, packed.size() - 8) + std::string(8, '\x01')},
  };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "damaged.gz", c.bytes);
    SUtil::UnCompress(CString::FromUtf8((dir / "damaged.gz").string()), CString::FromUtf8((dir / "new.txt").string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"damaged.gz", "plain.gz", "plain.txt"}));
    WriteFile(dir / "kept.txt", "what was there");
    SUtil::UnCompress(CString::FromUtf8((dir / "damaged.gz").string()), CString::FromUtf8((dir / "kept.txt").string()));
    EXPECT_TRUE(ReadFile(dir / "kept.txt") == "what was there");
    fs::remove(dir / "kept.txt");
    fs::remove(dir / "new.txt");
  }
}

}  // namespace
