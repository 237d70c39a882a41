#pragma once
// Root passes every permission check, so a check of what permissions stop
// proves nothing when the tests run as root (as CI does). Such a check runs
// as an ordinary user instead.
#include <functional>
#include <string>

namespace olvotest {

// Runs `check` (its EXPECTs fail the test as usual) as an ordinary user.
// Not root: here and now. Root: in a child process that becomes "nobody"
// first; gtest's "threadsafe" death-test style starts the test binary
// again for it, so the test runs afresh up to this call there and nothing
// else of this process is shared. `folder` is the test's temporary folder:
// the child hands it to that user, as a user's own files are, before the
// check, and removes it afterwards. Where no such user exists the child's
// failure names why.
void RunUnprivileged(const std::string& folder, const std::function<void()>& check);

}  // namespace olvotest
