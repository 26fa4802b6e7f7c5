#include "common/iscsi_cfg.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/crc32.h"

namespace common::iscsi {
namespace {

enum class Kind {
  kBytes,    // copied as they are
  kText,     // NUL-terminated, cut to the destination field
  kAddress,  // IPv4 only: the V1 address is the first 4 bytes of the V2 field
};

struct Field {
  std::uint16_t v1, v2;          // offsets
  std::uint16_t v1Size, v2Size;  // widths
  Kind kind;
};

// The fields both versions carry. A text field runs to the next field of its
// block; texts that do not fit the destination keep what fits.
constexpr std::array<Field, 26> kFields = {{
    {8, 8, 33, 33, Kind::kText},
    {41, 41, 1, 1, Kind::kBytes},
    {42, 42, 1, 1, Kind::kBytes},
    {128, 128, 40, 40, Kind::kBytes},
    {168, 168, 4, 16, Kind::kAddress},
    {172, 184, 4, 16, Kind::kAddress},
    {176, 200, 4, 16, Kind::kAddress},
    {180, 248, 129, 129, Kind::kText},
    {309, 377, 33, 129, Kind::kText},
    {342, 506, 17, 198, Kind::kText},
    {359, 216, 4, 16, Kind::kAddress},
    {363, 232, 4, 16, Kind::kAddress},
    {424, 704, 2, 2, Kind::kBytes},
    {426, 706, 2, 2, Kind::kBytes},
    {428, 708, 4, 16, Kind::kAddress},
    {432, 724, 2, 2, Kind::kBytes},
    {434, 726, 33, 129, Kind::kText},
    {467, 855, 17, 17, Kind::kText},
    {484, 872, 196, 408, Kind::kText},
    {680, 1280, 2, 2, Kind::kBytes},
    {682, 1282, 2, 2, Kind::kBytes},
    {684, 1284, 4, 16, Kind::kAddress},
    {688, 1300, 2, 2, Kind::kBytes},
    {690, 1302, 33, 129, Kind::kText},
    {723, 1431, 17, 17, Kind::kText},
    {740, 1448, 280, 596, Kind::kText},
}};

// The seven 16-byte address fields of a V2 block.
constexpr std::array<std::size_t, 7> kV2Addresses = {168, 184, 200, 216, 232, 708, 1284};

void CopyText(Bytes from, MutBytes to) {
  std::size_t n = 0;
  while (n < from.size() && n + 1 < to.size() && from[n] != 0) ++n;
  std::copy_n(from.begin(), n, to.begin());
}

// Copies the carried fields from `src` to `dst` (already cleared).
void CopyFields(Bytes src, MutBytes dst, bool fromV1, bool addresses) {
  for (const Field& f : kFields) {
    const Bytes from = fromV1 ? src.subspan(f.v1, f.v1Size) : src.subspan(f.v2, f.v2Size);
    const MutBytes to = fromV1 ? dst.subspan(f.v2, f.v2Size) : dst.subspan(f.v1, f.v1Size);
    switch (f.kind) {
      case Kind::kBytes: std::copy(from.begin(), from.end(), to.begin()); break;
      case Kind::kText: CopyText(from, to); break;
      case Kind::kAddress:
        if (addresses) std::copy_n(from.begin(), 4, to.begin());
        break;
    }
  }
}

void StartBlock(MutBytes block, std::uint16_t version, std::uint32_t flags) {
  std::fill(block.begin(), block.end(), 0);
  StoreLe16(block, 0, kSignature);
  StoreLe16(block, 2, version);
  StoreLe32(block, kFlagsAt, flags);
}

}  // namespace

void SealBlock(MutBytes block) { StoreLe32(block, block.size() - 4, Crc32(block.first(block.size() - 4))); }

bool BlockSealed(Bytes block) {
  return block.size() >= 4 && LoadLe32(block, block.size() - 4) == Crc32(block.first(block.size() - 4));
}

int ib_migrate_cfgblk_v2_to_v1(Bytes v2, MutBytes v1) {
  const std::uint32_t flags = LoadLe32(v2, kFlagsAt);
  StartBlock(v1.first(kV1Bytes), kVersionV1, flags & ~kFlagIpv6);
  CopyFields(v2, v1, false, (flags & kFlagIpv6) == 0);
  SealBlock(v1.first(kV1Bytes));
  return 0;
}

int ib_migrate_cfgblk_v1_to_v2(Bytes v1, MutBytes v2, bool ipv6) {
  const std::uint32_t flags = LoadLe32(v1, kFlagsAt);
  StartBlock(v2.first(kV2Bytes), kVersionV2, ipv6 ? flags | kFlagIpv6 : flags);
  CopyFields(v1, v2, true, !ipv6);
  if (ipv6) v2[kV2PrefixAt] = kIpv6Prefix;
  SealBlock(v2.first(kV2Bytes));
  return 0;
}

int ib_migrate_v2_cfgblk(MutBytes v2, bool toIpv4) {
  const std::uint32_t flags = LoadLe32(v2, kFlagsAt);
  StoreLe32(v2, kFlagsAt, toIpv4 ? flags & ~kFlagIpv6 : flags | kFlagIpv6);
  for (std::size_t at : kV2Addresses) std::fill_n(v2.begin() + static_cast<std::ptrdiff_t>(at), 16, 0);
  if (!toIpv4) v2[kV2PrefixAt] = kIpv6Prefix;
  return 0;
}

}  // namespace common::iscsi
