// Raw NVRAM, OTP and register access. Every call needs diagnostic access held
// by this process on that adapter and the package's access identifier.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "platform/vivaror/session.h"
#include "platform/tavi/tavi.h"

using namespace vivaror;

namespace {

// Longest raw transfer the stand-in takes in one call.
constexpr std::uint64_t kMaxTransferBytes = 16u << 20;

// Which way the words of a raw transfer are turned: the second family hands
// out every word with its bytes reversed; the gigabit line also takes them
// so, the 10-gigabit line takes them in NVRAM order.
bool ReversedOnRead(std::uint32_t family) { return family == TV_FAMILY_GIGABIT2 || family == TV_FAMILY_10G; }
bool ReversedOnWrite(std::uint32_t family) { return family == TV_FAMILY_GIGABIT2; }

void ReverseWords(std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}

TV_STATUS CheckRaw(const AdapterCall& c, const void* buffer, std::uint32_t offset, const char* accessId) {
  if (!c.HoldsDiag() || !AccessIdOk(accessId)) return TV_ERR_ACCESS_DENIED;
  if (buffer == nullptr || offset % 4 != 0) return TV_ERR_INVALID_PARAM;
  return TV_OK;
}

// A part strapped to OTP has no NVRAM to read or write.
TV_STATUS CheckNvram(const AdapterCall& c) {
  return c.id.nvramKind == profiles::NvramKind::kNone || c.id.nvramSize == 0 ? TV_ERR_NOT_SUPPORTED : TV_OK;
}

std::uint32_t RegisterSpace(std::uint32_t family) {
  return family == TV_FAMILY_FIRST ? TV_REG_SPACE_FIRST : TV_REG_SPACE_SECOND;
}

// The checks every OTP call makes before it opens the OTP.
TV_STATUS CheckOtpCall(const AdapterCall& c, const void* buffer, std::uint32_t offset, const char* accessId,
                       std::uint32_t target) {
  if (TV_STATUS r = CheckRaw(c, buffer, offset, accessId)) return r;
  if (target != 2) return TV_ERR_INVALID_PARAM;
  if (c.id.otpSize == 0) return TV_ERR_NOT_SUPPORTED;
  return TV_OK;
}

}  // namespace

extern "C" {

TV_STATUS TaviReadFirmware(uint32_t handle, uint32_t offset, uint32_t* buffer, uint32_t wordCount,
                           const char* accessId) {
  return OnAdapter("ReadFirmware", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckRaw(c, buffer, offset, accessId)) return r;
    if (TV_STATUS r = CheckNvram(c)) return r;
    const std::uint64_t length = std::uint64_t{wordCount} * 4;
    const sim::MemoryFile nvram = c.server.OpenNvram(c.id);
    if (length > kMaxTransferBytes || !sim::RangeAllowed(nvram.addressing(), offset, length))
      return TV_ERR_INVALID_PARAM;
    std::vector<std::uint8_t> bytes(length);
    nvram.Read(offset, bytes);
    if (c.DataFault() == sim::FaultKind::kFlip && !bytes.empty()) bytes[0] ^= 1;
    if (ReversedOnRead(c.id.family)) ReverseWords(bytes);
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    c.counters.wordsRead += wordCount;
    c.counters.deviceTimeNs += sim::ReadTimeNs(c.id.timing, wordCount);
    return TV_OK;
  });
}

TV_STATUS TaviWriteFirmware(uint32_t handle, uint32_t offset, uint32_t* buffer, uint32_t wordCount,
                            const char* accessId) {
  return OnAdapter("WriteFirmware", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckRaw(c, buffer, offset, accessId)) return r;
    if (TV_STATUS r = CheckNvram(c)) return r;
    const std::uint64_t length = std::uint64_t{wordCount} * 4;
    const sim::MemoryFile nvram = c.server.OpenNvram(c.id);
    if (length > kMaxTransferBytes || !sim::RangeAllowed(nvram.addressing(), offset, length))
      return TV_ERR_INVALID_PARAM;
    const auto fault = c.DataFault();
    if (fault == sim::FaultKind::kSilent) return TV_OK;
    std::vector<std::uint8_t> bytes(length);
    if (!bytes.empty()) std::memcpy(bytes.data(), buffer, bytes.size());
    if (ReversedOnWrite(c.id.family)) ReverseWords(bytes);
    const bool cut = fault == sim::FaultKind::kPowerCut;
    // A cut write lands only its first half.
    const std::uint64_t landed = cut ? length / 2 : length;
    const auto written = std::span<const std::uint8_t>(bytes).first(landed);
    c.counters.bytesChanged += nvram.Write(offset, written);
    c.counters.wordsWritten += (landed + 3) / 4;
    const auto segments = sim::MapRange(nvram.addressing(), offset, landed);
    c.counters.deviceTimeNs += sim::WriteTimeNs(c.id.timing, c.id.pageSize, c.id.sectorSize, segments);
    if (cut) PowerCut(c, "an NVRAM write");
    return TV_OK;
  });
}

// OTP byte-to-word mapping, fixed here for every caller: otp.bin holds the
// OTP bytes in address order, and word i of the caller's buffer receives
// the OTP word at byte address offset + 4i, made of its four bytes least
// significant first:
//   buffer[i] = OTP[a] | OTP[a+1] << 8 | OTP[a+2] << 16 | OTP[a+3] << 24
// with a = offset + 4i. Callers take these host-order words as they are.
// (On a little-endian host buffer byte j is OTP byte offset + j.) Writes use
// the same mapping.
TV_STATUS TaviReadFirmware2(uint32_t handle, uint32_t offset, uint32_t* buffer, uint32_t wordCount,
                            const char* accessId, uint32_t target) {
  return OnAdapter("ReadFirmware2", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckOtpCall(c, buffer, offset, accessId, target)) return r;
    const std::uint64_t length = std::uint64_t{wordCount} * 4;
    const sim::MemoryFile otp = c.server.OpenOtp(c.id);
    if (!sim::RangeAllowed(otp.addressing(), offset, length)) return TV_ERR_INVALID_PARAM;
    std::vector<std::uint8_t> bytes(length);
    otp.Read(offset, bytes);
    if (c.DataFault() == sim::FaultKind::kFlip && !bytes.empty()) bytes[0] ^= 1;
    for (std::uint32_t i = 0; i < wordCount; ++i) buffer[i] = common::LoadLe32(bytes, 4 * i);
    c.counters.otpWordsRead += wordCount;
    c.counters.deviceTimeNs += sim::ReadTimeNs(c.id.timing, wordCount);
    return TV_OK;
  });
}

// OTP bits can be programmed but never cleared: a write ORs into what is
// there.
TV_STATUS TaviWriteFirmware2(uint32_t handle, uint32_t offset, uint32_t* buffer, uint32_t wordCount,
                             const char* accessId, uint32_t target) {
  return OnAdapter("WriteFirmware2", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckOtpCall(c, buffer, offset, accessId, target)) return r;
    const std::uint64_t length = std::uint64_t{wordCount} * 4;
    const sim::MemoryFile otp = c.server.OpenOtp(c.id);
    if (!sim::RangeAllowed(otp.addressing(), offset, length)) return TV_ERR_INVALID_PARAM;
    if (c.DataFault() == sim::FaultKind::kSilent) return TV_OK;
    std::vector<std::uint8_t> bytes(length), given(length);
    otp.Read(offset, bytes);
    for (std::uint32_t i = 0; i < wordCount; ++i) common::StoreLe32(given, 4 * i, buffer[i]);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] |= given[i];
    otp.Write(offset, bytes);
    c.counters.otpWordsWritten += wordCount;
    return TV_OK;
  });
}

TV_STATUS TaviReadNicMem(uint32_t handle, uint32_t space, uint32_t offset, uint32_t* value,
                         const char* accessId) {
  return OnAdapter("ReadNicMem", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckRaw(c, value, offset, accessId)) return r;
    if (space != RegisterSpace(c.id.family)) return TV_ERR_INVALID_PARAM;
    const sim::Registers regs = c.server.LoadRegisters(c.name);
    const auto it = regs.find(offset);
    *value = it == regs.end() ? 0 : it->second;
    if (c.DataFault() == sim::FaultKind::kFlip) *value ^= 1;
    return TV_OK;
  });
}

TV_STATUS TaviWriteNicMem(uint32_t handle, uint32_t space, uint32_t offset, uint32_t value,
                          const char* accessId) {
  return OnAdapter("WriteNicMem", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (TV_STATUS r = CheckRaw(c, &value, offset, accessId)) return r;
    if (space != RegisterSpace(c.id.family)) return TV_ERR_INVALID_PARAM;
    if (c.DataFault() == sim::FaultKind::kSilent) return TV_OK;
    sim::Registers regs = c.server.LoadRegisters(c.name);
    regs[offset] = value;
    c.server.SaveRegisters(c.name, regs);
    return TV_OK;
  });
}

}  // extern "C"
