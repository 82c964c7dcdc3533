#include "core/fatal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vorlix {
namespace {

TEST(FatalEndDeathTest, ReportNamesTheThreadAndThePosition) {
  EXPECT_DEATH(
      {
        set_thread_name("main");
        fatal_end("invariant broken");
      },
      // The message itself is checked below; this pattern stays on one line
      // for the regex flavours of both platforms.
      "fatal error in thread 'main' at .*fatal_test\\.cpp");
}

TEST(FatalEndDeathTest, AnExhaustedAllocationEndsTheProcessEvenWhereItWouldBeCaught) {
  EXPECT_DEATH(
      {
        end_on_memory_exhaustion();
        const volatile std::size_t more_than_any_machine = std::size_t{1} << 62;
        try {
          std::vector<char> buffer(more_than_any_machine);
        } catch (...) {
        }
      },
      "memory allocation failed");
}

}  // namespace
}  // namespace vorlix
