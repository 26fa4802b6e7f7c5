// What both host forms share: running programs without a shell, the output
// of the design's few shell pipelines computed directly, and safe mount
// directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rstx {

// What "/bin/cat /proc/scsi/scsi | /bin/sed -n '/PATTERN/{g;1!p;};h'"
// prints for the text `scsi`: the line before each line holding the pattern.
std::string ScsiHostLines(const std::string& scsi, const std::string& pattern);

// What "grep -r PATTERN FILES | tail -1" prints for model files given as
// (path, content) in glob order: "<path>:<line>\n" of the last matching line.
std::string LastModelLine(const std::vector<std::pair<std::string, std::string>>& models, const std::string& pattern);

// Runs a program from an argument vector without a shell and waits: its exit
// status (127 when it cannot be started, like a shell), -1 when no process
// can be made. `discard` sends its output and errors to /dev/null.
int RunArgv(const std::vector<std::string>& argv, bool discard);
// The first `limit` bytes of a program's standard output, cut at a NUL.
std::string CaptureArgv(const std::vector<std::string>& argv, std::size_t limit);
// None when no pipe or process could be made.
std::optional<std::string> TryCaptureArgv(const std::vector<std::string>& argv, std::size_t limit);

// The whole content of a file (empty when it cannot be read), and the
// non-empty lines of a text.
std::string ReadWholeFile(const std::filesystem::path& path);
std::vector<std::string> TextLines(const std::string& text);

// A mount directory made safely: created with mode 0700, or taken as it is
// only when it is a real directory (no link) of this user that nobody else
// can write to.
bool MakeOwnedDir(const std::filesystem::path& path);

}  // namespace rstx
