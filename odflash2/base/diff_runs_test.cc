/*
 * Checks the run finder against a table of small vectors, all with pieces of at most three words.
 * The rows cover no difference, separate runs, a run that reaches the end, and seven words cut 3 +
 * 3 + 1.
 */
#include "odflash2/base/diff_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using od2::WordRun;

TEST(DiffWrite, RunsWhereTheNvramDiffers) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> now, want;
    std::vector<WordRun> runs;
  };
  const Case cases[] = {
      {"identical", {1, 2, 3}, {1, 2, 3}, {}},
      {"one word", {1, 2, 3}, {1, 9, 3}, {{1, 1}}},
      {"two runs", {1, 2, 3, 4, 5}, {9, 9, 3, 9, 5}, {{0, 2}, {3, 1}}},
      {"run to the end", {1, 2, 3}, {1, 8, 9}, {{1, 2}}},
      {"long run cut into pieces", {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {{0, 3}, {3, 3}, {6, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od2::DiffRuns(c.now, c.want, 3), c.runs) << c.name;
  }
}

}  // namespace
