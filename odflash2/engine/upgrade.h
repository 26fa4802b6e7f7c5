// Image files of the second family (append records, plain images, CPU
// firmware images), programming one image into the directory or the
// bootstrap, the size estimate and nvm upgrade.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "odflash2/base/engine_io.h"

namespace od2::gbe {

inline constexpr std::uint32_t kCpuFwMagic = 0x45901011;
using Tag = std::array<char, 4>;

// One record header of an image file (all words little-endian).
struct AppendHdr {
  std::uint32_t version = 0;
  Tag tag{};
  std::uint32_t mask = 0;  // version 2
  std::uint32_t header = 0, length = 0;
};
// The record at `at`; false when no record magic is there. A record whose
// header or payload runs past the file sets `whole` false.
bool ReadAppendHdr(std::span<const std::uint8_t> file, std::size_t at, AppendHdr* h, bool* whole);

std::uint32_t fw_size(std::span<const std::uint8_t> image);
int prog_image_by_idx(const Rec& r, std::vector<std::uint8_t> image, unsigned row);
int nvm_program_image_internal(const Rec& r, std::vector<std::uint8_t> image, std::uint32_t type);
int image_fit(const Rec& r, std::span<const std::uint8_t> file, const std::string& option,
              const std::vector<Tag>& skip, bool* fits);
int check_file_header(const Rec& r, const AppendHdr& h, const std::vector<Tag>& skip);
int toe_nvm_check_version(const Rec& r, unsigned row, std::span<const std::uint8_t> payload);

int ipmi_create_cfg(const Rec& r);
std::uint32_t ipmi_cfg_table_location(std::uint32_t versionCode);

int toe_nvm_upgrade_cmd(Rec r, int objc, Tcl_Obj* const objv[]);

}  // namespace od2::gbe
