/*
 * Makes a uniquely named folder and deletes its whole tree on destruction. RemoveTree first
 * reopens the folders from the top down, then deletes; it reports no errors to its caller.
 */
#include "olvo/testing/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace olvotest {

namespace fs = std::filesystem;

namespace {

// Gives `folder` and every folder below it read, write and search rights
// for its owner, without following links.
void RestoreOwnerRights(const fs::path& folder) {
  std::error_code ec;
  // Must precede the listing: a folder without read and search rights could not be walked to reach
  // those below it.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) RestoreOwnerRights(it->path());
  }
}

}  // namespace

TempFolder::TempFolder(std::string_view tag) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message() + " (check TMPDIR)");
  std::string pattern = (base / (std::string(tag) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno));
  }
  m_path = std::move(pattern);
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

std::string TempFolder::operator/(std::string_view relative) const {
  std::string out = m_path;
  out += '/';
  out += relative;
  return out;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // symlink_status looks at the path itself, so a link to a folder is not walked and remove_all
  // deletes just the link.
  if (fs::is_directory(fs::symlink_status(path, ec))) RestoreOwnerRights(path);
  fs::remove_all(path, ec);
}

}  // namespace olvotest
