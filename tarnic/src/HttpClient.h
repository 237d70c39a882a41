#pragma once
// HttpClient: one web request of the web-service client, over libcurl.
// A client lives on the stack of the thread that runs the request; nothing
// in it is shared, and its hooks run on that thread (a sequence check says
// so in debug builds). Only `cancel` is set from other threads.
//
// Every transfer follows redirects between http and https addresses only
// (no other scheme is ever opened), checks certificates against the system's
// authorities, honours the proxy variables of the environment (never for
// addresses of this machine) and keeps at most one network block in memory
// while streaming to disk.
//
// Failures never throw: they give a false or 0 result and leave an error
// number in `lastError`, in the numbering the callers map to their errors
// (12002 is a time-out; see the kHttpError constants).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/sequence_check.h"

// Error numbers kept in HttpClient::lastError.
inline constexpr uint32_t kHttpErrorNoRequest = 5;            // no request could be made
inline constexpr uint32_t kHttpErrorNoMemory = 8;
inline constexpr uint32_t kHttpErrorWriteFault = 29;         // the write hook refused a block
inline constexpr uint32_t kHttpErrorTimeout = 12002;
inline constexpr uint32_t kHttpErrorInternal = 12004;
inline constexpr uint32_t kHttpErrorInvalidUrl = 12005;
inline constexpr uint32_t kHttpErrorUnknownScheme = 12006;
inline constexpr uint32_t kHttpErrorNameNotResolved = 12007;
inline constexpr uint32_t kHttpErrorCancelled = 12017;       // stopped by the progress hook or the owner
inline constexpr uint32_t kHttpErrorCannotConnect = 12029;
inline constexpr uint32_t kHttpErrorConnectionAborted = 12030;  // the body ended early
inline constexpr uint32_t kHttpErrorConnectionReset = 12031;
inline constexpr uint32_t kHttpErrorInvalidCa = 12045;
inline constexpr uint32_t kHttpErrorInvalidResponse = 12152;    // also: an HTTP error status
inline constexpr uint32_t kHttpErrorRedirectFailed = 12156;
inline constexpr uint32_t kHttpErrorSecureChannel = 12157;
inline constexpr uint32_t kHttpErrorDisconnected = 12163;       // the online check said no
inline constexpr uint32_t kHttpErrorDecodingFailed = 12175;

// Time limits of the requests; every limit that ends a transfer gives 12002.
struct HttpTimeouts {
  long connectMs = 30000;
  // Replies read into memory (version lists, pages, pictures, size queries,
  // form posts) are small: they are given up when slower than
  // `lowSpeedBytesPerSecond` for `lowSpeedSeconds`, and in any case after
  // `replyMs`, so a server that drips its reply cannot hold a request.
  long lowSpeedBytesPerSecond = 16;
  long lowSpeedSeconds = 30;
  long replyMs = 60000;
  // A streamed download has no overall limit, so a slow download that keeps
  // moving finishes; it is given up when no byte arrives for this long,
  long downloadStallMs = 1000;
  // and when it trickles, slower than `downloadLowSpeedBytesPerSecond` for
  // `downloadLowSpeedSeconds` (a byte now and then never stalls it).
  long downloadLowSpeedBytesPerSecond = 512;
  long downloadLowSpeedSeconds = 60;
};

class HttpClient {
 public:
  // Receives each block of a streamed GET; returns the count of items
  // taken (`count` for the whole block), anything else stops the transfer.
  using WriteHook = std::function<uint32_t(const void* data, uint32_t size, uint32_t count, void* user)>;
  // Called after each block of a streamed GET with the announced length
  // (0 when the server sent none), the bytes so far and the average rate in
  // bytes per second; 0 stops the transfer.
  using ProgressHook = std::function<uint32_t(uint64_t total, uint64_t current, uint32_t bytesPerSecond)>;

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Whether the service at `url` can be reached: the machine has a route out,
  // or the address is on this machine. On false `lastError` is 12163.
  bool isInternet(const CString& url = CString());
  // The Content-Length of `url`, 0 on failure or when none was sent.
  uint32_t GetDownloadFileSize(const CString& url);
  // GET into `body`. False on failure, also for an HTTP error status and for
  // a reply over 2 MiB (`lastError` 8).
  bool getInternetResponse(const CString& url);
  // GET streamed through `writeHook` and `progressHook`. False on failure,
  // for an HTTP error status, a body shorter than announced, and when a
  // hook stopped the transfer (`lastError` 12017 or 29).
  bool getInternetFileDownLoad(const CString& url);
  // Posts `formParts` as multipart/form-data; true only for status 200,
  // with the reply in `body`.
  bool sendPost(const CString& url);
  // Names and file names go into the part's header with '"', CR, LF and the
  // other control characters percent-encoded.
  void addFormField(const std::string& name, const std::string& value);
  void addFormFile(const std::string& name, const std::string& fileName, const std::string& content);
  // `text` as it goes between the quotes of a part's header.
  static std::string FormHeaderText(const std::string& text);
  // The exact bytes sendPost sends for `formParts` with this boundary.
  std::string BuildFormBody(const std::string& boundary) const;

  // A page (picture = false): the text of a 200 reply, "" otherwise, and
  // "NetWorkError" when offline. A picture (picture = true): stores the
  // reply as "DeviceImage.png" in `folder` and its entity tag as
  // "ImageTag.txt", giving "LoadComplete"; "NotModification" for any other
  // status; "" when the files cannot be written.
  CString GetWithBrowserHeaders(const CString& url, bool picture, const CString& folder = CString());

  // Reply of the last GET into memory or POST (no terminating zero needed:
  // std::string keeps one).
  std::string body;
  // Length of `body`; a streamed GET puts the announced length here.
  uint64_t bodyLength = 0;
  WriteHook writeHook;
  ProgressHook progressHook;
  void* hookData = nullptr;
  uint32_t lastError = 0;
  // Parts of the next POST, each the complete text of one form part.
  std::vector<std::string> formParts;
  // Set by another thread to stop the running transfer (12017).
  std::shared_ptr<std::atomic<bool>> cancel;

  // Loads libcurl and does its process-wide set-up, once; false (said once
  // in the log and on the standard error) when the library cannot be
  // loaded, and every request then fails with 5. The first request does it
  // when nobody did before; owners of request threads call it on their own
  // long-lived thread before they start one, because the set-up leaves
  // per-thread state of the TLS libraries on the calling thread. Nothing
  // loads libcurl before: a program's start does not.
  static bool InitLibrary();

  // ---- Process-wide settings; tests shorten or replace them ----
  static void SetTimeouts(const HttpTimeouts& timeouts);
  static HttpTimeouts GetTimeouts();
  // The authorities certificates are checked against: a PEM file in place
  // of the system's ("" restores them).
  static void SetCertificateAuthorities(const std::string& pemFile);
  static std::string GetCertificateAuthorities();
  // Replaces the online decision (an empty function restores it).
  static void SetOnlineProbe(std::function<bool(const CString& url)> probe);
  // Replaces the millisecond tick count that names the form boundary.
  static void SetTickSource(std::function<uint32_t()> ticks);
  // The boundary of a POST started at `ticks`.
  static std::string FormBoundary(uint32_t ticks);

 private:
  struct Transfer;
  bool OpenRequest(Transfer& transfer, const CString& url);
  bool Perform(Transfer& transfer, const char* context);
  void LogError(const char* context, uint32_t code, const std::string& message);

  // The requests run on one thread at a time, in sequence.
  OLVO_SEQUENCE_CHECKER(m_sequence);
};
