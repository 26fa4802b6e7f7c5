// iSCSI boot image files: a bare initiator image ('i' 'b' at bytes 2-3), or
// a chain of records, each a 20-byte header of little-endian words (magic
// 0x669955AA, format 2, tag, unused, payload length) and its payload.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace od1 {

// Tags as little-endian words of their file bytes.
enum IscsiTag : std::uint32_t {
  kTagInitiatorV4 = 0x62690000,    // 00 00 'i' 'b'
  kTagInitiatorV6 = 0x36626900,    // 00 'i' 'b' '6'
  kTagInitiatorV4n6 = 0x6E346269,  // 'i' 'b' '4' 'n'
  kTagCfgV1 = 0x63626900,          // 00 'i' 'b' 'c'
  kTagCfgV2 = 0x36636269,          // 'i' 'b' 'c' '6'
  kTagCfgProgram = 0x6C706269,     // 'i' 'b' 'p' 'l'
};

enum class IscsiMode { kIpv4, kIpv6, kIpv4n6 };

struct IscsiRecord {
  std::uint32_t tag = 0;
  std::uint32_t payloadAt = 0;  // file offset
  std::uint32_t length = 0;     // payload bytes
};

inline constexpr std::uint32_t kIscsiRecordHeader = 20;

bool IsBareInitiator(common::Bytes file);
// The records of a chain file, in file order. False (nothing usable) when a
// header or a payload does not lie wholly inside the file, or a record has
// neither the magic nor format 2.
bool WalkIscsiRecords(common::Bytes file, std::vector<IscsiRecord>& records);
// The format word at file offset 32 marks the new format.
bool IsNewIscsiFormat(common::Bytes file);
IscsiTag InitiatorTag(IscsiMode mode);
// A configuration record `tag` is programmed in `mode`: V2 always, V1 only
// for IPv4 and when the file holds no V2 block.
bool CfgRecordProgrammed(std::uint32_t tag, IscsiMode mode, bool fileHasV2);
// What the stored configuration block of this port needs.
struct StoredCfg {
  bool present = false;
  std::uint16_t version = 0;  // 0x0100 V1, 0x0200 V2
  bool ipv6 = false;          // flags bit 0x100
};
// Without -c: whether the configuration block is to be programmed anyway (no
// block stored, a stored block of the other version than the file's, or one
// configured for the other protocol), and with it the configuration program
// (`alsoProgram`, only for a version change).
bool CfgToProgram(const StoredCfg& stored, bool fileHasV1, bool fileHasV2, IscsiMode mode, bool& alsoProgram);

// How a stored block is kept when the configuration is programmed.
enum class CfgConversion { kKeep, kV1ToV2, kToIpv4, kToIpv6, kV2ToV1 };
CfgConversion ChooseCfgConversion(const StoredCfg& stored, bool newFormat, IscsiMode mode);

// What NVRAM stores of `bytes` (a payload): padded to whole words with the
// file bytes that follow it (zeros past the end), then the complemented
// CRC-32 of the padded bytes, least significant byte first.
std::vector<std::uint8_t> StoredIscsiImage(common::Bytes file, std::uint32_t at, std::uint32_t length);
// The "v%u.%u.%u" version text of an initiator image (its offset in the
// image's bytes 4-5): false when it does not lie inside the image.
bool IscsiImageVersion(common::Bytes image, unsigned& major, unsigned& minor, unsigned& build);
// The version of the initiator of `mode` in a file (bare or chain).
bool IscsiFileVersion(common::Bytes file, IscsiMode mode, unsigned& major, unsigned& minor, unsigned& build);

}  // namespace od1
