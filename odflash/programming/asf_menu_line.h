// Shared by the editors of the ASF table's blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "odflash/programming/asf_menus.h"

namespace od1::asfmenu {

inline constexpr const char* kReturn = "\r\n0. Return to previous menu\r\n";
inline constexpr const char* kReturnWide = "\r\n0.  Return to previous menu\r\n";
inline constexpr const char* kHexPrompt = "\r\nEnter your choice (option=hexnum) -> ";

// Shows the prompt and reads one line: 0 with the line, or the input's code.
int Ask(const char* prompt, Line& line);
// The next blank-separated word of `p`, which it passes: false when there
// is none.
bool NextWord(const char*& p, std::string& word);
// The whole text as one hexadecimal byte; nullopt for anything else.
std::optional<std::uint8_t> HexByteValue(const std::string& text);
inline std::uint8_t Low(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
// An option the editor does not know: a trace line only.
void Unknown();
// Lines that may carry secrets (keys, the SNMP community) go to the console
// only: the log file never holds them.
void PrintSecret(const std::string& line);

}  // namespace od1::asfmenu
