// Fuzz target: an iSCSI image file from outside through the record walk,
// the stored form of every record, the initiator versions, and the
// configuration-block converters on its first bytes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/iscsi_cfg.h"
#include "odflash/programming/iscsi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x40000) return 0;
  const common::Bytes file(data, size);
  std::vector<od1::IscsiRecord> records;
  if (od1::WalkIscsiRecords(file, records))
    for (const od1::IscsiRecord& r : records) od1::StoredIscsiImage(file, r.payloadAt, r.length);
  unsigned a = 0, b = 0, c = 0;
  for (od1::IscsiMode mode : {od1::IscsiMode::kIpv4, od1::IscsiMode::kIpv6, od1::IscsiMode::kIpv4n6})
    od1::IscsiFileVersion(file, mode, a, b, c);
  std::vector<std::uint8_t> v2(common::iscsi::kV2Bytes, 0), v1(common::iscsi::kV1Bytes, 0);
  std::copy_n(data, std::min(size, v2.size()), v2.begin());
  std::copy_n(data, std::min(size, v1.size()), v1.begin());
  std::vector<std::uint8_t> out2(common::iscsi::kV2Bytes), out1(common::iscsi::kV1Bytes);
  common::iscsi::ib_migrate_cfgblk_v2_to_v1(v2, out1);
  common::iscsi::ib_migrate_cfgblk_v1_to_v2(v1, out2, (size & 1) != 0);
  common::iscsi::ib_migrate_v2_cfgblk(v2, (size & 2) != 0);
  return 0;
}
