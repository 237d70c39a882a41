#pragma once
// One running main program per user: a lock file held with flock for the
// life of the process. The kernel drops the lock when the process ends, so
// a file left behind by a killed instance never blocks a start: the lock
// decides, not the file.
#include <string>

namespace olvoapp {

class SingleInstanceLock {
 public:
  static constexpr const char* kLockName = "OlvoNuvikMutex";

  SingleInstanceLock() = default;
  ~SingleInstanceLock() { Release(); }
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // $XDG_RUNTIME_DIR when set, else the user's cache folder
  // ($XDG_CACHE_HOME, else ~/.cache).
  static std::string DefaultFolder();

  enum class Result { Acquired, HeldElsewhere, Unusable };
  // Takes the lock file `kLockName` in `folder` (made when missing).
  // Unusable: the folder or file cannot be used; the caller decides.
  Result Acquire(const std::string& folder);
  // Drops the lock; the file stays (the next start takes it over).
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace olvoapp
