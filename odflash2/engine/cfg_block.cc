#include "odflash2/engine/cfg_block.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/values.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"
#include "odflash2/engine/vpd.h"

namespace od2::gbe {

std::uint8_t g_other_function = 0;

namespace {

namespace model = common::values::second::model;

constexpr std::uint32_t kHw = 0x100, kFeat = 0x200, kDirStart = 0x14, kSpareAt = 0xE8;
constexpr std::uint32_t kRegionMagic = 0x41000000;
constexpr std::uint32_t kForcedL1 = 0xD8000BB8;

enum class Base { kAbs, kP, kQ };
enum class Boards { kAll, kSingle, kDual, kQ20, kQ21Q28 };

// One numbered option held in bits of one word: value = (word & mask) >> shift.
struct Field {
  unsigned option;
  Base base;
  std::uint32_t offset, mask;
  unsigned shift;
  Boards boards = Boards::kAll;
};

// Fields of words that the store rebuilds or rewrites whole (0x124, P+0x08,
// Q+0x00, Q+0x04, Q+0x0C, Q+0x10, the ids), and of the words that keep
// their other bits (0x12C, Q+0x08, Q+0x30).
constexpr Field kFields[] = {
    {14, Base::kAbs, 0x124, 0x1, 0},
    {59, Base::kAbs, 0x124, 0x2, 1},
    {36, Base::kAbs, 0x124, 0x4, 2},
    {37, Base::kAbs, 0x124, 0x8, 3},
    {40, Base::kAbs, 0x124, 0x20, 5},
    {41, Base::kAbs, 0x124, 0x40, 6},
    {42, Base::kAbs, 0x124, 0x80, 7},
    {13, Base::kAbs, 0x124, 0x700, 8, Boards::kSingle},
    {43, Base::kAbs, 0x124, 0x800, 11},
    {38, Base::kAbs, 0x124, 0x7000, 12, Boards::kSingle},
    {63, Base::kAbs, 0x124, 0x7000, 12, Boards::kDual},
    {48, Base::kAbs, 0x124, 0x8000, 15},
    {50, Base::kAbs, 0x124, 0x30000, 16, Boards::kSingle},
    {62, Base::kAbs, 0x124, 0x30000, 16, Boards::kDual},
    {61, Base::kAbs, 0x124, 0x40000, 18},
    {66, Base::kAbs, 0x124, 0x80000, 19},
    {75, Base::kAbs, 0x124, 0x100000, 20, Boards::kQ21Q28},
    {79, Base::kAbs, 0x124, 0xF0000000, 0},
    {75, Base::kAbs, 0x12C, 0x1000000, 24, Boards::kQ20},
    {4, Base::kAbs, 0x104, 0xFFFF0000, 16, Boards::kSingle},
    {5, Base::kAbs, 0x104, 0xFFFF, 0, Boards::kSingle},
    {7, Base::kAbs, 0x108, 0xFFFF0000, 16, Boards::kSingle},
    {6, Base::kAbs, 0x108, 0xFFFF, 0, Boards::kSingle},
    {46, Base::kP, 0x08, 0xFFFF, 0},
    {49, Base::kP, 0x08, 0x1F0000, 16},
    {76, Base::kP, 0x08, 0x200000, 21, Boards::kDual},
    {13, Base::kP, 0x08, 0xF000000, 24, Boards::kDual},
    {4, Base::kP, 0x20, 0xFFFF0000, 16, Boards::kDual},
    {5, Base::kP, 0x20, 0xFFFF, 0, Boards::kDual},
    {7, Base::kP, 0x24, 0xFFFF0000, 16, Boards::kDual},
    {6, Base::kP, 0x24, 0xFFFF, 0, Boards::kDual},
    {16, Base::kQ, 0x00, 0xF, 0},
    {78, Base::kQ, 0x00, 0x800000, 23},
    {17, Base::kQ, 0x00, 0x1000000, 24},
    {21, Base::kQ, 0x00, 0x2000000, 25},
    {29, Base::kQ, 0x00, 0x4000000, 26},
    {60, Base::kQ, 0x00, 0x8000000, 27},
    {18, Base::kQ, 0x04, 0xF, 0},
    {19, Base::kQ, 0x04, 0x30, 4},
    {20, Base::kQ, 0x04, 0x40, 6},
    {22, Base::kQ, 0x08, 0x3C, 2},
    {27, Base::kQ, 0x08, 0x40, 6},
    {26, Base::kQ, 0x08, 0x80, 7},
    {28, Base::kQ, 0x08, 0xFF00, 8},
    {25, Base::kQ, 0x08, 0xF0000, 16},
    {24, Base::kQ, 0x08, 0x300000, 20},
    {80, Base::kQ, 0x08, 0x3800000, 23},
    {47, Base::kQ, 0x0C, 0x2, 1},
    {64, Base::kQ, 0x0C, 0x8, 3},
    {65, Base::kQ, 0x0C, 0x30, 4},
    {35, Base::kQ, 0x10, 0xFFFF, 0},
    {34, Base::kQ, 0x10, 0x10000, 16},
    {44, Base::kQ, 0x30, 0xFE, 0},
    {45, Base::kQ, 0x30, 0x1, 0},
};

// The board facts one load or store works with.
struct Board {
  unsigned model;
  bool dual;
  std::uint32_t p, q;          // the edited port's blocks
  std::uint32_t otherQ;        // the other port's feature block (dual-port boards)
  bool Has(Boards b) const {
    switch (b) {
      case Boards::kAll: return true;
      case Boards::kSingle: return !dual;
      case Boards::kDual: return dual;
      case Boards::kQ20: return model == model::kQ20;
      case Boards::kQ21Q28: return model == model::kQ21 || model == model::kQ28;
    }
    return false;
  }
  std::uint32_t At(const Field& f) const {
    return (f.base == Base::kAbs ? 0 : f.base == Base::kP ? p : q) + f.offset;
  }
};

Board BoardOf(const Rec& r) {
  Board b{};
  b.model = ToeInt(r, "BOARD");
  b.dual = IsDualPort(r);
  const bool second = CfgSecondPort(r);
  b.p = second ? 0x188 : 0x134;
  b.q = second ? 0x288 : 0x214;
  b.otherQ = second ? 0x214 : 0x288;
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
  GetMac(hw, b.p, c->mac);
  GetMac(hw, b.p + 0x28, c->iscsi_mac);
  GetMac(hw, b.p + 0x30, c->backup_mac);
  GetQuad(hw[0x11C], c->power_dissipated);
  GetQuad(hw[0x120], c->power_consumed);
  // The power words hold the EPB values on Q20 boards and PCIe budget data
  // elsewhere; both sets are loaded from the same words.
  GetQuad(hw[0x1DC], c->epb_consumed);
  GetQuad(hw[0x1E0], c->epb_dissipated);
  for (unsigned i = 0; i < 4; ++i) c->value[53 + i] = hw[0x1E8 + 4 * i];
  for (unsigned i = 0; i < 8; ++i) c->value[67 + i] = hw[0x1DC + 4 * i];
}

void EncodeHw(const Rec& r, const Board& b, const NVM_CFG_INFO& c, Words& hw) {
  hw[kHw] = kRegionMagic;
  PutMac(hw, b.p, c.mac);
  hw[0x11C] = QuadWord(c.power_dissipated);
  hw[0x120] = QuadWord(c.power_consumed);
  if ((hw[0x128] & 0x00FFF000) == 0) hw[0x128] |= ToeInt(r, "NVM_SIZE") & 0x00FFF000;
  hw[0x124] = 0;
  hw[b.p + 0x08] = 0;
  if (b.Has(Boards::kQ20)) hw[0x12C] &= ~0x1000000u;
  PutMac(hw, b.p + 0x28, c.iscsi_mac);
  PutMac(hw, b.p + 0x30, c.backup_mac);
  if (b.model == model::kQ20) {
    hw[0x1DC] = QuadWord(c.epb_consumed);
    hw[0x1E0] = QuadWord(c.epb_dissipated);
    hw[0x1E4] = Nonzero(c.epb_consumed) || Nonzero(c.epb_dissipated) ? 0x5555 : 0;
    for (unsigned i = 0; i < 4; ++i) hw[0x1E8 + 4 * i] = c.value[53 + i];
  } else {
    for (unsigned i = 0; i < 8; ++i) hw[0x1DC + 4 * i] = c.value[67 + i];
  }
}

void EncodeFeat(const Board& b, const NVM_CFG_INFO& c, Words& feat) {
  feat[kFeat] = kRegionMagic;
  const std::uint32_t q = b.q;
  for (std::uint32_t at : {q, q + 0x04, q + 0x0C, q + 0x10}) feat[at] = 0;
  // Bits 31-26 of every boot word come from the first port's boot word.
  const std::uint32_t boot = c.value[23];
  feat[q + 0x08] = (feat[0x21C] & 0xFC000000) | (boot & 0x3) | ((boot & 0x4) << 20);
  feat[q + 0x30] &= 0xFFFFFF00;
  feat[q + 0x38] = c.value[57] != 0 ? kForcedL1 : 0;
}

// On dual-port boards the boot-agent size, remote PHY and management bits,
// and the NC-SI id and UMP echo settings, are kept alike in both blocks.
void EncodeOtherPort(const Board& b, const NVM_CFG_INFO& c, Words& feat) {
  const std::uint32_t o = b.otherQ;
  feat[o + 0x08] = (feat[o + 0x08] & ~0xFF00u) | (c.value[28] & 0xFF) << 8;
  feat[o] = (feat[o] & ~0x0C000000u) | (c.value[60] & 1) << 27 | (c.value[29] & 1) << 26;
  feat[o + 0x0C] = (feat[o + 0x0C] & ~0x3Au) | (c.value[47] & 1) << 1 | (c.value[64] & 1) << 3 | (c.value[65] & 3) << 4;
}

void DecodeFields(const Board& b, const Words& hw, const Words& feat, NVM_CFG_INFO* c) {
  for (const Field& f : kFields) {
    if (!b.Has(f.boards)) continue;
    const std::uint32_t at = b.At(f);
    const std::uint32_t w = at < kFeat ? hw[at] : feat[at];
    c->value[f.option] = (w & f.mask) >> f.shift;
  }
  const std::uint32_t boot = feat[b.q + 0x08];
  c->value[23] = (boot & 0x3) | ((boot >> 20) & 0x4);
  c->value[57] = feat[b.q + 0x38] == kForcedL1 ? 1 : 0;
}

void EncodeFields(const Board& b, const NVM_CFG_INFO& c, Words& hw, Words& feat) {
  for (const Field& f : kFields) {
    if (!b.Has(f.boards)) continue;
    const std::uint32_t at = b.At(f);
    std::uint32_t& w = at < kFeat ? hw[at] : feat[at];
    if (f.mask == 0xFFFF0000 || f.mask == 0xFFFF) w &= ~f.mask;  // id words are rewritten whole
    w |= (c.value[f.option] << f.shift) & f.mask;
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
  if (!ReadWords(r, dev, kHw, 0x100, &hw) || !ReadWords(r, dev, kFeat, 0x100, &feat) || !ReadVpdStream(r, dev, vpd) ||
      !ReadWords(r, dev, kDirStart, 236, &dir)) {
    return 1;
  }
  *out = NVM_CFG_INFO{};
  for (unsigned k = 0; k < 20; ++k) out->spare[k] = TextChar(dir, kSpareAt, k);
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
  if ((mask & kCfgDirectory) && !ReadWords(r, dev, kDirStart, 236, &dir)) return 1;
  if ((mask & (kCfgHwInfo | kCfgFeatInfo)) && (!ReadWords(r, dev, kHw, 0x100, &hw) || !ReadWords(r, dev, kFeat, 0x100, &feat))) {
    return 1;
  }
  dirOld = dir;
  hwOld = hw;
  featOld = feat;
  if (mask & kCfgDirectory) {
    for (unsigned k = 0; k < 16; ++k) PutTextChar(dir, kSpareAt, k, in->spare[k]);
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
