/*
 * Exercises the hand-off of one fixed-size crash record through a named object in /dev/shm. The
 * writer creates the object exclusively; the reader copies the record out and removes the name,
 * but leaves an object it refuses where it is. The tests work on real entries in that folder, so
 * ShmName keeps names apart per process and cleans up. Records are filled with 0x5A before a load
 * wherever the result is compared, so that a byte the reader did not set shows up.
 */
#include "tarnic/BugReportMap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A name in /dev/shm of this test process alone, removed afterwards.
class ShmName {
 public:
  // Two instances given the same word in one process share one path, so each test picks words of
  // its own.
  explicit ShmName(const char* what) : m_name("OlvoTestMap_" + std::to_string(getpid()) + "_" + what) {}
  // The result is ignored because a successful load may already have removed the name.
  ~ShmName() { unlink(Path().c_str()); }
  const std::string& Name() const { return m_name; }
  std::string Path() const { return "/dev/shm/" + m_name; }
  bool Exists() const {
    struct stat st;
    // lstat looks at the entry itself, so a planted symlink counts as present whatever it points
    // to.
    return lstat(Path().c_str(), &st) == 0;
  }

 private:
  std::string m_name;
};

_BUGREPORT SampleRecord() {
  _BUGREPORT record{};
  bugreport::WriteField(record.MAC, "0123456789ABCDEF0123456789ABCDEF");
  bugreport::WriteField(record.ExceptionType, "0xc0000005");
  bugreport::WriteField(record.StackTrace, "line one\nline two\n");
  bugreport::WriteField(record.modelName, "OlvoNuvik");
  return record;
}

// Compares raw bytes, padding included, so a reader passes by clearing the whole record and not
// just its text fields.
bool IsZero(const _BUGREPORT& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(BugReportMapTest, NamesCountFromOne) {
  bugreport::MapNameCounter counter;
  char name[bugreport::kMapNameSize];
  ASSERT_TRUE(counter.Next(bugreport::kMapStem, name));
  EXPECT_STREQ(name, "BUGREPORTMAP_OlvoNuvik_1");
  ASSERT_TRUE(counter.Next(bugreport::kMapStem, name));
  EXPECT_STREQ(name, "BUGREPORTMAP_OlvoNuvik_2");
  // A stem that cannot fit takes no number.
  EXPECT_FALSE(counter.Next(std::string(bugreport::kMaxStem + 1, 'x').c_str(), name));
  EXPECT_FALSE(counter.Next("", name));
  ASSERT_TRUE(counter.Next("Stem", name));
  // The two refusals left the count at 2, and one count serves all stems, so a new stem goes on
  // with 3 instead of starting at 1.
  EXPECT_STREQ(name, "Stem_3");
}

// Each process names its hand-offs after its user and itself, with a part
// that nobody can foresee.
TEST(BugReportMapTest, ProcessStemsHoldTheUserTheProcessAndARandomPart) {
  char first[bugreport::kMapNameSize];
  char second[bugreport::kMapNameSize];
  ASSERT_TRUE(bugreport::MakeProcessMapStem(bugreport::kMapStem, first));
  ASSERT_TRUE(bugreport::MakeProcessMapStem(bugreport::kMapStem, second));
  const std::string prefix =
      std::string(bugreport::kMapStem) + "_" + std::to_string(geteuid()) + "_" + std::to_string(getpid()) + "_";
  for (const std::string stem : {first, second}) {
    SCOPED_TRACE(stem);
    ASSERT_EQ(stem.rfind(prefix, 0), 0u);
    const std::string random = stem.substr(prefix.size());
    EXPECT_EQ(random.size(), 16u);
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_STRNE(first, second);
  // The stem of the longest user and process ids still takes any number.
  char name[bugreport::kMapNameSize];
  bugreport::MapNameCounter counter;
  // kMapStem has 22 characters, and 1 + 10 + 1 + 7 + 1 + 16 more make 58, which must still leave
  // room for the counter's suffix.
  EXPECT_TRUE(counter.Next((std::string(bugreport::kMapStem) + "_4294967295_4194304_0123456789abcdef").c_str(), name));
  EXPECT_FALSE(bugreport::MakeProcessMapStem("", first));
  // A base of kMaxStem characters has no room left for the ids and the random part, so the call
  // fails.
  EXPECT_FALSE(bugreport::MakeProcessMapStem(std::string(bugreport::kMaxStem, 'x').c_str(), first));
}

TEST(BugReportMapTest, CopyThenNameIsGone) {
  ShmName shm("copy");
  const _BUGREPORT sent = SampleRecord();
  ASSERT_EQ(bugreport::CreateBugReportMap(shm.Name().c_str(), sent), 0);
  struct stat st;
  ASSERT_EQ(stat(shm.Path().c_str(), &st), 0);
  // The mask drops the file type bits, which leaves read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(sizeof(_BUGREPORT)));

  _BUGREPORT got;
  memset(&got, 0x5A, sizeof got);
  EXPECT_TRUE(LoadBugReport(CString::FromUtf8(shm.Name()), got));
  EXPECT_EQ(memcmp(&got, &sent, sizeof got), 0);
  EXPECT_FALSE(shm.Exists());
}

TEST(BugReportMapTest, WriterNeverReusesAName) {
  ShmName shm("taken");
  const _BUGREPORT record = SampleRecord();
  ASSERT_EQ(bugreport::CreateBugReportMap(shm.Name().c_str(), record), 0);
  // A second create reports EEXIST, so an unread record is not overwritten.
  EXPECT_EQ(bugreport::CreateBugReportMap(shm.Name().c_str(), record), EEXIST);
  EXPECT_TRUE(bugreport::BugReportMapExists(shm.Name().c_str()));
  EXPECT_EQ(bugreport::RemoveBugReportMap(shm.Name().c_str()), 0);
  EXPECT_FALSE(bugreport::BugReportMapExists(shm.Name().c_str()));
  EXPECT_EQ(bugreport::CreateBugReportMap("a/b", record), EINVAL);
}

TEST(BugReportMapTest, MissingNameGivesFalse) {
  ShmName shm("missing");
  _BUGREPORT got;
  memset(&got, 0x5A, sizeof got);
  EXPECT_FALSE(LoadBugReport(CString::FromUtf8(shm.Name()), got));
  EXPECT_TRUE(IsZero(got));
}

TEST(BugReportMapTest, ShortObjectGivesZeroRecordAndTrue) {
  ShmName shm("short");
  // Made by hand because CreateBugReportMap produces an object of full record size.
  const int fd = open(shm.Path().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  _BUGREPORT got;
  memset(&got, 0x5A, sizeof got);
  // True does not promise a filled record: the 10 bytes are discarded, the output is zero and the
  // name is consumed all the same.
  EXPECT_TRUE(LoadBugReport(CString::FromUtf8(shm.Name()), got));
  EXPECT_TRUE(IsZero(got));
  EXPECT_FALSE(shm.Exists());
}

TEST(BugReportMapTest, RefusesNamesOutsideTheFolder) {
  const char* names[] = {"", ".", "..", "a/b", "../shm/x", "/etc/passwd"};
  for (const char* name : names) {
    _BUGREPORT got;
    memset(&got, 0x5A, sizeof got);
    EXPECT_FALSE(LoadBugReport(CString::FromUtf8(name), got)) << name;
    EXPECT_TRUE(IsZero(got)) << name;
  }
  // The explicit length 5 keeps the embedded zero and the text behind it; read as a C string, the
  // name would shrink to a plausible "ab".
  EXPECT_FALSE(LoadBugReport(CString(std::wstring(L"ab\0cd", 5)), *std::make_unique<_BUGREPORT>()));
}

// What is planted under a block name; the reader must leave it alone.
enum class Planted { Symlink, Fifo, OtherUser };

TEST(BugReportMapTest, RefusesWhatItDidNotGetFromItsOwnUser) {
  const struct {
    Planted kind;
    const char* what;
  } cases[] = {{Planted::Symlink, "symlink"}, {Planted::Fifo, "fifo"}, {Planted::OtherUser, "otheruser"}};
  for (const auto& c : cases) {
    ShmName shm(c.what);
    ShmName target(std::string(c.what).append("_target").c_str());
    // The target is a valid record of the same user, so a reader that followed the symlink would
    // succeed and fail the test.
    ASSERT_EQ(bugreport::CreateBugReportMap(target.Name().c_str(), SampleRecord()), 0);
    switch (c.kind) {
      case Planted::Symlink:
        ASSERT_EQ(symlink(target.Path().c_str(), shm.Path().c_str()), 0);
        break;
      case Planted::Fifo:
        // Opening a FIFO for reading normally blocks until a writer appears, so a hang here points
        // at how the reader opens the name.
        ASSERT_EQ(mkfifo(shm.Path().c_str(), 0600), 0);
        break;
      case Planted::OtherUser:
        if (geteuid() != 0) {
          std::puts("another user's object needs root to chown; that case is left out");
          // Skips the checks below for this case; both ShmName destructors still run.
          continue;
        }
        ASSERT_EQ(bugreport::CreateBugReportMap(shm.Name().c_str(), SampleRecord()), 0);
        ASSERT_EQ(chown(shm.Path().c_str(), 65534, 65534), 0);
        break;
    }
    _BUGREPORT got;
    memset(&got, 0x5A, sizeof got);
    EXPECT_FALSE(LoadBugReport(CString::FromUtf8(shm.Name()), got)) << c.what;
    EXPECT_TRUE(IsZero(got)) << c.what;
    EXPECT_TRUE(shm.Exists()) << c.what << ": the reader removed what it did not accept";
    EXPECT_TRUE(target.Exists()) << c.what;
  }
}

}  // namespace
