// secfg: the numbered-menu editor of the settings a legacy NVRAM keeps in its
// first 512 bytes (manufacturing region and VPD area), with the SMBus
// address byte of the ASF configuration table kept in step. All edits go to
// a working copy; "save" writes the 512 bytes and then the table, "cancel"
// or "q" writes nothing.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/user_number.h"
#include "common/vpd.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/commands/secfg.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/programming/asf_table.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/store/directory.h"
#include "odflash/store/installed.h"
#include "odflash/store/manuf_region.h"
#include "odflash/store/vpd_console.h"

namespace od1 {

const char* enableStr(int flag) { return flag ? "Enabled" : "Disabled"; }
const char* yesStr(int flag) { return flag ? "Yes" : "No"; }

int show_Range(unsigned short colour, int n) {
  const std::string text = "Range is 0.." + std::to_string(n);
  return WaitDisplay(colour, text.c_str());
}

int IsDualPort(int& out) {
  out = util_isDualPorts() ? 1 : 0;
  if (out) return kOk;
  return WaitDisplay(kColorError, "This option is for Q17, Q26, Q48 and Q27 only");
}

int illegalWoLSetting(int& answer, const std::uint32_t* portWords) {
  answer = 0;
  constexpr std::uint32_t kLom = 1u << 22, kLimit10 = 1u << 25, kWol = 1u;
  const bool both100 = util_isQ17() && ((portWords[0] | portWords[1]) & (kLom | kLimit10)) == 0 &&
                       (portWords[0] & kWol) && (portWords[1] & kWol);
  if (!both100) return kOk;
  bool yes = true;
  if (int rc = AskQuestion(kColorNormal, yes, "Both WoL speed should not be 100mps in NIC, use it anyway?(y/n)"))
    return rc;
  answer = yes ? 0 : 1;
  return kOk;
}

namespace secfg {

// Decimal, as the editor reads option numbers: a text that is no number
// reads as 0 (no option); a negative number or one beyond 32 bits is above every
// bound.
std::uint32_t Decimal(std::string_view text) {
  const std::string s(text);
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-') return *(p + 1) >= '0' && *(p + 1) <= '9' ? 0xFFFFFFFFu : 0;
  errno = 0;
  const unsigned long long v = std::strtoull(p, nullptr, 10);
  return (errno == ERANGE || v > 0xFFFFFFFFull) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> Field(std::string_view text, int base, std::uint32_t max) {
  const auto v = common::ParseUnsigned(text, base, max);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint32_t> DecimalValue(std::string_view text) {
  if (const auto v = common::ParseUnsigned(text, 10, 0xFFFFFFFFu)) return static_cast<std::uint32_t>(*v);
  const std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) return 0xFFFFFFFFu;
  return std::nullopt;
}

Entry ParseEntry(std::string_view line) {
  Entry e;
  const std::size_t eq = line.find('=');
  e.option = Decimal(line.substr(0, eq));
  if (eq != std::string_view::npos) e.text = std::string(line.substr(eq + 1));
  const std::optional<std::uint32_t> v = DecimalValue(e.text);
  e.isNumber = v.has_value();
  e.v = v.value_or(0);
  return e;
}

}  // namespace secfg
namespace {

using secfg::Entry;
using secfg::Work;

constexpr unsigned kF0 = 0xC4, kH0 = 0xC8, kF1 = 0xD4, kH1 = 0xD8, kS = 0xDC;

int LoadAsfTable(Work& w) {
  w.asfGood = false;
  if (!util_hasIPMI() && !util_hasASF()) return kOk;
  DirEntry entry;
  unsigned index = 0;
  if (int rc = FwOd1DirFindEx(ASF_CFG, entry, index)) {
    Print(kColorError, "Find ASFCFG failed!\r\n");
    return rc;
  }
  w.asf.fill(0);
  if (nvm::Read(entry.offset, w.asf) != kOk) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  w.hasAsf = true;
  w.asfGood = AsfTableValid(common::Bytes(w.asf).first(std::min<std::size_t>(entry.Bytes(), w.asf.size())));
  return kOk;
}

void StoreWords(Work& w) {
  common::StoreBe32(w.image, kF0, w.f[0]);
  common::StoreBe32(w.image, kH0, w.h[0]);
  common::StoreBe32(w.image, kF1, w.f[1]);
  common::StoreBe32(w.image, kH1, w.h[1]);
  common::StoreBe32(w.image, kS, w.s);
}

// The 512 bytes, then the table. Until the last write the region's CRC in
// NVRAM is wrong (its complement), so that a save cut short anywhere is
// reported by the checksums rather than left half-applied: the 512 bytes go
// first with that CRC, then the table (whose directory-checksum renewal
// writes the cached region), and last the region's CRC word.
int Save(Work& w, _NIC_INFO& nic) {
  StoreWords(w);
  set_vpd_info(w.vpd, &w.image[0x100]);
  RenewManufCrc(common::MutBytes(w.image).subspan(kManufRegionOffset, kManufRegionBytes));
  Print(kColorPlain, "\r\nUpdating NVRAM ... \r\n");
  std::memcpy(nic.eepromInfo, w.image.data(), kNvramCacheBytes);
  std::array<std::uint8_t, kNvramCacheBytes> pending = w.image;
  for (unsigned i = kManufCrcOffset; i < kManufCrcOffset + 4; ++i) pending[i] = static_cast<std::uint8_t>(~pending[i]);
  // A failure prints the advice, marks the adapter failed and gives 18.
  if (int rc = nvm::Write(0, pending, nvm::OnSuccess::kNoMark)) return rc;
  if (w.hasAsf && w.asfGood) {
    const unsigned size = AsfStoredSize(w.asf);
    AsfSealTable(common::MutBytes(w.asf).first(size));
    if (int rc = FwOd1DirWrite(ASF_CFG, w.asf.data(), size, 0, 0, 0, 1)) {
      Print(kColorError, "Write ASFCFG failed!\r\n");
      return rc;
    }
  }
  // The table write may have renewed the directory checksum byte in the
  // cached region: the CRC is taken from the region as the cache holds it.
  common::MutBytes region = common::MutBytes(nic.eepromInfo).subspan(kManufRegionOffset, kManufRegionBytes);
  RenewManufCrc(region);
  if (int rc = nvm::Write(kManufCrcOffset, region.last(4))) return rc;
  if (w.reboot && !CommandLineMode()) Print(kColorNote3, "This change requires system reboot.\r\n");
  return kOk;
}

int Start(Work& w, _NIC_INFO& nic) {
  std::memcpy(w.image.data(), nic.eepromInfo, kNvramCacheBytes);
  w.port = util_isSecondaryDevice() ? 1 : 0;
  w.f = {Be32(w, kF0), Be32(w, kF1)};
  w.h = {Be32(w, kH0), Be32(w, kH1)};
  w.s = Be32(w, kS);
  // The decoder may lower length bytes in place: it reads a copy.
  std::array<std::uint8_t, common::kVpdAreaBytes> area{};
  std::memcpy(area.data(), &w.image[0x100], area.size());
  if (int rc = get_vpd_info(w.vpd, area.data(), nullptr)) return rc;
  return LoadAsfTable(w);
}

}  // namespace

int CmdSeCfg(int argc, char** argv) {
  (void)argv;
  if (argc > 1) {
    Print(kColorError, "Command parameter Error!\r\n");
    return kUsage;
  }
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramInfo()) return rc;
  if (int rc = CheckOldBootCode()) return rc;
  // The cache of a self-boot NVRAM does not hold the legacy layout: a save
  // would overwrite the image.
  if (hw_sb_nvramIsSelfboot() || sb_nvramIsSelfboot()) {
    Print(kColorError, "N/A to this device.\n");
    return kNotSupported;
  }
  _NIC_INFO& nic = *nvm::SelectedNic();
  Work w;
  if (int rc = Start(w, nic)) return rc;
  for (;;) {
    if (int rc = ShowMenu(w, nic)) return rc;
    std::string line;
    if (int rc = ReadUserLine(line)) return rc;
    if (line == "save") return Save(w, nic);
    if (line == "cancel" || line == "q") {
      Print(kColorPlain, "\r\nExit...without saving... \r\n");
      return kOk;
    }
    const Entry e = secfg::ParseEntry(line);
    if (e.option == 0) continue;
    if (int rc = RunItem(w, e, nic)) return rc;
  }
}

}  // namespace od1
