#include "olvo/signal_stack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

std::atomic<uintptr_t> g_handlerFrame{0};

void RecordFrame(int) {
  int local = 0;
  g_handlerFrame = reinterpret_cast<uintptr_t>(&local);
}

// Runs a SA_ONSTACK handler on the calling thread and tells whether its frame
// lay on the thread's alternate stack.
bool HandlerRunsOnAltStack() {
  struct sigaction action{}, old{};
  action.sa_handler = RecordFrame;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR2, &action, &old);
  g_handlerFrame = 0;
  raise(SIGUSR2);
  sigaction(SIGUSR2, &old, nullptr);
  stack_t current{};
  sigaltstack(nullptr, &current);
  if (current.ss_flags & SS_DISABLE) return false;
  const auto lo = reinterpret_cast<uintptr_t>(current.ss_sp);
  return g_handlerFrame >= lo && g_handlerFrame < lo + current.ss_size;
}

TEST(SignalStackTest, ThreadWithoutOneGetsOneAndKeepsIt) {
  std::thread([] {
    stack_t before{};
    sigaltstack(nullptr, &before);
    ASSERT_TRUE(before.ss_flags & SS_DISABLE) << "a new thread starts without one";
    ASSERT_TRUE(olvo::PrepareSignalStack());
    stack_t first{};
    sigaltstack(nullptr, &first);
    EXPECT_FALSE(first.ss_flags & SS_DISABLE);
    EXPECT_GE(first.ss_size, olvo::kSignalStackSize);
    EXPECT_TRUE(HandlerRunsOnAltStack());
    // A second call keeps the stack it has.
    ASSERT_TRUE(olvo::PrepareSignalStack());
    stack_t second{};
    sigaltstack(nullptr, &second);
    EXPECT_EQ(second.ss_sp, first.ss_sp);
  }).join();
}

TEST(SignalStackTest, ExistingStackIsLeftAlone) {
  std::thread([] {
    alignas(16) static thread_local char own[olvo::kSignalStackSize];
    stack_t mine{};
    mine.ss_sp = own;
    mine.ss_size = sizeof own;
    ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
    ASSERT_TRUE(olvo::PrepareSignalStack());
    stack_t now{};
    sigaltstack(nullptr, &now);
    EXPECT_EQ(now.ss_sp, static_cast<void*>(own));
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }).join();
}

}  // namespace
