/*
 * Decodes the header of a combined management firmware file, checks the images inside it and finds
 * version texts. DecodeAsfBinHeader yields the offsets that MgmtSubImagesValid follows through
 * AsfSubImage, so a caller decodes first. FwImgVersionText works on a single image instead, and
 * AsfValidateImage runs it on a file read from disk.
 */
#include "odflash/programming/asf_file.h"

#include <algorithm>
#include <cstring>

#include "odflash/chip/chip.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_image.h"
#include "odflash/store/utility.h"

namespace od1 {

bool DecodeAsfBinHeader(common::Bytes file, asfbinHeader& h) {
  if (file.size() < kAsfBinHeaderBytes) return false;
  std::copy_n(file.begin(), 4, h.sig.begin());
  h.rev = common::LoadLe32(file, 4);
  h.cfgVersion = file[8];
  h.codeType = file[9];
  h.device = file[10];
  h.media = file[11];
  std::memcpy(h.version, file.data() + 12, 16);
  h.version[16] = '\0';
  h.init_offset = common::LoadLe32(file, 28);
  h.init_length = common::LoadLe32(file, 32);
  h.cpua_offset = common::LoadLe32(file, 36);
  h.cpua_length = common::LoadLe32(file, 40);
  h.cpub_offset = common::LoadLe32(file, 44);
  h.cpub_length = common::LoadLe32(file, 48);
  return true;
}

common::Bytes AsfSubImage(common::Bytes file, std::uint32_t offset) {
  // Compared by subtraction because adding the header size to the offset could wrap in 32 bits:
  // 0xFFFFFFF0 plus 76 would come out as 60.
  if (offset > file.size() || file.size() - offset < kFwImgHdrBytes) return {};
  return file.subspan(offset);
}

bool MgmtSubImagesValid(common::Bytes file, const asfbinHeader& h) {
  for (std::uint32_t offset : {h.init_offset, h.cpua_offset, h.cpub_offset}) {
    const common::Bytes image = AsfSubImage(file, offset);
    if (image.empty()) return false;
    const FWIMG_HDR hdr = DecodeFwImgHdr(image);
    if (hdr.magic != kFwImgMagic || !FwImgSegmentsValid(hdr, image)) return false;
  }
  return true;
}

MgmtFileBuffer::~MgmtFileBuffer() { FreeWrapper(data); }

bool MgmtTextIsIpmi(const char* text) {
  return std::strncmp(text, "ASFIPMI", 7) == 0 || std::strncmp(text, "IPMILITE", 8) == 0;
}

bool MgmtIsDowngrade(int installedMajor, int installedMinor, int newMajor, int newMinor) {
  return installedMajor > newMajor || (installedMajor == newMajor && installedMinor >= newMinor);
}

bool FwImgVersionText(common::Bytes file, bool q18, char (&text)[16]) {
  std::fill(std::begin(text), std::end(text), '\0');
  if (file.size() < kFwImgHdrBytes) return false;
  const FWIMG_HDR hdr = DecodeFwImgHdr(file);
  if (hdr.magic != kFwImgMagic) return false;
  // Held in 64 bits so that a large fileOffset cannot wrap past the check below, which covers the
  // bytes up to t + 11.
  const std::uint64_t t = hdr.seg[0].fileOffset;
  if (t + 12 > file.size()) return false;
  std::uint64_t at = t;
  if (q18) {
    // The word at t + 8 is an SRAM address, and taking off the segment's load address gives a
    // distance: 0x08000010 with sram 0x08000000 puts the text 16 bytes after t.
    const std::uint32_t relative = common::LoadBe32(file, t + 8) - hdr.seg[0].sram;
    at = t + (relative & ~3u);
  } else if ((file[t] >> 2) == 3 && common::LoadBe32(file, t + 4) == 0) {
    // The code opens with a jump and a zero word here; the low half of the third word is the
    // text's distance from t.
    at = t + (common::LoadBe16(file, t + 10) & ~3u);
  }
  if (at >= file.size()) return false;
  const std::size_t n = std::min<std::size_t>(15, file.size() - at);
  for (std::size_t i = 0; i < n && file[at + i] != 0; ++i) text[i] = static_cast<char>(file[at + i]);
  return true;
}

int AsfValidateImage(int /*type*/, const char* path, char* version) {
  const unsigned limit = util_isQ18_only() ? 0x8000 : 0x100000;
  std::uint32_t size = 0;
  char* buffer = nullptr;
  if (!UtilReadFileMemAlloc(path, 0, 0, limit, &size, &buffer, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
    return kFileReadFailed;
  }
  char text[16];
  const bool ok = FwImgVersionText(common::Bytes(reinterpret_cast<const std::uint8_t*>(buffer), size),
                                   util_isQ18() != 0, text);
  // Freed before the outcome is examined, so both paths release it. The caller's version is
  // written only on success and needs room for 16 bytes.
  FreeWrapper(buffer);
  if (!ok) {
    Print(kColorError, "invalid file format (%s)!\r\n", path);
    return kBadFileFormat;
  }
  std::memcpy(version, text, sizeof text);
  return kOk;
}

}  // namespace od1
