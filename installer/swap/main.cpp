// olvo-install-swap: the installer's swap of the installed tree for the new
// one, as one exchange of the two folders' names. At every instant each
// name holds one whole tree, whatever ends the installer, a power cut
// included; afterwards the new tree's former name holds the old tree.
//
//   olvo-install-swap NEW INSTALLED
//
// Exit status: 0 exchanged; 3 the file system cannot exchange names (some
// network and older file systems; nothing was changed); 1 any other error,
// told on standard error; 64 a command-line error.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace {

constexpr int kFailed = 1;
constexpr int kCannotExchange = 3;
constexpr int kUsage = 64;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: olvo-install-swap NEW INSTALLED\n");
    return kUsage;
  }
  if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0) return 0;
  const int error = errno;
  // EINVAL: the file system has no exchange; ENOSYS: a kernel or a sandbox
  // without the call.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return kCannotExchange;
  std::fprintf(stderr, "olvo-install-swap: %s and %s: %s\n", argv[1], argv[2], std::strerror(error));
  return kFailed;
}
