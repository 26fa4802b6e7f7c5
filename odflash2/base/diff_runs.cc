/*
 * Finds each stretch of differing words in one forward pass, then cuts it into pieces. Words past
 * the shorter vector are not compared.
 */
#include "odflash2/base/diff_runs.h"

#include <algorithm>

namespace od2 {

std::vector<WordRun> DiffRuns(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& want,
                              std::uint32_t pieceWords) {
  std::vector<WordRun> runs;
  const std::size_t n = std::min(now.size(), want.size());
  std::size_t i = 0;
  while (i < n) {
    if (now[i] == want[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && now[end] != want[end]) ++end;
    // `pieceWords` must be above 0, because it is the step of this loop.
    for (std::size_t at = i; at < end; at += pieceWords) {
      const std::size_t count = std::min<std::size_t>(pieceWords, end - at);
      runs.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(count)});
    }
    i = end;
  }
  return runs;
}

}  // namespace od2
