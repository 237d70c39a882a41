// The crash report upload: report text, form body on the wire, verdicts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "web_api_fixture.h"

namespace {

using bugreport::WriteField;
using tarnic_test::RecordingCallback;
using tarnic_test::Slot;

// Makes GetCrashData callable from the tests, so the report text can be checked straight from a
// record, with no client built and nothing sent.
class CrashProbe : public SWebApi {
 public:
  using SWebApi::GetCrashData;
};

std::unique_ptr<_BUGREPORT> SampleReport() {
  auto r = std::make_unique<_BUGREPORT>();
  // Zeroing first leaves the fields that are not written below, such as Comments, as empty text
  // instead of leftover memory.
  std::memset(r.get(), 0, sizeof *r);
  WriteField(r->MAC, "00-1A-2B-3C-4D-5E");
  WriteField(r->OS_Version, "6.1.0.0");
  WriteField(r->OS_Locale, "German (Germany)");
  WriteField(r->SW_Version, "4.0.1.2");
  WriteField(r->Date, "2026-12-12 10:00:00");
  WriteField(r->ExceptionType, "SIGSEGV");
  WriteField(r->LastCallStack, "main > run");
  WriteField(r->FaultMethod, "SDevice::Open");
  WriteField(r->Application, "OlvoNuvik");
  // The trace carries a non-ASCII letter, given as two UTF-8 bytes, and a line break, so the byte
  // comparison with the golden file also pins how these travel in the form.
  WriteField(r->StackTrace, "#0 0x1234 SDevice::Open Caf\xc3\xa9\n#1 0x5678 main");
  WriteField(r->ReportFile, "crash_20261212.txt");
  WriteField(r->DumpFile, "not sent");
  WriteField(r->regionCode, "DE");
  WriteField(r->modelName, "QX-T700");
  return r;
}

class CrashUploadTest : public tarnic_test::WebApiFixture {
 protected:
  // Uploads `report` to the collection path with `query`; returns the report.
  tarnic_test::RecordedReport Upload(const _BUGREPORT& report, const std::string& query) {
    // The slot is used again by each upload in a test, so it is emptied first; otherwise WaitFinal
    // could return the verdict of the previous upload.
    Slot(0).Reset();
    SWebApi client(&RecordingCallback<0>, true);
    client.SendFaultpost(Url("/crashLog/upload/crashdata/" + query), report);
    auto r = Slot(0).WaitFinal();
    EXPECT_TRUE(r);
    // If no final report came, the expectation above has already failed the test. The made-up 99
    // values let the caller go on comparing without reading an empty optional.
    return r.value_or(tarnic_test::RecordedReport{99, 99, 99, {}, {}});
  }
};

TEST_F(CrashUploadTest, FormBodyIsByteExact) {
  // The tick source is fixed because the whole body is compared byte for byte, so nothing in it
  // may change from run to run.
  HttpClient::SetTickSource([] { return 0x1a2b3c4du; });
  auto report = SampleReport();
  const auto r = Upload(*report, "");
  EXPECT_EQ(r.type, WEBAPI_RES_RESULT);
  EXPECT_EQ(r.error, WEBAPI_ERR_NONE);
  // Binary mode keeps the CR LF pairs of the form body as they are. The check after it stops the
  // test when the file is absent, rather than comparing against an empty string.
  std::ifstream golden(OLVO_TARNIC_TEST_DATA "/faultpost_body.golden", std::ios::binary);
  ASSERT_TRUE(golden);
  const std::string expected(std::istreambuf_iterator<char>(golden), {});
  EXPECT_EQ(LastPost(), expected);
}

TEST_F(CrashUploadTest, Verdicts) {
  struct Case {
    const char* query;
    uint32_t error;
  };
  // The query tells the local service how to answer: rc sets the RC value, reply gives a whole
  // percent-encoded body, status an HTTP status. For example %22zero%22 decodes to "zero" in
  // quotes, so RC is a string and not a number. A failed HTTP status counts as offline, while an
  // answer that arrives but cannot be accepted counts as rejected.
  const Case cases[] = {
      {"?rc=0", WEBAPI_ERR_NONE},
      {"?rc=7", WEBAPI_ERR_REJECTED},
      {"?reply=%7B%7D", WEBAPI_ERR_NONE},                       // {} : no RC counts as accepted
      {"?reply=%2F%2F%20note%0A%7B%22RC%22%3A0%7D", WEBAPI_ERR_NONE},  // comments are allowed
      {"?reply=not%20json", WEBAPI_ERR_REJECTED},
      {"?reply=%5B0%5D", WEBAPI_ERR_REJECTED},                  // [0]: not an object
      {"?rc=-1", WEBAPI_ERR_REJECTED},
      {"?rc=%22zero%22", WEBAPI_ERR_REJECTED},
      {"?rc=99999999999", WEBAPI_ERR_REJECTED},
      {"?status=500", WEBAPI_ERR_OFFLINE},
      {"?status=404", WEBAPI_ERR_OFFLINE},
  };
  auto report = SampleReport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto r = Upload(*report, c.query);
    EXPECT_EQ(r.type, WEBAPI_RES_RESULT);
    EXPECT_EQ(r.error, c.error);
    // The system error is pinned for accepted reports; for the failing rows the table states just
    // the error class.
    if (c.error == WEBAPI_ERR_NONE) {
      EXPECT_EQ(r.systemError, 0u);
    }
  }
}

// An https collection address sends the report over TLS, with the
// service's certificate checked: one the client does not trust gets
// nothing, a trusted one takes the report.
TEST_F(CrashUploadTest, HttpsAddressSendsOverTlsWithTheCertificateChecked) {
  const std::string cert = Root() + "/service.pem";
  const std::string key = Root() + "/service.key";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                         "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                         key + "' -out '" + cert + "' 2>/dev/null")
                            .c_str()),
            0);
  auto service = tarnic_test::LocalWebService::StartWith({"--tls-cert", cert, "--tls-key", key});
  const std::string base = "https://127.0.0.1:" + std::to_string(service->Port());
  const CString address = CString::FromUtf8(base + "/crashLog/upload/crashdata/?rc=0");
  auto report = SampleReport();

  // No authority has been set at this point, so the service's certificate is unknown to this
  // client and the handshake has to fail.
  SWebApi untrusting(&RecordingCallback<0>, true);
  untrusting.SendFaultpost(address, *report);
  auto refused = Slot(0).WaitFinal();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error, WEBAPI_ERR_OFFLINE);
  EXPECT_EQ(refused->systemError, kHttpErrorInvalidCa);

  // This is set on the class, not on one client, so it must come after the refused upload has
  // finished. The second client reports to its own slot, which keeps the two verdicts apart.
  HttpClient::SetCertificateAuthorities(cert);
  Slot(1).Reset();
  SWebApi trusting(&RecordingCallback<1>, true);
  trusting.SendFaultpost(address, *report);
  auto sent = Slot(1).WaitFinal();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->error, WEBAPI_ERR_NONE);
  // Both uploads went to the same service, so a report that slipped through the refused connection
  // would make the count 2. These reads use HTTPS as well and depend on the authority set above.
  HttpClient posts;
  ASSERT_TRUE(posts.getInternetResponse(CString::FromUtf8(base + "/post-count")));
  EXPECT_EQ(posts.body, "1") << "the refused connection must have sent nothing";
  ASSERT_TRUE(posts.getInternetResponse(CString::FromUtf8(base + "/last-post")));
  EXPECT_NE(posts.body.find("[ExceptionType]SIGSEGV"), std::string::npos);
}

TEST_F(CrashUploadTest, OfflineIsNotSent) {
  // The probe reports no connection although the local service is running. The disconnected code
  // separates this case from the certificate refusal, which gives the same offline error.
  HttpClient::SetOnlineProbe([](const CString&) { return false; });
  auto report = SampleReport();
  const auto r = Upload(*report, "?rc=0");
  EXPECT_EQ(r.error, WEBAPI_ERR_OFFLINE);
  EXPECT_EQ(r.systemError, kHttpErrorDisconnected);
}

TEST_F(CrashUploadTest, OnTheCallersThreadWhenAsked) {
  auto report = SampleReport();
  SWebApi client(&RecordingCallback<0>, false);
  client.SendFaultpost(Url("/crashLog/upload/crashdata/?rc=0"), *report);
  // With false as the second constructor argument the callback has run before SendFaultpost
  // returns, so the count is read without waiting. Asserting it also guards the dereference on the
  // next line.
  ASSERT_EQ(Slot(0).Count(), 1u);
  EXPECT_EQ(Slot(0).WaitFinal(0)->error, WEBAPI_ERR_NONE);
}

TEST_F(CrashUploadTest, RecordOfZerosGivesEveryTagEmpty) {
  auto report = std::make_unique<_BUGREPORT>();
  std::memset(report.get(), 0, sizeof *report);
  // The blank lines after LastCallStack and StackTrace appear even with empty fields, so they
  // belong to the layout and not to the data.
  EXPECT_EQ(CrashProbe::GetCrashData(*report),
            "[MAC_ADDRESS]\r\n[OS_Version]\r\n[OS_Locale]\r\n[SW_Version]\r\n[Date]\r\n[Comments]\r\n"
            "[ExceptionType]\r\n[LastCallStack]\r\n\r\n[FaultMethod]\r\n[Application]\r\n"
            "[StackTrace]\r\n\r\n\r\nStack Trace :\r\n");
}

TEST_F(CrashUploadTest, UnterminatedFieldsAreReadWithinTheirSize) {
  // Every byte set: no field holds a terminating zero. Heap-allocated at its
  // exact size, so a read past the record is caught by the address checker.
  auto report = std::make_unique<_BUGREPORT>();
  std::memset(report.get(), 'M', sizeof *report);
  // Wide fields get their own letters because the fill above turns each char16_t into 0x4D4D,
  // which is not the letter M. Distinct letters also show which field a stretch of text came from.
  for (char16_t& c : report->StackTrace) c = u'S';
  for (char16_t& c : report->LastCallStack) c = u'L';
  report->Comments[0] = u'C';
  const std::string text = CrashProbe::GetCrashData(*report);
  EXPECT_NE(text.find("[Comments]C\r\n"), std::string::npos);
  EXPECT_NE(text.find("[ExceptionType]" + std::string(16, 'M') + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("Stack Trace :\r\n" + std::string(4000, 'S')), std::string::npos);

  HttpClient::SetTickSource([] { return 1u; });
  const auto r = Upload(*report, "?rc=0");
  EXPECT_EQ(r.error, WEBAPI_ERR_NONE);
  const std::string body = LastPost();
  // The line break and boundary dashes right after sixteen letters prove that the value stops at
  // the end of the field and does not run on into the next one.
  EXPECT_NE(body.find("name=\"modelName\";\r\n\r\n" + std::string(16, 'M') + "\r\n--"), std::string::npos);
  EXPECT_NE(body.find("name=\"regionCode\";\r\n\r\n" + std::string(16, 'M') + "\r\n--"), std::string::npos);
}

TEST_F(CrashUploadTest, CallersRecordMayGoAwayAtOnce) {
  SWebApi client(&RecordingCallback<0>, true);
  {
    // The record dies at the end of this block, possibly while the upload is still running, so
    // SendFaultpost must have taken what it needs before it returns. The client stands outside the
    // block because it has to outlive the wait.
    auto report = SampleReport();
    client.SendFaultpost(Url("/crashLog/upload/crashdata/?rc=0"), *report);
  }
  auto r = Slot(0).WaitFinal();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, WEBAPI_ERR_NONE);
  EXPECT_NE(LastPost().find("00-1A-2B-3C-4D-5E"), std::string::npos);
}

}  // namespace
