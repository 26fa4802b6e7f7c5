// Carrying out a drop box's "update.xml": the file and directory operations
// on the static partitions' folders and the journal-log requests. Paths come
// from the manifest and never reach outside the partition folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/bmc/requests.h"

namespace bmc {

// Carries out the manifest's elements in document order and stops at the
// first that fails. Gives the completion code of the whole; notes each
// operation and each refusal.
std::uint8_t RunManifest(Context& c, const std::filesystem::path& manifest);

// The folder a storage path names ("ves022/42/current/a.bin": the partition
// by its label in any case, then the path below it), or none when the path
// names no present static partition, holds an empty, "." or ".." component,
// or leads through a symbolic link.
std::optional<std::filesystem::path> StoragePath(const Context& c, std::string_view path);
// The same for a path inside the drop box.
std::optional<std::filesystem::path> DropBoxPath(const Context& c, std::string_view path);

}  // namespace bmc
