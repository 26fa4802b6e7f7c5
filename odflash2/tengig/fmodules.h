// The SFP+ approved-module list: the text file people edit and the binary
// list FMODULES_IMAGE kept as the MODULES_PN directory image.
//
// FMODULES_IMAGE (host form, as the reader builds it): revision word (1),
// module count n (at most 32), n FMODULE_ENTRY records of 40 bytes, then 40
// zero bytes; 48 + 40 n bytes. FMODULE_ENTRY: flags word (bit 0 vendor
// name, bit 1 OUI, bit 2 part number given; "*" leaves its bit clear),
// vendor name (16 characters padded with blanks), OUI (3 bytes), a zero
// byte, vendor part number (16 characters padded with blanks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace od2::tengig {

inline constexpr std::size_t kFmodulesMax = 32;
inline constexpr std::size_t kFmoduleEntryBytes = 40;
inline constexpr std::size_t kFmodulesHeaderBytes = 8;
inline constexpr std::size_t kFmoduleTextMax = 16;

enum : std::uint32_t {
  kFmoduleVendorGiven = 0x1,
  kFmoduleOuiGiven = 0x2,
  kFmodulePartGiven = 0x4,
};

inline constexpr std::size_t FmodulesImageBytes(std::size_t modules) {
  return kFmodulesHeaderBytes + kFmoduleEntryBytes * (modules + 1);
}

// The three fields of a module line "vendor , xx-xx-xx , part": 0, or -1
// when the line does not split into three non-empty fields.
int tcl_al_parse_module_line(std::string_view line, std::string& vendor, std::string& oui, std::string& part);

// Text -> image (host form). False with `error` when the text is refused.
bool ParseFmodulesText(std::string_view content, std::vector<std::uint8_t>& image, std::string& error);
// The file at `path` (readable is enough) -> image; false with `error`.
bool ReadFmodulesFile(const std::string& path, std::vector<std::uint8_t>& image, std::string& error);

// A dumped list (raw form: every word byte-swapped against the programmed
// form) -> text, and the console lines about it in `info`. False with
// `error` when the count does not fit the dump.
bool FormatFmodulesText(common::Bytes raw, std::string& text, std::string& info, std::string& error);
// Writes the text of a dumped list to `path`, which must not hold data: 0,
// or 1 with `error` and nothing written.
int WriteFmodulesFile(const std::string& path, common::Bytes raw, std::string& error, std::string& info);

}  // namespace od2::tengig
