// Fuzz target: management firmware input from outside, the first byte
// choosing the parser: combined ASF/IPMI/UMP files (header, sub-images and
// their version texts), stored ASF tables (sizes, checksums, every
// conversion) and APE files (CRC and signature).
#include <cstdint>
#include <vector>

#include "odflash/programming/ape_signature.h"
#include "odflash/programming/asf_file.h"
#include "odflash/programming/asf_table.h"

namespace {

void CombinedFile(common::Bytes file) {
  od1::asfbinHeader h;
  if (!od1::DecodeAsfBinHeader(file, h)) return;
  if (!od1::MgmtSubImagesValid(file, h)) return;
  for (std::uint32_t offset : {h.init_offset, h.cpua_offset, h.cpub_offset}) {
    char text[16];
    od1::FwImgVersionText(od1::AsfSubImage(file, offset), true, text);
    od1::FwImgVersionText(od1::AsfSubImage(file, offset), false, text);
  }
}

void StoredTable(common::Bytes table) {
  od1::AsfTableValid(table);
  for (unsigned target = 4; target <= 7; ++target) od1::AsfUpdateTable(table, target);
  if (table.empty()) return;
  // The library record is at least a version-6 table long.
  std::vector<std::uint8_t> record(table.begin(), table.end());
  if (record.size() < od1::kAsfV6Bytes) record.resize(od1::kAsfV6Bytes, 0);
  for (unsigned to = 4; to <= 6; ++to) od1::AsfConvertTable(record, table[0], to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  const common::Bytes input(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: CombinedFile(input); break;
    case 1: StoredTable(input); break;
    default: od1::ApeCheckFile(input); break;
  }
  return 0;
}
