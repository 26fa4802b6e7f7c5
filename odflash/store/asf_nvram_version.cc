/*
 * Checks that the management firmware's four directory entries exist, then finds and parses the
 * version text of the INIT image. The third header word locates the text in two image layouts;
 * otherwise the first twelve bytes are the text.
 */
#include "odflash/store/asf_nvram_version.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"
#include "odflash/store/nvram_info.h"

namespace od1 {


// Only the digit next to the dot counts as major: "v6.12" gives 6 and 12, "v16.05" gives 6 and 5.
// Without a digit there, both stay 0.
void AsfParseVersion(const char* text, int& major, int& minor) {
  major = minor = 0;
  const char* dot = std::strchr(text, '.');
  if (dot == nullptr || dot == text) return;
  std::sscanf(dot - 1, "%d.%02d", &major, &minor);
}

int asf_GetNvramVersion(int& major, int& minor, int& ipmi, int& notInstalled) {
  // Cleared only at the very end, so every early return leaves it set.
  notInstalled = 1;
  static const char* const kFailures[4] = {"Find ASF_INIT failed!\r\n", "Find ASF_CPUA failed!\r\n",
                                           "Find ASF_CPUB failed!\r\n", "Find ASF_CFG failed!\r\n"};
  for (unsigned type = ASF_INIT; type <= ASF_CFG; ++type) {
    unsigned index = 0;
    int rc = FwOd1DirFind(type, index);
    if (rc == kDirEntryNotFound) return 0;
    if (rc != 0) {
      Print(kColorError, "%s", kFailures[type - ASF_INIT]);
      return -1;
    }
  }
  DirEntry init;
  unsigned index = 0;
  std::array<std::uint8_t, 12> head;
  if (FwOd1DirFindEx(ASF_INIT, init, index) != 0 || nvm::Read(init.offset, head) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return -1;
  }
  char text[17] = {};
  std::uint32_t word2 = common::LoadBe32(head, 8);
  std::uint64_t at = 0;
  bool inHead = false;
  if (util_isQ18()) {
    // The word is an address in load space: 0x10200 with a load address of 0x10000 means 0x200
    // bytes into the image.
    at = std::uint64_t{init.offset} + static_cast<std::uint32_t>(word2 - init.sram);
  } else if ((head[0] >> 2) == 3 && common::LoadBe32(head, 4) == 0) {
    at = std::uint64_t{init.offset} + (word2 & 0xFFFF);
  } else {
    inHead = true;
  }
  if (inHead) {
    std::memcpy(text, head.data(), head.size());
  } else {
    std::array<std::uint32_t, 4> words{};
    // The 64-bit sum cannot wrap, so a wild offset fails this test.
    if (at + 16 > dirio::NvramSize() ||
        ReadFirmwareUnAligned(words.data(), static_cast<unsigned>(at), 4) != 0) {
      Print(kColorError, "Failed to read NVRAM!\r\n");
      return -1;
    }
    std::memcpy(text, words.data(), 16);
  }
  AsfParseVersion(text, major, minor);
  ipmi = std::strncmp(text, "ASFIPMI", 7) == 0 || std::strncmp(text, "IPMILITE", 8) == 0;
  notInstalled = 0;
  return 0;
}

}  // namespace od1
