#pragma once
// The signature an installer carries at its end, and its check.
//
// A signed file is the payload followed by a trailer:
//   payload | DER ECDSA P-256 signature over SHA-256(payload) | 4-byte big-endian signature length | 8-byte magic
// The payload is streamed through the digest, so a file of any size is
// checked in a fixed amount of memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olvo::updater {

// The trailer's last eight bytes.
inline constexpr char kSignatureMagic[8] = {'O', 'L', 'V', 'O', 'S', 'I', 'G', '1'};
// A DER ECDSA P-256 signature is at most 72 bytes; the length field allows a
// little more so that a later curve fits without a new format.
inline constexpr std::uint32_t kMaxSignatureLength = 256;
inline constexpr std::size_t kTrailerFixedLength = 4 + sizeof kSignatureMagic;

// The outcome of a check; the numbers are the error codes in the log.
enum class SignatureStatus : int {
  Verified = 0,
  NoTrailer = 1,   // no magic at the end, or a length that does not fit the file
  Mismatch = 2,    // a trailer whose signature no trusted key verifies
  UnknownKey = 3,  // there is no trusted key to check against
  ReadError = 4,   // the file could not be read
};

const char* SignatureStatusName(SignatureStatus status);

// Public keys (PEM) that the check trusts. A key that does not parse is
// left out and reported through `errors`.
class TrustedKeys {
 public:
  TrustedKeys() = default;
  explicit TrustedKeys(const std::vector<std::string>& pemKeys, std::vector<std::string>* errors = nullptr);
  ~TrustedKeys();
  TrustedKeys(TrustedKeys&& other) noexcept;
  TrustedKeys& operator=(TrustedKeys&& other) noexcept;
  TrustedKeys(const TrustedKeys&) = delete;
  TrustedKeys& operator=(const TrustedKeys&) = delete;

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  // Checks the open file `fd` from its first byte (positioned reads: the
  // descriptor's offset is left alone). The caller keeps using the same
  // descriptor afterwards, so nothing can swap the file between the check
  // and its use.
  SignatureStatus VerifyFd(int fd) const;
  // Opens `path` (no symbolic link followed) and checks it.
  SignatureStatus VerifyFile(const std::string& path) const;
  // Opens `path` for reading when it is a regular file (no symbolic link
  // followed); -1 with errno otherwise (EINVAL for a pipe, a device or a
  // folder). The open itself never waits: a pipe under the name cannot hold
  // the caller.
  static int OpenRegularFile(const std::string& path);

 private:
  void Clear();
  std::vector<void*> keys_;  // EVP_PKEY*
};

// The keys built into this program: the release keys, and the test key of
// a build made with OLVO_TEST_SIGNING_KEY.
std::vector<std::string> BuiltInTrustedKeyPems();

// Appends a trailer to `path`, signed with the PEM private key `privateKeyPem`.
// A file that already carries a trailer is refused (its payload would
// include the old one). Returns false with a reason in `error`.
bool AppendSignature(const std::string& path, std::string_view privateKeyPem, std::string* error);

}  // namespace olvo::updater
