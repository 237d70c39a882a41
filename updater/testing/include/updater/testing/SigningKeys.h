#pragma once
// Signing key pairs made on the spot, for tests and benchmarks of the
// installer signature.
#include <string>

namespace olvo::updater::testing {

struct KeyPair {
  std::string privatePem;
  std::string publicPem;
};

// A fresh EC key pair on `curve` ("P-256", or another curve to test a refusal).
KeyPair MakeKeyPair(const char* curve = "P-256");

}  // namespace olvo::updater::testing
