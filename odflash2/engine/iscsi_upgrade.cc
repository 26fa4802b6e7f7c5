/*
 * Keeps the iSCSI boot configuration blocks in NVRAM usable by the boot image being installed. The
 * upgrade option gives a variant number, the variant gives the boot-image tag, and the boot-image
 * record shows whether version 2 blocks are needed. With these, iscsi_bring_cfg_in_line visits the
 * block of each port, and BringBlockInLine reads it, migrates it if its version or address family
 * differs, and programs it back through prog_image_by_idx. Blocks are handed over without their
 * last word, because programming appends a new CRC.
 */
#include "odflash2/engine/iscsi_upgrade.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/iscsi_cfg.h"
#include "common/result_codes.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/layout.h"

namespace od2::gbe {

using namespace common::result;
namespace ib = common::iscsi;

namespace {

constexpr unsigned kRowIsbCfg = 5, kRowIsbCfg2 = 6;
constexpr std::uint32_t kVersionMask = 0xFFFF0000;
constexpr std::uint32_t kV1Word = 0x01000000, kV2Word = 0x02000000;

Tag T(const char (&s)[5]) { return {s[0], s[1], s[2], s[3]}; }

// The block of a directory entry as the bytes of its file form (each
// host-form word least significant byte first), `bytes` long; what lies
// beyond the entry's own length reads as zero.
bool ReadCfgBlock(const Rec& r, unsigned dev, std::uint32_t offset, std::uint32_t length, std::size_t bytes,
                  std::vector<std::uint8_t>* out) {
  // The entry's length includes its CRC word, which is left out, and the rest is cut to whole
  // words: length 103 gives 99, then 96 bytes. A length below 4 reads nothing.
  const std::size_t have = std::min<std::size_t>(bytes, length >= 4 ? length - 4 : 0) & ~std::size_t{3};
  std::vector<std::uint32_t> words(have / 4);
  if (!words.empty() && !ReadBlock(r, dev, offset, words)) return false;
  out->assign(bytes, 0);
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreLe32(*out, 4 * i, words[i]);
  return true;
}

// The contents of a block to program: a payload that carries the whole
// block with its CRC word loses that word, as the programmer appends its own.
void DropCarriedCrc(std::vector<std::uint8_t>& payload) {
  if (payload.size() < 4) return;
  const std::uint32_t version = common::LoadLe32(payload, 0) & kVersionMask;
  const std::size_t whole = version == kV1Word ? ib::kV1Bytes : version == kV2Word ? ib::kV2Bytes : 0;
  if (whole != 0 && payload.size() == whole) payload.resize(whole - 4);
}

int Program(const Rec& r, std::vector<std::uint8_t> contents, unsigned row) {
  return prog_image_by_idx(r, std::move(contents), row);
}

// One block of the adapter brought to the requested version and family.
// `converted` says whether a block was programmed.
int BringBlockInLine(const Rec& r, unsigned dev, unsigned row, int variant, bool v2, bool* converted) {
  *converted = false;
  int index = -1;
  if (nvm_find_dir_entry_internal(r, image_table[row].type, &index) != 0) return 0;
  std::uint32_t offset = 0, length = 0;
  if (nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &offset, &length, nullptr, nullptr, nullptr) != 0) {
    return Fail(r, kNvramReadFailed, "NVM read failed."), 1;
  }
  std::uint32_t w = 0;
  if (!ReadWord(r, dev, offset, &w)) return Fail(r, kNvramReadFailed, "NVM read failed."), 1;
  std::vector<std::uint8_t> block;
  auto read = [&](std::size_t bytes) {
    if (ReadCfgBlock(r, dev, offset, length, bytes, &block)) return true;
    Fail(r, kNvramReadFailed, "NVM read failed.");
    return false;
  };
  // The migration fills a whole version 2 block, and the last word is then cut off to make way for
  // the appended CRC.
  if (v2 && (w & kVersionMask) == kV1Word) {
    if (!read(ib::kV1Bytes)) return 1;
    std::vector<std::uint8_t> out(ib::kV2Bytes);
    ib::ib_migrate_cfgblk_v1_to_v2(block, out, variant == 2);
    out.resize(ib::kV2Bytes - 4);
    *converted = true;
    return Program(r, std::move(out), row);
  }
  if (v2) {
    if (!read(ib::kV2Bytes)) return 1;
    // Only a disagreement between the stored family and the variant causes a rewrite: variant 1
    // wants IPv4, variant 2 wants IPv6. Variant 3 accepts either, so its block stays untouched.
    const bool ipv6 = (common::LoadLe32(block, ib::kFlagsAt) & ib::kFlagIpv6) != 0;
    if (ipv6 && variant == 1) {
      ib::ib_migrate_v2_cfgblk(block, true);
    } else if (!ipv6 && variant == 2) {
      ib::ib_migrate_v2_cfgblk(block, false);
    } else {
      return 0;
    }
    block.resize(ib::kV2Bytes - 4);
    *converted = true;
    return Program(r, std::move(block), row);
  }
  // When version 1 is wanted, only a block marked version 2 is converted; others are left as they
  // are.
  if ((w & kVersionMask) == kV2Word) {
    if (!read(ib::kV2Bytes)) return 1;
    std::vector<std::uint8_t> out(ib::kV1Bytes);
    ib::ib_migrate_cfgblk_v2_to_v1(block, out);
    out.resize(ib::kV1Bytes - 4);
    *converted = true;
    return Program(r, std::move(out), row);
  }
  return 0;
}

}  // namespace

Tag IscsiVariantTag(int variant) {
  if (variant == 2) return T("\0ib6");
  if (variant == 3) return T("ib4n");
  return T("\0\0ib");
}

int IscsiVariantOf(const std::string& option) {
  if (option == "-ib") return 1;
  if (option == "-ib_ipv6") return 2;
  if (option == "-ib_ipv4n6") return 3;
  return 0;
}

bool IscsiRecordIsV2(std::span<const std::uint8_t> file, std::size_t recordAt, const AppendHdr& h) {
  // The word must lie inside the record.
  if (h.header + h.length < 36 || recordAt + 36 > file.size()) return false;
  const std::uint32_t protocol = common::LoadLe32(file, recordAt + 32) & 0xFFFF;
  return protocol == 0x86DD || protocol == 0x0800 || protocol == 0xC0B0;
}

int iscsi_bring_cfg_in_line(const Rec& r, unsigned dev, const Tag& tag, unsigned row,
                            std::vector<std::uint8_t>& payload, int variant, bool v2, bool forced,
                            bool* programRecord) {
  const bool v1Tag = tag == T("\0ibc"), v2Tag = tag == T("ibc6");
  int index = -1;
  // Taken before any conversion, and still valid afterwards because BringBlockInLine rewrites
  // existing blocks and does not create one.
  const bool rowHasBlock = nvm_find_dir_entry_internal(r, image_table[row].type, &index) == 0;
  *programRecord = !v1Tag && !(v2Tag && !v2) && !(rowHasBlock && !forced);
  DropCarriedCrc(payload);
  // A record whose version does not suit the boot image ends here, with `programRecord` already
  // false, and no block is touched. For example, a "\0ibc" record is dropped when `v2` is set.
  const bool inLine = !((v1Tag && (variant != 1 || v2)) || (v2Tag && !v2));
  if (!inLine) return 0;
  std::vector<unsigned> rows = {kRowIsbCfg};
  if (IsDualPort(r)) rows.push_back(kRowIsbCfg2);
  for (unsigned each : rows) {
    bool converted = false;
    if (BringBlockInLine(r, dev, each, variant, v2, &converted) != 0) return 1;
    // The row now holds the migrated settings of the adapter; programming the record's payload
    // afterwards would overwrite them, even for a forced request.
    if (converted && each == row) *programRecord = false;
  }
  if (!rowHasBlock) {
    // The port without a block gets the record's own block, marked for the
    // requested family.
    if (v2) {
      if (payload.size() < 8) return Fail(r, kBadFileFormat, "Improper file format, configuration block too short."), 1;
      std::uint32_t flags = common::LoadLe32(payload, ib::kFlagsAt);
      // Variant 2 sets the IPv6 flag and the others clear it, so the new block does not keep the
      // family the record came with.
      flags = variant == 2 ? flags | ib::kFlagIpv6 : flags & ~ib::kFlagIpv6;
      common::StoreLe32(payload, ib::kFlagsAt, flags);
    }
    *programRecord = false;
    return Program(r, payload, row);
  }
  return 0;
}

}  // namespace od2::gbe
