#pragma once
// Web requests run on threads of their own that nobody joins: a view that
// goes withdraws its callback, and its request runs on to its end. A test
// that starts any (a view asking for a version list, a download) waits for
// them before it ends, or they run into the next test's. Declared as the
// fixture's first member, it waits once everything else of the fixture has
// gone.
#include <gtest/gtest.h>

#include "tarnic/SWebApi.h"

namespace tarnic_test {

class WebRequestsEnd {
 public:
  WebRequestsEnd() = default;
  WebRequestsEnd(const WebRequestsEnd&) = delete;
  WebRequestsEnd& operator=(const WebRequestsEnd&) = delete;
  ~WebRequestsEnd() { EXPECT_TRUE(SWebApi::WaitForRequests(kWaitMs)) << "a web request of the test still runs"; }

  // Generous: a request to an address that never answers ends at its own
  // time-out, and a loaded machine is slow.
  static constexpr int kWaitMs = 120000;
};

}  // namespace tarnic_test
