/*
 * These tests drive the CUTilSingleton white list through its file: an answer goes in through
 * FileWrite, or raw bytes are put on disk directly, and GetWhiteList shows what was accepted. The
 * expected file is UTF-16 with the low byte first and an FF FE mark. The singleton outlives each
 * test, so a list held from an earlier step can show up in a later one. The bad-file cases use
 * this: they store a known list, damage the file and expect that list back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>

#include "olvo/testing/Files.h"
#include "olvo/testing/UserSandbox.h"
#include "olvo/utf.h"
#include "tarnic/CUTilSingleton.h"

namespace fs = std::filesystem;

namespace {

// Writes each UTF-16 unit low byte first, whatever the byte order of the host: U+6771 becomes 71
// 67. Characters beyond U+FFFF are already two units in the input and need no special handling.
// Without `bom` the result has no mark, which the bad-file cases rely on.
std::string Utf16File(const std::u16string& text, bool bom = true) {
  std::string bytes = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class WhiteListTest : public ::testing::Test {
 protected:
  std::string FileBytes() const { return olvotest::ReadFile(m_file); }
  void PutFile(const std::string& bytes) const { olvotest::WriteFile(m_file, bytes); }

  olvotest::UserSandbox m_sandbox;
  // Must stay below m_sandbox: members are initialised in declaration order, and this path is
  // built from the sandbox's ConfigHome().
  const fs::path m_file = m_sandbox.ConfigHome() + "/Pellarin/Olvo Nuvik/WhiteList.xml";
};

TEST_F(WhiteListTest, AnswerRoundTrip) {
  CUTilSingleton* list = CUTilSingleton::getInstance();
  ASSERT_EQ(list, CUTilSingleton::getInstance());
  list->FileWrite(L"{\n  \"apkDataList\": [\n    {\"pkgName\": \"com.example.one\"},\n"
                  L"    {\"pkgName\": \"com.example two\"},\n    {\"pkgName\": \"org.ü.東京\"}\n  ]\n}\n");

  const std::string bytes = FileBytes();
  // The stored text has lost all white space, also inside strings, so "com.example two" comes back
  // as "com.exampletwo".
  EXPECT_EQ(bytes, Utf16File(u"{\"apkDataList\":[{\"pkgName\":\"com.example.one\"},{\"pkgName\":\"com.exampletwo\"},"
                             u"{\"pkgName\":\"org.ü.東京\"}]}"));
  EXPECT_EQ(list->GetWhiteList(), (std::list<CString>{L"com.example.one", L"com.exampletwo", L"org.ü.東京"}));
}

TEST_F(WhiteListTest, FailureAnswerIsNotStored) {
  CUTilSingleton* list = CUTilSingleton::getInstance();
  list->FileWrite(L"{\"apkDataList\":[{\"pkgName\":\"kept\"}]}");
  const std::string before = FileBytes();
  list->FileWrite(L"{\"result\":\"failure\",\"apkDataList\":[]}");
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(list->GetWhiteList(), std::list<CString>{L"kept"});
}

// The first five cases lack the FF FE mark or any text after it. The others are correctly encoded,
// so only their content can make them fail.
TEST_F(WhiteListTest, BadFilesKeepThePreviousList) {
  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"no byte-order mark", "{\"apkDataList\":[{\"pkgName\":\"x\"}]}"},
      {"big-endian mark", "\xFE\xFF" + Utf16File(u"{}", false)},
      {"only the mark", "\xFF\xFE"},
      {"one byte", "\xFF"},
      {"empty", ""},
      {"not JSON", Utf16File(u"<apkDataList/>")},
      {"cut short", Utf16File(u"{\"apkDataList\":[{\"pkgName\":\"x\"")},
      {"root is an array", Utf16File(u"[{\"pkgName\":\"x\"}]")},
      {"no apkDataList", Utf16File(u"{\"other\":[]}")},
      {"apkDataList is an object", Utf16File(u"{\"apkDataList\":{\"pkgName\":\"x\"}}")},
      {"an element is a string", Utf16File(u"{\"apkDataList\":[\"x\"]}")},
      {"pkgName is a number", Utf16File(u"{\"apkDataList\":[{\"pkgName\":7}]}")},
      {"pkgName missing", Utf16File(u"{\"apkDataList\":[{\"pkgName\":\"x\"},{}]}")},
      {"nested far too deep", Utf16File(std::u16string(100000, u'[') + std::u16string(100000, u']'))},
  };
  CUTilSingleton* list = CUTilSingleton::getInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Stores a known list again before each case, so that a wrongly accepted file can't affect the
    // next one.
    list->FileWrite(L"{\"apkDataList\":[{\"pkgName\":\"good\"}]}");
    ASSERT_EQ(list->GetWhiteList(), std::list<CString>{L"good"});
    PutFile(c.bytes);
    EXPECT_EQ(list->GetWhiteList(), std::list<CString>{L"good"});
  }
  list->FileWrite(L"{\"apkDataList\":[{\"pkgName\":\"good\"}]}");
  ASSERT_EQ(list->GetWhiteList(), std::list<CString>{L"good"});
  fs::remove(m_file);
  EXPECT_EQ(list->GetWhiteList(), std::list<CString>{L"good"}) << "a missing file";
}

TEST_F(WhiteListTest, AcceptedVariants) {
  const struct {
    const char* why;
    std::string bytes;
    std::list<CString> expected;
  } cases[] = {
      {"an empty list", Utf16File(u"{\"apkDataList\":[]}"), {}},
      {"comments", Utf16File(u"// list\n{\"apkDataList\":[/* one */{\"pkgName\":\"a\"}]}"), {L"a"}},
      {"other members are ignored", Utf16File(u"{\"v\":1,\"apkDataList\":[{\"pkgName\":\"a\",\"n\":2}]}"), {L"a"}},
      {"a stray last byte", Utf16File(u"{\"apkDataList\":[{\"pkgName\":\"a\"}]}") + "\x01", {L"a"}},
      {"a character outside the basic plane", Utf16File(u"{\"apkDataList\":[{\"pkgName\":\"𝄞\"}]}"), {L"𝄞"}},
  };
  CUTilSingleton* list = CUTilSingleton::getInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Bypasses FileWrite, so the expected names can only be learnt by reading the file.
    PutFile(c.bytes);
    EXPECT_EQ(list->GetWhiteList(), c.expected);
  }
}

}  // namespace
