/*
 * Runs the web-service requests of the client and hands their outcomes to its callback. An entry
 * point builds the address, packs copies of what the work needs into a Request through NewRequest,
 * and gives it to Start with a static body, which runs on a detached thread or on the caller's.
 * The body talks to the server through its own HttpClient and answers through the Shared block,
 * which the Request co-owns, so a request can outlast the SWebApi object. Withdrawing the callback
 * and raising the cancel flag in that block is how the object lets go of running work. A separate
 * process-wide count of request threads serves WaitForRequests.
 */
#include "tarnic/SWebApi.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "HttpClient.h"
#include "SWebApiRequest.h"
#include "XMLParser.h"
#include "olvo/file_safety.h"
#include "olvo/mutex.h"
#include "olvo/signal_stack.h"
#include "tarnic/CUTilSingleton.h"
#include "tarnic/EnvironVar.h"
#include "tarnic/Log.h"
#include "tarnic/RegistryManager.h"
#include "tarnic/SUtil.h"

namespace {

constexpr const wchar_t* kWebApiProductKey = L"Software\\Pellarin\\Olvo Nuvik";
constexpr const wchar_t* kPictureKey = L"Software\\Pellarin\\OlvoNuvik\\";
constexpr const wchar_t* kListPath = L"/common/support/firmware/downloadUrlList.do";
// Each code is looked up as a tag with its brackets, so "<ESP>" does not match inside "<ESP_LAT>"
// and the order of the codes does not matter.
constexpr const wchar_t* kLanguageCodes[] = {L"ENG", L"CHN", L"DEU", L"ESP", L"ESP_LAT", L"FRA", L"ITA",
                                             L"JPN", L"NLD", L"PRT", L"RUS", L"TUR", L"TWN", L"VNM"};

// Every request thread of the process, so that the exit order (and tests)
// can wait for them.
struct RequestCount {
  olvo::Mutex lock;
  std::condition_variable idle;
  int running OLVO_GUARDED_BY(lock) = 0;
};

// The language makes the first initialisation of the local static thread-safe, so threads that
// race here still share one count.
RequestCount& Requests() {
  static RequestCount* count = new RequestCount;  // outlives detached threads at exit
  return *count;
}

// A base address of the settings store when it is a web address, else the
// built-in one; without trailing "/".
CString ServiceBase(const wchar_t* name, const char* builtIn) {
  wchar_t buffer[1024] = {};
  // The size is in bytes and one wchar_t short of the buffer, so the last element keeps the zero
  // from the initialiser and the text stays terminated.
  RegistryManager::GetValue(kWebApiProductKey, name, buffer, sizeof buffer - sizeof(wchar_t), 1);
  CString base(buffer);
  base.Trim();
  CString lower = base;
  lower.MakeLower();
  if (!(lower.Find(L"http://") == 0 || lower.Find(L"https://") == 0)) base = CString::FromUtf8(builtIn);
  // The paths appended later, such as kListPath, begin with "/", so a slash kept here would be
  // doubled.
  base.TrimRight(L'/');
  return base;
}

std::string Narrow(const CString& text) { return text.ToUtf8(); }

// Writes a whole block to `fd`; false on any failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // An interrupted call has written nothing, so the same block is tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since going on without progress could loop forever.
    if (n <= 0) return false;
    // A short write is normal: if 1000 of 4096 bytes went out, the next turn offers the remaining
    // 3096.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Gives "/tmp/x" for both "/tmp" and "/tmp/". An empty folder gives "/x", a path in the root, so
// callers rule that out first.
CString JoinPath(const CString& folder, const wchar_t* name) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] == L'/') return folder + name;
  return folder + L"/" + name;
}

// The text following the first `key` and then the first "\":\"", up to the
// next double quote (the shape of the picture service's JSON page).
CString ValueAfter(const CString& page, const wchar_t* key) {
  const int at = page.Find(key);
  if (at < 0) return CString();
  // The search starts at the key itself because the key's closing quote is the first character of
  // the separator. In "url":"abc" the key is at 0, the separator at 4 and the value starts at 7.
  // Without a closing quote the rest of the page is returned.
  const int colon = page.Find(L"\":\"", at);
  if (colon < 0) return CString();
  const int start = colon + 3;
  const int end = page.Find(L'"', start);
  return end < 0 ? page.Mid(start) : page.Mid(start, end - start);
}

}  // namespace

// The runOnThread choice applies to GetNotice and SendFaultpost; the version lists, downloads,
// white list and picture ask Start for a thread whatever it says. The callback is set without the
// lock because no other thread knows the block yet.
SWebApi::SWebApi(WEBAPI_CALLBACK callback, bool runOnThread)
    : m_shared(std::make_shared<Shared>()), m_runOnThread(runOnThread) {
  m_shared->callback = callback;
}

// The callback stays null, so Report returns false and the outcomes go nowhere but the log, the
// events and the files.
SWebApi::SWebApi() : m_shared(std::make_shared<Shared>()) {}

// Does not wait for running requests: they hold the Shared block through their own pointer, find
// no callback there and see the raised flag.
SWebApi::~SWebApi() {
  olvo::MutexLock guard(m_shared->lock);
  m_shared->callback = nullptr;
  m_shared->busy = 0;
  m_shared->cancel->store(true);
}

// Counts the stretches between Begin and End, not threads. The white list and picture requests do
// not enter that count, so they do not show here.
bool SWebApi::IsWorking() const {
  olvo::MutexLock guard(m_shared->lock);
  return m_shared->busy > 0;
}

// Returns without waiting. A callback that Report had already copied out may still be running
// afterwards, so what it uses must live longer than that. Zeroing the count is harmless to the
// requests still ending, because End leaves a zero as it is.
void SWebApi::SetCallBackNull() {
  olvo::MutexLock guard(m_shared->lock);
  m_shared->callback = nullptr;
  m_shared->busy = 0;
  // The running requests stop; later ones get a flag of their own.
  m_shared->cancel->store(true);
  // A new flag rather than the old one reset to false: the stopped requests still hold the old
  // one, and a transfer that had not looked at it yet would otherwise carry on.
  m_shared->cancel = std::make_shared<std::atomic<bool>>(false);
}

// Returns a copy taken under the lock, since RunImage may store a new name at the same time. Empty
// until a picture page has supplied one.
CString SWebApi::GetDeviceName() const {
  olvo::MutexLock guard(m_shared->lock);
  return m_shared->deviceName;
}

SWebApi::Request SWebApi::NewRequest(const CString& url, const CString& path) const {
  Request request;
  request.shared = m_shared;
  {
    olvo::MutexLock guard(m_shared->lock);
    // The lock is needed because SetCallBackNull swaps this pointer. The request keeps the flag of
    // this moment, so a later withdrawal stops it but not the requests made after that withdrawal.
    request.cancel = m_shared->cancel;
  }
  request.url = url;
  request.path = path;
  return request;
}

void SWebApi::RunGuarded(void (*body)(const Request&), const Request& request) {
  // Nothing may leave a request: memory running out on a hostile reply, or
  // any other exception, ends the request as a failed one and leaves the
  // program running.
  uint32_t code = kHttpErrorInternal;
  try {
    // The body's reports call the client's callback from inside this guard, so an exception thrown
    // there is handled like one of the request's own.
    body(request);
    return;
  } catch (const std::bad_alloc&) {
    code = kHttpErrorNoMemory;
    _Log(1, L"SWebApi::Start", __LINE__, L"Error: out of memory in a request (%s)", request.url);
  } catch (const std::exception& e) {
    _Log(1, L"SWebApi::Start", __LINE__, L"Error: a request failed (%s): %s", request.url, CString::FromUtf8(e.what()));
  } catch (...) {
    _Log(1, L"SWebApi::Start", __LINE__, L"Error: a request failed (%s)", request.url);
  }
  try {
    // Both kinds of failure carry the same WEBAPI_ERROR; the system code is what tells exhausted
    // memory from other exceptions.
    request.shared->Report(WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, code);
  } catch (...) {
    // The report itself could not be made; the request ends unreported
    // rather than the program.
  }
}

void SWebApi::Start(void (*body)(const Request&), Request request, bool onThread) {
  // libcurl is loaded and set up with the first request, not with the
  // program, and on the thread that asks rather than on the request's own,
  // which may still be ending (its per-thread state with it) when the
  // program exits. A request without the library fails as one that cannot
  // be made.
  (void)HttpClient::InitLibrary();
  // Without a thread the request has ended, callback included, by the time Start returns. It is
  // not counted, so WaitForRequests does not know of it.
  if (!onThread) {
    RunGuarded(body, request);
    return;
  }
  {
    olvo::MutexLock guard(Requests().lock);
    // Counted before the thread exists. Were the thread to count itself, WaitForRequests could see
    // zero between Start returning and the thread's first step.
    ++Requests().running;
  }
  auto finish = [] {
    olvo::MutexLock guard(Requests().lock);
    if (--Requests().running == 0) Requests().idle.notify_all();
  };
  try {
    // Captures by value, because the detached thread goes on after Start's own parameters are
    // gone. The finish call needs no guard of its own, as RunGuarded lets no exception out.
    std::thread([body, request, finish] {
      olvo::PrepareSignalStack();
      RunGuarded(body, request);
      finish();
    }).detach();
  } catch (const std::system_error& e) {
    // The thread never started, so its finish will not run; the count is given back here, or
    // WaitForRequests would wait in vain. The failure is then reported on the calling thread.
    finish();
    _Log(3, L"SWebApi::Start", __LINE__, L"Error: no thread for the request (%s)", CString::FromUtf8(e.what()));
    request.shared->Report(WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, static_cast<uint32_t>(e.code().value()));
  }
}

void SWebApi::SetDownloadLowSpeedLimit(long bytesPerSecond, long seconds) {
  // The limits belong to the HttpClient class, not to this object. They are read first and written
  // back whole, so the other limits keep their values.
  HttpTimeouts timeouts = HttpClient::GetTimeouts();
  timeouts.downloadLowSpeedBytesPerSecond = bytesPerSecond;
  timeouts.downloadLowSpeedSeconds = seconds;
  HttpClient::SetTimeouts(timeouts);
}

void SWebApi::SetDownloadStallTime(long milliseconds) {
  HttpTimeouts timeouts = HttpClient::GetTimeouts();
  timeouts.downloadStallMs = milliseconds;
  HttpClient::SetTimeouts(timeouts);
}

// Covers the request threads of all clients in the process, not just one object's. The condition
// is tested under the lock on which the count changes, so a last thread finishing just before the
// wait is not missed.
bool SWebApi::WaitForRequests(int timeoutMs) {
  RequestCount& requests = Requests();
  olvo::MutexLock guard(requests.lock);
  return guard.WaitFor(requests.idle, std::chrono::milliseconds(timeoutMs),
                       [&requests]() OLVO_REQUIRES(requests.lock) { return requests.running == 0; });
}

// ---- Addresses ----

CString SWebApi::GetFirmwareListUrl() {
  const bool test = EnvironVar::IsSupportTestMode() != FALSE;
  // Test mode changes both the setting that is read and the scheme of the fallback, http instead
  // of https; the host stays the same.
  const CString base = test ? ServiceBase(L"VersionListTestServerURL", "http://" OLVO_UPDATE_SERVICE_HOST)
                            : ServiceBase(L"VersionListServerURL", "https://" OLVO_UPDATE_SERVICE_HOST);
  return base + kListPath + L"?prd_mdl_name=QX-T700FW&loc=global";
}

CString SWebApi::GetProgramListUrl() {
  // Reads the same two settings as the firmware list, so changing a server setting moves both
  // lists.
  const bool test = EnvironVar::IsSupportTestMode() != FALSE;
  if (test) {
    return ServiceBase(L"VersionListTestServerURL", "http://" OLVO_UPDATE_SERVICE_HOST) + kListPath +
           L"?prd_mdl_name=QX-T700WIN &loc=global";
  }
  return ServiceBase(L"VersionListServerURL", "https://" OLVO_UPDATE_SERVICE_HOST) + kListPath +
         L"?prd_mdl_name=QX-T700WIN&loc=global";
}

CString SWebApi::GetNoticeUrl(bool isTest, const CString& region) {
  return EnvironVar::GetUpdateServerURL() + L"/notice?region=" + region + (isTest ? L"&isTest=true" : L"&isTest=false");
}

CString SWebApi::GetDapraUpdateUrl(CString version, bool isTest, const CString& region) {
  version.Replace(L'_', L'.');
  version.Trim();
  const CString versionPart = version.IsEmpty() ? CString(L"version=3.0.0.0.1") : L"version=" + version;
  return EnvironVar::GetUpdateServerURL() + L"?" + versionPart + (isTest ? L"&isTest=true" : L"&isTest=false") +
         L"&region=" + region;
}

// ---- Errors ----

WEBAPI_ERROR SWebApi::ErrorFor(uint32_t code, const CString& url) {
  if (code == 0) return WEBAPI_ERR_NONE;
  // Timeouts and cancellations are settled before the probe, whose answer would not change them.
  // For other codes the probe decides: a reachable address means the transfer itself failed, an
  // unreachable one means offline.
  if (code == kHttpErrorTimeout) return WEBAPI_ERR_TIMEOUT;
  if (code == kHttpErrorCancelled) return WEBAPI_ERR_CANCELLED;
  HttpClient probe;
  return probe.isInternet(url) ? WEBAPI_ERR_NETWORK : WEBAPI_ERR_OFFLINE;
}

WEBAPI_ERROR SWebApi::GetWEError(uint32_t code) { return ErrorFor(code, CString()); }

// ---- Version lists ----

CString SWebApi::GetFirmwareDescription(const CString& text, const CString& code) {
  const CString open = L"<" + code + L">";
  const int openAt = text.Find(open.GetString());
  const int closeAt = text.Find((L"</" + code + L">").GetString());
  // The character right after the opening tag and the one right before the
  // closing tag are line breaks in the service's replies.
  const int start = openAt + open.GetLength() + 1;
  const int length = closeAt - 1 - start;
  if (closeAt < 0 || length <= 0 || start > text.GetLength()) return CString();
  CString section = text.Mid(start, length);
  section.Trim();
  return section;
}

void SWebApi::GetFirmwareVersion() {
  // Start takes a plain function pointer, so the lambda must capture nothing; the kind of list is
  // fixed in its body instead.
  Start([](const Request& r) { RunVersionList(r, true); }, NewRequest(GetFirmwareListUrl(), {}), true);
}

void SWebApi::GetDapraVersion(const CString&, bool, const CString&) {
  Request request = NewRequest(GetProgramListUrl(), {});
  Start([](const Request& r) { RunVersionList(r, false); }, std::move(request), true);
}

void SWebApi::RunVersionList(const Request& request, bool firmware) {
  const wchar_t* name = firmware ? L"SWebApi::Callback_FirmwareVersion" : L"SWebApi::Callback_DapraVersion";
  _Log(1, name, __LINE__, firmware ? L"[UPGRADE FIRMWARE] Url:%s" : L"Url:%s", request.url);
  Shared& shared = *request.shared;
  // Lasts to the end of the function, so the callback still finds the client busy while it
  // receives the result.
  const Shared::BusyScope busy(shared);
  auto client = request.NewHttpClient();
  if (!client->isInternet(request.url) || !client->getInternetResponse(request.url)) {
    shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, client->lastError);
    return;
  }
  // The reply is kept as a file for diagnosis only; it is read from memory,
  // so a stale file can never stand in for a failed write.
  const CString folder = SUtil::GetUserTempFolder();
  if (!folder.IsEmpty()) {
    olvo::filesafety::WriteFileAtomically(
        JoinPath(folder, firmware ? L"UpdateFirmwareInfo.xml" : L"SoftwareUpdateInfo.xml").ToUtf8(), client->body);
  }
  WEBAPI_VERSIONINFO info;
  XmlNode root;
  CXMLParser().LoadText(client->body, &root, true);
  // NextChild goes on from the cursor, so it is put back to the start before the walk.
  root.cursor = 0;
  while (XmlNode* child = root.NextChild()) {
    CString element = child->name;
    // Works on a copy, so element names match in any letter case. Unknown elements are skipped, a
    // missing one leaves its field as constructed, and a repeated version or address replaces the
    // earlier one.
    element.MakeUpper();
    if (element == L"FWVERSION") {
      info.version = Narrow(child->text);
    } else if (element == L"DOWNLOADURL") {
      info.downloadUrl = Narrow(child->text);
    } else if (element == L"DESCRIPTION") {
      if (firmware) {
        for (const wchar_t* code : kLanguageCodes) {
          // A second description blanks the codes the first one gave.
          auto [it, added] = info.descriptionByLanguage.emplace(code, GetFirmwareDescription(child->text, code));
          if (!added) it->second.Empty();
        }
      } else {
        info.description = Narrow(child->text);
      }
    } else if (element == L"DESCRIPTIONKOR" && firmware) {
      info.descriptionKor = child->text;
    }
  }
  _Log(1, name, __LINE__, L"Completed");
  // info lives on this stack frame and the callback gets its address, so whatever the receiver
  // wants to keep must be copied during the call.
  shared.Report(WEBAPI_DATA{WEBAPI_RES_VERSIONINFO, WEBAPI_ERR_NONE, 0, &info, nullptr});
}

// ---- Downloads ----

void SWebApi::GetDownLoad(const CString& url, const CString& path) {
  Start(&SWebApi::RunDownload, NewRequest(url, path), true);
}

// Writes the body to a partial file beside the target and renames it at the end. Both names are in
// one folder, so the rename replaces the target in one step: readers see the old file or the
// complete new one, never a half-written one.
void SWebApi::RunDownload(const Request& request) {
  constexpr const wchar_t* kName = L"SWebApi::Callback_DownLoad";
  _Log(1, kName, __LINE__, L"Path:%s, Url:%s", request.path, request.url);
  Shared& shared = *request.shared;
  const std::string target = request.path.ToUtf8();
  const std::string partial = target + kPartialSuffix;
  // A partial file left by an earlier run, or a link placed under its name,
  // is removed rather than written through: the body lands in a new file.
  if (!target.empty()) ::unlink(partial.c_str());
  // O_EXCL makes the call fail if the name has appeared again since the removal, so the descriptor
  // belongs to a file created here.
  const int fd =
      target.empty() ? -1 : ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // errno is copied before logging, which could change it.
    const uint32_t error = target.empty() ? static_cast<uint32_t>(ENOENT) : static_cast<uint32_t>(errno);
    _Log(1, kName, __LINE__, L"Error: cannot create the file (%d)", static_cast<int>(error));
    shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_LOCAL_FILE, error);
    return;
  }
  const Shared::BusyScope busy(shared);
  auto client = request.NewHttpClient();
  client->writeHook = [fd](const void* data, uint32_t size, uint32_t count, void*) -> uint32_t {
    // The product is computed as size_t, because 65536 * 65536 would wrap to 0 in 32 bits. The
    // answer is in items, not bytes: the full count on success, 0 when the block could not be
    // written.
    return WriteAll(fd, static_cast<const char*>(data), size_t{size} * count) ? count : 0;
  };
  client->progressHook = [&shared](uint64_t total, uint64_t current, uint32_t rate) -> uint32_t {
    WEBAPI_PROGRESS progress{};
    // The callback's fields have 32 bits, so a larger size is held at 4294967295 rather than
    // wrapping to a small number.
    progress.total = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
    progress.current = static_cast<uint32_t>(std::min<uint64_t>(current, UINT32_MAX));
    // Uses the unclipped 64-bit values: 1250000000 of 5000000000 gives 25. An unknown total of 0
    // gives 0 instead of a division by zero, and more data than announced stays at 100.
    progress.percent = total == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(current * 100 / total, 100));
    progress.bytesPerSecond = rate;
    // The callback's answer travels back to the transfer: true becomes 1. With no callback left
    // the answer is 0.
    return shared.Report(WEBAPI_DATA{WEBAPI_RES_PROGRESS, WEBAPI_ERR_NONE, 0, nullptr, &progress}) ? 1 : 0;
  };
  bool ok = client->isInternet(request.url) && client->getInternetFileDownLoad(request.url);
  // Kept aside because the steps below may replace it with an errno of their own.
  uint32_t error = client->lastError;
  // Closed on success and failure alike, and checked because some file systems report a failed
  // write only at this point.
  int closeFailed = ::close(fd);
  if (ok && closeFailed != 0) {
    ok = false;
    error = static_cast<uint32_t>(errno);
  }
  // Comes after the close, so the target's name is given only to a file whose writes have all been
  // accepted.
  if (ok && ::rename(partial.c_str(), target.c_str()) != 0) {
    error = static_cast<uint32_t>(errno);
    ::unlink(partial.c_str());
    _Log(1, kName, __LINE__, L"Error: cannot name the file (%d)", static_cast<int>(error));
    shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_LOCAL_FILE, error);
  } else if (ok) {
    _Log(1, kName, __LINE__, L"Completed");
    // Sent after the rename, so the receiver can open the file under its final name.
    shared.Report(WEBAPI_RES_DOWNLOADED, WEBAPI_ERR_NONE, 0);
  } else {
    // An incomplete body never takes the target's name.
    ::unlink(partial.c_str());
    // A block WriteAll could not store, for example on a full disk, is the local file's failure
    // and must not be put down to the network by ErrorFor.
    if (client->writeHook && error == kHttpErrorWriteFault) {
      shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_LOCAL_FILE, error);
    } else {
      shared.Report(WEBAPI_RES_RESULT, ErrorFor(error, request.url), error);
    }
  }
}

// Fetches the page on the calling thread, which waits for it; only the download of the link found
// there gets a thread. Failures of the first step are therefore reported before this method
// returns.
void SWebApi::GetDownLoadVessaly(const CString& pageUrl, const CString& path) {
  constexpr const wchar_t* kName = L"SWebApi::GetDownLoadVessaly";
  _Log(1, kName, __LINE__, L"Original Url:%s", pageUrl);
  Request request = NewRequest(pageUrl, path);
  m_shared->Begin();
  auto client = request.NewHttpClient();
  if (!client->isInternet(pageUrl) || !client->getInternetResponse(pageUrl)) {
    const uint32_t error = client->lastError;
    m_shared->Report(WEBAPI_RES_RESULT, ErrorFor(error, pageUrl), error);
    m_shared->End();
    return;
  }
  const std::string& page = client->body;
  _Log(1, kName, __LINE__, L"Response:%s", CString::FromUtf8(page));
  std::string link;
  if (const size_t at = page.find("URL="); at != std::string::npos) {
    // Skips the four characters of "URL=" and reads up to the next double quote, so URL=/a/b.zip"
    // yields /a/b.zip. The match is case-sensitive, and without a closing quote the link stays
    // empty and is reported as rejected.
    const size_t start = at + 4;
    const size_t quote = page.find('"', start);
    if (quote != std::string::npos) link = page.substr(start, quote - start);
  }
  m_shared->End();
  if (link.empty()) {
    _Log(1, kName, __LINE__, L"Link is Empty.");
    m_shared->Report(WEBAPI_RES_RESULT, WEBAPI_ERR_REJECTED, 0);
    return;
  }
  GetDownLoad(CString::FromUtf8(link), path);
}

// Blocks the caller and tells the callback nothing; the count just makes IsWorking true for other
// threads meanwhile.
uint32_t SWebApi::GetDownloadFileSize(const CString& url) {
  m_shared->Begin();
  HttpClient client;
  const uint32_t size = client.GetDownloadFileSize(url);
  m_shared->End();
  return size;
}

// ---- Notice ----

void SWebApi::GetNotice(bool isTest, const CString& region) {
  Start(&SWebApi::RunNotice, NewRequest(GetNoticeUrl(isTest, region), {}), m_runOnThread);
}

void SWebApi::RunNotice(const Request& request) {
  constexpr const wchar_t* kName = L"SWebApi::Callback_Notice";
  _Log(1, kName, __LINE__, L"Url:%s", request.url);
  Shared& shared = *request.shared;
  const Shared::BusyScope busy(shared);
  auto client = request.NewHttpClient();
  if (client->isInternet(request.url) && client->getInternetResponse(request.url)) {
    WEBAPI_VERSIONINFO info;
    // The reply is handed on unparsed, so reading its format is up to the receiver, within the
    // callback.
    info.description = client->body;
    _Log(1, kName, __LINE__, L"Completed");
    shared.Report(WEBAPI_DATA{WEBAPI_RES_NOTICE, WEBAPI_ERR_NONE, 0, &info, nullptr});
  } else {
    shared.Report(WEBAPI_RES_RESULT, WEBAPI_ERR_OFFLINE, client->lastError);
  }
}

// ---- White list and device picture ----

void SWebApi::GetWhiteListData(const CString& first, const CString& second) {
  const CString url = ServiceBase(L"WhiteListServerURL", "http://" OLVO_UPDATE_SERVICE_HOST) +
                      L"/hopline/getWhiteAppList/" + second + L"/" + first;
  Start(&SWebApi::RunWhiteList, NewRequest(url, {}), true);
}

void SWebApi::RunWhiteList(const Request& request) {
  auto client = request.NewHttpClient();
  const CString text = client->GetWithBrowserHeaders(request.url, false);
  // A failed fetch leaves the stored list alone.
  if (text.IsEmpty() || text == L"NetWorkError") {
    _Log(1, L"SWebApi::Callback_GetWhiteListData", __LINE__, L"Error: no list (%s)", text);
    return;
  }
  CUTilSingleton::getInstance()->FileWrite(text);
}

void SWebApi::GetImageData(const CString& url, const CString& folder) {
  Request request = NewRequest(url, folder);
  // The handlers are copied on the calling thread, so replacing the members later does not touch a
  // running request. They are called on the request's thread.
  request.imageEvent = imageEvent;
  request.deviceNameEvent = deviceNameEvent;
  Start(&SWebApi::RunImage, std::move(request), true);
}

void SWebApi::RunImage(const Request& request) {
  auto client = request.NewHttpClient();
  const CString page = client->GetWithBrowserHeaders(request.url, false);
  wchar_t testImage[512] = {};
  RegistryManager::GetValue(kPictureKey, L"TestDeviceImage", testImage, sizeof testImage - sizeof(wchar_t), 1);
  if (page.Find(L"java.lang.NullPointerException") >= 0 || page == L"NetWorkError") return;
  const bool active = page.Find(L"\"status\":\"active\"") >= 0;
  // A picture in test status is used only when the TestDeviceImage setting is "true", in any
  // letter case. An active one needs no setting.
  const bool test = CString(testImage).CompareNoCase(L"true") == 0 && page.Find(L"\"status\":\"test\"") >= 0;
  if (!active && !test) return;
  const CString pictureUrl = ValueAfter(page, L"\"url\"");
  if (page.Find(L"\"deviceName\"") >= 0) {
    CString name = ValueAfter(page, L"\"deviceName\"");
    name.TrimRight();
    if (!name.IsEmpty()) {
      {
        olvo::MutexLock guard(request.shared->lock);
        // Stored before the event, so a handler that asks GetDeviceName gets the new name. The
        // lock is released first because that method takes it as well.
        request.shared->deviceName = name;
      }
      if (request.deviceNameEvent) request.deviceNameEvent();
    }
  }
  const CString result = client->GetWithBrowserHeaders(pictureUrl, true, request.path);
  // NotModification raises the event as well, so a handler must not take it as proof that the
  // picture changed.
  if ((result == L"LoadComplete" || result == L"NotModification") && request.imageEvent) request.imageEvent();
}
