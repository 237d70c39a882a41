#include "olvo/testing/Unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace olvotest {

namespace fs = std::filesystem;

namespace {

// Gives the tree at `folder` to `uid`:`gid`, links themselves not followed.
bool HandOver(const fs::path& folder, uid_t uid, gid_t gid) {
  if (::lchown(folder.c_str(), uid, gid) != 0) return false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
  }
  return !ec;
}

// The body of the child: become the user, check, clean up; the exit code
// is 0 only when the check passed.
[[noreturn]] void CheckAsNobody(const std::string& folder, const std::function<void()>& check) {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr) {
    std::fputs("there is no user \"nobody\" to run the check as\n", stderr);
    ::_exit(2);
  }
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  if (!HandOver(folder, uid, gid) || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    std::perror("cannot become \"nobody\"");
    ::_exit(3);
  }
  check();
  const bool failed = ::testing::Test::HasFailure();
  // Owned by the user now, so the user can remove it, closed folders too.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(folder, ec);
  std::fflush(stdout);
  ::_exit(failed ? 1 : 0);
}

}  // namespace

void RunUnprivileged(const std::string& folder, const std::function<void()>& check) {
  if (::geteuid() != 0) {
    check();
    return;
  }
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckAsNobody(folder, check), ::testing::ExitedWithCode(0), "")
      << "the check failed when run as the user \"nobody\" (its failures are printed above)";
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace olvotest
