// The crash report upload of the web-service client.
#include <json/json.h>

#include <memory>
#include <sstream>

#include "HttpClient.h"
#include "JsonText.h"
#include "SWebApiRequest.h"
#include "tarnic/Log.h"
#include "tarnic/SWebApi.h"

// Builds one text of bracketed tags, each followed by its value and a CRLF. The two stack fields
// start on a line below their tag because they can span several lines, and the stack trace comes
// last with no line break added after it.
std::string SWebApi::GetCrashData(const _BUGREPORT& r) {
  using bugreport::ReadField;
  std::string text;
  text += "[MAC_ADDRESS]" + ReadField(r.MAC) + "\r\n";
  text += "[OS_Version]" + ReadField(r.OS_Version) + "\r\n";
  text += "[OS_Locale]" + ReadField(r.OS_Locale) + "\r\n";
  text += "[SW_Version]" + ReadField(r.SW_Version) + "\r\n";
  text += "[Date]" + ReadField(r.Date) + "\r\n";
  text += "[Comments]" + ReadField(r.Comments) + "\r\n";
  text += "[ExceptionType]" + ReadField(r.ExceptionType) + "\r\n";
  text += "[LastCallStack]\r\n" + ReadField(r.LastCallStack) + "\r\n";
  text += "[FaultMethod]" + ReadField(r.FaultMethod) + "\r\n";
  text += "[Application]" + ReadField(r.Application) + "\r\n";
  text += "[StackTrace]\r\n\r\n\r\nStack Trace :\r\n" + ReadField(r.StackTrace);
  return text;
}

// For the reply {"RC":0} or {} the report counts as accepted; {"RC":7}, {"RC":-1}, {"RC":"0"} and
// {"RC":true} are refusals.
WEBAPI_ERROR SWebApi::CrashVerdict(const std::string& reply) {
  constexpr const wchar_t* kName = L"SWebApi::Callback_SendFaultpost";
  Json::Value root;
  // The object check must come first, as looking up a member in another kind of JSON value throws.
  if (!tarnic::ParseJsonText(reply, root) || !root.isObject()) {
    _Log(1, kName, __LINE__, L"Error - the reply is not a JSON object");
    return WEBAPI_ERR_REJECTED;
  }
  const Json::Value& rc = root["RC"];
  // A missing code counts as accepted; a code that is no unsigned number is
  // a refusal like any other non-zero code.
  if (rc.isNull()) return WEBAPI_ERR_NONE;
  // Booleans are handled before the number test, which they do not pass; otherwise false would
  // count as a refusal.
  if (rc.isBool()) return rc.asBool() ? WEBAPI_ERR_REJECTED : WEBAPI_ERR_NONE;
  if (!rc.isUInt()) {
    _Log(1, kName, __LINE__, L"Error - %s", CString::FromUtf8(rc.toStyledString()));
    return WEBAPI_ERR_REJECTED;
  }
  if (rc.asUInt() != 0) {
    _Log(1, kName, __LINE__, L"Error - %d", static_cast<int>(rc.asUInt()));
    return WEBAPI_ERR_REJECTED;
  }
  return WEBAPI_ERR_NONE;
}

void SWebApi::SendFaultpost(const CString& url, const _BUGREPORT& report) {
  Request request = NewRequest(url, {});
  // The caller's report may be gone before a request thread reads it, so it is copied once here.
  // Copies of the Request then share that one block.
  request.report = std::make_shared<const _BUGREPORT>(report);
  Start(&SWebApi::RunFaultpost, std::move(request), m_runOnThread);
}

void SWebApi::RunFaultpost(const Request& request) {
  constexpr const wchar_t* kName = L"SWebApi::Callback_SendFaultpost";
  using bugreport::ReadField;
  _Log(1, kName, __LINE__, L"Url:%s", request.url);
  Shared& shared = *request.shared;
  const Shared::BusyScope busy(shared);
  auto client = request.NewHttpClient();
  const _BUGREPORT& r = *request.report;
  client->addFormField("deviceID", ReadField(r.MAC));
  client->addFormField("regionCode", ReadField(r.regionCode));
  client->addFormField("modelName", ReadField(r.modelName));
  client->addFormField("user_feedback", "");
  // The file's contents are the text built by GetCrashData; ReportFile supplies the name sent with
  // it.
  client->addFormFile("upload_crash[]", ReadField(r.ReportFile), GetCrashData(r));
  if (client->isInternet(request.url) && client->sendPost(request.url)) {
    const WEBAPI_ERROR verdict = CrashVerdict(client->body);
    if (verdict == WEBAPI_ERR_NONE) _Log(1, kName, __LINE__, L"Completed");
    // The transfer itself worked, so the system code is 0 even when the server refused the report.
    shared.Report(WEBAPI_RES_RESULT, verdict, 0);
  } else {
    shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, client->lastError);
  }
}
