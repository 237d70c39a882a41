#include "HttpClient.h"

#include <curl/curl.h>
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "olvo/file_safety.h"
#include "olvo/mutex.h"
#include "olvo/on_demand_library.h"
#include "SUtilSystemDetail.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

namespace {

// Largest reply kept in memory (version lists, pages, pictures, POST
// replies): ours are kilobytes. A larger one is a failure rather than a way
// to exhaust memory, the more so as a reply read as XML takes a hundred
// times its size once parsed.
constexpr size_t kMaxMemoryBody = 2u << 20;
// Network block of a streamed download: the most it ever holds in memory.
constexpr long kStreamBlockBytes = 64 * 1024;
constexpr long kMaxRedirects = 10;

// Read by every request thread, set by tests.
struct Settings {
  olvo::Mutex lock;
  HttpTimeouts timeouts OLVO_GUARDED_BY(lock);
  std::string authorities OLVO_GUARDED_BY(lock);  // a PEM file; empty: the system's
  std::function<bool(const CString&)> online OLVO_GUARDED_BY(lock);
  std::function<uint32_t()> ticks OLVO_GUARDED_BY(lock);
};

// The libcurl functions the requests use.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, loaded and set up the first time it is asked for; null (said
// once) when it cannot be loaded.
const CurlApi* LoadCurl() {
  static const CurlApi* const api = []() -> const CurlApi* {
    static olvo::OnDemandLibrary library(OLVO_CURL_LIBRARY);
    static CurlApi table;
    library.Bind(table.global_init, "curl_global_init");
    library.Bind(table.easy_init, "curl_easy_init");
    library.Bind(table.easy_setopt, "curl_easy_setopt");
    library.Bind(table.easy_perform, "curl_easy_perform");
    library.Bind(table.easy_getinfo, "curl_easy_getinfo");
    library.Bind(table.easy_strerror, "curl_easy_strerror");
    library.Bind(table.easy_cleanup, "curl_easy_cleanup");
    library.Bind(table.slist_append, "curl_slist_append");
    library.Bind(table.slist_free_all, "curl_slist_free_all");
    if (!library.IsUsable()) {
      TLOG(3, L"no web requests can be made: %S", library.Error());
      return nullptr;
    }
    table.global_init(CURL_GLOBAL_DEFAULT);
    return &table;
  }();
  return api;
}

// The loaded library: only where a handle exists, which LoadCurl made.
const CurlApi& Curl() { return *LoadCurl(); }

Settings& Shared() {
  static Settings settings;
  return settings;
}

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// `text` with each byte that `pick` chooses written as "%XX".
template <typename Pick>
std::string PercentEncoded(const std::string& text, Pick pick) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (pick(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The address as libcurl takes it: UTF-8, with blanks, control characters
// and non-ASCII bytes percent-encoded (a list address may carry a blank).
std::string WireUrl(const CString& url) {
  return PercentEncoded(url.ToUtf8(), [](unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>';
  });
}

// Hosts that never go through a proxy, added to the environment's list.
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* env = std::getenv(name); env != nullptr && *env != '\0') {
      list = std::string(env) + "," + list;
      break;
    }
  }
  return list;
}

uint32_t ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return kHttpErrorTimeout;
    case CURLE_ABORTED_BY_CALLBACK: return kHttpErrorCancelled;
    case CURLE_PARTIAL_FILE: return kHttpErrorConnectionAborted;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kHttpErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kHttpErrorCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return kHttpErrorConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR: return kHttpErrorInvalidResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return kHttpErrorInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE: return kHttpErrorSecureChannel;
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpErrorUnknownScheme;
    case CURLE_URL_MALFORMAT: return kHttpErrorInvalidUrl;
    case CURLE_TOO_MANY_REDIRECTS: return kHttpErrorRedirectFailed;
    case CURLE_BAD_CONTENT_ENCODING: return kHttpErrorDecodingFailed;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FILESIZE_EXCEEDED: return kHttpErrorNoMemory;
    case CURLE_WRITE_ERROR: return kHttpErrorWriteFault;
    default: return kHttpErrorInternal;
  }
}

std::string ProgramName() {
  const char* name = program_invocation_short_name;
  return name != nullptr && *name != '\0' ? name : "OlvoNuvik";
}

std::string JoinFolder(const CString& folder, const char* name) {
  std::string path = folder.ToUtf8();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

}  // namespace

// What one libcurl transfer needs while it runs.
struct HttpClient::Transfer {
  enum class Mode { Memory, Stream, SizeQuery, Post };

  Transfer(HttpClient& o, Mode m) : owner(o), mode(m) {}
  ~Transfer() {
    if (headers != nullptr) Curl().slist_free_all(headers);
    if (handle != nullptr) Curl().easy_cleanup(handle);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  HttpClient& owner;
  Mode mode;
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string authorities;
  std::string postBody;
  std::string etag;
  char errorText[CURL_ERROR_SIZE] = {};
  uint64_t start = 0;
  uint64_t received = 0;
  bool announced = false;
  bool stoppedByHook = false;
  bool writeFailed = false;
  bool tooLarge = false;
  bool sizeKnown = false;
  bool stalled = false;
  long status = 0;
  long stallMs = 0;  // 0: no stall rule of our own (libcurl's limits apply)
  uint64_t lastActivity = 0;
  curl_off_t lastDownloaded = 0;
  curl_off_t lastUploaded = 0;

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    switch (t.mode) {
      case Mode::SizeQuery:
        t.sizeKnown = true;
        return 0;  // headers are all it wanted
      case Mode::Memory:
      case Mode::Post:
        if (t.owner.body.size() + bytes > kMaxMemoryBody) {
          t.tooLarge = true;
          return 0;
        }
        t.owner.body.append(data, bytes);
        return bytes;
      case Mode::Stream:
        return t.Stream(data, bytes);
    }
    return 0;
  }

  size_t Stream(const char* data, size_t bytes) {
    if (!announced) {
      announced = true;
      curl_off_t length = -1;
      Curl().easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      owner.bodyLength = length > 0 ? static_cast<uint64_t>(length) : 0;
    }
    if (owner.writeHook &&
        owner.writeHook(data, 1, static_cast<uint32_t>(bytes), owner.hookData) != static_cast<uint32_t>(bytes)) {
      writeFailed = true;
      return 0;
    }
    received += bytes;
    if (owner.progressHook) {
      const uint64_t seconds = (MonotonicMs() - start + 500) / 1000;
      const uint64_t rate = seconds > 0 ? received / seconds : received;
      if (owner.progressHook(owner.bodyLength, received, static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX))) ==
          0) {
        stoppedByHook = true;
        return 0;
      }
    }
    return bytes;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    // A new status line (after a redirect) starts the headers again.
    if (line.starts_with("HTTP/")) t.etag.clear();
    constexpr std::string_view kEtag = "etag:";
    if (line.size() > kEtag.size()) {
      std::string name(line.substr(0, kEtag.size()));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name == kEtag) {
        std::string value(line.substr(kEtag.size()));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
        value.erase(0, value.find_first_not_of(' '));
        t.etag = value;
      }
    }
    return bytes;
  }

  // Called often while data flows and about once a second while it does
  // not: the place to notice a stop request and a stalled transfer.
  static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.owner.cancel && t.owner.cancel->load(std::memory_order_relaxed)) return 1;
    const uint64_t now = MonotonicMs();
    if (downloaded != t.lastDownloaded || uploaded != t.lastUploaded || t.lastActivity == 0) {
      t.lastDownloaded = downloaded;
      t.lastUploaded = uploaded;
      t.lastActivity = now;
    } else if (t.stallMs > 0 && t.connected() && now - t.lastActivity > static_cast<uint64_t>(t.stallMs)) {
      t.stalled = true;
      return 1;
    }
    return 0;
  }

  // The stall clock runs once the connection stands (connecting has its own limit).
  bool connected() const {
    curl_off_t connectUs = 0;
    return Curl().easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectUs) == CURLE_OK && connectUs > 0;
  }

  void AddHeader(const char* line) { headers = Curl().slist_append(headers, line); }

  // Sets everything every request shares; false when no handle could be made.
  bool Open(const CString& address) {
    if (!InitLibrary()) return false;
    handle = Curl().easy_init();
    if (handle == nullptr) return false;
    url = WireUrl(address);
    const HttpTimeouts timeouts = GetTimeouts();
    Curl().easy_setopt(handle, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    Curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    Curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    Curl().easy_setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    Curl().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    Curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    Curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    authorities = GetCertificateAuthorities();
    if (!authorities.empty()) Curl().easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
    Curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    if (mode == Mode::Stream) {
      stallMs = std::max(1L, timeouts.downloadStallMs);
      Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, timeouts.downloadLowSpeedBytesPerSecond));
      Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeouts.downloadLowSpeedSeconds));
    } else {
      Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, timeouts.lowSpeedBytesPerSecond));
      Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeouts.lowSpeedSeconds));
      Curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS, std::max(1L, timeouts.replyMs));
    }
    if (mode == Mode::Memory || mode == Mode::Post) {
      // An announced length over the limit ends the request before its body.
      Curl().easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxMemoryBody));
    }
    const std::string noProxy = NoProxyList();
    Curl().easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
    Curl().easy_setopt(handle, CURLOPT_USERAGENT, ProgramName().c_str());
    Curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    Curl().easy_setopt(handle, CURLOPT_WRITEDATA, this);
    Curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    Curl().easy_setopt(handle, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    Curl().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    Curl().easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    return true;
  }
};

bool HttpClient::InitLibrary() { return LoadCurl() != nullptr; }

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

void HttpClient::SetTimeouts(const HttpTimeouts& timeouts) {
  olvo::MutexLock guard(Shared().lock);
  Shared().timeouts = timeouts;
}

HttpTimeouts HttpClient::GetTimeouts() {
  olvo::MutexLock guard(Shared().lock);
  return Shared().timeouts;
}

void HttpClient::SetCertificateAuthorities(const std::string& pemFile) {
  olvo::MutexLock guard(Shared().lock);
  Shared().authorities = pemFile;
}

std::string HttpClient::GetCertificateAuthorities() {
  olvo::MutexLock guard(Shared().lock);
  return Shared().authorities;
}

void HttpClient::SetOnlineProbe(std::function<bool(const CString&)> probe) {
  olvo::MutexLock guard(Shared().lock);
  Shared().online = std::move(probe);
}

void HttpClient::SetTickSource(std::function<uint32_t()> ticks) {
  olvo::MutexLock guard(Shared().lock);
  Shared().ticks = std::move(ticks);
}

std::string HttpClient::FormBoundary(uint32_t ticks) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", ticks);
  return std::string(26, '-') + hex;
}

void HttpClient::LogError(const char* context, uint32_t code, const std::string& message) {
  lastError = code;
  _Log(1, CString::FromUtf8(context).GetString(), __LINE__, L"[%s] Error massage:(%d)%s", CString::FromUtf8(context),
       static_cast<int>(code), CString::FromUtf8(message.substr(0, 260)));
}

bool HttpClient::isInternet(const CString& url) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  TLOG(1, L"Trying the connection to %s", url);
  std::function<bool(const CString&)> probe;
  {
    olvo::MutexLock guard(Shared().lock);
    probe = Shared().online;
  }
  // A service on this machine is reachable without any route out.
  const bool online = probe ? probe(url)
                            : (tarnic::systemdetail::IsLocalServiceAddress(url.str()) ||
                               SUtil::IsNetWorkConnectionCheck() != FALSE);
  if (!online) {
    lastError = kHttpErrorDisconnected;
    TLOG(1, L"Error: no connection (%d)", static_cast<int>(lastError));
    return false;
  }
  TLOG(1, L"Connection succeeded");
  return true;
}

bool HttpClient::OpenRequest(Transfer& t, const CString& url) {
  if (t.Open(url)) return true;
  TLOG(3, L"Error massage:CHttpFile isn't created");
  lastError = kHttpErrorNoRequest;
  return false;
}

bool HttpClient::Perform(Transfer& t, const char* context) {
  t.start = MonotonicMs();
  if (t.headers != nullptr) Curl().easy_setopt(t.handle, CURLOPT_HTTPHEADER, t.headers);
  const CURLcode rc = Curl().easy_perform(t.handle);
  Curl().easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
  if (rc == CURLE_OK) {
    if (t.status >= 200 && t.status < 300) {
      lastError = 0;
      return true;
    }
    LogError(context, kHttpErrorInvalidResponse, "HTTP status " + std::to_string(t.status));
    return false;
  }
  uint32_t code = ErrorFromCurl(rc);
  if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled) code = kHttpErrorTimeout;
  if (rc == CURLE_WRITE_ERROR) {
    if (t.stoppedByHook) code = kHttpErrorCancelled;
    if (t.tooLarge) code = kHttpErrorNoMemory;
  }
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    LogError(context, code, "the reply is larger than " + std::to_string(kMaxMemoryBody >> 20) + " MiB");
  } else if (rc == CURLE_HTTP_RETURNED_ERROR) {
    LogError(context, code, "HTTP status " + std::to_string(t.status));
  } else {
    LogError(context, code, t.errorText[0] != '\0' ? t.errorText : Curl().easy_strerror(rc));
  }
  return false;
}

uint32_t HttpClient::GetDownloadFileSize(const CString& url) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  TLOG(1, L" GetDownloadFileSize() start  ");
  Transfer t(*this, Transfer::Mode::SizeQuery);
  if (!OpenRequest(t, url)) return 0;
  t.AddHeader("Pragma: no-cache");
  Curl().easy_setopt(t.handle, CURLOPT_FAILONERROR, 1L);
  Curl().easy_setopt(t.handle, CURLOPT_HTTPHEADER, t.headers);
  const CURLcode rc = Curl().easy_perform(t.handle);
  Curl().easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
  // The transfer is stopped at the first block of the body on purpose.
  if ((rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.sizeKnown)) || t.status < 200 || t.status >= 300) {
    LogError("HttpClient::GetDownloadFileSize", rc == CURLE_OK || rc == CURLE_WRITE_ERROR ? kHttpErrorInvalidResponse
                                                                                          : ErrorFromCurl(rc),
             t.errorText[0] != '\0' ? t.errorText : "HTTP status " + std::to_string(t.status));
    return 0;
  }
  curl_off_t length = -1;
  Curl().easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  TLOG(1, L"GetDownloadFileSize() end ");
  lastError = 0;
  return length > 0 ? static_cast<uint32_t>(std::min<curl_off_t>(length, UINT32_MAX)) : 0;
}

bool HttpClient::getInternetResponse(const CString& url) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  body.clear();
  bodyLength = 0;
  Transfer t(*this, Transfer::Mode::Memory);
  if (!OpenRequest(t, url)) return false;
  Curl().easy_setopt(t.handle, CURLOPT_FAILONERROR, 1L);
  if (!Perform(t, "HttpClient::getInternetResponse")) {
    body.clear();
    return false;
  }
  bodyLength = body.size();
  return true;
}

bool HttpClient::getInternetFileDownLoad(const CString& url) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  bodyLength = 0;
  Transfer t(*this, Transfer::Mode::Stream);
  if (!OpenRequest(t, url)) return false;
  t.AddHeader("Pragma: no-cache");
  Curl().easy_setopt(t.handle, CURLOPT_FAILONERROR, 1L);
  Curl().easy_setopt(t.handle, CURLOPT_BUFFERSIZE, kStreamBlockBytes);
  return Perform(t, "HttpClient::getInternetFileDownLoad");
}

std::string HttpClient::FormHeaderText(const std::string& text) {
  // A quote would end the quoted text and a line break the header, so that
  // the rest of a name could add headers of its own; they are percent-encoded
  // as browsers do (RFC 7578), and every other control character with them.
  return PercentEncoded(text, [](unsigned char c) { return c == '"' || c < 0x20 || c == 0x7F; });
}

void HttpClient::addFormField(const std::string& name, const std::string& value) {
  formParts.push_back("Content-Disposition: form-data; name=\"" + FormHeaderText(name) + "\";\r\n\r\n" + value +
                      "\r\n");
}

void HttpClient::addFormFile(const std::string& name, const std::string& fileName, const std::string& content) {
  formParts.push_back("Content-Disposition: form-data; name=\"" + FormHeaderText(name) + "\"; filename=\"" +
                      FormHeaderText(fileName) + "\"\r\n\r\n" + content + "\r\n");
}

std::string HttpClient::BuildFormBody(const std::string& boundary) const {
  const std::string delimiter = "--" + boundary;
  std::string out = delimiter + "\r\n";
  for (size_t i = 0; i < formParts.size(); ++i) {
    out += formParts[i];
    out += delimiter;
    out += i + 1 < formParts.size() ? "\r\n" : "--";
  }
  return out;
}

bool HttpClient::sendPost(const CString& url) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  body.clear();
  bodyLength = 0;
  Transfer t(*this, Transfer::Mode::Post);
  if (!OpenRequest(t, url)) return false;
  std::function<uint32_t()> ticks;
  {
    olvo::MutexLock guard(Shared().lock);
    ticks = Shared().ticks;
  }
  const std::string boundary = FormBoundary(ticks ? ticks() : static_cast<uint32_t>(MonotonicMs()));
  t.postBody = BuildFormBody(boundary);
  t.AddHeader(("Content-Type: multipart/form-data; boundary=" + boundary).c_str());
  t.AddHeader("Expect: 100-continue");
  Curl().easy_setopt(t.handle, CURLOPT_USERAGENT, "HoplinePC-Faultpost");
  Curl().easy_setopt(t.handle, CURLOPT_POST, 1L);
  Curl().easy_setopt(t.handle, CURLOPT_POSTFIELDS, t.postBody.data());
  Curl().easy_setopt(t.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.postBody.size()));
  // Only 200 is an accepted report; a redirect of a POST is not followed.
  Curl().easy_setopt(t.handle, CURLOPT_FOLLOWLOCATION, 0L);
  if (!Perform(t, "HttpClient::sendPost") || t.status != 200) {
    if (lastError == 0) LogError("HttpClient::sendPost", kHttpErrorInvalidResponse, "HTTP status " + std::to_string(t.status));
    body.clear();
    return false;
  }
  bodyLength = body.size();
  return true;
}

CString HttpClient::GetWithBrowserHeaders(const CString& url, bool picture, const CString& folder) {
  OLVO_CHECK_SEQUENCE(m_sequence);
  if (!isInternet(url)) return L"NetWorkError";
  body.clear();
  bodyLength = 0;
  Transfer t(*this, Transfer::Mode::Memory);
  if (!t.Open(url)) return L"NetWorkError";
  Curl().easy_setopt(t.handle, CURLOPT_USERAGENT,
                   "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/39.0.2171.99 Safari/537.36");
  t.AddHeader("Accept:text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
  t.AddHeader("Connection: Keep-Alive");
  // libcurl decodes what it announces; it has no "sdch".
  Curl().easy_setopt(t.handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  if (!picture) t.AddHeader("Cache-Control: no-cache");

  const std::string imagePath = JoinFolder(folder, "DeviceImage.png");
  const std::string tagPath = JoinFolder(folder, "ImageTag.txt");
  if (picture) {
    std::string tag;
    std::error_code ec;
    if (std::filesystem::exists(imagePath, ec) && olvo::filesafety::ReadWholeFile(tagPath, tag)) {
      CString wide = CString::FromUtf8(tag).Left(100);
      wide.Trim();
      if (!wide.IsEmpty()) t.AddHeader(("If-None-Match:" + wide.ToUtf8()).c_str());
    }
  }
  const bool ok = Perform(t, "HttpClient::GetWithBrowserHeaders");
  if (!ok) body.clear();  // part of a reply is no reply
  if (!ok && t.status == 0) return CString();  // the request never got an answer
  if (!picture) return t.status == 200 && ok ? CString::FromUtf8(body) : CString();
  if (t.status != 200 || !ok) return L"NotModification";
  if (!olvo::filesafety::WriteFileAtomically(imagePath, body)) return CString();
  if (!olvo::filesafety::WriteFileAtomically(tagPath, t.etag)) return CString();
  return L"LoadComplete";
}
