/*
 * Puts a signature trailer on an installer and checks it again. A signed file is the payload, the
 * signature, the signature's length in four bytes, and a fixed magic, so checking works backwards
 * from the end of the file. Verifying reads that trailer, hashes what lies before it with SHA-256
 * and tries the held keys until one accepts; signing hashes the whole unsigned file and appends
 * the trailer. Both go through the same trailer reader and digest, which keeps the two sides in
 * step on the layout and the hashed bytes. Reads name their own offsets, so a descriptor's file
 * position never matters.
 */
#include "updater/InstallerSignature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace olvo::updater {
namespace {

// One read buffer for the digest: large enough that the system calls cost
// nothing next to the hashing, small enough for a fixed memory use.
constexpr std::size_t kChunk = 1 << 20;

// Closes the descriptor on every way out of a function. A value of -1 means nothing is held, which
// is also how a descriptor is handed on to the caller.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Fills the whole of `out` or fails: pread may return fewer bytes than asked, so it goes on from
// where it stopped. Reaching the end of the file early counts as a failure, as when the file
// shrank after its size was taken.
bool ReadAt(int fd, unsigned char* out, std::size_t length, off_t offset) {
  while (length > 0) {
    ssize_t got = ::pread(fd, out, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// SHA-256 of the first `length` bytes of `fd`.
bool DigestPrefix(int fd, off_t length, std::array<unsigned char, 32>* digest) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  off_t offset = 0;
  while (offset < length) {
    // The last piece is cut to what is left, so that no trailer byte enters the digest: 2,500,000
    // bytes are read as 1,048,576 twice and then 402,848.
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(length - offset, static_cast<off_t>(kChunk)));
    if (!ReadAt(fd, buffer.get(), want, offset)) return false;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), want) != 1) return false;
    offset += static_cast<off_t>(want);
  }
  unsigned int size = 0;
  return EVP_DigestFinal_ex(ctx.get(), digest->data(), &size) == 1 && size == digest->size();
}

// The caller owns the returned key and frees it; null means the text could not be read as such a
// key. The BIO reads the caller's memory in place, which is enough as it is gone before this
// returns.
EVP_PKEY* ReadPem(std::string_view pem, bool isPrivate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return nullptr;
  EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                            : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  // A failed parse leaves entries in OpenSSL's error queue for this thread, where a later call's
  // errors would be mixed with them.
  ERR_clear_error();
  return key;
}

// Verifies (or signs) a SHA-256 digest with an EC key.
std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> DigestKeyContext(EVP_PKEY* key) {
  return {EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free};
}

// The type is checked before the group is asked for, as only a key on a curve has one.
// "prime256v1" is OpenSSL's name for P-256.
bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  std::size_t length = 0;
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

// Reads the trailer of a file of `size` bytes: the signature and where the payload ends.
SignatureStatus ReadTrailer(int fd, off_t size, std::vector<unsigned char>* signature, off_t* payloadLength) {
  if (size < static_cast<off_t>(kTrailerFixedLength)) return SignatureStatus::NoTrailer;
  unsigned char tail[kTrailerFixedLength];
  if (!ReadAt(fd, tail, sizeof tail, size - static_cast<off_t>(sizeof tail))) return SignatureStatus::ReadError;
  if (std::memcmp(tail + 4, kSignatureMagic, sizeof kSignatureMagic) != 0) return SignatureStatus::NoTrailer;
  // Most significant byte first, whatever the machine's own order: 00 00 00 47 gives 71.
  std::uint32_t length = (std::uint32_t{tail[0]} << 24) | (std::uint32_t{tail[1]} << 16) |
                         (std::uint32_t{tail[2]} << 8) | std::uint32_t{tail[3]};
  // The length comes from the file, so it is bounded before anything is allocated or subtracted
  // with it. Past this point the payload length cannot be negative, though it can be zero.
  if (length == 0 || length > kMaxSignatureLength ||
      static_cast<off_t>(length) > size - static_cast<off_t>(kTrailerFixedLength)) {
    return SignatureStatus::NoTrailer;
  }
  *payloadLength = size - static_cast<off_t>(kTrailerFixedLength) - static_cast<off_t>(length);
  signature->resize(length);
  if (!ReadAt(fd, signature->data(), length, *payloadLength)) return SignatureStatus::ReadError;
  // Here Verified only says that a well-formed trailer was read. Whether the signature fits the
  // payload is decided in VerifyFd.
  return SignatureStatus::Verified;
}

}  // namespace

const char* SignatureStatusName(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::Verified: return "verified";
    case SignatureStatus::NoTrailer: return "no signature";
    case SignatureStatus::Mismatch: return "signature mismatch";
    case SignatureStatus::UnknownKey: return "no trusted key";
    case SignatureStatus::ReadError: return "read error";
  }
  return "?";
}

// An unusable key is left out and the others are kept, so the list may end up empty. Errors count
// from 1: the first entry is "key 1".
TrustedKeys::TrustedKeys(const std::vector<std::string>& pemKeys, std::vector<std::string>* errors) {
  for (std::size_t i = 0; i < pemKeys.size(); ++i) {
    EVP_PKEY* key = ReadPem(pemKeys[i], false);
    if (key && IsP256(key)) {
      keys_.push_back(key);
      continue;
    }
    EVP_PKEY_free(key);
    if (errors) errors->push_back("key " + std::to_string(i + 1) + " is not an EC P-256 public key in PEM");
  }
}

TrustedKeys::~TrustedKeys() { Clear(); }

// The pointers are owned, so the source must be left without them, or both destructors would free
// the same keys.
TrustedKeys::TrustedKeys(TrustedKeys&& other) noexcept : keys_(std::move(other.keys_)) { other.keys_.clear(); }

TrustedKeys& TrustedKeys::operator=(TrustedKeys&& other) noexcept {
  // Without this test, assigning an object to itself would free the keys it is about to keep.
  if (this != &other) {
    Clear();
    keys_ = std::move(other.keys_);
    other.keys_.clear();
  }
  return *this;
}

void TrustedKeys::Clear() {
  for (void* key : keys_) EVP_PKEY_free(static_cast<EVP_PKEY*>(key));
  keys_.clear();
}

// The cheap answers come first: a file without a trailer, or an empty key list, is refused before
// the payload is hashed. The descriptor stays open and remains the caller's.
SignatureStatus TrustedKeys::VerifyFd(int fd) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return SignatureStatus::ReadError;
  std::vector<unsigned char> signature;
  off_t payloadLength = 0;
  SignatureStatus trailer = ReadTrailer(fd, info.st_size, &signature, &payloadLength);
  if (trailer != SignatureStatus::Verified) return trailer;
  if (keys_.empty()) return SignatureStatus::UnknownKey;
  std::array<unsigned char, 32> digest{};
  if (!DigestPrefix(fd, payloadLength, &digest)) return SignatureStatus::ReadError;
  for (void* key : keys_) {
    auto ctx = DigestKeyContext(static_cast<EVP_PKEY*>(key));
    // The digest is already made, so OpenSSL is told which hash it came from. Only a result of 1
    // is acceptance; 0 and negative values both move on to the next key.
    if (ctx && EVP_PKEY_verify_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1) {
      return SignatureStatus::Verified;
    }
    ERR_clear_error();
  }
  return SignatureStatus::Mismatch;
}

// Returns a descriptor the caller must close, or -1 with errno set. A symbolic link as the last
// part of the path is refused, and the type is asked of the opened file, not of the path, which
// could name something else by then.
int TrustedKeys::OpenRegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return -1;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // Reads of a regular file never wait; the flag goes so that nothing
  // later sees a non-blocking descriptor.
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  // Hands the descriptor to the caller; the holder keeps -1 and so closes nothing.
  return std::exchange(file.fd, -1);
}

SignatureStatus TrustedKeys::VerifyFile(const std::string& path) const {
  FdCloser file{OpenRegularFile(path)};
  if (file.fd < 0) return SignatureStatus::ReadError;
  return VerifyFd(file.fd);
}

// Returns true only once the whole trailer is written and synced. The key, the file type and an
// existing trailer are checked before anything is written, so those refusals leave the file as it
// was.
bool AppendSignature(const std::string& path, std::string_view privateKeyPem, std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    ERR_clear_error();
    return false;
  };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(ReadPem(privateKeyPem, true), EVP_PKEY_free);
  if (!key || !IsP256(key.get())) return fail("the private key is not an EC P-256 key in PEM");
  FdCloser file{::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return fail(path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(path + ": not a regular file");
  std::vector<unsigned char> old;
  off_t oldPayload = 0;
  // A second trailer would be laid over the first, whose bytes would then count as payload.
  if (ReadTrailer(file.fd, info.st_size, &old, &oldPayload) == SignatureStatus::Verified) {
    return fail(path + ": already signed");
  }
  std::array<unsigned char, 32> digest{};
  if (!DigestPrefix(file.fd, info.st_size, &digest)) return fail(path + ": read error");
  auto ctx = DigestKeyContext(key.get());
  std::size_t length = 0;
  // With no output buffer, EVP_PKEY_sign only reports the largest size the signature can take.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    return fail("signing failed");
  }
  std::vector<unsigned char> trailer(length + kTrailerFixedLength);
  if (EVP_PKEY_sign(ctx.get(), trailer.data(), &length, digest.data(), digest.size()) != 1) {
    return fail("signing failed");
  }
  // An ECDSA signature varies in length, and the second call stored the real one. With a bound of
  // 72 and a signature of 70 bytes, the length field starts at offset 70, right behind the
  // signature.
  trailer.resize(length + kTrailerFixedLength);
  unsigned char* tail = trailer.data() + length;
  tail[0] = static_cast<unsigned char>(length >> 24);
  tail[1] = static_cast<unsigned char>(length >> 16);
  tail[2] = static_cast<unsigned char>(length >> 8);
  tail[3] = static_cast<unsigned char>(length);
  std::memcpy(tail + 4, kSignatureMagic, sizeof kSignatureMagic);
  std::size_t done = 0;
  while (done < trailer.size()) {
    // A write may take only part of the data, so the loop continues with the rest.
    ssize_t wrote = ::write(file.fd, trailer.data() + done, trailer.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(path + ": write error");
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(file.fd) != 0) return fail(path + ": " + std::strerror(errno));
  return true;
}

}  // namespace olvo::updater
