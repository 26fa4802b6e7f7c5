// nvm prg: an NVRAM image, or part of one, from a file.
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/program.h"

namespace od2::gbe {

using namespace common::result;

namespace {

// Mode bits an option adds and removes. The command starts with kPrgRaw set, so -mem and -l work
// by clearing it. A row with no bits, such as -raw, is recognised by name in the command and takes
// effect after parsing.
struct PrgOption {
  const char* name;
  std::uint32_t set, clear;
};
constexpr PrgOption kPrgOptions[] = {
    {"-mem", 0, kPrgRaw},
    {"-l", 0, kPrgRaw},
    {"-force_mac", kPrgForceMac, 0},
    {"-force_smbus", kPrgForceSmbus, 0},
    {"-force_ibcfg", kPrgForceIbCfg, 0},
    {"-force_febcfg", kPrgForceFebCfg, 0},
    {"-skip_ec", kPrgSkipEc, 0},
    {"-skip_sn", kPrgSkipSn, 0},
    {"-skip_config", kPrgSkipConfig, 0},
    {"-raw", 0, 0},
    {"-no_chip_chk", kPrgNoChipCheck, 0},
    {"-noidmatch", kPrgNoChipCheck, 0},
    {"-idmatch", kPrgIdMatch, 0},
};

// A refused option: the text in the result and the usage code recorded.
int UsageRefusal(const Rec& r, const std::string& text) {
  SetResult(r, text);
  Fail(r, kUsage, text);
  // Set again after Fail so that the command's result ends as exactly this text, whatever Fail put
  // there.
  SetResult(r, text);
  return 1;
}

// The boot code of a whole image checks at `j` (byte offset in the file).
bool BootCodeChecks(const std::vector<std::uint8_t>& f, bool raw, std::uint32_t j, std::uint32_t bytes) {
  // The bounds are tested by subtraction because j + bytes could wrap in 32 bits; testing j first
  // keeps f.size() - j from wrapping.
  if (bytes < 4 || j > f.size() || bytes > f.size() - j) return false;
  std::vector<std::uint32_t> w;
  // The last word is the stored CRC and stays out of the sum: with j = 0x600 and bytes = 0x2000,
  // words 0x600 to 0x25F8 are summed and compared with the word at 0x25FC.
  for (std::uint32_t a = j; a < j + bytes - 4; a += 4) w.push_back(u32_from_array(raw, f, a));
  return HostCrcWord(w) == u32_from_array(raw, f, j + bytes - 4);
}

// Brings the bootstrap's boot-code offset into the adapter's address form.
// False when the file holds no boot code.
bool FixBootstrapForm(const Rec& r, std::vector<std::uint8_t>& f, bool raw) {
  // The bootstrap counts the boot code in words, hence the factor 4.
  const std::uint32_t j = u32_from_array(raw, f, 12), bytes = u32_from_array(raw, f, 8) * 4;
  if (j == 0 || bytes == 0) {
    printfWrapper("boot trap indicates the file does not contain bc\n");
    Fail(r, kInvalidBootCodeFile, "Invalid bootcode file.");
    return false;
  }
  std::uint32_t fixed = j;
  // The file does not say which address form its offset has, so the place where the CRC matches
  // decides. A match at j means linear: on buffered flash 264 becomes 512. A match at the
  // translated place means physical: on other flash 512 becomes 264. If neither matches, as when
  // the file ends before the boot code does, the offset is kept.
  if (BootCodeChecks(f, raw, j, bytes)) {
    if (IsBuffered(r)) fixed = xlate_flash_phy_addr(r, j, true);
  } else if (BootCodeChecks(f, raw, xlate_flash_virt_addr(r, j, true), bytes)) {
    if (!IsBuffered(r)) fixed = xlate_flash_virt_addr(r, j, true);
  }
  if (fixed != j) SetImageBootstrapOffset(raw, f, fixed);
  return true;
}

// A whole-NVRAM image written at 0 must be one: its length the NVRAM's
// and every region and directory image sound, so that no broken image
// replaces a working NVRAM. 0, or the refusal raised.
int CheckWholeImage(const Rec& r, const std::vector<std::uint8_t>& f, bool raw) {
  if (f.size() != nvm_size(r)) return Fail(r, kWrongImageSize, "Image size does not match the NVRAM size."), 1;
  // The last word of a range is its CRC. With blankOk an entirely zero range, CRC word included,
  // also passes; block_table permits that for the two key areas, whose CRC is written when they
  // are first checked.
  auto sound = [&](std::uint32_t at, std::uint32_t bytes, bool blankOk) {
    if (bytes < 4 || at > f.size() || bytes > f.size() - at) return false;
    std::vector<std::uint32_t> w;
    bool blank = true;
    for (std::uint32_t a = at; a < at + bytes; a += 4) {
      w.push_back(u32_from_array(raw, f, a));
      blank = blank && w.back() == 0;
    }
    const std::uint32_t stored = w.back();
    w.pop_back();
    return (blankOk && blank) || HostCrcWord(w) == stored;
  };
  bool ok = true;
  for (const BlockRow& row : block_table) ok = ok && sound(row.offset, row.length, row.blankFix);
  for (unsigned i = 0; ok && i < kDirEntries; ++i) {
    // A directory entry is three words: load address, type and length, then offset. Zero length
    // marks it unused.
    const std::uint32_t at = kDirOffset + 12 * i;
    const std::uint32_t length = u32_from_array(raw, f, at + 4) & kLengthMask, offset = u32_from_array(raw, f, at + 8);
    // The offset may be linear or physical, so either reading with a matching CRC is enough.
    if (length != 0) ok = sound(offset, length, false) || sound(xlate_flash_virt_addr(r, offset, true), length, false);
  }
  const std::uint32_t j = u32_from_array(raw, f, 12), bytes = u32_from_array(raw, f, 8) * 4;
  // An image with no boot code passes this check; FixBootstrapForm refuses it afterwards.
  if (ok && j != 0 && bytes != 0) ok = BootCodeChecks(f, raw, j, bytes) || BootCodeChecks(f, raw, xlate_flash_virt_addr(r, j, true), bytes);
  return ok ? 0 : (Fail(r, kImageChecksum, "NVRAM image file checksum failed!."), 1);
}

}  // namespace

// Parses all words first, then loads and checks the file, and leaves writing to program_nvm as the
// last step, so a refusal before that call has programmed nothing. Options may stand before,
// between or after the positional words, which are taken in the order offset, file, size.
int toe_nvm_prg_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) {
    Tcl_WrongNumArgs(r.interp, 1, objv, "?options? offset <file|mem_addr> ?size?");
    return Fail(r, kUsage, ""), 1;
  }
  std::uint32_t mode = kPrgRaw, offset = 0, size = 0;
  bool haveOffset = false, haveSize = false, raw = false, idmatch = false, nochk = false, mem = false;
  std::string file;
  for (int i = 1; i < objc; ++i) {
    const char* w = Tcl_GetString(objv[i]);
    // Any word with a leading dash is an option, so an offset such as -4 is refused as unknown.
    if (w[0] == '-') {
      const PrgOption* o = nullptr;
      for (const PrgOption& c : kPrgOptions) {
        if (std::strcmp(c.name, w) == 0) o = &c;
      }
      if (o == nullptr) return UsageRefusal(r, std::string("Unknown option: ") + w);
      const bool isNochk = std::strcmp(w, "-no_chip_chk") == 0 || std::strcmp(w, "-noidmatch") == 0;
      const bool isId = std::strcmp(w, "-idmatch") == 0;
      // Both flags are remembered across words, so the conflict is found in either order.
      if ((isNochk && idmatch) || (isId && nochk)) {
        return UsageRefusal(r, "error: -no_chip_chk and -idmatch can't coexist\n");
      }
      nochk = nochk || isNochk;
      idmatch = idmatch || isId;
      raw = raw || std::strcmp(w, "-raw") == 0;
      mem = mem || std::strcmp(w, "-mem") == 0;
      mode = (mode | o->set) & ~o->clear;
      continue;
    }
    if (!haveOffset) {
      if (!GetU32(objv[i], &offset)) {
        return Fail(r, kUsage, std::string("Offset: expect an integer, but got ") + w), 1;
      }
      // Rounded down to a word, 0x103 to 0x100, whereas the size is later rounded up, 5 to 8.
      offset &= ~3u;
      haveOffset = true;
    } else if (!file.empty()) {
      if (!GetU32(objv[i], &size)) return Fail(r, kUsage, std::string("Size: expect an integer, but got ") + w), 1;
      haveSize = true;
    } else {
      file = w;
    }
  }
  // Copying from a host memory address given on the command line is not
  // done: nothing vouches for the address.
  if (mem) return Fail(r, kNotSupported, "Input from host memory is not supported."), 1;
  if (!haveOffset) return Fail(r, kInvalidNvramOffset, "NVRAM offset not specified."), 1;
  if (file.empty()) return Fail(r, kUsage, "Neither memory location nor file name specified."), 1;
  size = (size + 3) & ~3u;
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Failed to locate device."), 1;
  nvm_vnvm_access_prep(dev);
  unsigned fileSize = 0, got = 0;
  if (get_file_size(file.c_str(), &fileSize) != 0) return Fail(r, kFileReadFailed, "File does not exist."), 1;
  // The file may still carry page fillers, 8 bytes for every 256 of data, which is the 1/32
  // allowed here. For a 0x40000-byte NVRAM the limit is 0x42008.
  if (fileSize > nvm_size(r) + nvm_size(r) / 32 + 8) return Fail(r, kFileTooBig, "File too big for NVM."), 1;
  std::vector<std::uint8_t> f;
  if (read_bin_file(file.c_str(), f, fileSize, &got) != 0 || got != fileSize) {
    return Fail(r, kFileReadFailed, "Can't read file."), 1;
  }
  // Fillers go before the cut below, so the size given by the user counts data bytes only. A size
  // larger than the file does not extend it.
  Strip8bytes(f);
  if (haveSize && size < f.size()) f.resize(size);
  f.resize((f.size() + 3) & ~std::size_t{3}, 0);
  const bool rawForm = (mode & kPrgRaw) != 0;
  // Giving a size, even the full one, marks the write as partial and skips this check. It must run
  // before FixBootstrapForm, which may renew the bootstrap CRC and so hide a damaged bootstrap.
  if (offset == 0 && !haveSize && f.size() > kImageArea && CheckWholeImage(r, f, rawForm) != 0) return 1;
  if (offset == 0 && f.size() > 20 && !FixBootstrapForm(r, f, rawForm)) return 1;
  // Applied after all options are read, so -raw overrides the -skip options wherever they stand:
  // "-raw -skip_sn" still writes the image's serial number. The chip check options and the byte
  // form are unaffected.
  if (raw) mode = (mode | kPrgForceMac | kPrgForceSmbus | kPrgForceIbCfg | kPrgForceFebCfg) &
                  ~(kPrgSkipConfig | kPrgSkipEc | kPrgSkipSn);
  if (program_nvm(r, f, offset, mode) != 0) return Fail(r, kNvramUpdateFailed, "Programming NVM failed."), 1;
  return 0;
}

}  // namespace od2::gbe
