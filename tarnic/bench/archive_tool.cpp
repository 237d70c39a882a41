// Command-line access to the archive and digest code, so it can be timed
// as a whole process against its peers (cat, GNU tar, openssl):
//   archive_tool checksum FILE
//   archive_tool extract ARCHIVE DEST
//   archive_tool md5 FILE
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tarnic/Md5.h"
#include "tarnic/SUtil.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "checksum") == 0) {
    std::printf("%02X\n", SUtil::OlvoNuvikCheckSUM(CString::FromUtf8(argv[2])));
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "extract") == 0) {
    std::string archive = argv[2], dest = argv[3];
    return SUtil::TarlibExtract4(archive, dest) ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "md5") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return 1;
    tarnic::Md5 md5;
    std::vector<char> buffer(1 << 20);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      md5.Update(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    for (unsigned char b : md5.Final()) std::printf("%02x", b);
    std::printf("  %s\n", argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: archive_tool checksum FILE | extract ARCHIVE DEST | md5 FILE\n");
  return 2;
}
