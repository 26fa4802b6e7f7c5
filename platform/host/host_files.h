// Reading the simulated host's own files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace simhost {

// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::filesystem::path& path);
// The non-empty lines of a text.
std::vector<std::string> NonEmptyLines(const std::string& text);

}  // namespace simhost
