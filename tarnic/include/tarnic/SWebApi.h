#pragma once
// SWebApi: the client through which the programs talk to the maker's web
// services: version lists, downloads, size queries, the notice, the crash
// report upload, the white list and the device picture.
//
// A view embeds one client, gives it a callback and starts requests on it.
// Every outcome arrives as a WEBAPI_DATA record passed to the callback, as a
// rule on a worker thread of the request; nothing is thrown.
//
// Each request owns its state: it copies its addresses and paths, and shares
// with its client only a small block holding the callback. Progress goes to
// the callback of the client that started the download. Destroying a client
// or calling SetCallBackNull withdraws its callback at once (a callback
// already running may finish) and never waits for a request; downloads then
// stop at their next block.
//
// The service addresses come from the settings store, product key
// "Software\Pellarin\Olvo Nuvik": "VersionListServerURL" and
// "VersionListTestServerURL" (the version lists of the firmware and the
// program, production and test mode) and "WhiteListServerURL", each a base
// address such as "http://127.0.0.1:8080". Missing values give built-in
// addresses. "UpdateServerURL" is the base of GetNotice and
// GetDapraUpdateUrl, which no program uses; the programs read it only in
// the network check, where a loopback address counts a machine without a
// route out as online (SUtil::IsNetWorkConnectionCheck).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "olvo/cstring.h"
#include "tarnic/BugReport.h"

enum WEBAPI_RES_TYPE : uint32_t {
  WEBAPI_RES_RESULT = 0,       // every failure; the success of the crash upload
  WEBAPI_RES_VERSIONINFO = 1,  // a version list was fetched and read
  WEBAPI_RES_PROGRESS = 2,     // a block of a download was written
  WEBAPI_RES_DOWNLOADED = 3,   // a download completed
  WEBAPI_RES_NOTICE = 4,       // the notice text was fetched
};

enum WEBAPI_ERROR : uint32_t {
  WEBAPI_ERR_NONE = 0,
  WEBAPI_ERR_CANCELLED = 1,   // the download was stopped by its callback or its client
  WEBAPI_ERR_REJECTED = 2,    // the service refused (crash upload), or a link was empty
  WEBAPI_ERR_LOCAL_FILE = 3,  // the local target file could not be written
  WEBAPI_ERR_OFFLINE = 4,     // no connection, or the request failed
  WEBAPI_ERR_TIMEOUT = 5,     // time-out (system error 12002)
  WEBAPI_ERR_NETWORK = 6,     // any other error while the machine is online
};

// A version list or the notice.
struct WEBAPI_VERSIONINFO {
  std::string version;
  std::string downloadUrl;
  std::map<CString, CString> descriptionByLanguage;
  std::string description;
  CString descriptionKor;
};

struct WEBAPI_PROGRESS {
  uint32_t total;           // the announced length, 0 when the server sent none
  uint32_t current;         // bytes received so far
  uint32_t percent;         // current * 100 / total, 0 when total is 0
  uint32_t bytesPerSecond;  // average since the start
};

// The records `result` and `progress` point to live only during the call.
struct WEBAPI_DATA {
  WEBAPI_RES_TYPE type;
  WEBAPI_ERROR error;
  uint32_t systemError;
  WEBAPI_VERSIONINFO* result;
  WEBAPI_PROGRESS* progress;
};

// The result matters for progress reports only: false stops the download.
using WEBAPI_CALLBACK = bool (*)(WEBAPI_DATA* data);

class SWebApi {
 public:
  SWebApi(WEBAPI_CALLBACK callback, bool runOnThread);
  SWebApi();
  virtual ~SWebApi();
  SWebApi(const SWebApi&) = delete;
  SWebApi& operator=(const SWebApi&) = delete;

  // True while a request of this client runs.
  bool IsWorking() const;
  // Withdraws the callback and forgets the running requests; their
  // downloads stop at the next block. It never waits: a report that a
  // request thread was already handing over when this was called may still
  // arrive, so a callback must not rely on its owner being alive.
  void SetCallBackNull();

  // The earbud firmware version list: type 1 with the record, or {0, 4}.
  void GetFirmwareVersion();
  // The PC program version list (the arguments are not used).
  void GetDapraVersion(const CString& unused1 = CString(), bool unused2 = false, const CString& unused3 = CString());
  // Downloads `url` to `path`: progress reports (type 2), then type 3 once
  // the whole body is on disk under `path`. The body is written to
  // "<path>.download" first and renamed when complete, so `path` never
  // holds a partial file. Failures: {0, 3} when the file cannot be
  // created (before any request), {0, 1} when stopped, else {0, 4/5/6}.
  void GetDownLoad(const CString& url, const CString& path);
  // What GetDownLoad adds to the target's name while the body is written.
  static constexpr const char* kPartialSuffix = ".download";
  // Fetches the page at `pageUrl` (on the caller's thread) and downloads the
  // link after its first "URL=" to `path`; {0, 2} when there is none.
  void GetDownLoadVessaly(const CString& pageUrl, const CString& path);
  // The announced length of `url` (caller's thread), 0 on failure.
  uint32_t GetDownloadFileSize(const CString& url);
  // The notice text: type 4 with the text in `description`.
  void GetNotice(bool isTest, const CString& region);
  // Uploads the crash record (copied; the caller's record may go away):
  // {0, 0} accepted, {0, 2} refused or unreadable reply, {0, 4} not sent.
  void SendFaultpost(const CString& url, const _BUGREPORT& report);
  // Fetches the white list and stores it (CUTilSingleton). No report.
  void GetWhiteListData(const CString& first, const CString& second);
  // Fetches the device picture and name into `folder`. No report; the
  // events below are called instead.
  void GetImageData(const CString& url, const CString& folder);

  // Called (on the request's thread) when the picture is stored or
  // unchanged, and when a device name was found. Set before GetImageData.
  std::function<void()> imageEvent;
  std::function<void()> deviceNameEvent;
  // The device name found by the last GetImageData.
  CString GetDeviceName() const;

  // ---- Addresses ----
  static CString GetDapraUpdateUrl(CString version, bool isTest, const CString& region);
  static CString GetNoticeUrl(bool isTest, const CString& region);
  static CString GetFirmwareListUrl();
  static CString GetProgramListUrl();

  // Waits until every request of the process has ended; false on time-out.
  // For the program's exit order and for tests.
  static bool WaitForRequests(int timeoutMs);
  // A download slower than `bytesPerSecond` for `seconds` fails as a
  // time-out (by default 512 bytes a second for 60 seconds); for tests.
  static void SetDownloadLowSpeedLimit(long bytesPerSecond, long seconds);
  // A download that receives nothing for `milliseconds` fails as a
  // time-out (by default 1000 ms, the receive time-out); for tests.
  static void SetDownloadStallTime(long milliseconds);

 protected:
  // The report error of a system or transfer error code.
  static WEBAPI_ERROR GetWEError(uint32_t code);
  // The report text of a crash record.
  static std::string GetCrashData(const _BUGREPORT& report);
  // The section of a firmware description between "<code>" and "</code>".
  static CString GetFirmwareDescription(const CString& text, const CString& code);
  // The verdict of the crash service's reply: 0 accepted, 2 refused.
  static WEBAPI_ERROR CrashVerdict(const std::string& reply);

 private:
  struct Shared;
  struct Request;
  static void RunVersionList(const Request& request, bool firmware);
  static void RunDownload(const Request& request);
  static void RunNotice(const Request& request);
  static void RunFaultpost(const Request& request);
  static void RunWhiteList(const Request& request);
  static void RunImage(const Request& request);
  static WEBAPI_ERROR ErrorFor(uint32_t code, const CString& url);
  Request NewRequest(const CString& url, const CString& path) const;
  // Runs `body` on a thread of its own (or on this one); a request that
  // throws ends as a failed one.
  void Start(void (*body)(const Request&), Request request, bool onThread);
  static void RunGuarded(void (*body)(const Request&), const Request& request);

  std::shared_ptr<Shared> m_shared;
  bool m_runOnThread = false;
};
