// The memories of a simulated part (NVRAM, serial EEPROM, OTP) as plain
// binary files, with the addressing rules of the part and the cost model of
// its accesses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/profiles/profiles.h"

namespace sim {

// How the byte addresses of a raw access reach a memory.
struct Addressing {
  std::uint64_t size = 0;
  bool eeprom = false;  // serial EEPROM: any address is accepted
  bool wraps = true;    // EEPROM only: addresses wrap around at the size;
                        // without wrap, bytes beyond it read 0xFF and
                        // writes there are lost
};

// One piece of an access: `length` bytes at `bufferOffset` of the caller's
// buffer go to `memoryOffset`, or nowhere (beyond a memory that does not
// wrap).
struct Segment {
  std::uint64_t bufferOffset;
  std::uint64_t length;
  std::optional<std::uint64_t> memoryOffset;
};

// True when the memory accepts an access of `length` bytes at `offset`:
// flash and OTP only inside their size, an EEPROM anywhere.
bool RangeAllowed(const Addressing& a, std::uint64_t offset, std::uint64_t length);
// The pieces of an allowed access, in buffer order.
std::vector<Segment> MapRange(const Addressing& a, std::uint64_t offset, std::uint64_t length);

// How many bytes differ between two equal-length buffers.
std::uint64_t CountChangedBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);
// How many `unit`-sized blocks the segments touch (0 for unit 0).
std::uint64_t UnitsTouched(std::span<const Segment> segments, std::uint64_t unit);
// Simulated device time of a read of `words` 32-bit words, and of a write
// that programs every page and erases every sector it touches.
std::uint64_t ReadTimeNs(const profiles::Timing& t, std::uint64_t words);
std::uint64_t WriteTimeNs(const profiles::Timing& t, std::uint32_t pageSize, std::uint32_t sectorSize,
                          std::span<const Segment> segments);

// A memory file, accessed in place: a write touches only the bytes written,
// so that a write cut short leaves a real partial write behind.
class MemoryFile {
 public:
  MemoryFile(std::filesystem::path path, Addressing addressing);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const Addressing& addressing() const { return addressing_; }
  // Reads `out.size()` bytes from `offset` (an allowed range).
  void Read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Writes `data` at `offset` (an allowed range) and has it on disk before
  // returning. Returns how many bytes changed value.
  std::uint64_t Write(std::uint64_t offset, std::span<const std::uint8_t> data) const;
  // The whole memory.
  std::vector<std::uint8_t> ReadAll() const;

 private:
  std::filesystem::path path_;
  Addressing addressing_;
  int fd_ = -1;
};

}  // namespace sim
