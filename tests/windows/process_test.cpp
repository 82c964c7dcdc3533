// The context thread's stack and the fatal end's fast fail.
#include <gtest/gtest.h>

#include <limits>

#include "core/fatal.h"
#include "core/stack_thread.h"
#include "platform/windows/win32.h"

namespace vorlix {
namespace {

TEST(StackThread, RunsTheBodyOnItsOwnThreadWithTheWholeStackReserved) {
  DWORD body_thread = 0;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  const std::optional<std::string> error = run_on_stack_thread(kContextStackBytes, [&] {
    body_thread = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_NE(body_thread, 0u);  // the call waited for the body
  EXPECT_NE(body_thread, GetCurrentThreadId());
  EXPECT_GE(high - low, kContextStackBytes);
}

TEST(StackThread, AnImpossibleStackIsAnErrorText) {
  bool ran = false;
  const std::optional<std::string> error =
      run_on_stack_thread(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(" (os error "), std::string::npos) << *error;
  EXPECT_FALSE(ran);
}

TEST(FatalEnd, EndsByFastFailAfterTheReport) {
  // STATUS_STACK_BUFFER_OVERRUN, the exit status of every fast fail.
  EXPECT_EXIT(fatal_end("invariant broken"),
              ::testing::ExitedWithCode(static_cast<int>(0xC0000409)), "invariant broken");
}

}  // namespace
}  // namespace vorlix
