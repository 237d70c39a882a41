// The updater's command line, the installer's file name, and putting a
// downloaded installer in place.
#include "updater/UpdateInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <olvo/testing/Files.h>
#include <olvo/testing/TempFolder.h>

#include "tarnic/SUtil.h"
#include "tarnic/SWebApi.h"
#include "updater/testing/SigningKeys.h"
#include "updater/testing/StandInProgram.h"

namespace olvo::updater {
namespace {

struct ArgvCase {
  const char* name;
  // Each entry is one argv element, so a value with blanks is still a single string here.
  std::vector<const char*> argv;  // after the program's name
  const wchar_t* version;
  const wchar_t* url;
};

// Lets GoogleTest name a failing case instead of printing the struct's raw bytes.
void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.name; }

class UpdaterArgvTest : public ::testing::TestWithParam<ArgvCase> {};

// Sends argv through the same two steps as the application: it is joined into one line, then taken
// apart again. Quoting done by the first step has to be undone by the second, so the values are
// compared only at the end.
TEST_P(UpdaterArgvTest, ValuesAreReadFromTheRebuiltCommandLine) {
  std::vector<const char*> argv = {"OlvoNuvikUpdateClient"};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  UpdaterArguments args =
      ParseUpdaterArguments(SUtil::GetCommandLineFromArgv(static_cast<int>(argv.size()), argv.data()));
  EXPECT_EQ(args.version, CString(GetParam().version));
  EXPECT_EQ(args.url, CString(GetParam().url));
  // Complete needs both values; either one being empty is enough to make it false.
  EXPECT_EQ(args.Complete(), *GetParam().version != 0 && *GetParam().url != 0);
}

// A value runs on over blanks but ends where a blank is followed by a slash, so "4.1 beta"
// survives whole while "4.1 /x" gives "4.1". Quotes are dropped wherever they stand in a value.
// The order of the two switches does not matter, and a missing switch reads the same as an empty
// value.
INSTANTIATE_TEST_SUITE_P(
    Lines, UpdaterArgvTest,
    ::testing::Values(
        // What the main program passes: each value one argv element.
        ArgvCase{"as_passed", {"/v", "4.1.0", "/u", "http://h/x/Olvo_4.1.run"}, L"4.1.0", L"http://h/x/Olvo_4.1.run"},
        ArgvCase{"quotes_inside_elements", {"/v", "\"4.1.0\"", "/u", "\"http://h/a.run\""}, L"4.1.0", L"http://h/a.run"},
        ArgvCase{"value_with_blanks", {"/v", "4.1 beta", "/u", "http://h/a.run"}, L"4.1 beta", L"http://h/a.run"},
        ArgvCase{"slash_after_blank_cuts", {"/v", "4.1 /x", "/u", "http://h/a.run"}, L"4.1", L"http://h/a.run"},
        ArgvCase{"inner_quotes_dropped", {"/v", "4.\"1\"", "/u", "http://h/a.run"}, L"4.1", L"http://h/a.run"},
        ArgvCase{"u_before_v", {"/u", "http://h/a.run", "/v", "4.1"}, L"4.1", L"http://h/a.run"},
        // An element with blanks arrives quoted, and the quotes keep its blanks.
        ArgvCase{"blanks_in_element_kept", {"/v", "  4.1  ", "/u", "http://h/a.run"}, L"  4.1  ", L"http://h/a.run"},
        ArgvCase{"only_v", {"/v", "4.1"}, L"4.1", L""},
        ArgvCase{"only_u", {"/u", "http://h/a.run"}, L"", L"http://h/a.run"},
        ArgvCase{"empty_values", {"/v", "", "/u", ""}, L"", L""},
        ArgvCase{"nothing", {}, L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

// "/p", the main program to wait for: only as the line's first value and
// only a plain number; an address may hold "/p" too.
struct ProgramArgCase {
  const char* name;
  std::vector<const char*> argv;
  // The expected process number; 0 means that none was accepted.
  long program;
};

void PrintTo(const ProgramArgCase& c, std::ostream* os) { *os << c.name; }

class UpdaterProgramArgTest : public ::testing::TestWithParam<ProgramArgCase> {};

TEST_P(UpdaterProgramArgTest, TheMainProgramIsReadOnlyFromTheLinesStart) {
  std::vector<const char*> argv = {"OlvoNuvikUpdateClient"};
  argv.insert(argv.end(), GetParam().argv.begin(), GetParam().argv.end());
  const UpdaterArguments args =
      ParseUpdaterArguments(SUtil::GetCommandLineFromArgv(static_cast<int>(argv.size()), argv.data()));
  EXPECT_EQ(args.program, GetParam().program);
  // When "/p" was accepted, the values behind it must still be read correctly. The address holds
  // "/p/" itself, which must not be taken for the switch.
  if (GetParam().program != 0) {
    EXPECT_EQ(args.version, CString(L"4.1.0"));
    EXPECT_EQ(args.url, CString(L"http://h/p/a.run"));
  }
}

// "in_the_address_only" contains "/p 12" inside the address, which a search through the whole line
// would pick up. "too_long" has 20 digits against the limit of nine; it has to be refused, since
// converting it would overflow. A bad number only drops the program and does not invalidate the
// line.
INSTANTIATE_TEST_SUITE_P(
    Lines, UpdaterProgramArgTest,
    ::testing::Values(
        ProgramArgCase{"as_passed", {"/p", "4242", "/v", "4.1.0", "/u", "http://h/p/a.run"}, 4242},
        ProgramArgCase{"absent", {"/v", "4.1.0", "/u", "http://h/p/a.run"}, 0},
        ProgramArgCase{"in_the_address_only", {"/v", "4.1.0", "/u", "http://h/p 12/a.run"}, 0},
        ProgramArgCase{"after_the_others", {"/v", "4.1.0", "/u", "http://h/a.run", "/p", "4242"}, 0},
        ProgramArgCase{"not_a_number", {"/p", "12x", "/v", "4.1.0", "/u", "http://h/p/a.run"}, 0},
        ProgramArgCase{"negative", {"/p", "-5", "/v", "4.1.0", "/u", "http://h/p/a.run"}, 0},
        ProgramArgCase{"too_long", {"/p", "12345678901234567890", "/v", "4.1.0", "/u", "http://h/p/a.run"}, 0},
        ProgramArgCase{"empty", {"/p", "", "/v", "4.1.0", "/u", "http://h/p/a.run"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

using olvo::updater::testing::StandInProgram;

TEST(ProgramEndTest, ARunningProgramIsWaitedForUntilItEndsReapedOrNot) {
  // Both ways of ending are tried: in one round the program remains a zombie during the wait, in
  // the other it is reaped while the wait may still be running.
  for (const bool reaped : {false, true}) {
    SCOPED_TRACE(reaped ? "reaped" : "a zombie");
    StandInProgram child;
    ASSERT_GT(child.Pid(), 0);
    ProgramEnd end(child.Pid());
    EXPECT_FALSE(end.HasEnded());
    // A short real wait: the program is running, so the full 200 ms have to pass.
    EXPECT_EQ(end.WaitForEnd(200), ProgramEnd::Wait::TimedOut);
    // The callback says yes on the first round, so this returns at once in spite of the limit of a
    // minute.
    EXPECT_EQ(end.WaitForEnd(60000, [] { return true; }), ProgramEnd::Wait::Cancelled);
    // The wait runs on its own thread, so that the program can be ended while it is in progress.
    auto waited = std::async(std::launch::async, [&] { return end.WaitForEnd(60000); });
    child.End();
    // Once reaped, its number may be anyone's: the pinned process has ended.
    if (reaped) child.Reap();
    EXPECT_EQ(waited.get(), ProgramEnd::Wait::Ended);
    EXPECT_TRUE(end.HasEnded());
  }
}

TEST(ProgramEndTest, NoProgramOrOneGoneAlreadyHasEnded) {
  StandInProgram child;
  const pid_t gone = child.Pid();
  child.End();
  child.Reap();
  // The first three are numbers that ProgramEnd treats as no program; the last belonged to a real
  // process that has been reaped. The limit of a minute below would make a wrong wait plain to
  // see.
  for (const long pid : {0L, 1L, -7L, static_cast<long>(gone)}) {
    SCOPED_TRACE(pid);
    const ProgramEnd end(pid);
    EXPECT_TRUE(end.HasEnded());
    EXPECT_EQ(end.WaitForEnd(60000), ProgramEnd::Wait::Ended);
  }
}

struct NameCase {
  const char* name;
  const char* url;
  // An empty string means that the address gives no usable name.
  const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class InstallerNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(InstallerNameTest, OnlyAPlainLastSegmentIsAName) {
  EXPECT_EQ(InstallerFileName(GetParam().url), GetParam().expected);
}

// Only the last segment counts, so ".." inside the path is neither resolved nor refused, while
// ".." as the last segment is. "host_with_query" loses everything from "?" on and is left with a
// host and no path, although the query holds a slash. Escaped slashes stay as the text "%2F",
// which is harmless in a file name. Bytes that are not UTF-8 are refused, but the two-byte letter
// in "utf8" is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Addresses, InstallerNameTest,
    ::testing::Values(
        NameCase{"plain", "http://h/dl/OlvoNuvik_4.1.run", "OlvoNuvik_4.1.run"},
        NameCase{"query_and_fragment_removed", "http://h/dl/setup.run?token=a/b#part", "setup.run"},
        NameCase{"fragment_only", "http://h/dl/setup.run#x/y", "setup.run"},
        NameCase{"no_product_word", "https://h/files/setup-4.1.run", "setup-4.1.run"},
        NameCase{"product_word_in_folder", "http://h/Olvo/../../x/evil.run", "evil.run"},
        NameCase{"escaped_slash_stays_escaped", "http://h/a/..%2F..%2Fevil.run", "..%2F..%2Fevil.run"},
        NameCase{"trailing_slash", "http://h/dl/", ""},
        NameCase{"host_only", "http://h", ""},
        NameCase{"host_with_query", "http://h?Olvo=/x", ""},
        NameCase{"dot_dot", "http://h/dl/..", ""},
        NameCase{"dot", "http://h/dl/.", ""},
        NameCase{"backslash", "http://h/dl/a\\..\\b.run", ""},
        NameCase{"control_character", "http://h/dl/a\nb.run", ""},
        NameCase{"not_utf8", "http://h/dl/a\xff\xfe.run", ""},
        NameCase{"utf8", "http://h/dl/caf\xc3\xa9.run", "caf\xc3\xa9.run"},
        NameCase{"too_long", "http://h/dl/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.run",
                 ""},
        NameCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A name is given only when the longest name written for it on the way,
// the web client's partial file of the temporary installer, can be created.
TEST(InstallerNames, EveryNameGivenCanBeWrittenWithItsSuffixes) {
  olvotest::TempFolder folder("names");
  // The two suffixes in the order in which they end up on disk: the installer's temporary suffix,
  // then the web client's partial one.
  const std::string written = std::string(kTemporarySuffix) + SWebApi::kPartialSuffix;
  // 241 and 242 stand on either side of the limit: 255 bytes for a file name less 14 for both
  // suffixes leaves 241.
  for (size_t length : {200u, 241u, 242u, 250u, 255u}) {
    SCOPED_TRACE(length);
    // ".run" takes four characters, so the name is exactly `length` bytes long.
    const std::string name = std::string(length - 4, 'a') + ".run";
    const std::string given = InstallerFileName("http://h/dl/" + name);
    const std::string partial = folder / (name + written);
    // The file system itself is asked whether the name fits, by creating the file. O_EXCL makes
    // sure that a new file is made and not an old one opened.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool writable = fd >= 0;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(writable, length <= 241u);
    // The function must agree with what the file system just allowed: the full name or nothing,
    // and no shortened name.
    EXPECT_EQ(given, writable ? name : std::string());
  }
}

// ---- putting the installer in place

struct Started {
  // What the starter was called with, kept so that tests can examine it.
  std::string program;
  std::vector<std::string> args;
};

// A folder of its own for each test, with one trusted key and a starter that records calls and
// runs nothing. The temporary installer is not created here: a test writes to Temp() what it needs
// and then calls Install().
class InstallFixture {
 public:
  InstallFixture() : keys_({Key().publicPem}) {}
  // Static, so that a file signed through one fixture is accepted by another; one of the tests
  // below passes the same bytes to two of them.
  static const testing::KeyPair& Key() {
    static const testing::KeyPair key = testing::MakeKeyPair();
    return key;
  }
  // A valid key that keys_ does not contain.
  static const testing::KeyPair& OtherKey() {
    static const testing::KeyPair key = testing::MakeKeyPair();
    return key;
  }
  std::string Temp() const { return folder_ / "setup.run.temp"; }
  std::string Final() const { return folder_ / "setup.run"; }
  // Signs in a side file and deletes it, so that Temp() and Final() stay untouched until the test
  // fills them.
  std::string Signed(const std::string& payload, const testing::KeyPair& key) {
    std::string path = folder_ / "signing";
    olvotest::WriteFile(path, payload);
    std::string error;
    EXPECT_TRUE(AppendSignature(path, key.privatePem, &error)) << error;
    std::string bytes = olvotest::ReadFile(path);
    ::unlink(path.c_str());
    return bytes;
  }
  // Calls the real install steps. With `startSucceeds` false the call is still recorded, which
  // tells a failed start from one that was not tried.
  InstallResult Install(bool startSucceeds = true) {
    return InstallVerified(Temp(), Final(), keys_, [&](const std::string& program, const std::vector<std::string>& a) {
      started_.push_back({program, a});
      return startSucceeds;
    });
  }
  const std::vector<Started>& StartedPrograms() const { return started_; }

 private:
  olvotest::TempFolder folder_{"install"};
  TrustedKeys keys_;
  std::vector<Started> started_;
};

struct InstallCase {
  const char* name;
  // Makes the bytes of the temporary file, using the fixture to sign them where needed.
  std::function<std::string(InstallFixture&)> temp;
  SignatureStatus signature;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallSignatureTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallSignatureTest, OnlyTheGoodFileIsRenamedAndStarted) {
  InstallFixture f;
  std::string bytes = GetParam().temp(f);
  ASSERT_TRUE(olvotest::WriteFile(f.Temp(), bytes));
  InstallResult result = f.Install();
  EXPECT_EQ(result.signature, GetParam().signature);
  if (GetParam().signature == SignatureStatus::Verified) {
    EXPECT_EQ(result.outcome, InstallOutcome::Started);
    // The file has to be moved and not copied, so nothing remains under the temporary name.
    EXPECT_FALSE(SUtil::FileExist(CString::FromUtf8(f.Temp())));
    EXPECT_EQ(olvotest::ReadFile(f.Final()), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(f.Final().c_str(), &info), 0);
    // Only the owner may read, write or run the installer. WriteFile is not asked for this mode,
    // so it shows the effect of the install step.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(f.StartedPrograms().size(), 1u);
    EXPECT_EQ(f.StartedPrograms()[0].program, f.Final());
    // The quotes are part of the argument itself, and it is passed as one element.
    EXPECT_EQ(f.StartedPrograms()[0].args, std::vector<std::string>{"/z\"liveupdate\""});
  } else {
    EXPECT_EQ(result.outcome, InstallOutcome::NotVerified);
    // A refused file stays where it was, unchanged; deleting it is not a task of the install step.
    EXPECT_EQ(olvotest::ReadFile(f.Temp()), bytes);
    EXPECT_FALSE(SUtil::FileExist(CString::FromUtf8(f.Final())));
    EXPECT_TRUE(f.StartedPrograms().empty());
  }
}

// Starts like a shell script and is padded to well over 100000 bytes, so the signature covers more
// than a few lines.
std::string InstallPayload() { return "#!/bin/sh\necho installing\n" + std::string(100000, 'x'); }

INSTANTIATE_TEST_SUITE_P(
    Files, InstallSignatureTest,
    ::testing::Values(
        InstallCase{"good", [](auto& f) { return f.Signed(InstallPayload(), InstallFixture::Key()); },
                    SignatureStatus::Verified},
        InstallCase{"one_byte_changed",
                    [](auto& f) {
                      std::string bytes = f.Signed(InstallPayload(), InstallFixture::Key());
                      // Byte 20 is the first "l" of "installing"; with its lowest bit turned over
                      // it becomes "m". The file keeps its length and its trailer.
                      bytes[20] ^= 1;
                      return bytes;
                    },
                    SignatureStatus::Mismatch},
        InstallCase{"no_trailer", [](auto&) { return InstallPayload(); }, SignatureStatus::NoTrailer},
        InstallCase{"truncated_trailer",
                    [](auto& f) {
                      std::string bytes = f.Signed(InstallPayload(), InstallFixture::Key());
                      // One missing byte is enough to break the magic at the end.
                      return bytes.substr(0, bytes.size() - 1);
                    },
                    SignatureStatus::NoTrailer},
        InstallCase{"another_key", [](auto& f) { return f.Signed(InstallPayload(), InstallFixture::OtherKey()); },
                    SignatureStatus::Mismatch},
        InstallCase{"empty_file", [](auto&) { return std::string(); }, SignatureStatus::NoTrailer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallSteps, AnOldFileIsReplacedAndAnUndeletableOneStopsEverything) {
  InstallFixture f;
  std::string good = f.Signed(InstallPayload(), InstallFixture::Key());
  olvotest::WriteFile(f.Temp(), good);
  // The old content differs from the new one, so the comparison below shows which of the two files
  // is there.
  olvotest::WriteFile(f.Final(), "old installer");
  EXPECT_EQ(f.Install().outcome, InstallOutcome::Started);
  EXPECT_EQ(olvotest::ReadFile(f.Final()), good);

  // A second fixture has a folder of its own, free of the files from the first half.
  InstallFixture g;
  olvotest::WriteFile(g.Temp(), good);
  ASSERT_EQ(::mkdir(g.Final().c_str(), 0700), 0);  // a folder cannot be deleted as a file
  InstallResult result = g.Install();
  EXPECT_EQ(result.outcome, InstallOutcome::OldFileNotRemoved);
  // Only a nonzero code is asked for, as the exact one for unlinking a folder differs between
  // systems.
  EXPECT_NE(result.error, 0);
  // Removing the old file is the first step, so its failure leaves the good download untouched and
  // ready for another try.
  EXPECT_EQ(olvotest::ReadFile(g.Temp()), good);
  EXPECT_TRUE(g.StartedPrograms().empty());
}

TEST(InstallSteps, AMissingTemporaryFileOrAFailedStartIsReported) {
  InstallFixture f;
  // Nothing has been written to Temp() yet, so the open fails and no signature is looked at.
  InstallResult missing = f.Install();
  EXPECT_EQ(missing.outcome, InstallOutcome::NotVerified);
  EXPECT_EQ(missing.signature, SignatureStatus::ReadError);
  EXPECT_TRUE(f.StartedPrograms().empty());

  // The same fixture goes on, which also shows that a failed install does not spoil the next one.
  olvotest::WriteFile(f.Temp(), f.Signed(InstallPayload(), InstallFixture::Key()));
  EXPECT_EQ(f.Install(false).outcome, InstallOutcome::NotStarted);
  // The starter was called once and refused: there is no second attempt.
  EXPECT_EQ(f.StartedPrograms().size(), 1u);
}

TEST(InstallSteps, ALinkInPlaceOfTheTemporaryFileIsNotFollowed) {
  InstallFixture f;
  std::string elsewhere = f.Final() + ".elsewhere";
  // The target carries a good signature, so only the link itself can be the reason for the
  // refusal.
  olvotest::WriteFile(elsewhere, f.Signed(InstallPayload(), InstallFixture::Key()));
  ASSERT_EQ(::symlink(elsewhere.c_str(), f.Temp().c_str()), 0);
  InstallResult result = f.Install();
  EXPECT_EQ(result.outcome, InstallOutcome::NotVerified);
  EXPECT_TRUE(f.StartedPrograms().empty());
}

// Runs `check` on a thread of its own and waits for it with a generous
// limit. Should it wait in the open of the pipe at `fifo`, a writer opened
// here lets it go on, so that the test fails instead of hanging.
template <typename Check>
bool FinishesWithoutAWriter(const std::string& fifo, Check check) {
  auto done = std::async(std::launch::async, check);
  // The limit is far above what the check needs, so a slow machine does not make the test fail.
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
  // Without O_NONBLOCK this open could hang in its turn if no reader is waiting; with it, the open
  // fails instead.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  // `check` refers to variables of the test, so its thread has to be finished before they go.
  done.wait();
  return false;
}

// A pipe put under the installer's name (by another program of the user)
// has no writer: opening it to read would wait for one for good.
TEST(InstallSteps, APipeInPlaceOfTheInstallerIsRefusedWithoutWaiting) {
  InstallFixture f;
  ASSERT_EQ(::mkfifo(f.Temp().c_str(), 0600), 0);
  // The check alone is tried first, then the whole install, so a hang can be traced to one or the
  // other.
  EXPECT_TRUE(FinishesWithoutAWriter(f.Temp(), [&] {
    EXPECT_EQ(TrustedKeys({InstallFixture::Key().publicPem}).VerifyFile(f.Temp()), SignatureStatus::ReadError);
  }));
  EXPECT_TRUE(FinishesWithoutAWriter(f.Temp(), [&] {
    const InstallResult result = f.Install();
    EXPECT_EQ(result.outcome, InstallOutcome::NotVerified);
    EXPECT_EQ(result.signature, SignatureStatus::ReadError);
  }));
  EXPECT_TRUE(f.StartedPrograms().empty());
  // The pipe must not have been renamed to the final path either.
  EXPECT_FALSE(SUtil::FileExist(CString::FromUtf8(f.Final())));
  EXPECT_LT(TrustedKeys::OpenRegularFile(f.Temp()), 0);
  // errno is read straight after the open, before another call can replace it. EINVAL tells a file
  // of the wrong kind from one that is missing.
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace olvo::updater
