#pragma once
// The download limits are the process's own: a test that loosens them
// holds one of these, which puts the program's limits back when the test
// ends, so that the next test's downloads meet the limits a user's meet.
#include "tarnic/SWebApi.h"

namespace tarnic_test {

class DownloadLimits {
 public:
  // The program's limits: a download slower than 512 bytes a second for a
  // minute, or that receives nothing for a second, fails as a time-out.
  static constexpr long kLowSpeedBytesPerSecond = 512;
  static constexpr long kLowSpeedSeconds = 60;
  static constexpr long kStallMs = 1000;

  DownloadLimits() = default;
  DownloadLimits(const DownloadLimits&) = delete;
  DownloadLimits& operator=(const DownloadLimits&) = delete;
  ~DownloadLimits() {
    SWebApi::SetDownloadLowSpeedLimit(kLowSpeedBytesPerSecond, kLowSpeedSeconds);
    SWebApi::SetDownloadStallTime(kStallMs);
  }

  void SetLowSpeed(long bytesPerSecond, long seconds) { SWebApi::SetDownloadLowSpeedLimit(bytesPerSecond, seconds); }
  void SetStall(long milliseconds) { SWebApi::SetDownloadStallTime(milliseconds); }
};

}  // namespace tarnic_test
