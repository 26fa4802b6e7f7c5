// The configuration request of both programs' `cfg` command: one option
// word with its value, the MAC address of the MAC options and the number of
// a numbered option; and the one table of option words with the code each
// family gives them and the help line of the usage text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace common {

struct NvmCfgRequest {
  std::uint32_t option = 0;  // the chosen option's code (one bit)
  std::uint32_t value = 0;   // its value; for "-show" the item
  std::array<std::uint8_t, 6> mac{};
  std::uint32_t number = 0;  // a numbered option's number
};
using NVM_CFG_REQUEST = NvmCfgRequest;

enum class CfgFamily { kFirst, kSecond };

// Codes of the first family's requests.
namespace cfg1 {
enum : std::uint32_t {
  kNvmCfgImac = 1,
  kNvmCfgMac = 2,
  kNvmCfgNbx = 4,
  kNvmCfgAsf = 8,
  kNvmCfgIpmi = 16,
  kNvmCfgUmp = 32,
  kNvmCfgWol = 64,
  kNvmCfgAspm = 128,
  kNvmCfgShow = 256,
  kNvmCfgMgmt = 512,
};
}  // namespace cfg1

// Codes of the second family's requests.
namespace cfg2 {
enum : std::uint32_t {
  kNvmCfgImac = 0x1,
  kNvmCfgMac = 0x2,
  kNvmCfgNbx = 0x4,
  kNvmCfgMgmt = 0x8,
  kNvmCfgIpmi = 0x10,
  kNvmCfgUmp = 0x20,
  kNvmCfgWol = 0x40,
  kNvmCfgShow = 0x80,
  kNvmCfg2p5g = 0x100,
  kNvmCfgGen2 = 0x200,
  kNvmCfgMfwWolSpeed = 0x400,
  kNvmCfgBakMac = 0x800,
  kNvmCfgNbxBootProtocol = 0x1000,
  kNvmCfgNoL1 = 0x2000,
  kNvmCfgNumbered = 0x4000,
  kNvmCfgIscsiMac = 0x8000,
  kNvmCfgOpticModule = 0x10000,
};
// Items of "-show".
enum : std::uint32_t {
  kShowAll = 0,
  kShowBakMac = 1,
  kShowNbxBootProtocol = 2,
  kShowMfwWolSpeed = 4,
  kShowNoL1 = 8,
  kShowNumbered = 0x10,
  kShowIscsiMac = 0x20,
  kShowOpticModule = 0x40,
};
}  // namespace cfg2

// What an option word takes after it.
enum class CfgValue { kNone, kMac, kOnOff, kShow, kNumber };

// The code of a word a family knows but refuses (feature not supported).
inline constexpr std::uint32_t kCfgRefused = 0x80000000;

// What both lines' services print for a request the board cannot take
// (with a line end), and the text of its result 60.
inline constexpr const char* kCfgNotSupportedText = "This feature is not supported by the NIC.";

struct CfgOption {
  const char* word;
  std::uint32_t first;   // the first family's code; 0: not an option there
  std::uint32_t second;  // the second family's code; 0: not an option there
  CfgValue value;
  const char* feature;   // what the usage text says the value switches
};

// The option word (compared with letter case) of a family; null when the
// family has none of that name.
const CfgOption* FindCfgOption(const char* word, CfgFamily family);

// The value of the MAC options: exactly 12 hexadecimal digits. "" when the
// text is one, else the message that says why not.
std::string CheckCfgMac(const char* text);
// The six bytes of a text that CheckCfgMac accepted, first byte first.
std::array<std::uint8_t, 6> ParseCfgMac(const char* text);

// The usage text of `cfg`.
const char* CfgUsageText(CfgFamily family);

}  // namespace common
