// The drop box of a simulated server as a disk of its size: what the
// simulated host writes or copies into it past that size is cut off and
// the write fails, as on a full disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rstx::simdropbox {

// The bytes the drop box still takes when the local path `local` (replacing
// what it holds) lies in it; none for any other place or when there is no
// drop box.
std::optional<std::uintmax_t> Room(const std::filesystem::path& server, const std::filesystem::path& local);

// Writes `bytes` as the whole file at `local`, in the drop box only what
// fits: false when not all of it was written.
bool WriteLimited(const std::filesystem::path& server, const std::filesystem::path& local, std::string_view bytes);

// "/bin/cp SOURCE TARGET" into the drop box, as a full disk takes it: its
// exit status; none for any other command or target.
std::optional<int> CopyInto(const std::filesystem::path& server, const std::vector<std::string>& argv);

}  // namespace rstx::simdropbox
