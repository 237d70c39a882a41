// The firmware-update service's menu threads and trace switch.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CoreTestKit.h"
#include "FileServiceTestKit.h"
#include "core/UpdateServiceGlue.h"
#include "framework/SDispatcher.h"
#include "framework/testing/FakeHost.h"
#include "olvo/debug_output.h"
#include "olvo/testing/UserSandbox.h"

namespace {
using coretest::WaitUntil;

const std::wstring kKey = L"Software\\Pellarin\\Hopline PC\\FUS";

TEST(UpdateServiceMenuTest, TwoChecksRunTheirMenuThreadsInTurnWithTwoNoticesEach) {
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  coretest::Answerer window;
  StartUpdateServiceCheck();
  StartUpdateServiceCheck();
  // The notices come in only while this thread pumps the dispatcher, so the wait condition pumps
  // on each try before it counts.
  ASSERT_TRUE(WaitUntil([&] {
    host.PumpUntilIdle(dispatcher);
    return window.Notices().size() == 4;
  }));
  JoinUpdateServiceThreads();
  // Each check gives {0, 0} and then {1, 0}. Had the second thread run alongside the first, the
  // pairs could mix, for example {0, 0}, {0, 0}, {1, 0}, {1, 0}.
  const std::vector<std::pair<int, int>> inTurn{{0, 0}, {1, 0}, {0, 0}, {1, 0}};
  EXPECT_EQ(window.Notices(), inTurn);
}

TEST(UpdateServiceMenuTest, WithoutAReceiverTheThreadsStillEnd) {
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  StartUpdateServiceCheck();
  std::atomic<bool> joined{false};
  // The join blocks until the menu threads end, so it gets a thread of its own and this one stays
  // free to pump the dispatcher meanwhile.
  std::thread joiner([&] {
    JoinUpdateServiceThreads();
    joined = true;
  });
  EXPECT_TRUE(WaitUntil([&] {
    host.PumpUntilIdle(dispatcher);
    return joined.load();
  }));
  joiner.join();
}

TEST(UpdateServiceMenuTest, ARequestWithoutAManagerIsFreedAndNotifiesNobody) {
  fwtest::FakeHost host;
  SDispatcher dispatcher;
  coretest::Answerer window;
  // Freed on this path too: the leak check of the sanitizer build sees it.
  EXPECT_EQ(ThreadFunc_FUSMenu(new FUSRequest{nullptr, kFUSCommandMenu, kFUSRequestKind, CString()}), 0u);
  EXPECT_EQ(ThreadFunc_FUSMenu(nullptr), 0u);
  // Pumping first delivers a notice that was merely queued; without it the list could be empty
  // just because nothing had run yet.
  host.PumpUntilIdle(dispatcher);
  EXPECT_TRUE(window.Notices().empty());
}

TEST(UpdateServiceMenuTest, TheManagerRecordIsMadeOnce) {
  FUSManager* first = getFUSInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(getFUSInstance(), first);
  // Every call returns the same record, so these starting values hold only if no earlier test in
  // the process has changed them.
  EXPECT_EQ(first->agentEntry, nullptr);
  EXPECT_EQ(first->info.state, 255);
}

// ---------------------------------------------------------------- trace switch

struct TraceCase {
  const char* what;
  bool key;
  // nullopt leaves the value out of the store altogether.
  std::optional<std::wstring> value;
  int switchAfter;  // 0 unknown, 1 off, 2 on
};
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.what; }

class TraceSwitchTest : public olvotest::EnvSandbox, public ::testing::WithParamInterface<TraceCase> {
 protected:
  void SetUp() override {
    EnvSandbox::SetUp();
    // The switch outlives a single test, so it goes back to unknown once the sandbox is up, and
    // the first trace then reads the sandbox's store.
    ResetFUSTraceSwitch();
  }
  void TearDown() override {
    ResetFUSTraceSwitch();
    EnvSandbox::TearDown();
  }
};

TEST_P(TraceSwitchTest, TheSettingsStoreDecidesWhetherTracesAreWritten) {
  const TraceCase& c = GetParam();
  olvo::SettingsStore store = Store();
  if (c.key) {
    ASSERT_TRUE(store.CreateKey(kKey));
  }
  if (c.value) {
    ASSERT_TRUE(store.SetValue(kKey, L"encrypt", olvo::RegValue::Text(*c.value)));
  }
  olvo::DebugOutputCapture capture;
  // The trace comes before the switch is checked because tracing is what reads the setting.
  FUSTrace(L"step %d", 1);
  EXPECT_EQ(GetFUSTraceSwitch(), c.switchAfter);
  EXPECT_EQ(capture.Text(), c.switchAfter == 2 ? std::string("NativeFUS(Dapra3) : step 1\n") : std::string());
  // Reading the switch never writes the value.
  if (c.key && !c.value) {
    EXPECT_FALSE(store.GetValue(olvo::RegHive::CurrentUser, kKey, L"encrypt").has_value());
  }

  // Known once: a later change is not read again. Unknown: read at the next trace.
  ASSERT_TRUE(store.SetValue(kKey, L"encrypt", olvo::RegValue::Text(L"false")));
  capture.Clear();
  FUSTrace(L"step %d", 2);
  // The store now says "false", which turns traces on, but only an unknown switch looks again:
  // no_key goes from 0 to writing step 2, while "true" stays at 1 and silent.
  const bool onNow = c.switchAfter == 2 || c.switchAfter == 0;
  EXPECT_EQ(capture.Text(), onNow ? std::string("NativeFUS(Dapra3) : step 2\n") : std::string());
}

// "false" in any letter case switches traces on; other text, or a key without the value, switches
// them off; a missing key leaves the switch unknown.
INSTANTIATE_TEST_SUITE_P(Values, TraceSwitchTest,
                         ::testing::Values(TraceCase{"no_key", false, std::nullopt, 0},
                                           TraceCase{"key_without_value", true, std::nullopt, 1},
                                           TraceCase{"upper_false", true, L"FALSE", 2},
                                           TraceCase{"lower_false", true, L"false", 2},
                                           TraceCase{"mixed_false", true, L"fAlSe", 2},
                                           TraceCase{"true", true, L"TRUE", 1},
                                           TraceCase{"other_text", true, L"no", 1}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
