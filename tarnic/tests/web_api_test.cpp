// The web-service client against the local web service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "olvo/testing/Files.h"
#include "olvo/testing/Unprivileged.h"
#include "tarnic/CUTilSingleton.h"
#include "web_api_fixture.h"

namespace {

using tarnic_test::LocalWebService;
using tarnic_test::RecordingCallback;
using tarnic_test::Slot;

// Reaches the protected helpers.
class WebApiProbe : public SWebApi {
 public:
  using SWebApi::GetFirmwareDescription;
};

using olvotest::ReadFile;

class WebApiTest : public tarnic_test::WebApiFixture {
 protected:
  std::string Target(const char* name = "download.bin") { return Root() + "/" + name; }

  // The final report of the firmware list from the service base `path`.
  static std::optional<tarnic_test::RecordedReport> FirmwareListFrom(const std::string& path) {
    // Clears the slot because callers run this in loops, and WaitFinal would return the previous
    // round's report. The client stays alive until the wait has ended; destroying it earlier would
    // silence its callbacks.
    Slot(0).Reset();
    SetAddress(L"VersionListServerURL", Url(path));
    SWebApi client(&RecordingCallback<0>, true);
    client.GetFirmwareVersion();
    return Slot(0).WaitFinal();
  }

  // A list request that failed with `code` and gave no list.
  static void ExpectFailedList(const std::optional<tarnic_test::RecordedReport>& r, uint32_t code) {
    // A failed assertion leaves just this helper, before r is dereferenced. A list failure is
    // expected as WEBAPI_ERR_OFFLINE for each cause tested here, and systemError tells the causes
    // apart.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
    EXPECT_EQ(r->error, WEBAPI_ERR_OFFLINE);
    EXPECT_EQ(r->systemError, code);
    EXPECT_FALSE(r->info);
  }
};

TEST_F(WebApiTest, FirmwareListGivesTheRecord) {
  // With true as the second argument the request runs on a thread of its own, so the result has to
  // be waited for; NoticeOnTheCallersThread shows the other mode.
  SWebApi client(&RecordingCallback<0>, true);
  client.GetFirmwareVersion();
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_VERSIONINFO);
  EXPECT_EQ(r->error, WEBAPI_ERR_NONE);
  ASSERT_TRUE(r->info);
  EXPECT_EQ(r->info->version, "2.1.7");
  EXPECT_EQ(r->info->downloadUrl, Base() + "/file/4096");
  EXPECT_EQ(r->info->descriptionByLanguage.size(), 14u);
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"ENG"), CString(L"Bug fixes and better pairing."));
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"DEU"), CString(L"Fehlerbehebungen."));
  // A language without text keeps its key with an empty string; at() would throw if the key were
  // missing.
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"ESP_LAT"), CString());
  EXPECT_EQ(r->info->descriptionKor, CString(L"\ubc84\uadf8 \uc218\uc815"));
  EXPECT_TRUE(r->info->description.empty());
  // The reply is kept for diagnosis.
  EXPECT_NE(ReadFile(SUtil::GetUserTempFolder().ToUtf8() + "/UpdateFirmwareInfo.xml").find("2.1.7"), std::string::npos);
}

TEST_F(WebApiTest, ProgramListInTestModeUsesItsOwnAddress) {
  ASSERT_GT(RegistryManager::SetValue(L"Software\\Pellarin\\Olvo Nuvik", L"TestMode", DWORD{1}), 0u);
  EXPECT_NE(SWebApi::GetProgramListUrl().Find(L"QX-T700WIN &loc"), -1);
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDapraVersion();
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r && r->info);
  EXPECT_EQ(r->type, WEBAPI_RES_VERSIONINFO);
  EXPECT_EQ(r->info->version, "4.0.1.2");
  // The program list puts its text in description and leaves the language map empty, the reverse
  // of the firmware list.
  EXPECT_EQ(r->info->description, "Olvo Nuvik 4.0.1");
  EXPECT_TRUE(r->info->descriptionByLanguage.empty());
}

TEST_F(WebApiTest, UnreadableRepliesGiveEmptyFields) {
  // The request still counts as answered: the type is WEBAPI_RES_VERSIONINFO and info is present,
  // so a caller has to look at the version itself to learn that nothing was read.
  for (const char* name : {"garbage", "plain", "truncated", "deep", "attributes"}) {
    SCOPED_TRACE(name);
    auto r = FirmwareListFrom(std::string("/canned/") + name);
    ASSERT_TRUE(r && r->info);
    EXPECT_EQ(r->type, WEBAPI_RES_VERSIONINFO);
    EXPECT_TRUE(r->info->version.empty());
    EXPECT_TRUE(r->info->downloadUrl.empty());
    EXPECT_TRUE(r->info->descriptionByLanguage.empty());
  }
}

// A version list megabytes long is no list: the request fails as one that
// got no answer, and the program goes on.
TEST_F(WebApiTest, OversizedVersionListIsAFailedRequest) {
  // 41943040 bytes is 40 MiB. The size is tried with and without an announced length, so the limit
  // cannot rest on the announcement alone.
  for (const char* base : {"/file/41943040/length", "/file/41943040/nolength"}) {
    SCOPED_TRACE(base);
    ExpectFailedList(FirmwareListFrom(base), kHttpErrorNoMemory);
  }
}

// Whatever throws inside a request (memory running out on a reply, say)
// ends it as a failed request: nothing leaves the request's thread, which
// would end the program.
TEST_F(WebApiTest, AnExceptionInARequestEndsItAsAFailure) {
  // The lambda captures nothing and so converts to a plain function pointer. It throws before the
  // recorder is called, so the version report is not stored and the first final report in slot 0
  // is the failure that follows.
  SWebApi client(
      [](WEBAPI_DATA* data) -> bool {
        if (data->type == WEBAPI_RES_VERSIONINFO) throw std::bad_alloc();
        return RecordingCallback<0>(data);
      },
      true);
  client.GetFirmwareVersion();
  ExpectFailedList(Slot(0).WaitFinal(), kHttpErrorNoMemory);
  EXPECT_TRUE(SWebApi::WaitForRequests(60000));
  EXPECT_FALSE(client.IsWorking());
}

TEST_F(WebApiTest, DescriptionSections) {
  SetAddress(L"VersionListServerURL", Url("/canned/double"));
  SWebApi client(&RecordingCallback<0>, true);
  client.GetFirmwareVersion();
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r && r->info);
  // A second description blanks every code the first one gave.
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"ENG"), CString());
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"DEU"), CString());
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"FRA"), CString());

  // A section without its closing tag is empty; the others are read.
  Slot(0).Reset();
  // The same client follows the changed address, so it is read from the store for each request and
  // not kept from construction.
  SetAddress(L"VersionListServerURL", Url("/canned/unclosed"));
  client.GetFirmwareVersion();
  r = Slot(0).WaitFinal();
  ASSERT_TRUE(r && r->info);
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"ENG"), CString());
  EXPECT_EQ(r->info->descriptionByLanguage.at(L"DEU"), CString(L"ja"));

  struct Case {
    const wchar_t* text;
    const wchar_t* code;
    const wchar_t* expected;
  };
  // The ESP_LAT case needs a match on the whole tag: a search for the bare code ESP would stop
  // inside the ESP_LAT tag and miss the text es. The result is trimmed, so the newlines around
  // Hello and the blanks around ja are dropped.
  const Case cases[] = {
      {L"<ENG>\nHello\n</ENG>", L"ENG", L"Hello"},
      {L"<ENG> open only <DEU> ja </DEU>", L"ENG", L""},        // no closing tag
      {L"<ENG> open only <DEU> ja </DEU>", L"DEU", L"ja"},
      {L"<ENG></ENG>", L"ENG", L""},                            // negative length
      {L"<ESP_LAT> la </ESP_LAT><ESP> es </ESP>", L"ESP", L"es"},
      {L"", L"ENG", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WebApiProbe::GetFirmwareDescription(c.text, c.code), CString(c.expected));
  }
}

TEST_F(WebApiTest, ErrorStatusIsNeverAResult) {
  ExpectFailedList(FirmwareListFrom("/status/404"), kHttpErrorInvalidResponse);

  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    Slot(1).Reset();
    SWebApi downloads(&RecordingCallback<1>, true);
    downloads.GetDownLoad(Url("/status/" + std::to_string(status)), CString::FromUtf8(Target()));
    auto d = Slot(1).WaitFinal();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, WEBAPI_RES_RESULT);
    // The same status gives a list WEBAPI_ERR_OFFLINE but a download WEBAPI_ERR_NETWORK; the
    // system code is equal in both.
    EXPECT_EQ(d->error, WEBAPI_ERR_NETWORK);
    EXPECT_EQ(d->systemError, kHttpErrorInvalidResponse);
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
}

TEST_F(WebApiTest, OfflineIsReportedWithAnError) {
  // The local service stays reachable, so the failure can come only from the probe's answer.
  // TearDown removes the probe.
  HttpClient::SetOnlineProbe([](const CString&) { return false; });
  SWebApi client(&RecordingCallback<0>, true);
  client.GetFirmwareVersion();
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_OFFLINE);
  EXPECT_EQ(r->systemError, kHttpErrorDisconnected);

  Slot(0).Reset();
  client.GetDownLoad(Url("/file/1000"), CString::FromUtf8(Target()));
  r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_OFFLINE);
  EXPECT_NE(r->systemError, 0u);
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(WebApiTest, DownloadWithAndWithoutLength) {
  struct Case {
    const char* path;
    uint32_t total;
  };
  // With length=0 the total is unknown and reported as 0. The percentage then stays 0, as there is
  // nothing to divide by, while current still counts up to 700000.
  for (const Case& c : {Case{"/file/700000", 700000}, Case{"/file/700000?length=0", 0}}) {
    SCOPED_TRACE(c.path);
    Slot(0).Reset();
    // The first round's file has the same content and would let the second round's content check
    // pass without a download.
    std::filesystem::remove(Target());
    SWebApi client(&RecordingCallback<0>, true);
    client.GetDownLoad(Url(c.path), CString::FromUtf8(Target()));
    auto r = Slot(0).WaitFinal();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, WEBAPI_RES_DOWNLOADED);
    EXPECT_EQ(r->error, WEBAPI_ERR_NONE);
    EXPECT_EQ(ReadFile(Target()), LocalWebService::PatternBytes(700000));
    EXPECT_FALSE(std::filesystem::exists(Target() + ".download"));
    const auto progress = Slot(0).Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().current, 700000u);
    for (const auto& p : progress) {
      EXPECT_EQ(p.total, c.total);
      if (c.total == 0) {
        EXPECT_EQ(p.percent, 0u);
      }
    }
  }
}

TEST_F(WebApiTest, LargeDownloadPercentagesDoNotWrap) {
  // The product current * 100 passes 32 bits above 42949672 bytes: at 60000000 it is 6000000000,
  // which would wrap to 1705032704 and give 28 percent, not 100. A smaller file would not show it.
  constexpr uint64_t kSize = 60ull * 1000 * 1000;
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDownLoad(Url("/file/" + std::to_string(kSize)), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal(120);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_DOWNLOADED);
  EXPECT_EQ(std::filesystem::file_size(Target()), kSize);
  const auto progress = Slot(0).Progress();
  ASSERT_FALSE(progress.empty());
  uint32_t previous = 0;
  for (const auto& p : progress) {
    EXPECT_EQ(p.total, kSize);
    EXPECT_EQ(p.percent, static_cast<uint64_t>(p.current) * 100 / kSize);
    EXPECT_GE(p.percent, previous);
    previous = p.percent;
  }
  EXPECT_EQ(progress.back().percent, 100u);
}

TEST_F(WebApiTest, StopByCallbackIsCancelledNeverComplete) {
  std::ofstream(Target(), std::ios::binary) << "previous version";
  // Set before the download starts, since the first progress report may come at once. That report
  // is answered with false, and no second one may follow.
  Slot(0).StopAfter(1);
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDownLoad(Url("/file/5000000"), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_CANCELLED);
  EXPECT_EQ(Slot(0).Progress().size(), 1u);
  // The file that was there is untouched, and no partial file is left.
  EXPECT_EQ(ReadFile(Target()), "previous version");
  EXPECT_FALSE(std::filesystem::exists(Target() + ".download"));
}

TEST_F(WebApiTest, LinkUnderThePartialNameIsNotWrittenThrough) {
  const std::string outside = Root() + "/outside.txt";
  std::ofstream(outside, std::ios::binary) << "keep";
  // The link sits where the client writes the unfinished download. Opening it as an ordinary file
  // would put the 3000 bytes into outside.txt, and renaming it into place would leave the target a
  // link.
  std::filesystem::create_symlink(outside, Target() + ".download");
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDownLoad(Url("/file/3000"), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_DOWNLOADED);
  EXPECT_TRUE(ReadFile(outside) == "keep") << "the download was written through the link";
  EXPECT_EQ(ReadFile(Target()), LocalWebService::PatternBytes(3000));
  EXPECT_FALSE(std::filesystem::is_symlink(Target()));
}

TEST_F(WebApiTest, TruncatedDownloadIsNeverComplete) {
  SWebApi client(&RecordingCallback<0>, true);
  // The reply stops short. Part of a file must not pass for the whole, so the error is
  // WEBAPI_ERR_NETWORK and nothing may appear under the target name.
  client.GetDownLoad(Url("/truncated/400000"), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_NETWORK);
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(WebApiTest, StallOverTheTimeOutIsATimeOut) {
  // The stall limit of 500 ms is far below the 20 seconds the service is asked to pause, so the
  // limit is what ends the download. A silent connection gets an error code of its own, unlike the
  // broken one above.
  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .downloadStallMs = 500});
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDownLoad(Url("/stall/100000?after=1000&seconds=20"), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_TIMEOUT);
  EXPECT_EQ(r->systemError, kHttpErrorTimeout);
}

// A list server that drips its reply cannot hold the version check: the
// request ends with the time-out error (the drip itself would last hours).
TEST_F(WebApiTest, DrippedVersionListEndsWithTheTimeOut) {
  // The low-speed rule needs 600 seconds, more than the 120 the test waits, so it is replyMs, 1.5
  // seconds, that has to end the request.
  HttpClient::SetTimeouts(HttpTimeouts{.lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 600, .replyMs = 1500});
  SetAddress(L"VersionListServerURL", Url("/drip/0.2"));
  SWebApi client(&RecordingCallback<0>, true);
  client.GetFirmwareVersion();
  auto r = Slot(0).WaitFinal(120);
  ASSERT_TRUE(r) << "the version list request was still running after two minutes";
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_OFFLINE);
  EXPECT_EQ(r->systemError, kHttpErrorTimeout);
  EXPECT_FALSE(r->info);
}

TEST_F(WebApiTest, UnwritableTargetFailsBeforeAnyRequest) {
  const std::string readOnly = Root() + "/read-only";
  std::filesystem::create_directory(readOnly);
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The superuser may write into a folder whatever its permission bits say, so the read-only case
  // means something only without those rights.
  olvotest::RunUnprivileged(Root(), [&] {
    for (const std::string& path : {Root() + "/no/such/folder/file.bin", readOnly + "/file.bin", std::string()}) {
      SCOPED_TRACE(path);
      Slot(0).Reset();
      const int before = RequestCount();
      SWebApi client(&RecordingCallback<0>, true);
      client.GetDownLoad(Url("/file/1000"), CString::FromUtf8(path));
      auto r = Slot(0).WaitFinal();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
      EXPECT_EQ(r->error, WEBAPI_ERR_LOCAL_FILE);
      EXPECT_NE(r->systemError, 0u);
      EXPECT_TRUE(Slot(0).Progress().empty());
      EXPECT_FALSE(client.IsWorking());
      // Gives a request started by mistake time to reach the service before the count is read
      // again. The two counts can be equal only if the count query leaves itself out.
      ASSERT_TRUE(SWebApi::WaitForRequests(30000));
      EXPECT_EQ(RequestCount(), before) << "the service was asked although the file could not be written";
    }
  });
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

TEST_F(WebApiTest, ConcurrentDownloadsEachReportToTheirOwnClient) {
  // The sizes differ so that a report delivered to the wrong client shows in its total, 30000000
  // against 40000000.
  SWebApi first(&RecordingCallback<0>, true);
  SWebApi second(&RecordingCallback<1>, true);
  first.GetDownLoad(Url("/file/30000000"), CString::FromUtf8(Target("a.bin")));
  second.GetDownLoad(Url("/file/40000000"), CString::FromUtf8(Target("b.bin")));
  auto a = Slot(0).WaitFinal();
  auto b = Slot(1).WaitFinal();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->type, WEBAPI_RES_DOWNLOADED);
  EXPECT_EQ(b->type, WEBAPI_RES_DOWNLOADED);
  for (const auto& p : Slot(0).Progress()) EXPECT_EQ(p.total, 30000000u);
  for (const auto& p : Slot(1).Progress()) EXPECT_EQ(p.total, 40000000u);
  EXPECT_EQ(Slot(0).Progress().back().current, 30000000u);
  EXPECT_EQ(Slot(1).Progress().back().current, 40000000u);
  EXPECT_EQ(std::filesystem::file_size(Target("a.bin")), 30000000u);
  EXPECT_EQ(std::filesystem::file_size(Target("b.bin")), 40000000u);
}

TEST_F(WebApiTest, ClientDestroyedMidRequestGetsNoMoreCallbacks) {
  // The 30 second stall limit outlasts the 20 second pause, so a stall time-out cannot be what
  // ends the download.
  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .downloadStallMs = 30000});
  auto client = std::make_unique<SWebApi>(&RecordingCallback<0>, true);
  client->GetDownLoad(Url("/stall/100000?after=1000&seconds=20"), CString::FromUtf8(Target()));
  client->GetFirmwareVersion();
  // Both waits are needed: the progress report shows that the download is under way, and the final
  // report shows that the list request has had its say, so what remains open is the stalled
  // download.
  ASSERT_TRUE(Slot(0).WaitProgress(1));
  ASSERT_TRUE(Slot(0).WaitFinal());  // the list arrived; the download is stalled
  client.reset();
  // Read after the destructor, as a report may still arrive until it returns; from then on the
  // number must not change.
  const size_t seen = Slot(0).Count();
  ASSERT_TRUE(SWebApi::WaitForRequests(30000));
  EXPECT_EQ(Slot(0).Count(), seen);
  EXPECT_FALSE(std::filesystem::exists(Target()));
  EXPECT_FALSE(std::filesystem::exists(Target() + ".download"));
}

TEST_F(WebApiTest, SetCallBackNullStopsTheDownload) {
  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .downloadStallMs = 30000});
  SWebApi client(&RecordingCallback<0>, true);
  client.GetDownLoad(Url("/stall/100000?after=1000&seconds=20"), CString::FromUtf8(Target()));
  ASSERT_TRUE(Slot(0).WaitProgress(1));
  EXPECT_TRUE(client.IsWorking());
  // IsWorking turns false at once, though the request's thread may still be winding up, which is
  // why WaitForRequests follows. The client object lives on, unlike in the test above.
  client.SetCallBackNull();
  EXPECT_FALSE(client.IsWorking());
  const size_t seen = Slot(0).Count();
  ASSERT_TRUE(SWebApi::WaitForRequests(30000));
  EXPECT_EQ(Slot(0).Count(), seen);
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(WebApiTest, SizeQuery) {
  SWebApi client;
  // The size is the return value, so no callback is needed; an error status gives 0.
  EXPECT_EQ(client.GetDownloadFileSize(Url("/file/4242")), 4242u);
  EXPECT_EQ(client.GetDownloadFileSize(Url("/status/500")), 0u);
  EXPECT_FALSE(client.IsWorking());
}

TEST_F(WebApiTest, NoticeOnTheCallersThread) {
  // With false as the second argument the request runs inside the call, so a wait of 0 seconds is
  // enough below.
  SWebApi client(&RecordingCallback<0>, false);
  client.GetNotice(true, L"DE");
  ASSERT_EQ(Slot(0).Count(), 1u);  // already reported when the call returns
  auto r = Slot(0).WaitFinal(0);
  ASSERT_TRUE(r && r->info);
  EXPECT_EQ(r->type, WEBAPI_RES_NOTICE);
  EXPECT_EQ(r->info->description, "Notice for DE (test=true)");
  EXPECT_TRUE(r->info->descriptionByLanguage.empty());
}

TEST_F(WebApiTest, AddressBuilders) {
  const CString update = Url("/update/hoplinepc");
  struct Case {
    const wchar_t* version;
    const wchar_t* expected;
  };
  // The version is trimmed and its underscores become dots, so 4_0_1_2 is sent as 4.0.1.2. An
  // empty or blank one is replaced with 3.0.0.0.1.
  for (const Case& c : {Case{L"", L"?version=3.0.0.0.1&isTest=false&region=DE"},
                        Case{L"   ", L"?version=3.0.0.0.1&isTest=false&region=DE"},
                        Case{L" 4_0_1_2 ", L"?version=4.0.1.2&isTest=false&region=DE"}}) {
    EXPECT_EQ(SWebApi::GetDapraUpdateUrl(c.version, false, L"DE"), update + c.expected);
  }
  EXPECT_EQ(SWebApi::GetDapraUpdateUrl(L"1", true, L"US"), update + L"?version=1&isTest=true&region=US");
  EXPECT_EQ(SWebApi::GetNoticeUrl(false, L"KR"), update + L"/notice?region=KR&isTest=false");
  // A store value that is no web address gives the built-in one.
  SetAddress(L"VersionListServerURL", L"nonsense");
  EXPECT_EQ(SWebApi::GetFirmwareListUrl().Find(L"https://"), 0);
}

TEST_F(WebApiTest, IndirectDownloadFollowsTheLink) {
  SWebApi client(&RecordingCallback<0>, true);
  const std::string page = "<meta http-equiv=\"refresh\" content=\"0;URL=" + Base() + "/file/2048\">";
  std::string encoded;
  // Escapes each byte of the page so that its quotes and equals signs cannot disturb the query: a
  // quote, 0x22, becomes %22. The unsigned type keeps bytes above 0x7F to two digits, which with
  // the percent sign and the terminator fill the four chars.
  for (unsigned char ch : page) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    encoded += hex;
  }
  client.GetDownLoadVessaly(Url("/reply?body=" + encoded), CString::FromUtf8(Target()));
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_DOWNLOADED);
  EXPECT_EQ(ReadFile(Target()), LocalWebService::PatternBytes(2048));

  Slot(0).Reset();
  client.GetDownLoadVessaly(Url("/reply?body=no%20link%20here"), CString::FromUtf8(Target("other.bin")));
  // The page is read inside the call even for this client: a wait of 0 seconds must find the
  // rejection already reported.
  r = Slot(0).WaitFinal(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r->error, WEBAPI_ERR_REJECTED);
}

TEST_F(WebApiTest, WhiteListIsStored) {
  SWebApi client;
  client.GetWhiteListData(L"first", L"second");
  // The client has no callback, so the end of the requests is the sign that the list can be read.
  // The singleton is shared by the whole process, and the comparison covers order as well as
  // content.
  ASSERT_TRUE(SWebApi::WaitForRequests(30000));
  const auto list = CUTilSingleton::getInstance()->GetWhiteList();
  EXPECT_EQ(list, (std::list<CString>{L"com.olvo.one", L"com.olvo.two"}));
}

}  // namespace
