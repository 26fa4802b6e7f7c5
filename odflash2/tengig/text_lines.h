// Line reading for the hand-edited text files of the 10-gigabit manager (the
// VPD text file and the SFP+ module list): lines end in LF or CRLF, the last
// line may lack its end, and a line longer than the classic 1023-character
// buffer is an error rather than two lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace od2::tengig {

inline constexpr std::size_t kMaxTextLine = 1023;

struct TextLine {
  std::size_t number;  // from 1
  std::string text;    // without its line end
};

// The file's lines; false with `error` set when a line is too long.
bool SplitTextLines(std::string_view content, std::vector<TextLine>& lines, std::string& error);

// Reads a whole file that only needs to be readable: false when it cannot
// be opened or read.
bool ReadTextFile(const std::string& path, std::string& content);

// Writes `text` to `path`, which may exist only as an empty file: false when
// the file holds data already or cannot be written. Nothing is written then.
bool WriteNewTextFile(const std::string& path, std::string_view text, bool* existed);

// The file at `path` (readable is enough) through `parse`; "Can't read
// file." when it cannot be read.
using TextParser = bool (*)(std::string_view content, std::vector<std::uint8_t>& image, std::string& error);
bool ParseTextFile(const std::string& path, TextParser parse, std::vector<std::uint8_t>& image, std::string& error);

// Writes the text `format` makes to `path`, which must not hold data
// (`exists` is the message then): 0, or 1 with `error` and nothing written.
int WriteTextOnce(const std::string& path, const char* exists,
                  const std::function<bool(std::string& text, std::string& error)>& format, std::string& error);

// Cut of leading and trailing blanks and tabs.
std::string_view remove_white_spaces(std::string_view text);
std::string strtoupr(std::string_view text);

}  // namespace od2::tengig
