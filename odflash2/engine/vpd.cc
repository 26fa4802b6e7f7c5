/*
 * Adapts the shared VPD codec to gigabit adapters: defaults, decoding and encoding all use the
 * second-family rules, and decoder messages go to printfWrapper. ReadVpdStream supplies the stream
 * in the byte order that get_vpd_info decodes and set_vpd_info builds.
 */
#include "odflash2/engine/vpd.h"

#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "odflash2/engine/layout.h"

namespace od2::gbe {

namespace {

void Print(void*, const char* text) { printfWrapper("%s", text); }

const common::VpdConsole kConsole{Print, nullptr, nullptr};

}  // namespace

void vpd_set_defaults(VPD_INFO* v, unsigned mask) { common::SetVpdDefaults(*v, mask, common::kVpdSecondFamily); }

common::VpdStatus get_vpd_info(VPD_INFO* v, std::span<const std::uint8_t> a, int) {
  std::uint8_t area[kVpdBytes] = {};
  std::copy_n(a.begin(), std::min(a.size(), kVpdBytes), area);
  if (a.size() < kVpdBytes) {
    *v = VPD_INFO{};
    printfWrapper("** Error: No valid VPD header found\n");
    return common::VpdStatus::kNoHeader;
  }
  return common::DecodeVpd(*v, area, nullptr, kConsole, common::kVpdSecondFamily).status;
}

int set_vpd_info(const VPD_INFO* v, std::span<std::uint8_t> a) {
  return common::EncodeVpd(*v, common::MutBytes(a.data(), a.size()), common::kVpdSecondFamily) == 0 ? 0 : -1;
}

bool ReadVpdStream(const Rec& r, unsigned dev, std::span<std::uint8_t> stream) {
  std::vector<std::uint32_t> words(kVpdBytes / 4);
  if (!ReadBlock(r, dev, kVpdOffset, words)) return false;
  // Storing each word low byte first undoes the reversal in NVRAM, so stream byte 0 comes from
  // NVRAM 0x303. The caller's stream must have room for all 256 bytes.
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreLe32(stream, 4 * i, words[i]);
  return true;
}

std::uint32_t VpdStreamWord(std::span<const std::uint8_t> stream, std::size_t at) {
  return common::LoadLe32(stream, at);
}

}  // namespace od2::gbe
