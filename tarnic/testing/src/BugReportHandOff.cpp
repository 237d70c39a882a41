/*
 * Makes shared-memory objects for tests, each tied to a C++ object whose destructor removes it by
 * name. The names share one stem per process, and a failure in Short is kept as text for the
 * caller to read, not thrown. An empty name means there is nothing to remove.
 */
#include "tarnic/testing/BugReportHandOff.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace tarnic_test {

const std::string& BugReportTestStem() {
  static const std::string stem = [] {
    char random[12];
    // The mask leaves 24 bits, so the value fits six hex digits: 0x2A gives 00002a.
    std::snprintf(random, sizeof random, "%06x", static_cast<unsigned>(std::random_device{}() & 0xFFFFFF));
    return std::string(bugreport::kMapStem) + "_t" + std::to_string(::getpid()) + "x" + random;
  }();
  return stem;
}

namespace {

std::string NextHandOffName(std::string& error) {
  char name[bugreport::kMapNameSize];
  if (!MakeBugReportMapName(name, BugReportTestStem().c_str())) {
    error = "no name for the stem " + BugReportTestStem();
    return std::string();
  }
  return name;
}

}  // namespace

BugReportHandOff::BugReportHandOff(const _BUGREPORT& record) : m_name(NextHandOffName(m_error)) {
  if (!m_error.empty()) return;
  if (const int error = bugreport::CreateBugReportMap(m_name.c_str(), record); error != 0) {
    m_error = "create " + m_name + ": " + std::strerror(error);
  }
}

BugReportHandOff BugReportHandOff::Short(size_t bytes) {
  BugReportHandOff handOff;
  handOff.m_name = NextHandOffName(handOff.m_error);
  if (!handOff.m_error.empty()) return handOff;
  // O_EXCL refuses a name already in use. A size below 3 ends up as 3, because the write extends
  // the object.
  const int fd = ::shm_open(("/" + handOff.m_name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0 || ::write(fd, "xyz", 3) != 3) {
    handOff.m_error = "create " + handOff.m_name + ": " + std::strerror(errno);
  }
  if (fd >= 0) ::close(fd);
  return handOff;
}

BugReportHandOff::BugReportHandOff(BugReportHandOff&& other) noexcept
    : m_name(std::move(other.m_name)), m_error(std::move(other.m_error)) {
  // A moved-from string may still hold text; clearing it leaves one owner to remove the object.
  other.m_name.clear();
}

BugReportHandOff::~BugReportHandOff() {
  if (!m_name.empty()) bugreport::RemoveBugReportMap(m_name.c_str());
}

bool BugReportHandOff::Exists() const { return !m_name.empty() && bugreport::BugReportMapExists(m_name.c_str()); }

}  // namespace tarnic_test
