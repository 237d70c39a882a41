/*
 * Makes headless frames for tests; MakeFrame creates the window first and then attaches the root
 * widget through the frame's agent.
 */
#include "framework/testing/TestFrame.h"

#include <gtest/gtest.h>

namespace fwtest {

BOOL TestFrame::Create(SWindowFrame* parent, const SSize& size, const wchar_t* title) {
  const SRect r(0, 0, size.width, size.height);
  return CreateEx(0, L"", title, 0, &r, parent, 0, nullptr, m_scaleMode);
}

std::unique_ptr<TestFrame> MakeFrame(SWindowBase& root, double width, double height, int scaleMode, BOOL plain) {
  auto frame = std::make_unique<TestFrame>(scaleMode, plain);
  // A failure is recorded without leaving the function.
  EXPECT_TRUE(frame->Create(nullptr, SSize(width, height), L"test"));
  root.AttachToFrame(frame->GetAgent(), L"root");
  return frame;
}

}  // namespace fwtest
