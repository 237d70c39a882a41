// The web-service client's download as a program of its own, so that it
// can be timed as a whole process (start-up, library loading and exit
// included) against the curl program:
//   download_tool URL FILE
// Exits 0 once the body is in FILE, 1 when the download failed.
#include <cstdio>

#include "DownloadWait.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_tool URL FILE\n");
    return 2;
  }
  return download_wait::Download(argv[1], argv[2]) ? 0 : 1;
}
