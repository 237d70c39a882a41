// olvo-sign-installer: appends the signature trailer that the updater checks
// to an installer, and checks a signed file.
//
//   olvo-sign-installer sign --key private.pem FILE
//   olvo-sign-installer verify [--key public.pem]... FILE
//
// verify without --key checks against the keys built into the updater.
// Exit status: 0 done or verified; for verify, the check's error code
// (1 no signature, 2 mismatch, 3 no trusted key, 4 read error); 64 for a
// command-line error.
#include "updater/InstallerSignature.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 64;

int Usage() {
  std::fprintf(stderr,
               "usage: olvo-sign-installer sign --key private.pem FILE\n"
               "       olvo-sign-installer verify [--key public.pem]... FILE\n");
  return kUsage;
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  std::vector<std::string> keyFiles;
  std::string file;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      keyFiles.push_back(argv[++i]);
    } else if (file.empty() && !arg.starts_with("--")) {
      file = arg;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  std::vector<std::string> pems;
  for (const std::string& keyFile : keyFiles) {
    std::string pem;
    if (!ReadWhole(keyFile, &pem)) {
      std::fprintf(stderr, "olvo-sign-installer: cannot read %s\n", keyFile.c_str());
      return kUsage;
    }
    pems.push_back(std::move(pem));
  }
  if (command == "sign") {
    if (pems.size() != 1) return Usage();
    std::string error;
    if (!olvo::updater::AppendSignature(file, pems.front(), &error)) {
      std::fprintf(stderr, "olvo-sign-installer: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "verify") {
    std::vector<std::string> errors;
    olvo::updater::TrustedKeys keys(pems.empty() ? olvo::updater::BuiltInTrustedKeyPems() : pems, &errors);
    for (const std::string& error : errors) std::fprintf(stderr, "olvo-sign-installer: %s\n", error.c_str());
    if (!errors.empty()) return kUsage;
    olvo::updater::SignatureStatus status = keys.VerifyFile(file);
    std::printf("%s: %s\n", file.c_str(), olvo::updater::SignatureStatusName(status));
    return static_cast<int>(status);
  }
  return Usage();
}
