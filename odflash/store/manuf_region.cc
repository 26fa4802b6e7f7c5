/*
 * Changes the region through WriteManufRegion, which renews the CRC, writes the region whole and
 * then refreshes the cache. StoreManufRegion puts a read and an edit in front of it, and
 * ClearFeatureBits supplies one such edit. AskEraseQuestions writes nothing itself; it hands back
 * the bits in the form ClearFeatureBits takes.
 */
#include "odflash/store/manuf_region.h"

#include <algorithm>
#include <array>

#include "common/crc32.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/access.h"
#include "odflash/store/dir_io.h"

namespace od1 {
namespace {

constexpr unsigned kTpmType = 8;

}  // namespace

int ConfirmErase(const char* question) {
  bool yes = true;
  if ((nvm::Flags() & kFlagCommandLine) == 0)
    if (int rc = dirio::AskYesNo(yes, question)) return rc;
  return yes ? kOk : -1;
}

void RenewManufCrc(common::MutBytes region) {
  common::StoreLe32(region, kManufRegionBytes - 4, common::Crc32(region.first(kManufRegionBytes - 4)));
}

int WriteManufRegion(common::MutBytes region) {
  RenewManufCrc(region);
  if (int rc = nvm::Write(kManufRegionOffset, region.first(kManufRegionBytes))) return rc;
  common::MutBytes cache = dirio::Cache();
  // With kCache the region is the cache itself and needs no copy. A failed write returns before
  // this point, so it leaves a separate cache as it was.
  if (!cache.empty() && cache.data() + kManufRegionOffset != region.data())
    std::copy_n(region.begin(), kManufRegionBytes, cache.begin() + kManufRegionOffset);
  return kOk;
}

int StoreManufRegion(ManufSource source, const std::function<void(common::MutBytes)>& change) {
  std::array<std::uint8_t, kManufRegionBytes> copy{};
  common::MutBytes region = copy;
  if (source == ManufSource::kCache) {
    common::MutBytes cache = dirio::Cache();
    if (cache.empty()) return kBadChipRevision;
    // The view now points into the cache, so `change` edits it in place, and the edits stay there
    // even if the write fails.
    region = cache.subspan(kManufRegionOffset, kManufRegionBytes);
  } else if (int rc = nvm::ReadOrReport(kManufRegionOffset, region)) {
    return rc;
  }
  if (change) change(region);
  return WriteManufRegion(region);
}

std::uint32_t FeatureBitsOf(unsigned type) {
  if (type == 0) return kFeatureBootAgent;
  if (type >= 1 && type <= 4) return kFeatureAsf;
  return 0;
}

int AskEraseQuestions(unsigned type, std::uint32_t port0, std::uint32_t port1, std::uint32_t& clearBits) {
  clearBits = 0;
  const bool dual = util_isDualPorts() != 0;
  auto enabled = [&](std::uint32_t bit) { return (port0 & bit) || (dual && (port1 & bit)); };
  const std::uint32_t bit = FeatureBitsOf(type);
  if (bit != 0 && enabled(bit)) {
    // Set before the answer is known, so the caller may act on it only when the result is 0.
    clearBits = bit;
    return ConfirmErase(bit == kFeatureBootAgent ? "PXE firmware is enabled. Erase PXE Block? Y/N"
                                                 : "Advanced Firmware is enabled. Erase Advanced Firmware Block? Y/N");
  }
  if (type == kTpmType) {
    if (int rc = ConfirmErase("Erase Tenacio Block? Y/N")) return rc;
    return ConfirmErase("Are you sure?");
  }
  return kOk;
}

int ClearFeatureBits(std::uint32_t bits) {
  if (bits == 0) return kOk;
  const bool dual = util_isDualPorts() != 0;
  return StoreManufRegion(ManufSource::kNvram, [&](common::MutBytes region) {
    auto clear = [&](unsigned offset) {
      // Feature offsets count from the start of NVRAM, the view from the start of the region: 0xC4
      // - 0x74 = 0x50 for port 0, 0xD4 - 0x74 = 0x60 for port 1.
      const unsigned at = offset - kManufRegionOffset;
      common::StoreBe32(region, at, common::LoadBe32(region, at) & ~bits);
    };
    clear(kFeaturePort0Offset);
    if (dual) clear(kFeaturePort1Offset);
  });
}

}  // namespace od1
