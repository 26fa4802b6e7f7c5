/*
 * Finds the extended VPD entry in the NVRAM directory, reads it into the caller's buffer, measures
 * its parts and prints the fields that match one keyword. Measuring leaves the two lengths in
 * globals, and EXTVPD_show_vpd_info takes its bounds from them, so a successful measurement of the
 * same buffer has to come first. Showing views the full 1024 bytes, whatever the entry's length.
 */
#include "odflash/store/ext_vpd.h"

#include <array>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/vpd.h"
#include "odflash/module/print.h"
#include "odflash/store/dir_io.h"
#include "odflash/store/directory.h"

namespace od1 {


// These values hold until a measurement succeeds; a failed one leaves both lengths as they were.
std::uint16_t ExtVPD_Max_VPD_R_LENGTH = 512;
std::uint16_t ExtVPD_Max_VPD_W_LENGTH = 128;

namespace {

constexpr std::size_t kTextMax = 127;

using Buffer = common::Bytes;

// The data of the keyword field at `at` as text (at most 127 characters,
// never past the buffer).
std::string FieldText(Buffer b, std::size_t at) {
  std::size_t length = b[at + 2];
  std::string text;
  // A zero byte ends the text early, so a field padded with zeros prints without its padding and
  // one starting with zero counts as empty.
  for (std::size_t i = at + 3; i < b.size() && i < at + 3 + length && text.size() < kTextMax && b[i] != 0; ++i)
    text.push_back(static_cast<char>(b[i]));
  return text;
}

bool Is(Buffer b, std::size_t at, const char* keyword) {
  return b[at] == static_cast<std::uint8_t>(keyword[0]) && b[at + 1] == static_cast<std::uint8_t>(keyword[1]);
}

// `through` is inclusive, so the checksum byte itself can be part of the sum.
std::uint8_t Sum(Buffer b, std::size_t from, std::size_t through) {
  return dirio::Sum8(b.subspan(from, through + 1 - from));
}

}  // namespace

int EXTVPD_calculate_VPD_R_length(const std::uint8_t* buffer, std::uint32_t length) {
  Buffer b(buffer, length < kExtVpdBufferBytes ? length : kExtVpdBufferBytes);
  std::uint64_t rLength = 0;
  if (b.size() >= 3 && b[0] == common::kVpdTagId) {
    std::size_t id = common::LoadLe16(b, 1);
    // The 6 is two resource headers of 3 bytes each. With an identifier of 10 and a read-only part
    // of 40, the length at offset 14 is read and the result is 56. If that header lies outside the
    // buffer, 0 remains and is refused below.
    if (id + 6 <= b.size()) rLength = id + common::LoadLe16(b, id + 4) + 6;
  }
  // The parts must lie inside the entry: a read-write length below zero
  // would wrap.
  if (rLength == 0 || rLength > length) {
    Print(kColorError, "\nError: No valid Extended VPD header found\n");
    return 1;
  }
  ExtVPD_Max_VPD_R_LENGTH = static_cast<std::uint16_t>(rLength);
  ExtVPD_Max_VPD_W_LENGTH = static_cast<std::uint16_t>(length - rLength);
  return 0;
}

int EXTVPD_if_extended_vpd(std::uint8_t* buffer, int& found, int) {
  unsigned index = 0;
  if (FwOd1DirFind(EXT_VPD, index) != 0 || index >= kDirEntries) return 1;
  std::array<std::uint8_t, kDirBytes> dir;
  // Clears what a shorter entry will not overwrite, since showing looks at the whole buffer.
  std::memset(buffer, 0, kExtVpdBufferBytes);
  if (nvm::Read(kDirOffset, dir) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 1;
  }
  DirEntry e = DecodeDirEntry(dir, kEntryBytes * index);
  std::uint32_t length = e.Bytes() < kExtVpdBufferBytes ? e.Bytes() : kExtVpdBufferBytes;
  if (nvm::Read(e.offset, common::MutBytes(buffer, length)) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return 1;
  }
  if (EXTVPD_calculate_VPD_R_length(buffer, length) != 0) return 1;
  found = 1;
  return 0;
}

void EXTVPD_show_vpd_info(const std::uint8_t* buffer, const char* keyword) {
  Buffer b(buffer, kExtVpdBufferBytes);
  if (b[0] != common::kVpdTagId) {
    Print(kColorError, "\nError: No valid VPD header found");
    return;
  }
  std::size_t rEnd = ExtVPD_Max_VPD_R_LENGTH < b.size() ? ExtVPD_Max_VPD_R_LENGTH : b.size();
  std::size_t ro = 3 + common::LoadLe16(b, 1);
  if (ro + 3 <= rEnd && common::vpdCheckRegion(common::kVpdTagRo, b.subspan(ro), rEnd - ro - 3)) {
    for (std::size_t at = ro + 3; at < rEnd && at + 3 < b.size();) {
      if (Is(b, at, "RV")) {
        // The sum may start at the read-only tag or at the identifier; the error needs both to be
        // nonzero. Fields before RV are already printed by then, so a bad checksum does not hold
        // them back.
        if (Sum(b, ro, at + 3) != 0 && Sum(b, 0, at + 3) != 0)
          Print(kColorError, "\nError: Invalid checksum in RV field");
        break;
      }
      std::string text = FieldText(b, at);
      if (Is(b, at, keyword) && !text.empty()) Print(kColorNormal, "VPD (%c%c): %s", keyword[0], keyword[1], text.c_str());
      // Moves on by at least the 3 header bytes, so a zero length cannot stall the walk.
      at += 3 + b[at + 2];
    }
  }
  if (rEnd >= b.size() || b[rEnd] != common::kVpdTagRw) return;
  // With lengths 56 and 72 the last field start allowed is 126, inside a 128-byte entry.
  for (std::size_t at = rEnd + 3; at + 3 < b.size() && at - rEnd + 1 < ExtVPD_Max_VPD_W_LENGTH;) {
    if (Is(b, at, "RW")) break;
    std::string text = FieldText(b, at);
    if (Is(b, at, keyword) && !text.empty())
      Print(kColorNormal, "VPD Vendor Specific Data (%c%c): %s", keyword[0], keyword[1], text.c_str());
    at += 3 + b[at + 2];
  }
}

}  // namespace od1
