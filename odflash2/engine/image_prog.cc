// One image into the directory or the bootstrap, the size estimate before
// an upgrade, the IPMI configuration table and the version rules.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/crc32.h"
#include "common/pci_rom.h"
#include "common/result_codes.h"
#include "odflash2/engine/cfg_options.h"
#include "odflash2/engine/image_table.h"
#include "odflash2/engine/iscsi_upgrade.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/engine/version.h"

namespace od2::gbe {

using namespace common::result;

namespace {

// A word that does not fit inside the buffer reads as 0 instead of failing, so a short file looks
// like one with a wrong magic or zero fields.
std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 4 <= b.size() ? common::LoadLe32(b, at) : 0;
}

// Section records of a CPU firmware image: five, a sixth when word 1 is set.
unsigned Sections(std::span<const std::uint8_t> image) { return Le(image, 4) != 0 ? 6 : 5; }

// The boot-agent ROM size option: the smallest k (1-14) with 2^(k+9) bytes
// holding the image, set through the configuration codec (which keeps both
// port blocks alike on dual-port boards). Only FEAT_INFO, the region the
// option lives in, is rewritten.
int SetRomSizeOption(const Rec& r, std::uint32_t length) {
  const std::uint32_t k = 1 + common::pci_rom::RomSizeCode(length, 10, 13);
  NVM_CFG_INFO cfg;
  if (load_cfg(r, &cfg) != 0) return 1;
  std::string reason;
  std::uint8_t mask = 0;
  if (update_cfg_value(r, &cfg, 28, std::to_string(k).c_str(), &reason, &mask) != 0) return 1;
  return store_cfg(r, &cfg, mask);
}

}  // namespace

// Returns true as soon as the magic word matches. Whether header and payload both lie inside the
// file is reported apart in `whole`, which a caller must check before taking the payload.
bool ReadAppendHdr(std::span<const std::uint8_t> file, std::size_t at, AppendHdr* h, bool* whole) {
  *whole = false;
  if (at + 4 > file.size() || common::LoadLe32(file, at) != kBootstrapMagic) return false;
  *h = AppendHdr{};
  h->version = Le(file, at + 4);
  if (at + 12 <= file.size()) std::memcpy(h->tag.data(), file.data() + at + 8, 4);
  // The length is the header's last word: byte 12 in version 1, byte 16 in the longer form, where
  // byte 12 is the mask. Versions other than 1 and 2 also take the longer form.
  h->header = h->version == 1 ? 16 : 20;
  if (h->version == 2) h->mask = Le(file, at + 12);
  h->length = Le(file, at + h->header - 4);
  *whole = at + h->header <= file.size() && h->length <= file.size() - at - h->header;
  return true;
}

// The loaded size runs from the first section's load address to the highest section end, gaps
// included. With base 0x08000000, 0x1000 bytes there and 0x200 bytes at 0x08001800, it is 0x1A00.
// An image without the CPU firmware magic gives 0, which image_fit uses to tell the two kinds
// apart.
std::uint32_t fw_size(std::span<const std::uint8_t> image) {
  if (Le(image, 0) != kCpuFwMagic) return 0;
  const std::uint32_t base = Le(image, 20);
  std::uint64_t top = base;
  // Only the records present count: without a sixth record its place
  // holds image bytes.
  for (unsigned s = 0; s < Sections(image); ++s) {
    top = std::max<std::uint64_t>(top, std::uint64_t{Le(image, 20 + 12 * s)} + Le(image, 24 + 12 * s));
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(top - base, 0xFFFFFFFFu));
}

namespace {

// Where the image of `type` being replaced lies (boot code 1 through the
// bootstrap, others through entry `index`); length 0 when there is none.
NvramRange ReplacedRange(const Rec& r, unsigned dev, std::uint32_t type, int index) {
  NvramRange range;
  if (type == kTypeBc1) {
    Bootstrap b;
    if (ReadBootstrap(r, dev, &b) && b.words != 0) range = {xlate_flash_virt_addr(r, b.offset, false), b.words * 4};
    return range;
  }
  std::uint32_t entryType = 0;
  // The index may be a free slot chosen by find_empty_entry, and its leftover words are by now in
  // `range`. A differing type therefore returns a fresh, empty range.
  if (index < 0 || nvm_get_dir_info_internal(r, static_cast<unsigned>(index), &range.offset, &range.length, nullptr,
                                             &entryType, nullptr) != 0 || entryType != type) {
    return NvramRange{};
  }
  return range;
}

}  // namespace

// Flattens CPU firmware to its loaded form, picks a directory slot, finds room and writes the
// bytes. Only after that does it record them in the bootstrap or the directory, so a failed write
// gets no record pointing at it.
int prog_image_by_idx(const Rec& r, std::vector<std::uint8_t> image, unsigned row) {
  const std::uint32_t type = image_table[row].type, exec = image_table[row].exec;
  std::uint32_t sram = exec == 0x01000000 ? 0 : 0x08000000;
  if (Le(image, 0) == kCpuFwMagic) {
    const std::uint32_t base = Le(image, 20), size = fw_size(image);
    // Sixteen header bytes and five 12-byte section records make 76 bytes, or 19 words; a sixth
    // record adds 3 words. The file must reach past its records, and a zero span leaves nothing to
    // load.
    if (image.size() <= 4u * (19 + (Sections(image) == 6 ? 3 : 0)) || size == 0) {
      return Fail(r, kBadFileFormat, "Improper file format, firmware image incomplete."), 1;
    }
    if (size > nvm_size(r)) return Fail(r, kNoNvramSpace, "Not enough space in NVM."), 1;
    std::vector<std::uint8_t> loaded(size, 0);
    for (unsigned s = 0; s < Sections(image); ++s) {
      const std::uint32_t off = Le(image, 16 + 12 * s), load = Le(image, 20 + 12 * s), len = Le(image, 24 + 12 * s);
      // A section with file offset 0 has no bytes to copy, so its place keeps the zero fill. One
      // that loads below the base would land before the buffer.
      if (load < base || off == 0) continue;
      // Each subtraction is guarded by the comparison before it, so hostile or damaged values
      // cannot wrap around and pass the bounds.
      if (off > image.size() || len > image.size() - off || load - base > size || len > size - (load - base)) {
        return Fail(r, kBadFileFormat, "Improper file format, section outside the image."), 1;
      }
      std::copy_n(image.begin() + off, len, loaded.begin() + (load - base));
    }
    sram = base;
    image = std::move(loaded);
  }
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Can't find device index."), 1;
  int index = -1;
  if (nvm_find_dir_entry_internal(r, type, &index) != 0 && find_empty_entry(r, &index) != 0) {
    return Fail(r, kNoDirSpace, "No directory entry left."), 1;
  }
  // Zero padding comes before the length is taken: 1001 bytes become 1004. `length` excludes the
  // CRC that program_nvm is asked to append, while the bootstrap and directory record the
  // `written` count.
  image.resize((image.size() + 3) & ~std::size_t{3}, 0);
  const std::uint32_t length = static_cast<std::uint32_t>(image.size());
  // A move onto the image being replaced leaves its entry describing other
  // bytes: the entry goes first (for boot code 1 the bootstrap is emptied),
  // so a failure from there on leaves the image absent.
  const NvramRange replaced = ReplacedRange(r, dev, type, index);
  // Limits the clearing to the first overlapping move, however often the callback runs.
  bool cleared = false;
  auto clearReplaced = [&](const NvramRange& move) {
    if (cleared || !move.Overlaps(replaced)) return 0;
    cleared = true;
    if (type == kTypeBc1) {
      if (update_bootstrap(r, 0, 0, 0) == 0) return 0;
      return Fail(r, kBootstrapUpdateFailed, "Bootstrap update in NVM failed."), 1;
    }
    return update_dir_entry(r, static_cast<unsigned>(index), 0, 0, 0, 0, 0) != 0 ? 1 : 0;
  };
  std::int64_t offset = -1;
  if (find_room(r, type, length, &offset, clearReplaced) != 0) {
    return Fail(r, kNoNvramSpace, "Not enough space in NVM."), 1;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(offset);
  std::uint32_t written = 0;
  if (program_nvm(r, image, at, kPrgAppendCrc, &written) != 0) {
    return Fail(r, kProgrammingFailed, "Programming NVM failed."), 1;
  }
  if (type == kTypeBc1) {
    std::string v;
    fw_ver_string(r, nullptr, 0, at, "BC1", &v);
    printfWrapper("BC Version: %s (0x%08x)\n", v.c_str(), static_cast<std::uint32_t>(fw_ver_code(r, at)));
    if (update_bootstrap(r, sram, written, at) != 0) {
      return Fail(r, kBootstrapUpdateFailed, "Bootstrap update in NVM failed."), 1;
    }
    return 0;
  }
  if (type == 0x10000000 && SetRomSizeOption(r, length) != 0) {
    return Fail(r, kNvramUpdateFailed, "NVM write failed."), 1;
  }
  // The table's load address depends on the version of the installed 0x80000000 image. Without
  // that entry, the address chosen earlier stands.
  if (type == 0x70000000) {
    int init = -1;
    std::uint32_t initAt = 0;
    if (nvm_find_dir_entry_internal(r, 0x80000000, &init) == 0 &&
        nvm_get_dir_info_internal(r, static_cast<unsigned>(init), &initAt, nullptr, nullptr, nullptr, nullptr) == 0) {
      sram = ipmi_cfg_table_location(static_cast<std::uint32_t>(fw_ver_code(r, initAt)));
    }
  }
  if (update_dir_entry(r, static_cast<unsigned>(index), at, written, sram, type, exec) != 0) {
    return Fail(r, kDirUpdateFailed, "Directory update in NVM failed."), 1;
  }
  return 0;
}

int nvm_program_image_internal(const Rec& r, std::vector<std::uint8_t> image, std::uint32_t type) {
  for (unsigned row = 0; row < kImageRows; ++row) {
    if (image_table[row].type == type) return prog_image_by_idx(r, std::move(image), row);
  }
  return 1;
}

// The limit itself belongs to the higher address: 0x0101FFFF gives 0x08000000, 0x01020000 gives
// 0x08000010.
std::uint32_t ipmi_cfg_table_location(std::uint32_t versionCode) {
  return versionCode < 0x01020000 ? 0x08000000 : 0x08000010;
}

int ipmi_create_cfg(const Rec& r) {
  // Table version 6 in the first NVRAM byte, zero settings, the table's own
  // CRC; then each word turned to the payload's little-endian form.
  std::vector<std::uint8_t> nvramOrder(552, 0);
  nvramOrder[0] = 6;
  common::StoreLe32(nvramOrder, 548, common::Crc32(common::Bytes(nvramOrder).first(548)));
  std::vector<std::uint8_t> image(552);
  // The first word, bytes 06 00 00 00, leaves as 00 00 00 06. The CRC has to be in place before
  // this turn, as it covers the NVRAM order.
  for (std::size_t i = 0; i < image.size(); i += 4) common::StoreLe32(image, i, common::LoadBe32(nvramOrder, i));
  return nvm_program_image_internal(r, std::move(image), 0x70000000);
}

// Adds one size per row to kImageArea: the new image where the file brings one, otherwise the
// installed one. A return of 0 only means the estimate was made; the verdict is in `fits`, which
// stays false on errors.
int image_fit(const Rec& r, std::span<const std::uint8_t> file, const std::string& option,
              const std::vector<Tag>& skip, bool* fits) {
  *fits = false;
  std::uint64_t news[kImageRows] = {};
  bool dropXlib = false;
  auto sizeOf = [](std::span<const std::uint8_t> payload) {
    const std::uint32_t fw = fw_size(payload);
    // A plain payload gains a 4-byte CRC and is rounded up: 1001 + 4 = 1005 becomes 1008, matching
    // the padding and CRC of prog_image_by_idx. Firmware counts by its loaded span, not its file
    // length.
    const std::uint64_t n = fw != 0 ? std::uint64_t{fw} + 8 : payload.size() + 4;
    return (n + 3) & ~std::uint64_t{3};
  };
  AppendHdr h;
  bool whole = false;
  if (!ReadAppendHdr(file, 0, &h, &whole)) {
    unsigned row = 0;
    while (row < kImageRows && option != image_table[row].option) ++row;
    if (row == kImageRows) return 1;
    news[row] = sizeOf(file);
  } else {
    for (std::size_t at = 0; at < file.size();) {
      if (!ReadAppendHdr(file, at, &h, &whole) || !whole || (h.version != 1 && h.version != 2)) break;
      const auto payload = file.subspan(at + h.header, h.length);
      // Behind the 20-byte version 2 header, byte 136 is payload byte 0x74, where
      // toe_nvm_check_version finds the version of an image with a sixth section. Above the limit,
      // row 13 loses its new size and counts with its installed one.
      if (h.version == 2 && std::memcmp(h.tag.data(), "nccm", 4) == 0 && Le(file, at + 136) > 0x01000605) {
        dropXlib = true;
      }
      // The iSCSI boot images of the variant not asked for are passed
      // over; the others count in the row they are programmed into.
      Tag tag = h.tag;
      if (tag == Tag{'\0', 'i', 'b', '6'} || tag == Tag{'i', 'b', '4', 'n'} || tag == Tag{'\0', '\0', 'i', 'b'}) {
        // With an option that does not begin with "-ib", all three boot tags are accepted; they
        // share one row, so the last record's size stands. Otherwise a variant not asked for gets
        // a blank tag that matches no row.
        const bool askedVariant = option.rfind("-ib", 0) != 0 || tag == IscsiVariantTag(IscsiVariantOf(option));
        tag = askedVariant ? Tag{'\0', '\0', 'i', 'b'} : Tag{};
      }
      // ISB_CFG and ISB_CFG2 carry the same tag and the search stops at the first, so the second
      // keeps counting with its installed size.
      if (tag == Tag{'i', 'b', 'c', '6'}) tag = Tag{'\0', 'i', 'b', 'c'};
      for (unsigned row = 0; row < kImageRows; ++row) {
        if (image_table[row].tag == tag) {
          news[row] = sizeOf(payload);
          break;
        }
      }
      at += h.header + h.length;
    }
  }
  // The 552 bytes built by ipmi_create_cfg plus the appended 4-byte CRC.
  if (option == "-ipmi") news[8] = 556;
  for (const Tag& t : skip) {
    for (unsigned row = 0; row < kImageRows; ++row) {
      if (image_table[row].tag == t) news[row] = 0;
    }
  }
  if (dropXlib) news[13] = 0;
  unsigned dev = 0;
  Bootstrap b;
  if (!GetDev(r, &dev) || !ReadBootstrap(r, dev, &b)) return 1;
  // Boot code 1 has no directory entry: its installed size comes from the bootstrap's word count,
  // and the loop below starts at row 1.
  std::uint64_t total = kImageArea + (news[0] != 0 ? news[0] : std::uint64_t{b.words} * 4);
  for (unsigned row = 1; row < kImageRows; ++row) {
    std::uint64_t current = 0;
    int index = -1;
    std::uint32_t length = 0;
    if (nvm_find_dir_entry_internal(r, image_table[row].type, &index) == 0 &&
        nvm_get_dir_info_internal(r, static_cast<unsigned>(index), nullptr, &length, nullptr, nullptr, nullptr) == 0) {
      current = length;
    }
    total += news[row] != 0 ? news[row] : current;
  }
  *fits = total <= nvm_size(r);
  return 0;
}

// Returns 1 for a tag to be skipped, 0 for a record that suits the adapter and -1 after raising an
// error. A zero chip or medium field in the mask sets no limit, but the adapter's own chip and
// medium must still be recognised.
int check_file_header(const Rec& r, const AppendHdr& h, const std::vector<Tag>& skip) {
  if (std::find(skip.begin(), skip.end(), h.tag) != skip.end()) return 1;
  std::uint32_t mask = h.mask;
  // The test matches exactly chip bit 0x20000 with medium bit 0x100. For these two tags the mask
  // is widened so that boards 19 and 20 and both media pass; the dual-port bit 0x40000 is not
  // added.
  if (((mask >> 8) & 0xFFFF) == 0x0201 && (h.tag == Tag{'\0', 'i', 'p', 'i'} || h.tag == Tag{'\0', 'i', 'p', 's'})) {
    mask |= 0x30300;
  }
  const unsigned board = ToeInt(r, "BOARD");
  const std::string boardText = ToeText(r, "BOARD");
  const std::uint32_t chip = board == 19 ? 0x10000 : board == 20 ? 0x20000 : IsDualPort(r) ? 0x40000 : 0;
  if (chip == 0) {
    SetResult(r, "Unknown chip (" + boardText + ").");
    if (r.error_handler != nullptr) r.error_handler(kNicNotSupported);
    return -1;
  }
  char text[96];
  if ((mask & 0xFF0000) != 0 && (mask & chip) == 0) {
    std::snprintf(text, sizeof text, "File image (of type %x) not for %s.", mask & 0xFF0000, boardText.c_str());
    return Fail(r, kImageMismatch, text), -1;
  }
  const std::string phy = ToeText(r, "PHY_TYPE");
  const std::uint32_t medium = phy == "SERDES" ? 0x200 : phy == "COPPER" ? 0x100 : 0;
  if (medium == 0) return Fail(r, kUnknownMedium, "The chip has an unknown medium type (" + phy + ")."), -1;
  if ((mask & 0xFF00) != 0 && (mask & medium) == 0) {
    std::snprintf(text, sizeof text, "File image (of type %x) not for %s.", mask & 0xFF00, phy.c_str());
    return Fail(r, kImageMismatch, text), -1;
  }
  return 0;
}

namespace {

// The installed image a row's version is compared with; false when the row
// has none (nothing to compare).
bool InstalledImage(const Rec& r, unsigned dev, unsigned row, std::uint32_t* offset, bool* failed) {
  *failed = false;
  // Directory lookups reject the boot code 1 type. The type 0 entry, BC2, therefore decides
  // whether there is anything to compare, and the bootstrap supplies the address.
  if (row == 0) {
    int index = -1;
    if (nvm_find_dir_entry_internal(r, 0x00000000, &index) != 0) return false;
    Bootstrap b;
    if (!ReadBootstrap(r, dev, &b)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM."), *failed = true, false;
    *offset = xlate_flash_virt_addr(r, b.offset, false);
    return true;
  }
  int index = -1;
  if (nvm_find_dir_entry_internal(r, image_table[row].type, &index) != 0) return false;
  if (nvm_get_dir_info_internal(r, static_cast<unsigned>(index), offset, nullptr, nullptr, nullptr, nullptr) != 0) {
    Fail(r, kDirEntryNotFound, "Directory not found.");
    *failed = true;
    return false;
  }
  return true;
}

// Passes when no ROM kind is older than the installed one and at least one is newer. A kind that
// is installed but zero in the new image counts as a removal and is refused like a downgrade.
int CompareRoms(const Rec& r, const RomVersions& now, const RomVersions& installed) {
  int equal = 0, remembered = -1;
  // Splits the version 4/4/8 bits: 0x1234 prints as 1.2.52.
  auto f = [](std::uint16_t v, int part) { return part == 0 ? v >> 12 : part == 1 ? (v >> 8) & 0xF : v & 0xFF; };
  for (int s = 0; s < 8; ++s) {
    if (now.version[s] == installed.version[s]) {
      ++equal;
      // Picks the kind to name if all eight turn out equal: the first nonzero one, except that
      // kind 0 gives way to a later one.
      if (now.version[s] != 0 && (remembered <= 0)) remembered = s;
    } else if (now.version[s] < installed.version[s]) {
      if (now.version[s] == 0) {
        printfWrapper("This \"nvm upgrade\" operation involves removal of %s.\n", kRomKindNames[s]);
      } else {
        printfWrapper("%s downgrade from (%d.%d.%d) to (%d.%d.%d) is requested\n", kRomKindNames[s],
                      f(installed.version[s], 0), f(installed.version[s], 1), f(installed.version[s], 2),
                      f(now.version[s], 0), f(now.version[s], 1), f(now.version[s], 2));
      }
      printfWrapper("Please use \"-F\" option to force downgrade.\n");
      return Fail(r, kWrongFirmwareVersion, "Upgrade aborted."), 1;
    }
  }
  if (equal == 8) {
    const int s = remembered < 0 ? 0 : remembered;
    printfWrapper("%s upgrade from (%d.%d.%d) to (%d.%d.%d) is requested\n", kRomKindNames[s],
                  f(installed.version[s], 0), f(installed.version[s], 1), f(installed.version[s], 2),
                  f(now.version[s], 0), f(now.version[s], 1), f(now.version[s], 2));
    printfWrapper("Please use \"-F\" option to force upgrade.\n");
    return Fail(r, kWrongFirmwareVersion, "Upgrade aborted."), 1;
  }
  return 0;
}

}  // namespace

// Returns 0 without comparing when nothing is installed for the row or its tag has no rule below.
// Otherwise the tag decides where the version is found in the payload and in NVRAM.
int toe_nvm_check_version(const Rec& r, unsigned row, std::span<const std::uint8_t> payload) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  std::uint32_t offset = 0;
  bool failed = false;
  if (!InstalledImage(r, dev, row, &offset, &failed)) return failed ? 1 : 0;
  const Tag& tag = image_table[row].tag;
  auto is = [&](const char* t) { return std::memcmp(tag.data(), t, 4) == 0; };
  std::uint32_t installed = 0;
  if (is("\0bc1") || is("\0bc2") || is("nccm") || is("nclx") || is("ncle") || is("\0ipi") || is("\0ips")) {
    if (!ReadWord(r, dev, offset + 0x1C, &installed)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM."), 1;
    // The installed image begins with its first section, version word at 0x1C. In the file the
    // header and records come before it: 76 + 0x1C = 0x68 with five sections, 88 + 0x1C = 0x74
    // with six. The shift by 8 leaves the low byte out of the comparison.
    const std::uint32_t now = Le(payload, Le(payload, 4) == 0 ? 0x68 : 0x74);
    return toe_nvm_compare_version(r, now >> 8, installed >> 8, tag.data());
  }
  if (is("\0imd")) {
    if (Le(payload, 0) != kCpuFwMagic) return Fail(r, kInvalidUmpImage, "Invalid UMP firmware image."), 1;
    if (!ReadWord(r, dev, offset + 0x1C, &installed)) return Fail(r, kNvramReadFailed, "Failed to read NVRAM."), 1;
    const std::uint32_t now = Le(payload, std::size_t{Le(payload, 16)} + 0x1C);
    return toe_nvm_compare_version(r, now >> 8, installed >> 8, tag.data());
  }
  if (is("\0feb") || is("\0\0ib")) {
    std::string fileText, nvramText;
    fw_ver_string(r, payload.data(), static_cast<std::uint32_t>(payload.size()), 0, image_table[row].name, &fileText);
    fw_ver_string(r, nullptr, 0, offset, image_table[row].name, &nvramText);
    std::uint32_t now = 0, old = 0;
    if (ver_str_to_code(fileText, "v", &now) != 0) {
      printfWrapper("File has an invalid version string. Upgrade aborted.\n");
      return Fail(r, kWrongFirmwareVersion, "Upgrade aborted."), 1;
    }
    if (ver_str_to_code(nvramText, "v", &old) != 0) {
      printfWrapper("Image in NVRAM has an invalid version string. Please delete it first. Upgrade aborted.\n");
      return Fail(r, kWrongFirmwareVersion, "Upgrade aborted."), 1;
    }
    return toe_nvm_compare_version(r, now, old, tag.data());
  }
  if (is("\0nbx")) {
    RomVersions now, old;
    if (get_romimg_vers(ImageSource(payload), &now) != 0 ||
        get_romimg_vers(ImageSource(r, dev, offset, nvm_size(r)), &old) != 0) {
      printfWrapper("NBX upgrade error.\n");
      return Fail(r, kWrongFirmwareVersion, "Upgrade aborted."), 1;
    }
    return CompareRoms(r, now, old);
  }
  return 0;
}

}  // namespace od2::gbe
