/*
 * Gathers the settings of one port from several NVRAM regions into a single record, changes or
 * prints them there, and writes them back. The set services open a ManagerScope, load, alter the
 * record in memory and store it; the show service stops after the load. Load, store and the device
 * helpers work on the current record, so the scope has to stay open around them. A store rereads
 * HW_INFO, FEAT_INFO and the directory and patches them, which keeps the other port's blocks,
 * while the as-loaded copies in LoadedCfg decide whether VPD and partitioning data are rewritten.
 * The remaining queries bypass the record and look at the directory, single NVRAM words or device
 * registers.
 */
#include "odflash2/tengig/cfg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/result_codes.h"
#include "common/text_format.h"
#include "odflash2/tengig/access.h"
#include "odflash2/tengig/program.h"
#include "odflash2/tengig/queries.h"
#include "odflash2/tengig/vpd.h"

namespace od2::tengig {
namespace {

namespace rc = common::result;

// ---- Places inside the record's blocks ------------------------------------
constexpr std::size_t kSharedGen2 = 20;      // bit 8
constexpr std::size_t kSharedOption16 = 16;  // bits 16-19
// Indexed by MacKind, so the order must follow that enum. Each place holds the upper word, with
// the lower word 4 bytes on; the last pair, at 392, ends exactly at the 400-byte block's end.
constexpr std::size_t kPortMacUpper[3] = {16, 24, 392};
constexpr std::size_t kPortOption109 = 352, kPortOption104 = 356, kPortExtPhy = 384, kPortOption36 = 388;
constexpr std::size_t kPortWord52 = 52;
constexpr std::size_t kFeatFlags = 0, kFeatNbxProtocol = 8, kFeatWolSpeed = 36;
// These three flags and the 3-bit optic field at bits 29-31 share the word at kFeatFlags, so each
// must be changed without disturbing the others.
constexpr std::uint32_t kWolBit = 1u << 24, kNbxBit = 1u << 25, kMfwBit = 1u << 26;
constexpr unsigned kOpticShift = 29;

// Nothing here checks the place: `at` + 4 must not exceed N.
template <std::size_t N>
std::uint32_t Word(const std::array<std::uint8_t, N>& b, std::size_t at) {
  return common::LoadLe32(b, at);
}
template <std::size_t N>
void SetWord(std::array<std::uint8_t, N>& b, std::size_t at, std::uint32_t v) {
  common::StoreLe32(b, at, v);
}
// Replaces `width` bits at `shift` of a word.
template <std::size_t N>
void SetBits(std::array<std::uint8_t, N>& b, std::size_t at, unsigned shift, unsigned width, std::uint32_t value) {
  // For shift 16 and width 4 the mask is 0x000F0000. The width must stay below 32, since shifting
  // a 32-bit one by 32 is undefined.
  const std::uint32_t mask = ((1u << width) - 1) << shift;
  // The value is masked after the shift, so bits that do not fit are dropped: 0x12 put into a
  // 4-bit field stores 2.
  SetWord(b, at, (Word(b, at) & ~mask) | ((value << shift) & mask));
}
template <std::size_t N>
std::uint32_t Bits(const std::array<std::uint8_t, N>& b, std::size_t at, unsigned shift, unsigned width) {
  return (Word(b, at) >> shift) & ((1u << width) - 1);
}
// Read-modify-write of one flag; the other bits of the word keep their values.
template <std::size_t N>
void SetFlag(std::array<std::uint8_t, N>& b, std::size_t at, std::uint32_t bit, bool on) {
  SetWord(b, at, on ? Word(b, at) | bit : Word(b, at) & ~bit);
}

std::size_t MacPlace(MacKind kind) { return kPortMacUpper[static_cast<int>(kind)]; }

// A numbered option: its block, word, bit field and highest value.
struct NumberedOption {
  unsigned number;
  enum Block { kShared, kPort, kFeat } block;
  std::size_t at;
  unsigned shift, width;
  // Can be lower than the field could hold: option 16 has 4 bits but stops at 14.
  std::uint32_t highest;
};
// Values are checked whole against the field (a value with bits above
// the field would otherwise spill into its neighbours).
constexpr NumberedOption kNumbered[] = {
    {16, NumberedOption::kShared, kSharedOption16, 16, 4, 14}, {36, NumberedOption::kPort, kPortOption36, 0, 16, 4095},
    {59, NumberedOption::kFeat, kFeatWolSpeed, 16, 4, 7},      {104, NumberedOption::kPort, kPortOption104, 0, 3, 4},
    {109, NumberedOption::kPort, kPortOption109, 0, 16, 4095},
};

// Gives null for an unknown number, which the callers turn into "Unsupported Parameter" or -1.
const NumberedOption* FindNumbered(unsigned number) {
  for (const NumberedOption& o : kNumbered)
    if (o.number == number) return &o;
  return nullptr;
}

// Appends to `out`, so messages add up in order. The attribute lets the compiler check the
// arguments against the format.
__attribute__((format(printf, 2, 3))) void Out(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  out += common::VFormat(format, args);
  va_end(args);
}

}  // namespace

// The first two bytes go to the low half of the upper word and the other four to the lower word,
// most significant first: 02:11:22:33:44:55 becomes 0x00000211 and 0x22334455. The upper word's
// high half is cleared.
void SetMac(Q57_NVM_CONFIG& c, MacKind kind, const std::array<std::uint8_t, 6>& m) {
  const std::size_t at = MacPlace(kind);
  SetWord(c.port_hw, at, std::uint32_t{m[0]} << 8 | m[1]);
  SetWord(c.port_hw, at + 4,
          std::uint32_t{m[2]} << 24 | std::uint32_t{m[3]} << 16 | std::uint32_t{m[4]} << 8 | m[5]);
}

// The reverse of SetMac; the high 16 bits of the upper word are ignored.
std::array<std::uint8_t, 6> GetMac(const Q57_NVM_CONFIG& c, MacKind kind) {
  const std::size_t at = MacPlace(kind);
  const std::uint32_t hi = Word(c.port_hw, at), lo = Word(c.port_hw, at + 4);
  return {static_cast<std::uint8_t>(hi >> 8), static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo >> 24),
          static_cast<std::uint8_t>(lo >> 16), static_cast<std::uint8_t>(lo >> 8), static_cast<std::uint8_t>(lo)};
}

// Only an upper bound is tested, as the value is unsigned; 0 is accepted for each known option.
int is_valid_option_value_Q57(unsigned number, std::uint32_t value) {
  const NumberedOption* o = FindNumbered(number);
  if (o == nullptr) return -1;
  return value <= o->highest ? 1 : 0;
}

// Both checks come before the write, so a refused value leaves the record unchanged.
int update_cfg_value_Q57(Q57_NVM_CONFIG& c, unsigned number, std::uint32_t value, std::string& out) {
  const int valid = is_valid_option_value_Q57(number, value);
  if (valid < 0) {
    out += "Unsupported Parameter\n";
    return 1;
  }
  if (valid == 0) {
    Out(out, "Error: invalid param_value = 0x%x for param_index = %d\n", value, number);
    return 1;
  }
  // Cannot be null here: an unknown number has already returned through the -1 branch.
  const NumberedOption& o = *FindNumbered(number);
  switch (o.block) {
    case NumberedOption::kShared:
      SetBits(c.shared_hw, o.at, o.shift, o.width, value);
      break;
    case NumberedOption::kPort:
      SetBits(c.port_hw, o.at, o.shift, o.width, value);
      break;
    case NumberedOption::kFeat:
      SetBits(c.port_feat, o.at, o.shift, o.width, value);
      break;
  }
  return 0;
}

int show_cfg_value_Q57(const Q57_NVM_CONFIG& c, unsigned number, std::string& out) {
  const NumberedOption* o = FindNumbered(number);
  if (o == nullptr) {
    out += "Unsupported Parameter\n";
    return 1;
  }
  std::uint32_t v = 0;
  switch (o->block) {
    case NumberedOption::kShared:
      v = Bits(c.shared_hw, o->at, o->shift, o->width);
      break;
    case NumberedOption::kPort:
      v = Bits(c.port_hw, o->at, o->shift, o->width);
      break;
    case NumberedOption::kFeat:
      v = Bits(c.port_feat, o->at, o->shift, o->width);
      break;
  }
  Out(out, "Option #%d: value = 0x%x\n", number, v);
  return 0;
}

// Works on the record in memory alone; nothing reaches the NVRAM until the caller stores it.
int ApplyCfgRequest(Q57_NVM_CONFIG& c, const CfgRequest& r, std::string& out) {
  const bool on = r.value != 0;
  switch (r.option) {
    case cfgopt::kMac:
      SetMac(c, MacKind::kPrimary, r.mac);
      break;
    case cfgopt::kBackupMac:
      SetMac(c, MacKind::kBackup, r.mac);
      break;
    case cfgopt::kIscsiMac:
      SetMac(c, MacKind::kIscsi, r.mac);
      break;
    case cfgopt::kNbx:
      SetFlag(c.port_feat, kFeatFlags, kNbxBit, on);
      break;
    // The three management kinds share one enable bit, so switching one off switches off the
    // others too.
    case cfgopt::kMgmt:
    case cfgopt::kIpmi:
    case cfgopt::kUmp:
      SetFlag(c.port_feat, kFeatFlags, kMfwBit, on);
      break;
    case cfgopt::kWol:
      SetFlag(c.port_feat, kFeatFlags, kWolBit, on);
      break;
    case cfgopt::kGen2:
      SetFlag(c.shared_hw, kSharedGen2, 1u << 8, on);
      break;
    // The same four bits as numbered option 59, reached by a request code of their own.
    case cfgopt::kMfwWolSpeed:
      SetBits(c.port_feat, kFeatWolSpeed, 16, 4, r.value);
      break;
    case cfgopt::kNbxProtocol:
      SetBits(c.port_feat, kFeatNbxProtocol, 0, 3, r.value);
      break;
    case cfgopt::kOptic:
      SetBits(c.port_feat, kFeatFlags, kOpticShift, 3, r.value);
      break;
    // Only this case writes to `out`; its result of 1 tells the caller not to store.
    case cfgopt::kNumbered:
      return update_cfg_value_Q57(c, r.number, r.value, out);
    default:
      return -1;  // no 10-gigabit service: nothing changed
  }
  return 0;
}

// ---- Load and store -------------------------------------------------------

namespace {

// Where the current adapter's function finds its blocks: path picks the HW_INFO and FEAT_INFO
// region, port the block inside it, function the partitioning block.
struct Served {
  unsigned path, port;
  int function;
};

bool ServedPort(Served* s) {
  s->path = DG_PATH_NUM();
  s->port = common_nvm_get_port_num();
  // Signed because -1 reports a function number out of range; callers must give up then, as the
  // number selects a partitioning block.
  s->function = common_nvm_get_func_num();
  return s->function >= 0;
}

// The array's size sets how many bytes are copied; the source must hold at least `at` + N.
template <std::size_t N>
void CopyIn(std::array<std::uint8_t, N>& field, const std::vector<std::uint8_t>& from, std::size_t at) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, field.begin());
}
template <std::size_t N>
void CopyOut(std::vector<std::uint8_t>& to, std::size_t at, const std::array<std::uint8_t, N>& field) {
  std::copy(field.begin(), field.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

// The VPD PN text over the first 16 bytes of the shared hardware block.
std::array<std::uint8_t, 40> WithPartNumber(std::array<std::uint8_t, 40> shared, const common::VPD_INFO& vpd) {
  // The field is cleared first so that a shorter part number leaves no tail of the old one: 9
  // characters are followed by 7 zero bytes. One of 16 characters fills the field without a
  // terminator.
  std::fill_n(shared.begin(), kHwPartNumberBytes, 0);
  std::memcpy(shared.data(), vpd.pn, strnlen(vpd.pn, kHwPartNumberBytes));
  return shared;
}

// Compares all bytes of the two records, those behind a text's terminator included, so a
// difference there also counts as a change.
bool SameVpd(const common::VPD_INFO& a, const common::VPD_INFO& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The shared hardware block a store writes on a path whose HW_INFO is
// `hw`: with the VPD PN when the VPD decoded whole, else with the part
// number the path holds (defaults standing in for an unreadable VPD must not
// replace it).
std::array<std::uint8_t, 40> SharedHwToStore(const LoadedCfg& loaded, const std::vector<std::uint8_t>& hw) {
  if (loaded.vpd_whole) return WithPartNumber(loaded.cfg.shared_hw, loaded.cfg.vpd);
  std::array<std::uint8_t, 40> shared = loaded.cfg.shared_hw;
  // Taken from the region just read for this path, so each path keeps its own part number even
  // when the two differ.
  std::copy_n(hw.begin() + kHwShared, kHwPartNumberBytes, shared.begin());
  return shared;
}

}  // namespace

// Builds a local record and moves it out at the end, so the caller's object is untouched on
// failure.
int common_nvm_load_cfg(LoadedCfg& loaded) {
  Served s{};
  if (!ServedPort(&s)) return -1;
  std::vector<std::uint8_t> hw, feat, vpd, dir, partition;
  // The initializer list runs all five reads, left to right, before the loop looks at a result.
  // The code returned is therefore that of the first failed read in this order.
  bool found = false;
  // Nothing is filled unless every read succeeded.
  for (int rc : {ReadBytes(HwInfo(s.path), kHwInfoBytes, Form::kHost, hw),
                 ReadBytes(FeatInfo(s.path), kFeatInfoBytes, Form::kHost, feat),
                 ReadBytes(kVpd, kVpdBytes, Form::kHost, vpd), ReadBytes(kDir, kDirBytes, Form::kHost, dir),
                 common_nvm_nvm_fill_mac_partition_info(partition, &found)})
    if (rc != 0) return rc;
  LoadedCfg l;
  Q57_NVM_CONFIG& c = l.cfg;
  // The places are NVRAM addresses, while the buffer starts at kDir; the difference gives the
  // index into the buffer.
  CopyIn(c.text, dir, kDirText - kDir);
  CopyIn(c.shared_hw, hw, kHwShared);
  CopyIn(c.port_hw, hw, HwPort(s.port));
  c.shared_feat = common::LoadLe32(feat, 0);
  CopyIn(c.port_feat, feat, FeatPort(s.port));
  std::string messages;
  l.vpd_whole = DecodeVpdArea(c.vpd, vpd, true, &messages) == common::VpdStatus::kOk;
  if (!messages.empty()) printfWrapper("%s", messages.c_str());
  // Makes the record show the part number the VPD holds even when HW_INFO has another one.
  if (l.vpd_whole) c.shared_hw = WithPartNumber(c.shared_hw, c.vpd);
  c.nicp_header = common::LoadLe32(partition, 0);
  // Path 0 with port 1 and path 1 with port 0 both give block 1. The store must use the same
  // expression to put the block back where it came from.
  CopyIn(c.nicp_port, partition, MacPartitionIndexBlock(s.path | s.port));
  CopyIn(c.nicp_function, partition, MacPartitionFunctionBlock(static_cast<unsigned>(s.function)));
  // Taken after decoding, as the base the store compares with. Later changes must go to cfg.vpd
  // only, or they would not be noticed.
  l.vpd_loaded = c.vpd;
  l.mac_partition_copy = partition;
  l.mac_partition_found = found;
  loaded = std::move(l);
  return 0;
}

namespace {

// Writes the parts that exist once, not per path: the directory text, then the VPD, then the
// partitioning data. The first failure ends it and leaves earlier writes in place.
int StoreServedOnly(const LoadedCfg& loaded, const Served& s) {
  const Q57_NVM_CONFIG& c = loaded.cfg;
  std::vector<std::uint8_t> dir;
  // The directory is read again so that only the text range changes and its slots are written back
  // as they stand now.
  if (ReadBytes(kDir, kDirBytes, Form::kHost, dir) != 0) return -1;
  CopyOut(dir, kDirText - kDir, c.text);
  // The length leaves out the last word, which receives the CRC.
  if (common_nvm_program_nvm(dir, kDirBytes - 4, kDir, prog::kAppendCrc) != 0) return -1;
  // The VPD is rewritten only when it decoded whole and the record's VPD
  // was changed: a VPD the decoder could not read whole keeps its bytes.
  if (loaded.vpd_whole && !SameVpd(c.vpd, loaded.vpd_loaded)) {
    // Starts as zeros over the full area, and is programmed at full length without an appended
    // CRC.
    std::vector<std::uint8_t> vpd(kVpdBytes, 0);
    if (dg_set_vpd_info(c.vpd, vpd) != 0 || common_nvm_program_nvm(vpd, kVpdBytes, kVpd, 0) != 0) return -1;
  }
  std::vector<std::uint8_t> partition = loaded.mac_partition_copy;
  // Guards the fixed places used below: with a copy of another size, such as the empty one of a
  // default LoadedCfg, partitioning is skipped.
  if (partition.size() == kMacPartitionBytes) {
    common::StoreLe32(partition, 0, c.nicp_header);
    CopyOut(partition, MacPartitionIndexBlock(s.path | s.port), c.nicp_port);
    CopyOut(partition, MacPartitionFunctionBlock(static_cast<unsigned>(s.function)), c.nicp_function);
    // Patched and compared as a whole, so an unchanged image costs no write. The found flag from
    // the load goes along with the data.
    if (partition != loaded.mac_partition_copy &&
        common_nvm_write_mac_partition_data(loaded.mac_partition_found, partition) != 0)
      return -1;
  }
  return 0;
}

}  // namespace

int common_nvm_store_cfg(const LoadedCfg& loaded) {
  Served s{};
  if (!ServedPort(&s)) return -1;
  const Q57_NVM_CONFIG& c = loaded.cfg;
  // The shared blocks go to each path so that they agree, while the port blocks go only to the
  // served path.
  for (unsigned path = 0; path < PathCount(); ++path) {
    // Read fresh for each path, because the regions also hold the other port's blocks, which must
    // be written back unchanged.
    std::vector<std::uint8_t> hw, feat;
    if (ReadBytes(HwInfo(path), kHwInfoBytes, Form::kHost, hw) != 0 ||
        ReadBytes(FeatInfo(path), kFeatInfoBytes, Form::kHost, feat) != 0)
      return -1;
    common::StoreLe32(hw, 0, kHwStoredMark);
    // `hw` is both the source of the old part number and the target; the block is returned as a
    // separate array before it is copied in.
    CopyOut(hw, kHwShared, SharedHwToStore(loaded, hw));
    common::StoreLe32(feat, 0, c.shared_feat);
    if (path == s.path) {
      CopyOut(hw, HwPort(s.port), c.port_hw);
      CopyOut(feat, FeatPort(s.port), c.port_feat);
    }
    if (common_nvm_program_nvm(hw, kHwInfoBytes - 4, HwInfo(path), prog::kAppendCrc) != 0 ||
        common_nvm_program_nvm(feat, kFeatInfoBytes - 4, FeatInfo(path), prog::kAppendCrc) != 0)
      return -1;
    // Runs once, after this path's two regions. With path 0 served on a two-path chip, the
    // directory, VPD and partitioning are written before path 1's regions, so a failure here
    // leaves path 1 as it was.
    if (path == s.path && StoreServedOnly(loaded, s) != 0) return -1;
  }
  return 0;
}

// ---- The services ---------------------------------------------------------

namespace {

// A failed store: the message, then 18 through the error handler.
int StoreFailed() {
  printfWrapper("Error, new config updates not saved.\n");
  Fail(Cur(), rc::kNvramUpdateFailed, "Error, new config updates not saved.");
  return 1;
}

// A request the line has no service for: the message, then 60 through the
// error handler, as the gigabit services answer for a board without the
// feature.
int NotSupported() {
  printfWrapper("%s\n", common::kCfgNotSupportedText);
  Fail(Cur(), rc::kNotSupported, common::kCfgNotSupportedText);
  return 1;
}

// A failed load: nothing is changed or stored.
int LoadFailed() {
  Fail(Cur(), rc::kNvramReadFailed, "NVM read failed.");
  return 1;
}

// Passed as an argument rather than as the format, so a percent sign in VPD text is printed as it
// is.
void Print(const std::string& text) {
  if (!text.empty()) printfWrapper("%s", text.c_str());
}

// Any nonzero result counts as absent, so a failed lookup is not told apart from a missing image.
bool HasImage(std::uint32_t type) {
  int slot = -1;
  return common_nvm_nvm_find_dir_entry(type, &slot, nullptr) == 0;
}

// Prefers the VPD image of the extended directory and falls back to the V0 text of the main VPD.
// With neither, it prints nothing and still returns 0.
int ShowV0(const LoadedCfg& l, std::string& out) {
  std::uint32_t offset = 0, length = 0;
  if (is_vpd_image_exist(&offset, &length) == 1) {
    std::vector<std::uint8_t> image;
    // The image's first word is skipped. The length is tested first because the unsigned
    // subtraction would wrap: 3 - 4 gives 0xFFFFFFFF.
    if (length < 4 || ReadBytes(offset + 4, length - 4, Form::kHost, image) != 0) {
      out += "VPD (V0): failed to dump nvm \n";
      return 1;
    }
    out += dg_show_vpd_info(image, "V0");
  } else if (l.cfg.vpd.v0[0] != 0) {
    Out(out, "VPD (V0): %s\n", l.cfg.vpd.v0);
  }
  return 0;
}

int ShowMac(const Q57_NVM_CONFIG& c, MacKind kind, const char* label, std::string& out) {
  const auto m = GetMac(c, kind);
  Out(out, "%s MAC Address: %2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X\n", label, m[0], m[1], m[2], m[3], m[4], m[5]);
  return 0;
}

int ShowItem(const LoadedCfg& l, const CfgRequest& r, std::string& out) {
  const Q57_NVM_CONFIG& c = l.cfg;
  const std::uint32_t flags = Word(c.port_feat, kFeatFlags);
  // For a show request the value field selects the item to print; it is not a setting.
  switch (r.value) {
    case cfgshow::kAll:
      // The two firmware flags are printed only when a matching image is in the directory;
      // otherwise a line says that it is missing. The wol flag needs no image.
      if (!HasImage(kTypeNbx)) {
        out += "nbx/pxe firmware not found in the NVRAM\n";
      } else {
        Out(out, "nbx/pxe: %d\n", (flags & kNbxBit) != 0 ? 1 : 0);
      }
      if (HasImage(kTypeIpmi) || HasImage(kTypeNcsiCmn)) {
        Out(out, "mgmt(ncsi/ump/ipmi): %d\n", (flags & kMfwBit) != 0 ? 1 : 0);
      } else {
        out += "management firmware not found in the NVRAM\n";
      }
      Out(out, "wol: %d\n", (flags & kWolBit) != 0 ? 1 : 0);
      return ShowV0(l, out);
    case cfgshow::kBackupMac:
      return ShowMac(c, MacKind::kBackup, "Backup", out);
    case cfgshow::kIscsiMac:
      return ShowMac(c, MacKind::kIscsi, "iSCSI", out);
    case cfgshow::kNbxProtocol:
      Out(out, "NBX Boot Protocol: %d\n", Bits(c.port_feat, kFeatNbxProtocol, 0, 3));
      return 0;
    case cfgshow::kMfwWolSpeed:
      Out(out, "MFW WOL Speed: %d\n", Bits(c.port_feat, kFeatWolSpeed, 16, 4));
      return 0;
    case cfgshow::kOptic:
      // No mask is needed, as the shift by 29 leaves just the top three bits.
      Out(out, "Optic Module Verdor Enforcement: %d\n", flags >> kOpticShift);
      return 0;
    case cfgshow::kNumbered:
      return show_cfg_value_Q57(c, r.number, out);
    default:
      out += "Invalid option specified.\n";
      return 1;
  }
}

}  // namespace

int set_wol_cfg_Q57(Rec record, int enable) {
  ManagerScope scope(record);
  if (!scope.Ok()) return 1;
  LoadedCfg l;
  if (common_nvm_load_cfg(l) != 0) return LoadFailed();
  SetFlag(l.cfg.port_feat, kFeatFlags, kWolBit, enable != 0);
  if (common_nvm_store_cfg(l) != 0) return StoreFailed();
  // Reached only after a successful store, so a failed update does not trigger the command. The
  // hook is optional.
  if (Cur().tm_exec_cmd != nullptr) Cur().tm_exec_cmd(Cur().interp, "_reset", 0);
  return 0;
}

int set_nvm_cfg_Q57(Rec record, NVM_CFG_REQUEST* q) {
  ManagerScope scope(record);
  if (!scope.Ok() || q == nullptr) return 1;
  const CfgRequest& request = *q;
  LoadedCfg l;
  if (common_nvm_load_cfg(l) != 0) return LoadFailed();
  std::string out;
  const int applied = ApplyCfgRequest(l.cfg, request, out);
  // Printed before the result is examined, so that the message of a refused numbered option still
  // appears.
  Print(out);
  // Both refusals leave before the store, so the NVRAM keeps its old settings; only the unserved
  // request goes through the error handler.
  if (applied < 0) return NotSupported();
  if (applied != 0) return 1;
  if (common_nvm_store_cfg(l) != 0) return StoreFailed();
  return 0;
}

int show_nvm_cfg_Q57(Rec record, NVM_CFG_REQUEST* q) {
  ManagerScope scope(record);
  if (!scope.Ok() || q == nullptr) return 1;
  const CfgRequest& request = *q;
  LoadedCfg l;
  if (common_nvm_load_cfg(l) != 0) return LoadFailed();
  std::string out;
  const int rc = ShowItem(l, request, out);
  Print(out);
  return rc;
}

namespace {

// The scope must be open before HasImage, which reads through the current record. An adapter that
// cannot be opened answers 0.
int HasInDirectory(const Rec& record, std::uint32_t type) {
  ManagerScope scope(record);
  return scope.Ok() && HasImage(type) ? 1 : 0;
}

int Match(const Rec& record, const std::uint8_t* image, unsigned adapter, std::uint32_t type) {
  ManagerScope scope(record, adapter);
  if (image == nullptr) return 0;
  const bool inImage = isDirEntryThereInFile(std::span<const std::uint8_t>(image, kTenGigFixedMap), Form::kHost, type) == 1;
  // Compares presence, not content: an image kind missing on both sides gives 1, and one present
  // on only one side gives 0.
  return inImage == HasImage(type) ? 1 : 0;
}

// NVRAM offset of a per-port item of the served port of `adapter`.
int ItemOffset(unsigned item, std::uint32_t* out) {
  Served s{};
  if (!ServedPort(&s)) return -1;
  // Items 1-4 lie in the port's hardware block; item 5 depends on the path alone, since its word
  // is shared by the path's ports.
  const std::uint32_t block = PortBlock(s.path, s.port);
  switch (item) {
    case 1: *out = block + kPortIds; return 0;
    case 2: *out = block + 4; return 0;
    case 3: *out = block + kPortExtPhy; return 0;
    case 4: *out = block + kPortWord52; return 0;
    case 5: *out = FeatInfo(s.path); return 0;
    default: return -1;
  }
}

// The PHY type bits of a type or configuration word.
std::uint32_t PhyType(std::uint32_t word) {
  // Keeps bits 8-15 in place: 0x12340A05 gives 0x0A00 and is reported as 0x0900, while 0x12340705
  // gives 0x0700.
  const std::uint32_t t = word & 0xFF00;
  return t == 0x0A00 ? 0x0900 : t;
}

// The type word of PHY `which` (0 first, 1 second) of a port.
int ReadPhyType(unsigned port, unsigned which, std::uint32_t* type) {
  const Rec& r = Cur();
  unsigned base = 0, word = 0;
  // The shared memory base is read from its register on each call. A missing read hook is handled
  // like a failed read.
  if (r.td_read_reg32 == nullptr || r.td_read_reg32(CurDev(), kShmemBaseRegister, &base) != 0) return -1;
  // Ports are 400 bytes apart: the second PHY of port 1 is at base + 400 + 412 = base + 812.
  const std::uint32_t at = base + 400 * port + (which == 0 ? 436 : 412);
  if (r.td_read_reg32(CurDev(), at, &word) != 0) return -1;
  *type = PhyType(word);
  return 0;
}

}  // namespace

int util_hasIPMI_Q57(Rec record) { return HasInDirectory(record, kTypeIpmi); }
int util_hasNCSI_Q57(Rec record) { return HasInDirectory(record, kTypeNcsiCmn); }
int util_hasPXE_Q57(Rec record) { return HasInDirectory(record, kTypeNbx); }
// Answers 0 for every adapter, without opening a scope or reading the directory.
int util_hasUMP_Q57(Rec) { return 0; }

int dg_doNBXMatch(Rec record, const std::uint8_t* image, unsigned adapter) {
  return Match(record, image, adapter, kTypeNbx);
}
int dg_doNCSIMatch(Rec record, const std::uint8_t* image, unsigned adapter) {
  return Match(record, image, adapter, kTypeNcsiCmn);
}

int get_Q57_NVM_data(Rec record, unsigned item, const std::uint8_t* image, unsigned adapter, unsigned* out) {
  ManagerScope scope(record, adapter);
  std::uint32_t offset = 0, word = 0;
  // The offset comes from the adapter's path and port even when the word is taken from an image,
  // so the adapter is needed in both cases.
  if (ItemOffset(item, &offset) != 0) return -1;
  if (image != nullptr) {
    // The whole word must lie inside the fixed map, the only part of the image that is read.
    if (offset + 4 > kTenGigFixedMap) return -1;
    word = common::LoadLe32(std::span<const std::uint8_t>(image, kTenGigFixedMap), offset);
  } else if (ReadWord(offset, &word) != 0) {
    return -1;
  }
  *out = item == 3 ? PhyType(word) : word;
  return 0;
}

int get_Q57_NVM_offset(Rec record, unsigned item, unsigned adapter, unsigned* out) {
  ManagerScope scope(record, adapter);
  // Narrower than get_Q57_NVM_data: items 4 and 5 can be read there, but their offsets are not
  // given out here.
  if (item < 1 || item > 3) return -1;
  return ItemOffset(item, out);
}

int get_Q57_ext_phy_type(Rec record, unsigned adapter, unsigned port, unsigned* type) {
  ManagerScope scope(record, adapter);
  *type = 0;
  // ReadPhyType writes its result only on success, so after a failure the caller finds the 0 set
  // above.
  if (ReadPhyType(port, 0, type) != 0) {
    printfWrapper("Failed to read external PHY type.\n");
    return -1;
  }
  return 0;
}

// Both PHYs must be readable, even if the first already matches. The type is compared in reported
// form, so asking for 0x0A00 finds nothing; 0x0900 stands for both.
int check_Q57_ext_phy_type(Rec record, unsigned adapter, unsigned port, unsigned type) {
  ManagerScope scope(record, adapter);
  std::uint32_t first = 0, second = 0;
  if (ReadPhyType(port, 0, &first) != 0) {
    printfWrapper("Failed to read external PHY type.\n");
    return 0;
  }
  if (ReadPhyType(port, 1, &second) != 0) {
    printfWrapper("Failed to read external PHY2 type.\n");
    return 0;
  }
  return first == type || second == type ? 1 : 0;
}

int is_vpd_image_exist(std::uint32_t* offset, std::uint32_t* length) {
  ExtDir ext;
  bool present = false;
  // A directory that does not parse is treated like an absent one. The outputs are set only when 1
  // is returned, so callers must test the result first.
  if (LoadExtDir(&ext, &present) != 0 || !present) return 0;
  const int i = FindExtDirEntry(ext, kTypeVpdImage);
  if (i < 0) return 0;
  *offset = ext.entries[i].offset;
  *length = ext.entries[i].length();
  return 1;
}

}  // namespace od2::tengig
