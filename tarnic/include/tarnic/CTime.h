#pragma once
// CTime: a point in time as seconds since 1 January 1970 UTC.
#include <cstdint>

class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t seconds) : m_time(seconds) {}
  int64_t GetTime() const { return m_time; }
  friend bool operator==(const CTime&, const CTime&) = default;

 private:
  int64_t m_time = 0;
};
