#pragma once
// Firmware packages for tests: minimal ustar archives of regular files, and
// the package name that spells an archive's exclusive-or.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace firmwaretest {

// A minimal ustar archive of regular files, names as given.
inline std::string Tar(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  for (const auto& [name, body] : files) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", 0644);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011o", static_cast<unsigned>(body.size()));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char ch : header) sum += ch;
    std::snprintf(header + 148, 8, "%06o", sum);
    out.append(header, 512);
    out += body;
    out.append((512 - body.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

// "<stem><XX>.tar", XX the exclusive-or of all bytes of `archive`.
inline std::string PackageName(const std::string& stem, const std::string& archive) {
  unsigned char x = 0;
  for (char c : archive) x ^= static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", x);
  return stem + digits + ".tar";
}

}  // namespace firmwaretest
