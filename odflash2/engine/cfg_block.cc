#include "odflash2/engine/cfg_block.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/values.h"
#include "odflash2/engine/cfg_options.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/vpd.h"

namespace od2::gbe {

std::uint8_t g_other_function = 0;

namespace {

namespace caps = common::values::second::caps;

constexpr std::uint32_t kForcedL1 = 0xD8000BB8;
// The first port's boot word bits that every boot word takes on store.
constexpr std::uint32_t kBootSharedBits = 0xFC000000;

// The board facts one load or store works with.
struct Board {
  std::uint32_t modelCaps;
  bool dual;
  std::uint32_t p, q;    // the edited port's blocks
  std::uint32_t otherQ;  // the other port's feature block (dual-port boards)
  bool Has(CfgBoards b) const {
    switch (b) {
      case CfgBoards::kAll: return true;
      case CfgBoards::kSingle: return !dual;
      case CfgBoards::kDual: return dual;
      case CfgBoards::kNoL1InHwWord: return (modelCaps & caps::kNoL1InHwWord) != 0;
      case CfgBoards::kNoL1InFeatureWord: return (modelCaps & caps::kNoL1InFeatureWord) != 0;
    }
    return false;
  }
  // Q20 boards keep EPB values in the power words.
  bool Epb() const { return (modelCaps & caps::kQ20Options) != 0; }
  std::uint32_t At(const CfgField& f) const {
    return (f.base == CfgBase::kShared ? 0 : f.base == CfgBase::kPort ? p : q) + f.offset;
  }
};

Board BoardOf(const Rec& r) {
  Board b{};
  b.modelCaps = common::values::second::ModelCaps(ToeInt(r, "BOARD"));
  b.dual = IsDualPort(r);
  const unsigned port = CfgSecondPort(r) ? 1 : 0;
  b.p = HwPort(port);
  b.q = FeatPort(port);
  b.otherQ = FeatPort(1 - port);
  return b;
}

// NVRAM words [from, from + bytes) in host form, addressed by NVRAM offset.
struct Words {
  std::uint32_t from;
  std::vector<std::uint32_t> w;
  std::uint32_t& operator[](std::uint32_t at) { return w[(at - from) / 4]; }
  std::uint32_t operator[](std::uint32_t at) const { return w[(at - from) / 4]; }
};

bool ReadWords(const Rec& r, unsigned dev, std::uint32_t from, std::uint32_t bytes, Words* out) {
  out->from = from;
  out->w.assign(bytes / 4, 0);
  return ReadBlock(r, dev, from, out->w);
}

void GetMac(const Words& hw, std::uint32_t at, std::array<std::uint8_t, 6>& mac) {
  const std::uint32_t hi = hw[at], lo = hw[at + 4];
  mac = {static_cast<std::uint8_t>(hi >> 8), static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(lo >> 24),
         static_cast<std::uint8_t>(lo >> 16), static_cast<std::uint8_t>(lo >> 8), static_cast<std::uint8_t>(lo)};
}
void PutMac(Words& hw, std::uint32_t at, const std::array<std::uint8_t, 6>& mac) {
  hw[at] = std::uint32_t{mac[0]} << 8 | mac[1];
  hw[at + 4] = std::uint32_t{mac[2]} << 24 | std::uint32_t{mac[3]} << 16 | std::uint32_t{mac[4]} << 8 | mac[5];
}
// Power quadruples: NVRAM bytes D3, D2, D1, D0 of one word; the record holds D0 first.
void GetQuad(std::uint32_t w, std::array<std::uint8_t, 4>& q) {
  for (unsigned i = 0; i < 4; ++i) q[i] = static_cast<std::uint8_t>(w >> (8 * i));
}
std::uint32_t QuadWord(const std::array<std::uint8_t, 4>& q) {
  return std::uint32_t{q[3]} << 24 | std::uint32_t{q[2]} << 16 | std::uint32_t{q[1]} << 8 | q[0];
}
bool Nonzero(const std::array<std::uint8_t, 4>& q) { return QuadWord(q) != 0; }

// Text in NVRAM words: character k is byte k % 4 of word k / 4 (host form).
char TextChar(const Words& words, std::uint32_t at, unsigned k) {
  return static_cast<char>(words[at + 4 * (k / 4)] >> (8 * (k % 4)));
}
void PutTextChar(Words& words, std::uint32_t at, unsigned k, char c) {
  std::uint32_t& w = words[at + 4 * (k / 4)];
  const unsigned shift = 8 * (k % 4);
  w = (w & ~(0xFFu << shift)) | std::uint32_t{static_cast<std::uint8_t>(c)} << shift;
}

void DecodeHw(const Board& b, const Words& hw, NVM_CFG_INFO* c) {
  GetMac(hw, b.p + kPortMac, c->mac);
  GetMac(hw, b.p + kPortIscsiMac, c->iscsi_mac);
  GetMac(hw, b.p + kPortBackupMac, c->backup_mac);
  GetQuad(hw[kHwPowerDissipated], c->power_dissipated);
  GetQuad(hw[kHwPowerConsumed], c->power_consumed);
  // The power words hold the EPB values on Q20 boards and PCIe budget data
  // elsewhere; both sets are loaded from the same words.
  GetQuad(hw[kEpbConsumed], c->epb_consumed);
  GetQuad(hw[kEpbDissipated], c->epb_dissipated);
  for (unsigned i = 0; i < 4; ++i) c->value[opt::kEpbBudget + i] = hw[kEpbBudget + 4 * i];
  for (unsigned i = 0; i < 8; ++i) c->value[opt::kPcieBudget + i] = hw[kHwPowerData + 4 * i];
}

void EncodeHw(const Rec& r, const Board& b, const NVM_CFG_INFO& c, Words& hw) {
  hw[kHwInfo] = kInfoStoredMark;
  PutMac(hw, b.p + kPortMac, c.mac);
  hw[kHwPowerDissipated] = QuadWord(c.power_dissipated);
  hw[kHwPowerConsumed] = QuadWord(c.power_consumed);
  if ((hw[kHwNvmSize] & kNvmSizeMask) == 0) hw[kHwNvmSize] |= ToeInt(r, "NVM_SIZE") & kNvmSizeMask;
  hw[kHwFeatureWord] = 0;
  hw[b.p + kPortLink] = 0;
  PutMac(hw, b.p + kPortIscsiMac, c.iscsi_mac);
  PutMac(hw, b.p + kPortBackupMac, c.backup_mac);
  if (b.Epb()) {
    hw[kEpbConsumed] = QuadWord(c.epb_consumed);
    hw[kEpbDissipated] = QuadWord(c.epb_dissipated);
    hw[kEpbMarker] = Nonzero(c.epb_consumed) || Nonzero(c.epb_dissipated) ? 0x5555 : 0;
    for (unsigned i = 0; i < 4; ++i) hw[kEpbBudget + 4 * i] = c.value[opt::kEpbBudget + i];
  } else {
    for (unsigned i = 0; i < 8; ++i) hw[kHwPowerData + 4 * i] = c.value[opt::kPcieBudget + i];
  }
}

void EncodeFeat(const Board& b, const NVM_CFG_INFO& c, Words& feat) {
  feat[kFeatInfo] = kInfoStoredMark;
  const std::uint32_t q = b.q;
  for (std::uint32_t at : {q + kFeatFlags, q + kFeatWol, q + kFeatMgmt, q + kFeatVlan}) feat[at] = 0;
  const std::uint32_t boot = c.value[opt::kBootProtocol];
  feat[q + kFeatBoot] = (feat[FeatPort(0) + kFeatBoot] & kBootSharedBits) | (boot & 0x3) | ((boot & 0x4) << 20);
  feat[q + kFeatSmbus] &= 0xFFFFFF00;
  feat[q + kFeatForcedL1] = c.value[opt::kForcedL1] != 0 ? kForcedL1 : 0;
}

// An option's bits of a word set from the record.
void PutBits(std::uint32_t& word, const CfgField& f, std::uint32_t value) {
  word = (word & ~f.mask) | ((value << f.shift) & f.mask);
}

// On dual-port boards the boot-agent size, remote PHY and management bits,
// and the NC-SI id and UMP echo settings, are kept alike in both blocks.
void EncodeOtherPort(const Board& b, const NVM_CFG_INFO& c, Words& feat) {
  for (unsigned option :
       {opt::kRomSize, opt::kRemotePhy, opt::kMgmtFirmware, opt::kUmpEcho, opt::kNcsiMethod, opt::kNcsiId}) {
    const CfgField& f = CfgFields(option).front();
    PutBits(feat[b.otherQ + f.offset], f, c.value[option]);
  }
}

void DecodeFields(const Board& b, const Words& hw, const Words& feat, NVM_CFG_INFO* c) {
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    for (const CfgField& f : CfgFields(option)) {
      if (!b.Has(f.boards)) continue;
      const std::uint32_t at = b.At(f);
      const std::uint32_t w = at < kFeatInfo ? hw[at] : feat[at];
      c->value[option] = (w & f.mask) >> f.shift;
    }
  }
  const std::uint32_t boot = feat[b.q + kFeatBoot];
  c->value[opt::kBootProtocol] = (boot & 0x3) | ((boot >> 20) & 0x4);
  c->value[opt::kForcedL1] = feat[b.q + kFeatForcedL1] == kForcedL1 ? 1 : 0;
}

// Each field's bits from the record; the words' other bits are the encode
// steps' (rebuilt whole, or kept).
void EncodeFields(const Board& b, const NVM_CFG_INFO& c, Words& hw, Words& feat) {
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    for (const CfgField& f : CfgFields(option)) {
      if (!b.Has(f.boards)) continue;
      const std::uint32_t at = b.At(f);
      PutBits(at < kFeatInfo ? hw[at] : feat[at], f, c.value[option]);
    }
  }
}

// Writes `region` with its CRC when it differs from `before`.
bool ProgramRegion(const Rec& r, const Words& region, const Words& before, bool withCrc) {
  std::vector<std::uint32_t> body = region.w;
  if (withCrc) body.back() = HostCrcWord(std::span(body).first(body.size() - 1));
  if (body == before.w) return true;
  if (withCrc) body.pop_back();
  std::vector<std::uint8_t> bytes(body.size() * 4);
  for (std::size_t i = 0; i < body.size(); ++i) u32_to_array(false, bytes, 4 * i, body[i]);
  return program_nvm(r, bytes, region.from, withCrc ? std::uint32_t{kPrgAppendCrc} : 0u) == 0;
}

}  // namespace

bool CfgSecondPort(const Rec& r) { return IsDualPort(r) && IsPort0(r) == (g_other_function != 0); }

namespace {

// Device index and virtual-NVRAM preparation shared by load and store;
// false (the flag cleared) for the other port of a single-port board.
bool Begin(const Rec& r, unsigned* dev, bool say) {
  if (!GetDev(r, dev) || nvm_vnvm_access_prep(*dev) != 0) return false;
  if (g_other_function != 0 && !IsDualPort(r)) {
    if (say) printfWrapper("This is a single port device or image file\n");
    g_other_function = 0;
    return false;
  }
  return true;
}

}  // namespace

int load_cfg(Rec r, NVM_CFG_INFO* out) {
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return 1;
  nvm_vnvm_access_prep(dev);
  Words hw, feat, dir;
  std::uint8_t vpd[kVpdBytes];
  if (!ReadWords(r, dev, kHwInfo, kInfoBytes, &hw) || !ReadWords(r, dev, kFeatInfo, kInfoBytes, &feat) ||
      !ReadVpdStream(r, dev, vpd) || !ReadWords(r, dev, kDirOffset, kDirBytes, &dir)) {
    return 1;
  }
  *out = NVM_CFG_INFO{};
  for (unsigned k = 0; k < 20; ++k) out->spare[k] = TextChar(dir, kDirSpare, k);
  if (!Begin(r, &dev, true)) return 1;
  const Board b = BoardOf(r);
  DecodeHw(b, hw, out);
  DecodeFields(b, hw, feat, out);
  // A blank area holds nothing that the record's texts could overwrite.
  const common::VpdStatus state = get_vpd_info(&out->vpd, vpd, 1);
  const bool blank = std::all_of(std::begin(vpd), std::end(vpd), [](std::uint8_t v) { return v == 0; }) ||
                     std::all_of(std::begin(vpd), std::end(vpd), [](std::uint8_t v) { return v == 0xFF; });
  out->vpd_decoded = state == common::VpdStatus::kOk || (state == common::VpdStatus::kNoHeader && blank);
  return 0;
}

int store_cfg(Rec r, const NVM_CFG_INFO* in, std::uint8_t mask) {
  unsigned dev = 0;
  if (!Begin(r, &dev, false)) return 1;
  const Board b = BoardOf(r);
  // Every region is prepared before the first write, so that a VPD that
  // does not fit changes nothing.
  Words dir, hw, feat, vpd;
  Words dirOld, hwOld, featOld, vpdOld;
  if ((mask & kCfgDirectory) && !ReadWords(r, dev, kDirOffset, kDirBytes, &dir)) return 1;
  if ((mask & (kCfgHwInfo | kCfgFeatInfo)) &&
      (!ReadWords(r, dev, kHwInfo, kInfoBytes, &hw) || !ReadWords(r, dev, kFeatInfo, kInfoBytes, &feat))) {
    return 1;
  }
  dirOld = dir;
  hwOld = hw;
  featOld = feat;
  if (mask & kCfgDirectory) {
    for (unsigned k = 0; k < 16; ++k) PutTextChar(dir, kDirSpare, k, in->spare[k]);
  }
  if (mask & (kCfgHwInfo | kCfgFeatInfo)) {
    EncodeHw(r, b, *in, hw);
    EncodeFeat(b, *in, feat);
    EncodeFields(b, *in, hw, feat);
    if (b.dual) EncodeOtherPort(b, *in, feat);
  }
  // An adapter VPD that did not decode is never overwritten from the record.
  const bool writeVpd = (mask & kCfgVpd) && in->vpd_decoded;
  if (writeVpd) {
    std::uint8_t stream[kVpdBytes];
    if (!ReadWords(r, dev, kVpdOffset, kVpdBytes, &vpdOld)) return 1;
    if (set_vpd_info(&in->vpd, stream) != 0) {
      printfWrapper("The VPD texts do not fit in the VPD area; nothing was written.\n");
      return 1;
    }
    vpd.from = kVpdOffset;
    for (std::uint32_t i = 0; i < kVpdBytes; i += 4) vpd.w.push_back(VpdStreamWord(stream, i));
  }
  if ((mask & kCfgDirectory) && !ProgramRegion(r, dir, dirOld, true)) return 1;
  if ((mask & kCfgHwInfo) && !ProgramRegion(r, hw, hwOld, true)) return 1;
  if ((mask & kCfgFeatInfo) && !ProgramRegion(r, feat, featOld, true)) return 1;
  if (writeVpd && !ProgramRegion(r, vpd, vpdOld, false)) return 1;
  return 0;
}

}  // namespace od2::gbe
