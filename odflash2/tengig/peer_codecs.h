// The VPD codec and the text-file readers and writers of the 10-gigabit
// manager (VPD area and VPD text file, SFP+ approved-module list) in the
// form the programming and nvm commands call them: messages on the console,
// the manager's results. text_files.cc implements them over vpd.h,
// vpd_text.h and fmodules.h (dg_set_vpd_info and dg_vpd_set_defaults are
// in vpd.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/vpd.h"

namespace od2::tengig {

// Decodes the 256-byte VPD area (host-form bytes, reading order): 0, or -1
// when the area holds no valid VPD. `report`: a missing header is shown.
int dg_get_vpd_info(common::VPD_INFO& record, std::span<const std::uint8_t> vpd, bool report);
// Encodes the record into 256 bytes: 0, or -1 when it does not fit.
int dg_set_vpd_info(const common::VPD_INFO& record, std::span<std::uint8_t> vpd);
void dg_vpd_set_defaults(common::VPD_INFO& record, unsigned mask);

// A VPD text file -> the extended-directory VPD image (host-form bytes), or
// nothing on a refusal (the reader has shown why).
std::optional<std::vector<std::uint8_t>> tcl_al_read_vpd_text_file(const std::string& path);
// The VPD image (host-form bytes) -> a new text file: 0 or 1.
int tcl_al_write_vpd_text_file(const std::string& path, std::span<const std::uint8_t> image);
// The module-list text file -> FMODULES_IMAGE as the reader builds it
// (host-form words, names in reading order; 48 + 40 x n bytes), or nothing
// on a refusal.
std::optional<std::vector<std::uint8_t>> tcl_al_read_fmodules(const std::string& path);
// The MODULES_PN image as dumped (raw form) -> a new text file: 0 or 1.
int tcl_al_write_fmodules(const std::string& path, std::span<const std::uint8_t> image);

}  // namespace od2::tengig
