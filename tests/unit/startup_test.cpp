/*
 * Table-driven check of has_autostart_flag: each argument list is paired with whether the flag
 * should be found, covering its position, repetition, letter case, a trailing space and an
 * attached value.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(AutostartFlag, MatchesOnlyTheWholeWordInAnyPosition) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  const Case cases[] = {
      {{"/opt/vorlix"}, false},
      {{"/opt/vorlix", "--autostart"}, true},
      {{"/opt/vorlix", "-x", "--autostart"}, true},
      {{"/opt/vorlix", "--autostart", "--autostart"}, true},
      {{"/opt/vorlix", "--autostart "}, false},
      {{"/opt/vorlix", "--AUTOSTART"}, false},
      {{"/opt/vorlix", "--autostart=1"}, false},
      {{"--autostart"}, true},  // the program path counts too
  };
  // The last argument is streamed on failure so that a failing row can be told apart from the
  // others.
  for (const auto& c : cases) EXPECT_EQ(has_autostart_flag(c.args), c.expected) << c.args.back();
}

}  // namespace
}  // namespace vorlix
