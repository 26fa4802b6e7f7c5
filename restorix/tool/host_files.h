// Files of the drop box and of mounted partitions, reached through the host
// layer (so the simulated host's partition folders stand in for /tmp/<label>),
// and the small path rules the tool's steps share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rstx::tool {

// A host path in a 1024-byte buffer: the mount directory, then `name`,
// cut to fit as the bounded copy and append do.
std::string PathInMountDir(const std::string& mountDir, const std::string& name);

// Writes `bytes` to a host file (replacing it): false when it could not be
// opened or written whole.
bool WriteHostFile(const std::string& hostPath, std::string_view bytes);
// The content of a host file up to its first zero byte; nothing when the
// file does not exist or cannot be opened.
std::optional<std::string> ReadHostFile(const std::string& hostPath);
bool HostFileExists(const std::string& hostPath);

// Runs the program "sync".
void RunSync();

// A storage path without its first component (the partition label): what
// follows its first "/", the whole path when there is none.
std::string AfterFirstComponent(const std::string& path);

// A relative path that starts with "-" prefixed with "./", so that no
// program takes it for an option.
std::string SafeOperand(const std::string& path);

// Whether a name may become one component of a storage path and of a path
// under a mount directory: not empty, not "." or "..", no separator, no
// control character.
bool IsPlainName(const std::string& name);

}  // namespace rstx::tool
