/*
 * Checks that preparing a signal stack gives a thread one if it has none and leaves an existing
 * one in place. Each test uses a thread of its own, as the alternate stack is a per-thread
 * setting, and reads the result back with sigaltstack. A raised signal, whose handler records the
 * address of a local, shows that the stack is really used.
 */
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
  // The handler has run on this same thread by the time raise returns, so the address is ready to
  // compare.
  raise(SIGUSR2);
  sigaction(SIGUSR2, &old, nullptr);
  stack_t current{};
  sigaltstack(nullptr, &current);
  if (current.ss_flags & SS_DISABLE) return false;
  const auto lo = reinterpret_cast<uintptr_t>(current.ss_sp);
  // The end is exclusive: 0x1000 bytes at 0x5000 take in 0x5000 to 0x5FFF.
  return g_handlerFrame >= lo && g_handlerFrame < lo + current.ss_size;
}

TEST(SignalStackTest, ThreadWithoutOneGetsOneAndKeepsIt) {
  std::thread([] {
    // A sanitizer gives each thread a stack of its own; it is put back after.
    stack_t before{};
    sigaltstack(nullptr, &before);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ASSERT_EQ(sigaltstack(&off, nullptr), 0);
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
    if ((before.ss_flags & SS_DISABLE) == 0) sigaltstack(&before, nullptr);
  }).join();
}

TEST(SignalStackTest, ExistingStackIsLeftAlone) {
  std::thread([] {
    stack_t before{};
    sigaltstack(nullptr, &before);
    // Thread storage outlives the lambda's frame, so the registered stack stays valid until it is
    // replaced below.
    alignas(16) static thread_local char own[olvo::kSignalStackSize];
    stack_t mine{};
    mine.ss_sp = own;
    mine.ss_size = sizeof own;
    ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
    ASSERT_TRUE(olvo::PrepareSignalStack());
    stack_t now{};
    sigaltstack(nullptr, &now);
    EXPECT_EQ(now.ss_sp, static_cast<void*>(own));
    if ((before.ss_flags & SS_DISABLE) == 0) {
      sigaltstack(&before, nullptr);
    } else {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }).join();
}

}  // namespace
