// Which words of a write must change: the runs of words where
// the NVRAM differs from the image, each cut into pieces of at most one
// write block, in ascending order.
#pragma once

#include <cstdint>
#include <vector>

namespace od2 {

struct WordRun {
  std::uint32_t first = 0, count = 0;  // word index and word count
  bool operator==(const WordRun&) const = default;
};

// The runs where `now` differs from `want` (same length), no run longer
// than `pieceWords`.
std::vector<WordRun> DiffRuns(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& want,
                              std::uint32_t pieceWords);

}  // namespace od2
