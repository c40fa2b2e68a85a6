// The interrupt handler counts every interrupt and hands the ones after the first to the
// caller's handler; what they mean is not its business.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace velmora::platform {
namespace {

std::atomic<int> g_repeatedCalls{0};

void CountRepeated() { g_repeatedCalls.fetch_add(1); }

TEST(InterruptHandler, FirstInterruptIsCountedAndLaterOnesGoToTheHandler) {
  std::atomic<int> interrupts{0};
  g_repeatedCalls = 0;
  InstallInterruptHandler(&interrupts, CountRepeated);
  std::raise(SIGINT);
  EXPECT_EQ(interrupts.load(), 1);
  EXPECT_EQ(g_repeatedCalls.load(), 0);
  std::raise(SIGINT);
  EXPECT_EQ(interrupts.load(), 2);
  EXPECT_EQ(g_repeatedCalls.load(), 1);
  std::raise(SIGTERM);
  EXPECT_EQ(interrupts.load(), 3);
  EXPECT_EQ(g_repeatedCalls.load(), 2);
}

TEST(InterruptHandler, WithoutAHandlerLaterInterruptsAreOnlyCounted) {
  std::atomic<int> interrupts{0};
  InstallInterruptHandler(&interrupts, nullptr);
  std::raise(SIGINT);
  std::raise(SIGINT);
  EXPECT_EQ(interrupts.load(), 2);
}

TEST(InterruptHandler, ExitNowEndsWithTheStatusAndWhatWasWritten) {
  EXPECT_EXIT(
      {
        static const char TEXT[] = "written before the end\n";
        WriteStandardErrorNow(TEXT, sizeof TEXT - 1);
        ExitNow(7);
      },
      testing::ExitedWithCode(7), "written before the end");
}

}  // namespace
}  // namespace velmora::platform
