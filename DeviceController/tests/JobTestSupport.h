#pragma once
// Temporary folders, environment settings and file helpers for the tests of
// the volume file service and the device jobs: the shared test support,
// under the names these tests use.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "olvo/testing/Files.h"
#include "olvo/testing/ScopedEnv.h"
#include "olvo/testing/TempFolder.h"

namespace dctest {

using TempFolder = olvotest::TempFolder;
using ScopedEnv = olvotest::ScopedEnv;
using olvotest::ReadFile;
using olvotest::WriteFile;

// A temporary folder on one kind of file system, and that kind's name.
struct FolderOn {
  std::string kind;
  std::unique_ptr<TempFolder> folder;
};

// Temporary folders on the file systems whose clocks differ where tests of
// files' and folders' times must hold: the regular disk ($TMPDIR, else
// /tmp) and, where /dev/shm is one, tmpfs, whose times move on the kernel's
// coarse clock only.
inline std::vector<FolderOn> FoldersOnEachFileSystem(std::string_view tag) {
  std::vector<FolderOn> folders;
  folders.push_back({"disk", std::make_unique<TempFolder>(tag)});
  struct statfs memory {};
  if (::statfs("/dev/shm", &memory) == 0 && memory.f_type == TMPFS_MAGIC) {
    const ScopedEnv there("TMPDIR", "/dev/shm");
    folders.push_back({"tmpfs", std::make_unique<TempFolder>(tag)});
  }
  return folders;
}

}  // namespace dctest
