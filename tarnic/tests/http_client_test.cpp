// The HTTP layer against the local web service: real libcurl over 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "olvo/testing/UserSandbox.h"
#include "tarnic/SUtil.h"
#include "tarnic/testing/DownloadLimits.h"
#include "tarnic/testing/LocalWebService.h"

namespace {

using tarnic_test::LocalWebService;

// What the tests that loosen the download limits put back is the program's own.
static_assert(HttpTimeouts{}.downloadStallMs == tarnic_test::DownloadLimits::kStallMs);
static_assert(HttpTimeouts{}.downloadLowSpeedBytesPerSecond == tarnic_test::DownloadLimits::kLowSpeedBytesPerSecond);
static_assert(HttpTimeouts{}.downloadLowSpeedSeconds == tarnic_test::DownloadLimits::kLowSpeedSeconds);

CString Url(const std::string& path) { return CString::FromUtf8(LocalWebService::Get().Base() + path); }

class HttpClientTest : public olvotest::EnvSandbox {
 protected:
  void SetUp() override {
    EnvSandbox::SetUp();
    HttpClient::SetTimeouts(HttpTimeouts{});
    HttpClient::SetOnlineProbe(nullptr);
  }
  void TearDown() override {
    HttpClient::SetTimeouts(HttpTimeouts{});
    HttpClient::SetOnlineProbe(nullptr);
    SUtil::SetConnectionProbe(nullptr);
    EnvSandbox::TearDown();
  }

  // A streamed download into memory; records every progress call.
  struct Download {
    std::string data;
    std::vector<uint64_t> totals;
    std::vector<uint64_t> currents;
    bool ok = false;
    uint32_t error = 0;
  };
  static Download Stream(const std::string& path, uint32_t stopAfterCalls = 0) {
    Download d;
    HttpClient client;
    client.writeHook = [&d](const void* data, uint32_t size, uint32_t count, void*) {
      d.data.append(static_cast<const char*>(data), size_t{size} * count);
      return count;
    };
    client.progressHook = [&d, stopAfterCalls](uint64_t total, uint64_t current, uint32_t) -> uint32_t {
      d.totals.push_back(total);
      d.currents.push_back(current);
      return stopAfterCalls != 0 && d.currents.size() >= stopAfterCalls ? 0 : 1;
    };
    d.ok = client.getInternetFileDownLoad(Url(path));
    d.error = client.lastError;
    return d;
  }
};

TEST_F(HttpClientTest, GetIntoMemoryReturnsTheBody) {
  HttpClient client;
  ASSERT_TRUE(client.getInternetResponse(Url("/reply?body=hello%20world")));
  EXPECT_EQ(client.body, "hello world");
  EXPECT_EQ(client.bodyLength, 11u);
  EXPECT_EQ(client.lastError, 0u);
}

// Replies read into memory are kilobytes; a server that sends megabytes
// gets a failure, announced or not, and nothing of it stays in memory.
TEST_F(HttpClientTest, OversizedReplyIntoMemoryIsAFailure) {
  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {
      {"/file/1000000", true},
      {"/file/1000000?length=0", true},
      {"/file/41943040", false},
      {"/file/41943040?length=0", false},
      {"/file/3000000?length=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpClient client;
    EXPECT_EQ(client.getInternetResponse(Url(c.path)), c.ok);
    if (c.ok) {
      EXPECT_EQ(client.body.size(), 1000000u);
    } else {
      EXPECT_EQ(client.lastError, kHttpErrorNoMemory);
      EXPECT_TRUE(client.body.empty());
      EXPECT_EQ(client.GetWithBrowserHeaders(Url(c.path), false), CString());
    }
  }
}

TEST_F(HttpClientTest, ErrorStatusIsAFailureNeverAReply) {
  for (int status : {404, 500, 403}) {
    SCOPED_TRACE(status);
    HttpClient client;
    EXPECT_FALSE(client.getInternetResponse(Url("/status/" + std::to_string(status))));
    EXPECT_TRUE(client.body.empty());
    EXPECT_EQ(client.lastError, kHttpErrorInvalidResponse);

    Download d = Stream("/status/" + std::to_string(status));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.data.empty()) << "an error page must never reach the file";
    EXPECT_EQ(d.error, kHttpErrorInvalidResponse);
  }
}

TEST_F(HttpClientTest, BlankInAnAddressIsSentEncoded) {
  HttpClient client;
  ASSERT_TRUE(client.getInternetResponse(
      Url("/common/support/firmware/downloadUrlList.do?prd_mdl_name=QX-T700WIN &loc=global")));
  EXPECT_NE(client.body.find("<FWVERSION>4.0.1.2</FWVERSION>"), std::string::npos);
}

TEST_F(HttpClientTest, StreamedDownloadWithAndWithoutLength) {
  constexpr size_t kSize = 300000;
  struct Case {
    const char* path;
    uint64_t expectedTotal;
  };
  for (const Case& c : {Case{"/file/300000", kSize}, Case{"/file/300000?length=0", 0}}) {
    SCOPED_TRACE(c.path);
    Download d = Stream(c.path);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.data, LocalWebService::PatternBytes(kSize));
    ASSERT_FALSE(d.currents.empty());
    EXPECT_EQ(d.currents.back(), kSize);
    for (uint64_t total : d.totals) EXPECT_EQ(total, c.expectedTotal);
  }
}

TEST_F(HttpClientTest, TruncatedBodyIsAFailure) {
  Download d = Stream("/truncated/200000");
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, kHttpErrorConnectionAborted);
  EXPECT_LT(d.data.size(), 200000u);
}

TEST_F(HttpClientTest, ProgressHookStopIsReportedAsCancelled) {
  Download d = Stream("/file/2000000", 1);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, kHttpErrorCancelled);
  EXPECT_EQ(d.currents.size(), 1u);
  EXPECT_EQ(d.data.size(), d.currents.front()) << "the block before the stop is written";
}

TEST_F(HttpClientTest, StallOverTheTimeOutIsATimeOut) {
  // The download's stall limit and the one of the other requests are apart.
  // The service holds the connection for 20 s: only the time-out ends it
  // sooner, with 12002 (a closed connection would give 12030).
  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .downloadStallMs = 500});
  Download d = Stream("/stall/100000?after=1000&seconds=20");
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error, kHttpErrorTimeout);
  EXPECT_EQ(d.data.size(), 1000u);

  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .lowSpeedSeconds = 1, .downloadStallMs = 30000});
  HttpClient client;
  EXPECT_FALSE(client.getInternetResponse(Url("/stall/100000?after=10&seconds=20")));
  EXPECT_EQ(client.lastError, kHttpErrorTimeout);
  EXPECT_TRUE(client.body.empty());
}

// A server that drips its reply (one byte at a time, never stalling) would
// hold an in-memory request for hours: the low-speed limit or the overall
// limit ends it with the time-out error. The drip outlasts the test's wait
// by far, so only a limit can end the request.
TEST_F(HttpClientTest, DrippedReplyEndsWithTheTimeOut) {
  struct Limit {
    const char* name;
    HttpTimeouts timeouts;
    const char* path;
  };
  const Limit limits[] = {
      // 5 bytes a second pass the low-speed limit; the overall limit ends it.
      {"overall", {.lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 600, .replyMs = 1500}, "/drip/0.2/list"},
      // Half a byte a second is below the low-speed limit.
      {"low speed", {.lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 1, .replyMs = 600000}, "/drip/2/list"},
  };
  using Request = std::function<void(HttpClient&, const CString&)>;
  const std::pair<const char*, Request> requests[] = {
      {"getInternetResponse", [](HttpClient& c, const CString& url) { EXPECT_FALSE(c.getInternetResponse(url)); }},
      {"GetWithBrowserHeaders",
       [](HttpClient& c, const CString& url) { EXPECT_EQ(c.GetWithBrowserHeaders(url, false), CString()); }},
  };
  for (const Limit& limit : limits) {
    for (const auto& [name, request] : requests) {
      SCOPED_TRACE(std::string(limit.name) + " / " + name);
      HttpClient::SetTimeouts(limit.timeouts);
      HttpClient client;
      client.cancel = std::make_shared<std::atomic<bool>>(false);
      auto done = std::async(std::launch::async, [&, &request = request] { request(client, Url(limit.path)); });
      if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        client.cancel->store(true);  // end it before the client goes away
        done.wait();
        ADD_FAILURE() << "the request was still running after two minutes";
        continue;
      }
      done.get();
      EXPECT_EQ(client.lastError, kHttpErrorTimeout);
      EXPECT_TRUE(client.body.empty());
    }
  }
}

// The limits of in-memory replies never apply to a streamed download: a
// slow download that keeps moving finishes.
TEST_F(HttpClientTest, SlowButMovingDownloadFinishes) {
  HttpClient::SetTimeouts(
      {.lowSpeedBytesPerSecond = 100000, .lowSpeedSeconds = 1, .replyMs = 100, .downloadStallMs = 30000});
  Download d = Stream("/drip/0.05/file?bytes=40");
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.data, LocalWebService::PatternBytes(40));
}

// A streamed download that trickles (a byte every half second: never a
// stall) is given up once it stays under the floor for the limit's time;
// one above the floor finishes however long it takes.
TEST_F(HttpClientTest, ATricklingDownloadEndsWithTheTimeOutAFasterOneFinishes) {
  struct Case {
    const char* what;
    const char* path;
    bool finishes;
  };
  const Case cases[] = {
      {"a byte every half second", "/drip/0.5/file?bytes=100000", false},
      {"about two kilobytes a second", "/drip/0.0005/file?bytes=3000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient::SetTimeouts({.downloadStallMs = 30000, .downloadLowSpeedBytesPerSecond = 100,
                             .downloadLowSpeedSeconds = 2});
    Download d = Stream(c.path);
    EXPECT_EQ(d.ok, c.finishes) << d.error;
    if (c.finishes) {
      EXPECT_EQ(d.data, LocalWebService::PatternBytes(3000));
    } else {
      EXPECT_EQ(d.error, kHttpErrorTimeout);
      EXPECT_LT(d.data.size(), 100000u);
    }
  }
  // Unless told otherwise: under 512 bytes a second for a minute.
  EXPECT_EQ(HttpTimeouts{}.downloadLowSpeedBytesPerSecond, 512);
  EXPECT_EQ(HttpTimeouts{}.downloadLowSpeedSeconds, 60);
}

TEST_F(HttpClientTest, OwnerCancelStopsARunningTransfer) {
  HttpClient::SetTimeouts(HttpTimeouts{.connectMs = 5000, .downloadStallMs = 30000});
  HttpClient client;
  client.cancel = std::make_shared<std::atomic<bool>>(false);
  // The owner cancels once the first bytes came: the transfer runs.
  std::promise<void> receiving;
  std::future<void> received = receiving.get_future();
  std::thread stopper([flag = client.cancel, &received] {
    (void)received.wait_for(std::chrono::seconds(60));
    flag->store(true);
  });
  bool first = true;
  client.writeHook = [&](const void*, uint32_t, uint32_t count, void*) {
    if (first) receiving.set_value();
    first = false;
    return count;
  };
  EXPECT_FALSE(client.getInternetFileDownLoad(Url("/stall/100000?after=10&seconds=20")));
  stopper.join();
  EXPECT_EQ(client.lastError, kHttpErrorCancelled);
}

TEST_F(HttpClientTest, RedirectsStayOnHttp) {
  HttpClient followed;
  ASSERT_TRUE(followed.getInternetResponse(Url("/redirect?to=/reply%3Fbody%3Dmoved")));
  EXPECT_EQ(followed.body, "moved");

  HttpClient refused;
  EXPECT_FALSE(refused.getInternetResponse(Url("/redirect?to=file:///etc/passwd")));
  EXPECT_TRUE(refused.body.empty());
  EXPECT_EQ(refused.lastError, kHttpErrorUnknownScheme);

  HttpClient direct;
  EXPECT_FALSE(direct.getInternetResponse(L"file:///etc/passwd"));
  EXPECT_TRUE(direct.body.empty());
}

TEST_F(HttpClientTest, ClosedPortCannotConnect) {
  // A port that was free a moment ago and has nobody listening.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  HttpClient client;
  EXPECT_FALSE(client.getInternetResponse(CString::FromUtf8("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/")));
  EXPECT_EQ(client.lastError, kHttpErrorCannotConnect);
}

TEST_F(HttpClientTest, SizeQuery) {
  HttpClient client;
  EXPECT_EQ(client.GetDownloadFileSize(Url("/file/123456")), 123456u);
  // A download's size has no bound of replies read into memory.
  EXPECT_EQ(client.GetDownloadFileSize(Url("/file/41943040")), 41943040u);
  EXPECT_EQ(client.GetDownloadFileSize(Url("/file/123456?length=0")), 0u);
  EXPECT_EQ(client.GetDownloadFileSize(Url("/status/404")), 0u);
  EXPECT_EQ(client.lastError, kHttpErrorInvalidResponse);
}

TEST_F(HttpClientTest, OnlineCheck) {
  // No route out: a service on this machine is still reachable, others are not.
  SUtil::SetConnectionProbe([] { return false; });
  HttpClient client;
  EXPECT_TRUE(client.isInternet(Url("/")));
  EXPECT_TRUE(client.isInternet(L"http://localhost:8080/x"));
  EXPECT_FALSE(client.isInternet(L"https://update.olvonuvik.invalid/list"));
  EXPECT_EQ(client.lastError, kHttpErrorDisconnected);
  SUtil::SetConnectionProbe([] { return true; });
  EXPECT_TRUE(client.isInternet(L"https://update.olvonuvik.invalid/list"));
  // An injected decision overrides both.
  HttpClient::SetOnlineProbe([](const CString&) { return false; });
  EXPECT_FALSE(client.isInternet(Url("/")));
}

TEST_F(HttpClientTest, FormBodyLayout) {
  HttpClient client;
  client.addFormField("a", "1");
  client.addFormFile("f", "r.txt", "x\r\ny");
  EXPECT_EQ(HttpClient::FormBoundary(0x1a2b), "--------------------------1a2b");
  EXPECT_EQ(client.BuildFormBody("B"),
            "--B\r\n"
            "Content-Disposition: form-data; name=\"a\";\r\n\r\n1\r\n--B\r\n"
            "Content-Disposition: form-data; name=\"f\"; filename=\"r.txt\"\r\n\r\nx\r\ny\r\n--B--");
}

// Names come from the crash record: a quote or a line break in one must
// neither end the quoted name nor start a header of its own.
TEST_F(HttpClientTest, FormNamesCannotAddHeaders) {
  struct Case {
    std::string name;
    std::string fileName;
    std::string header;  // the part's header as sent
  };
  const Case cases[] = {
      {"a\"b", "r\".txt", "name=\"a%22b\"; filename=\"r%22.txt\""},
      {"n", "r.txt\r\nContent-Type: text/html", "name=\"n\"; filename=\"r.txt%0D%0AContent-Type: text/html\""},
      {"n\"; filename=\"x", "f\n", "name=\"n%22; filename=%22x\"; filename=\"f%0A\""},
      {std::string("t\tu\0v", 5), "\x7f", "name=\"t%09u%00v\"; filename=\"%7F\""},
      // Everything else goes as it is, UTF-8 and punctuation included.
      {"upload_crash[]", "pcsw#0xc0000005#\xc3\xbc 1.0.txt",
       "name=\"upload_crash[]\"; filename=\"pcsw#0xc0000005#\xc3\xbc 1.0.txt\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    HttpClient client;
    client.addFormFile(c.name, c.fileName, "x");
    EXPECT_EQ(client.BuildFormBody("B"), "--B\r\nContent-Disposition: form-data; " + c.header + "\r\n\r\nx\r\n--B--");
  }
  HttpClient field;
  field.addFormField("a\r\nb\"", "v");
  EXPECT_EQ(field.BuildFormBody("B"), "--B\r\nContent-Disposition: form-data; name=\"a%0D%0Ab%22\";\r\n\r\nv\r\n--B--");
}

TEST_F(HttpClientTest, PostSendsTheBodyAndHeadersAndReadsTheReply) {
  HttpClient::SetTickSource([] { return 0xbeefu; });
  HttpClient client;
  client.addFormField("deviceID", "D");
  ASSERT_TRUE(client.sendPost(Url("/crashLog/upload/crashdata/?rc=3")));
  HttpClient::SetTickSource(nullptr);
  EXPECT_EQ(client.body, "{\"RC\":3}");

  HttpClient probe;
  ASSERT_TRUE(probe.getInternetResponse(Url("/last-post")));
  EXPECT_EQ(probe.body, client.BuildFormBody(HttpClient::FormBoundary(0xbeef)));
  ASSERT_TRUE(probe.getInternetResponse(Url("/last-post-headers")));
  EXPECT_NE(probe.body.find("Content-Type: multipart/form-data; boundary=--------------------------beef"),
            std::string::npos);
  EXPECT_NE(probe.body.find("User-Agent: HoplinePC-Faultpost"), std::string::npos);
  EXPECT_NE(probe.body.find("Expect: 100-continue"), std::string::npos);

  HttpClient failing;
  failing.addFormField("deviceID", "D");
  EXPECT_FALSE(failing.sendPost(Url("/crashLog/upload/crashdata/?status=500")));
  EXPECT_TRUE(failing.body.empty());
  EXPECT_NE(failing.lastError, 0u);
}

TEST_F(HttpClientTest, BrowserStylePageAndPicture) {
  HttpClient page;
  EXPECT_EQ(page.GetWithBrowserHeaders(Url("/reply?body=caf%C3%A9"), false), CString(L"caf\u00e9"));
  EXPECT_EQ(page.GetWithBrowserHeaders(Url("/status/404"), false), CString());
  HttpClient::SetOnlineProbe([](const CString&) { return false; });
  EXPECT_EQ(page.GetWithBrowserHeaders(Url("/reply?body=x"), false), CString(L"NetWorkError"));
  HttpClient::SetOnlineProbe(nullptr);

  const std::string folder = Root() + "/pictures/";
  std::filesystem::create_directories(folder);
  HttpClient picture;
  EXPECT_EQ(picture.GetWithBrowserHeaders(Url("/file/5000"), true, CString::FromUtf8(folder)),
            CString(L"LoadComplete"));
  std::string stored;
  std::ifstream in(folder + "DeviceImage.png", std::ios::binary);
  stored.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(stored, LocalWebService::PatternBytes(5000));
  EXPECT_EQ(picture.GetWithBrowserHeaders(Url("/status/304"), true, CString::FromUtf8(folder)),
            CString(L"NotModification"));
}

}  // namespace
