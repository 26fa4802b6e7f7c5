/*
 * Builds, measures, checks and converts ASF tables purely in memory. The default builders fill a
 * caller's buffer, while the update and conversion functions return a new table, empty when there
 * is nothing to write. A conversion starts from a zero-filled copy of the old leading bytes, moves
 * blocks whose offset differs between versions, and is then stamped with version and size. Sealing
 * has to come last, because the checksum covers every byte before it.
 */
#include "odflash/programming/asf_table.h"

#include <algorithm>
#include <cstdio>

#include "common/crc32.h"
#include "common/text_format.h"
#include "common/values.h"
#include "odflash/module/print.h"

namespace od1 {
namespace {

constexpr unsigned kV6SizeAt = 2;
constexpr unsigned kV6BodyEnd = kAsfV6Bytes - 4;  // 548
constexpr unsigned kV5BodyEnd = kAsfV5Bytes - 4;  // 464

// A table of `size` bytes: the first `keep` bytes of `from` (as far as it
// reaches), the rest zero.
std::vector<std::uint8_t> Start(common::Bytes from, unsigned keep, unsigned size) {
  std::vector<std::uint8_t> t(size, 0);
  // Bounded by source and target alike. For version 6 to 5 this is min(464, 552, 468) = 464, which
  // leaves the checksum word zero until the table is sealed.
  const std::size_t n = std::min<std::size_t>({keep, from.size(), size});
  std::copy_n(from.begin(), n, t.begin());
  return t;
}

void Copy(common::Bytes from, unsigned fromAt, common::MutBytes to, unsigned toAt, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    // Source bytes past the end read as zero, but the target is not checked: `to` must reach toAt
    // + length, such as 264 + 200 = 464 for version 5.
    const std::size_t src = std::size_t{fromAt} + i;
    to[toAt + i] = src < from.size() ? from[src] : 0;
  }
}

// Byte 0 and, for version 6, the size field; then the checksum.
std::vector<std::uint8_t> Finish(std::vector<std::uint8_t> t, unsigned version) {
  t[0] = static_cast<std::uint8_t>(version);
  // Must precede the seal, since the size is under the checksum. 552 is stored as 02 28.
  if (version == 6) common::StoreBe16(t, kV6SizeAt, kAsfV6Bytes);
  AsfSealTable(t);
  return t;
}

void PutCommunity(common::MutBytes t) {
  const std::string_view name = common::values::kAsfDefaultSnmpCommunity;
  std::fill_n(t.begin() + kAsfCommunityAt, kAsfCommunityBytes, 0);
  std::copy(name.begin(), name.end(), t.begin() + kAsfCommunityAt);
}

using common::Format;

// The defaults every version shares.
void CommonDefaults(common::MutBytes t, unsigned version, unsigned size) {
  Print(kColorPlain, "Creating default ASF configuration table (version %u)\r\n", version);
  // Clears only the version's own size; a longer buffer keeps its remaining bytes.
  std::fill_n(t.begin(), size, 0);
  t[0] = static_cast<std::uint8_t>(version);
  t[19] = 12;   // alert array element length
  t[117] = 4;   // remote-control array element length
  t[214] = 10;  // PET retransmit interval
  t[215] = 4;   // SMBus legacy poll interval
}

}  // namespace

// PutCommunity copies the name without a length check, so this is what keeps it inside the field
// and within the settings menu's limit.
static_assert(common::values::kAsfDefaultSnmpCommunity.size() < 20, "the name field holds 19 characters");

unsigned AsfBytesOfVersion(unsigned version) {
  switch (version) {
    case 4: return kAsfV4Bytes;
    case 5: return kAsfV5Bytes;
    case 6: return kAsfV6Bytes;
    default: return 0;
  }
}

// The checksum goes into the last four bytes of the span passed, so callers with a longer buffer
// must cut it to the table's size first. Fewer than four bytes would make the offset wrap.
std::uint32_t AsfSealTable(common::MutBytes table) {
  const std::size_t at = table.size() - 4;
  const std::uint32_t crc = common::Crc32(common::Bytes(table).first(at));
  common::StoreLe32(table, at, crc);
  return crc;
}

unsigned AsfStoredSize(common::Bytes table) {
  // Needed before byte 0 and the size field can be read.
  if (table.size() < kAsfMinBytes) return 0;
  unsigned size = 0;
  switch (table[0]) {
    case 4: size = kAsfV4Bytes; break;
    case 5: size = kAsfV5Bytes; break;
    default: size = common::LoadBe16(table, kV6SizeAt); break;
  }
  // The condition covers both tests: a version 4 table held in 100 bytes gives 0, as 436 exceeds
  // 100. The lower bound also keeps size - 4 from wrapping in the callers.
  return size < kAsfMinBytes || size > table.size() ? 0 : size;
}

bool AsfTableValid(common::Bytes table) {
  const unsigned size = AsfStoredSize(table);
  if (size == 0) return false;
  return common::LoadLe32(table, size - 4) == common::Crc32(table.first(size - 4));
}

void asf_default_data_struct_v4(common::MutBytes table) {
  CommonDefaults(table, 4, kAsfV4Bytes);
  AsfSealTable(table.first(kAsfV4Bytes));
}

std::uint32_t asf_default_data_struct_v5(common::MutBytes table) {
  CommonDefaults(table, 5, kAsfV5Bytes);
  PutCommunity(table);
  return AsfSealTable(table.first(kAsfV5Bytes));
}

std::uint32_t asf_default_data_struct_v6(common::MutBytes table) {
  CommonDefaults(table, 6, kAsfV6Bytes);
  common::StoreBe16(table, kV6SizeAt, kAsfV6Bytes);
  table[188] = 0x0C;                    // receive RMCP, transmit PET
  common::StoreBe16(table, 208, 60);    // PET heartbeat interval
  PutCommunity(table);
  // Fills bytes 544 to 547 with 00 00 01 2C, ending right where the checksum begins.
  common::StoreBe32(table, 544, 300);   // session inactivity timeout
  return AsfSealTable(table.first(kAsfV6Bytes));
}

std::vector<std::uint8_t> AsfDefaultTable(unsigned version) {
  // An unknown version has size 0, so the vector is empty and no builder runs.
  std::vector<std::uint8_t> t(AsfBytesOfVersion(version), 0);
  switch (version) {
    case 4: asf_default_data_struct_v4(t); break;
    case 5: asf_default_data_struct_v5(t); break;
    case 6: asf_default_data_struct_v6(t); break;
    default: break;
  }
  return t;
}

AsfTableUpdate AsfUpdateTable(common::Bytes stored, unsigned target) {
  AsfTableUpdate u;
  const unsigned version = stored.empty() ? 0 : stored[0];
  const unsigned length = static_cast<unsigned>(stored.size());
  // Keeps the stored bytes up to (not including) the old checksum, at most
  // the body of a version-6 table.
  auto upgradeTo6 = [&] {
    // The test for 4 keeps the unsigned subtraction from wrapping. A 468-byte version 5 table
    // keeps 464 bytes, a 500-byte version 6 table 496.
    const unsigned keep = length >= 4 ? std::min(length - 4, kV6BodyEnd) : 0;
    u.table = Finish(Start(stored, keep, kAsfV6Bytes), 6);
  };
  if (version > target) {
    u.message = Format("\r\nUpdating ASF Configuration Table (v%u) to version (v%u)", version, target);
    // Cutting at 464 drops the version 6 fields. With a target of 4 neither line applies, so there
    // is a message but no table.
    if (target == 5) u.table = Finish(Start(stored, kV5BodyEnd, kAsfV5Bytes), 5);
    if (target == 6) u.table = Finish(Start(stored, kV6BodyEnd, kAsfV6Bytes), 6);
  } else if (version < target) {
    u.message = Format("\r\nUpgrading ASF Configuration Table (v%u) to latest (v%u)", version, target);
    if (target == 6) upgradeTo6();
  } else if (version == 6 && length > kAsfV6Bytes) {
    u.message = Format("\r\nUpdating ASF Configuration Table (v%u, size %u) to version (v%u, size %u)", version,
                       length, target, kAsfV6Bytes);
    u.table = Finish(Start(stored, kV6BodyEnd, kAsfV6Bytes), 6);
  } else if (version == 6 && length < kAsfV6Bytes) {
    u.message = Format("\r\nUpgrading ASF Configuration Table (v%u, size %u) to version (v%u, size %u)", version,
                       length, target, kAsfV6Bytes);
    upgradeTo6();
  }
  return u;
}

std::vector<std::uint8_t> AsfConvertTable(common::Bytes old, unsigned from, unsigned to) {
  // Only version 6 can differ in size within one version, so only there can an equal version still
  // need work.
  if (from == to && to != 6) return {};
  std::vector<std::uint8_t> t;
  switch (to) {
    case 4:
      t = Start(old, kAsfCommonBytes, kAsfV4Bytes);
      // Versions 5 and 6 both keep the sequence at 264. It moves down to 232, over the place of
      // the community name, which is dropped.
      Copy(old, kAsfV5SmbInitAt, t, kAsfV4SmbInitAt, kAsfSmbInitBytes);
      break;
    case 5:
    case 6:
      if (from == 4) {
        // A version-4 table keeps its SMBus sequence at 232, where the newer
        // versions keep the community name.
        t = Start(old, kAsfCommonBytes, AsfBytesOfVersion(to));
        Copy(old, kAsfV4SmbInitAt, t, kAsfV5SmbInitAt, kAsfSmbInitBytes);
        // The old table has no name to carry over, so the default one goes in.
        PutCommunity(t);
      } else if (from == 6 && to == 6) {
        const unsigned oldSize = common::LoadBe16(old, kV6SizeAt);
        // A table already at 552 bytes or more stays. A size below 8 is no table, and below 4 the
        // next line would wrap.
        if (oldSize >= kAsfV6Bytes || oldSize < kAsfMinBytes) return {};
        // Leaves out the old checksum: at size 500 the first 496 bytes are kept and 496 to 547
        // become zero.
        t = Start(old, oldSize - 4, kAsfV6Bytes);
      } else {
        // 5 to 6 and 6 to 5: the shared bytes 0-463; the old checksum is not
        // carried into the version-6 key fields.
        t = Start(old, kV5BodyEnd, AsfBytesOfVersion(to));
      }
      break;
    default: return {};
  }
  return Finish(std::move(t), to);
}

}  // namespace od1
