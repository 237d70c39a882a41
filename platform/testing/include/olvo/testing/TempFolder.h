#pragma once
// A private temporary folder for one test, removed with everything in it
// when the object goes.
//
// - It is made under $TMPDIR (else /tmp), so a run can be pointed at a
//   roomier or faster disk, and parallel runs never share a folder.
// - A folder that cannot be made throws std::runtime_error naming the
//   place and the reason, which fails the test that asked for it instead
//   of letting it work on an empty path.
// - Before removal, every folder below it gets its owner's permissions
//   back, so a test that took rights away to provoke an error (and failed
//   before restoring them) leaves nothing behind. Links are never followed.
#include <string>
#include <string_view>

namespace olvotest {

class TempFolder {
 public:
  // `tag` starts the folder's name, to tell whose folder it is.
  explicit TempFolder(std::string_view tag = "olvo-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's absolute path, without a trailing separator.
  const std::string& Path() const { return m_path; }
  // A path below the folder ("a/b.txt" gives "<folder>/a/b.txt").
  std::string operator/(std::string_view relative) const;

 private:
  std::string m_path;
};

// Removes `path` and everything below it, giving each folder on the way its
// owner's permissions back first; links are removed, never followed.
// Missing paths are fine.
void RemoveTree(const std::string& path);

}  // namespace olvotest
