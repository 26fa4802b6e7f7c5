/*
 * Parses iSCSI boot image files and decides how the configuration block stored on a port is
 * treated when they are programmed. WalkIscsiRecords turns a chain file into offsets and lengths
 * already checked against the file, which IscsiFileVersion relies on to cut out an initiator
 * payload. The configuration functions are pure decisions on the stored block, the file's contents
 * and the mode. StoredIscsiImage builds the padded, checksummed bytes.
 */
#include "odflash/programming/iscsi_file.h"

#include <array>
#include <cstdio>

#include "common/crc32.h"

namespace od1 {
namespace {

constexpr std::uint32_t kRecordMagic = 0x669955AA;
constexpr std::uint32_t kRecordFormat = 2;
constexpr std::size_t kFormatVerAt = 32;
constexpr std::array<std::uint16_t, 3> kNewFormats = {0x86DD, 0x0800, 0xC0B0};

// The order matters: size - at is evaluated only once at <= size holds, otherwise it would wrap to
// a huge value.
bool Fits(std::size_t size, std::uint64_t at, std::uint64_t width) { return at <= size && width <= size - at; }

}  // namespace

// A chain file starting with the magic has 0x99 0x66 at these positions, so it is not taken for a
// bare image.
bool IsBareInitiator(common::Bytes file) { return file.size() >= 4 && file[2] == 'i' && file[3] == 'b'; }

bool WalkIscsiRecords(common::Bytes file, std::vector<IscsiRecord>& records) {
  records.clear();
  // An empty file succeeds with no records. Each pass advances by at least the 20-byte header, so
  // a zero payload length cannot stall the loop.
  for (std::uint64_t at = 0; at < file.size();) {
    if (!Fits(file.size(), at, kIscsiRecordHeader)) return false;
    if (common::LoadLe32(file, at) != kRecordMagic && common::LoadLe32(file, at + 4) != kRecordFormat) return false;
    const std::uint32_t length = common::LoadLe32(file, at + 16);
    const std::uint64_t payload = at + kIscsiRecordHeader;
    if (!Fits(file.size(), payload, length)) return false;
    records.push_back({common::LoadLe32(file, at + 8), static_cast<std::uint32_t>(payload), length});
    // Records follow each other without padding: a payload of 8 at offset 0 puts the next header
    // at 28.
    at = payload + length;
  }
  return true;
}

bool IsNewIscsiFormat(common::Bytes file) {
  if (!Fits(file.size(), kFormatVerAt, 2)) return false;
  // In a chain file this is byte 12 of the first payload, after the 20-byte header.
  const std::uint16_t v = common::LoadLe16(file, kFormatVerAt);
  for (std::uint16_t f : kNewFormats)
    if (v == f) return true;
  return false;
}

IscsiTag InitiatorTag(IscsiMode mode) {
  switch (mode) {
    case IscsiMode::kIpv4: return kTagInitiatorV4;
    case IscsiMode::kIpv6: return kTagInitiatorV6;
    case IscsiMode::kIpv4n6: return kTagInitiatorV4n6;
  }
  return kTagInitiatorV4;
}

bool CfgRecordProgrammed(std::uint32_t tag, IscsiMode mode, bool fileHasV2) {
  if (tag == kTagCfgV2) return true;
  // In the kIpv4n6 mode a V1 block is therefore not programmed, even if the file has no V2.
  return tag == kTagCfgV1 && mode == IscsiMode::kIpv4 && !fileHasV2;
}

bool CfgToProgram(const StoredCfg& stored, bool fileHasV1, bool fileHasV2, IscsiMode mode, bool& alsoProgram) {
  alsoProgram = false;
  if (!stored.present) return true;
  const unsigned high = stored.version >> 8;
  bool program = false;
  // A stored 0x0100 gives high 1, so a file with V2 triggers both; a stored 0x0200 gives 2 and
  // reacts to V1.
  if (((high & 1) && fileHasV2) || ((high & 2) && fileHasV1)) program = alsoProgram = true;
  if ((stored.ipv6 && mode == IscsiMode::kIpv4) || (!stored.ipv6 && mode == IscsiMode::kIpv6)) program = true;
  return program;
}

CfgConversion ChooseCfgConversion(const StoredCfg& stored, bool newFormat, IscsiMode mode) {
  if (!newFormat) return stored.version == 0x0200 ? CfgConversion::kV2ToV1 : CfgConversion::kKeep;
  // Comes before the protocol tests, so a stored V1 block yields kV1ToV2 even when the protocol
  // differs as well.
  if (stored.version == 0x0100) return CfgConversion::kV1ToV2;
  if (mode == IscsiMode::kIpv4 && stored.ipv6) return CfgConversion::kToIpv4;
  if (mode == IscsiMode::kIpv6 && !stored.ipv6) return CfgConversion::kToIpv6;
  return CfgConversion::kKeep;
}

std::vector<std::uint8_t> StoredIscsiImage(common::Bytes file, std::uint32_t at, std::uint32_t length) {
  // Rounds up to a multiple of 4: a length of 5 gives 8 padded bytes, and the CRC goes at offset 8
  // of 12.
  const std::size_t padded = (std::size_t{length} + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> out(padded + 4, 0);
  for (std::size_t i = 0; i < padded && at + i < file.size(); ++i) out[i] = file[at + i];
  common::StoreLe32(out, padded, common::Crc32(common::Bytes(out).first(padded)));
  return out;
}

bool IscsiImageVersion(common::Bytes image, unsigned& major, unsigned& minor, unsigned& build) {
  if (image.size() < 6) return false;
  const std::size_t text = common::LoadLe16(image, 4);
  if (text >= image.size()) return false;
  // At most 31 characters are copied, so the last stays zero and sscanf finds an end.
  std::array<char, 32> copy{};
  for (std::size_t i = 0; i + 1 < copy.size() && text + i < image.size(); ++i)
    copy[i] = static_cast<char>(image[text + i]);
  // A partial match returns false but may already have changed major or minor.
  return std::sscanf(copy.data(), "v%u.%u.%u", &major, &minor, &build) == 3;
}

bool IscsiFileVersion(common::Bytes file, IscsiMode mode, unsigned& major, unsigned& minor, unsigned& build) {
  if (IsBareInitiator(file)) return IscsiImageVersion(file, major, minor, build);
  std::vector<IscsiRecord> records;
  if (!WalkIscsiRecords(file, records)) return false;
  // The first record with the mode's tag decides, even if its version text cannot be read.
  for (const IscsiRecord& r : records)
    if (r.tag == InitiatorTag(mode)) return IscsiImageVersion(file.subspan(r.payloadAt, r.length), major, minor, build);
  return false;
}

}  // namespace od1
