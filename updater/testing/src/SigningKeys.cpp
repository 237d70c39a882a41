/*
 * Makes an EC key pair with OpenSSL and returns both halves as PEM text, throwing
 * std::runtime_error when a step fails.
 */
#include "updater/testing/SigningKeys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace olvo::updater::testing {
namespace {

std::string ToPem(EVP_PKEY* key, bool isPrivate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher or passphrase is given, so the private key is written unencrypted.
  int written = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                          : PEM_write_bio_PUBKEY(bio.get(), key);
  if (written != 1) throw std::runtime_error("cannot write a PEM key");
  char* data = nullptr;
  // The bytes belong to the BIO, so they are copied before it is freed on return.
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

KeyPair MakeKeyPair(const char* curve) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen(curve), EVP_PKEY_free);
  if (!key) throw std::runtime_error(std::string("cannot make a key on ") + curve);
  return {ToPem(key.get(), true), ToPem(key.get(), false)};
}

}  // namespace olvo::updater::testing
