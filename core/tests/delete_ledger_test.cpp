// The delete ledger: what confirmed deletes still owe, per pair, kept on
// disk; and its record read as input from outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/DeleteLedger.h"
#include "olvo/testing/TempFolder.h"
#include "tarnic/testing/LogSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const CString kMain = L"USB\\VID_1A2B&PID_3C4D\\MAIN";
const CString kSub = L"USB\\VID_1A2B&PID_3C4D\\SUB";
const CString kOtherMain = L"USB\\VID_1A2B&PID_3C4D\\MAIN2";
const CString kOtherSub = L"USB\\VID_1A2B&PID_3C4D\\SUB2";
const std::vector<CString> kPair = {kMain, kSub};
const std::vector<CString> kOtherPair = {kOtherMain, kOtherSub};
const std::string kPairLines = "USB\\VID_1A2B&PID_3C4D\\MAIN\nUSB\\VID_1A2B&PID_3C4D\\SUB\n";

class DeleteLedgerTest : public ::testing::Test {
 protected:
  std::string Record() const { return folder / "PendingDelete.txt"; }
  void WriteRecord(const std::string& text) const { std::ofstream(Record(), std::ios::binary) << text; }
  std::string ReadRecord() const {
    std::ifstream in(Record(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The files set aside beside the record.
  std::vector<fs::path> Asides() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder.Path())) {
      if (e.path().filename().string().rfind("PendingDelete.txt.corrupt-", 0) == 0) found.push_back(e.path());
    }
    return found;
  }

  tarnic_test::LogSandbox sandbox{1};
  olvotest::TempFolder folder{"delete-ledger"};
};

// Every delete adds to what its pair owes, on disk before it returns; only
// that pair's settled names come off, and the record goes once nothing is
// owed. A new start reads the same.
TEST_F(DeleteLedgerTest, DeletesAddUpPerPairAndOnlyThePairsOwnResultsSettleThem) {
  const CString accented = CString::FromUtf8("/music/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.mp3");
  const CString spaced = L"/Music/with space.mp3";
  DeleteLedger ledger(Record());
  EXPECT_TRUE(ledger.Owed(kPair).empty()) << "nothing kept yet";
  bool written = false;
  EXPECT_EQ(ledger.Add(kPair, {L"/music/a.mp3", accented}, &written),
            (std::vector<CString>{L"/music/a.mp3", accented}));
  EXPECT_TRUE(written);
  // A second delete, confirmed while the first runs, adds to it.
  EXPECT_EQ(ledger.Add({kSub, kMain}, {L"/music/a.mp3", spaced}).size(), 2u);
  ledger.Add(kOtherPair, {L"/music/other.mp3"});
  const std::vector<CString> both = {L"/music/a.mp3", accented, spaced};
  EXPECT_EQ(ledger.Owed(kPair), both);
  EXPECT_EQ(DeleteLedger(Record()).Owed({kSub, kMain}), both) << "on disk as it returned";
  EXPECT_EQ(DeleteLedger(Record()).Owed(kOtherPair), (std::vector<CString>{L"/music/other.mp3"}));

  // Another pair's results never settle this pair's names.
  EXPECT_TRUE(ledger.Settle(kOtherPair, both));
  EXPECT_EQ(ledger.Owed(kPair), both);
  EXPECT_TRUE(ledger.Settle(kPair, {accented}));
  EXPECT_EQ(DeleteLedger(Record()).Owed(kPair), (std::vector<CString>{L"/music/a.mp3", spaced}));
  EXPECT_TRUE(ledger.Owes(kPair, spaced));
  EXPECT_FALSE(ledger.Owes(kOtherPair, spaced));
  EXPECT_TRUE(ledger.Settle(kPair, {L"/music/a.mp3", spaced}));
  EXPECT_TRUE(fs::exists(Record())) << "the other pair still owes";
  EXPECT_TRUE(ledger.Settle(kOtherPair, {L"/music/other.mp3"}));
  EXPECT_FALSE(fs::exists(Record())) << "nothing owed: no record";
  EXPECT_TRUE(ledger.Pairs().empty());
}

// The ledger takes only tracks of the music folder, for a pair of two
// earbuds; a name it leaves out is one the caller must not delete.
TEST_F(DeleteLedgerTest, OnlyTracksOfTheMusicFolderOfAPairAreTaken) {
  DeleteLedger ledger(Record());
  const std::vector<CString> names = {L"/music/a.mp3",  L"/System/fw.bin", L"/notes.txt",   L"music/b.mp3",
                                      L"/music/../x",   L"/Music/A/c.mp3", L"/music/a\nb",  L"/music/..\\..\\x",
                                      L"/music",        L"/music//d.mp3",  L"/music/./e.mp3"};
  EXPECT_EQ(ledger.Add(kPair, names), (std::vector<CString>{L"/music/a.mp3", L"/Music/A/c.mp3"}));
  EXPECT_TRUE(ledger.Add({kMain}, {L"/music/f.mp3"}).empty()) << "one earbud is no pair";
  EXPECT_TRUE(ledger.Add({kMain, kMain}, {L"/music/f.mp3"}).empty()) << "one earbud named twice";
  EXPECT_EQ(DeleteLedger(Record()).Pairs(), (std::vector<std::vector<CString>>{{kMain, kSub}}));
}

// The record as earlier builds wrote it (one pair) is read as it stands,
// so a delete cut short before an upgrade is finished after it.
TEST_F(DeleteLedgerTest, TheRecordOfEarlierBuildsIsRead) {
  WriteRecord(kPairLines + "\n/Music/a.mp3\n/Music/b.mp3\n");
  DeleteLedger ledger(Record());
  EXPECT_EQ(ledger.Owed(kPair), (std::vector<CString>{L"/Music/a.mp3", L"/Music/b.mp3"}));
  EXPECT_EQ(ledger.Refusal(), "");
  EXPECT_TRUE(Asides().empty());
}

// The record is input from outside: anything not trustworthy is set aside
// (its reason kept for the log) and nothing is owed; the program goes on.
struct RecordCase {
  const char* what;
  std::function<void(const std::string& path)> make;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::function<void(const std::string&)> Text(std::string text) {
  return [text](const std::string& path) { Write(path, text); };
}

std::string PairWith(const std::string& names) { return kPairLines + "\n" + names; }

class UntrustedRecordTest : public DeleteLedgerTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(UntrustedRecordTest, IsSetAsideAndNothingIsOwed) {
  GetParam().make(Record());
  DeleteLedger ledger(Record());
  EXPECT_TRUE(ledger.Pairs().empty());
  EXPECT_TRUE(ledger.Owed(kPair).empty());
  EXPECT_NE(ledger.Refusal(), "") << "the log says why";
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Record(), ec))) << "set aside";
  EXPECT_EQ(Asides().size(), 1u);
  // The program goes on: the next delete is kept as ever.
  ledger.Add(kPair, {L"/music/new.mp3"});
  EXPECT_EQ(DeleteLedger(Record()).Owed(kPair), (std::vector<CString>{L"/music/new.mp3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Records, UntrustedRecordTest,
    ::testing::Values(
        RecordCase{"empty", Text("")},
        RecordCase{"no empty line", Text("MAIN\n/music/a.mp3\n")},
        RecordCase{"no earbud", Text("\n/music/a.mp3\n")},
        RecordCase{"no file", Text(kPairLines + "\n")},
        RecordCase{"two empty lines", Text("MAIN\n\n/music/a.mp3\n\n/music/b.mp3\n")},
        RecordCase{"cut short", Text(PairWith("/music/a.mp3\n/music/b.mp"))},
        RecordCase{"not UTF-8", Text(PairWith("/music/\xff\xfe.mp3\n"))},
        RecordCase{"one earbud", Text("USB\\VID_1A2B&PID_3C4D\\MAIN\n\n/music/a.mp3\n")},
        RecordCase{"one earbud named twice",
                   Text("USB\\VID_1A2B&PID_3C4D\\MAIN\nUSB\\VID_1A2B&PID_3C4D\\MAIN\n\n/music/a.mp3\n")},
        RecordCase{"three earbuds", Text("A\nB\nC\n\n/music/a.mp3\n")},
        RecordCase{"a NUL after ..", Text(PairWith("/music/..\0x/..\0x/a.mp3\n"s))},
        RecordCase{"a control character", Text(PairWith("/music/a\x01.mp3\n"))},
        RecordCase{"a firmware file", Text(PairWith("/music/a.mp3\n/System/fw.bin\n"))},
        RecordCase{"a file of the root", Text(PairWith("/notes.txt\n"))},
        RecordCase{"no leading slash", Text(PairWith("music/a.mp3\n"))},
        RecordCase{"a climb", Text(PairWith("/music/../../home/user/.config/x\n"))},
        RecordCase{"a backslash climb", Text(PairWith("/music/..\\..\\x\n"))},
        RecordCase{"a second pair naming a file outside the music folder",
                   Text(PairWith("/music/a.mp3\n") + "\nA\nB\n\n/etc/passwd\n")},
        RecordCase{"a line longer than a path",
                   Text(PairWith("/music/" + std::string(DeleteLedger::kMaxLineBytes, 'a') + ".mp3\n"))},
        RecordCase{"larger than the bound",
                   [](const std::string& path) {
                     Write(path, PairWith("/music/a.mp3\n"));
                     // Sparse: the bound is refused before anything is read.
                     ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(DeleteLedger::kMaxRecordBytes + 1)), 0);
                   }},
        RecordCase{"a FIFO (no writer: a blocking open would hang)",
                   [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        RecordCase{"a link to /dev/zero",
                   [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        RecordCase{"a link to a good record",
                   [](const std::string& path) {
                     Write(path + ".elsewhere", PairWith("/music/a.mp3\n"));
                     fs::create_symlink(path + ".elsewhere", path);
                   }},
        RecordCase{"a folder", [](const std::string& path) { fs::create_directory(path); }}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// A record that cannot be kept up to date (here its folder takes no
// writes) could never be crossed off: acting on it would repeat the same
// delete at every start, over tracks the user adds back. It is not acted
// on, at this start or the next.
TEST_F(DeleteLedgerTest, ARecordThatCannotBeKeptIsNotActedOnAtAnyStart) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  const std::string text = PairWith("/music/a.mp3\n");
  WriteRecord(text);
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0500), 0);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    DeleteLedger ledger(Record());
    EXPECT_TRUE(ledger.Owed(kPair).empty());
    EXPECT_NE(ledger.Refusal(), "");
  }
  ::chmod(folder.Path().c_str(), 0700);
  EXPECT_EQ(ReadRecord(), text) << "left as it was";
}

// Read on a thread of its own; the first question waits for it.
TEST_F(DeleteLedgerTest, ReadInTheBackgroundAnsweredOnceRead) {
  WriteRecord(PairWith("/music/a.mp3\n"));
  DeleteLedger ledger(Record());
  ledger.LoadInBackground();
  EXPECT_EQ(ledger.Owed(kPair), (std::vector<CString>{L"/music/a.mp3"}));
}

}  // namespace
