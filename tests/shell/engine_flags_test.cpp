/*
 * Checks merge_engine_flags. Program flags come first and environment flags after, with
 * surrounding blanks dropped. An environment --enable-features or --disable-features list is
 * appended to the program's switch of the same name, so X and Z give X,Z. A quoted value
 * containing blanks stays one switch.
 */
#include "shell/qt/engine_flags.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(EngineFlags, ProgramFirstEnvironmentAfterFeatureListsMerged) {
  struct Case {
    std::string program, environment, expected;
  };
  const Case cases[] = {
      {"--a --disable-features=X,Y", "", "--a --disable-features=X,Y"},
      {"--a --disable-features=X", "--disable-features=Z --b", "--a --disable-features=X,Z --b"},
      {"--a", "--enable-features=Q", "--a --enable-features=Q"},
      {"--a --enable-features=P", "  --enable-features=Q  ", "--a --enable-features=P,Q"},
      // A quoted value with blanks stays one switch.
      {"--a", R"(--host-resolver-rules="MAP x 127.0.0.1" --b)",
       R"(--a --host-resolver-rules="MAP x 127.0.0.1" --b)"},
  };
  for (const auto& c : cases) {
    // The failure message shows the environment string, which is what differs most between cases.
    EXPECT_EQ(merge_engine_flags(c.program, c.environment), c.expected) << c.environment;
  }
}

}  // namespace
}  // namespace vorlix
