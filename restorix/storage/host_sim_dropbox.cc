/*
 * Makes the simulated drop box behave as a disk of limited size. Room works out the free bytes
 * from the server's saved state and the files present; WriteLimited cuts a write to that amount,
 * and CopyInto reads a source file and hands it on to WriteLimited.
 */
#include "restorix/storage/host_sim_dropbox.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/bmc/layout.h"
#include "platform/bmc/state.h"
#include "platform/records/qortx_record.h"

namespace rstx::simdropbox {
namespace fs = std::filesystem;

std::optional<std::uintmax_t> Room(const fs::path& server, const fs::path& local) {
  if (server.empty()) return std::nullopt;
  // The closing slash keeps a sibling whose name merely begins with the box's name from matching.
  const std::string box = bmc::DropBoxDir(server).lexically_normal().string() + "/";
  if (!local.lexically_normal().string().starts_with(box)) return std::nullopt;
  const bmc::State state = bmc::LoadState(server);
  if (!state.dropBox) return std::nullopt;
  // The file being replaced is not counted: in a box of 1000 bytes with 300 in other files and 200
  // in the old file, the room is 700.
  std::uintmax_t used = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(box, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (std::error_code other; it->is_regular_file(other) && !fs::equivalent(it->path(), local, other))
      used += it->file_size(other);
  const std::uintmax_t size = std::uintmax_t{state.dropBox->blocks} * qortx::kDropBoxBlockSize;
  // The values are unsigned, so an overfull box must give 0 here instead of wrapping to a huge
  // number.
  return size > used ? size - used : 0;
}

bool WriteLimited(const fs::path& server, const fs::path& local, std::string_view bytes) {
  const auto room = Room(server, local);
  const std::size_t fits = room ? static_cast<std::size_t>(std::min<std::uintmax_t>(*room, bytes.size())) : bytes.size();
  std::ofstream out(local, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(fits));
  out.close();
  // Checked after close, since buffered bytes may fail only when flushed.
  return !out.fail() && fits == bytes.size();
}

std::optional<int> CopyInto(const fs::path& server, const std::vector<std::string>& argv) {
  if (argv.size() != 3 || argv[0] != "/bin/cp") return std::nullopt;
  const fs::path source = argv[1];
  const fs::path target = fs::is_directory(argv[2]) ? fs::path(argv[2]) / source.filename() : fs::path(argv[2]);
  if (!Room(server, target)) return std::nullopt;
  // cp without -r refuses a folder ("omitting directory"): exit 1, nothing
  // copied. A read that fails is cp's exit 1 as well.
  std::error_code ec;
  if (fs::is_directory(source, ec)) return 1;
  std::ifstream in(source, std::ios::binary);
  if (!in) return 1;
  std::string bytes, chunk(65536, '\0');
  // The last, short read fails but still delivers bytes, hence the gcount test: 70000 bytes arrive
  // as 65536 and 4464.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return 1;
  return WriteLimited(server, target, bytes) ? 0 : 1;
}

}  // namespace rstx::simdropbox
