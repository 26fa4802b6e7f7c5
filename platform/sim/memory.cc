/*
 * Maps byte ranges of a simulated memory onto its backing file and charges simulated time for
 * them. MapRange cuts an access into segments, each with a place in the caller's buffer and,
 * unless it falls beyond the end, a place in memory. Read and Write carry out those segments on
 * the file, and UnitsTouched and WriteTimeNs price them. MapRange and MemoryFile do not check the
 * range themselves, so callers ask RangeAllowed first.
 */
#include "platform/sim/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sim/kv_file.h"

namespace sim {

bool RangeAllowed(const Addressing& a, std::uint64_t offset, std::uint64_t length) {
  // A size of 0 is refused here even for an EEPROM, because MapRange takes addresses modulo the
  // size.
  if (a.size == 0) return false;
  if (a.eeprom) return true;
  // Testing offset first keeps the subtraction from going below zero, and the form avoids offset +
  // length, which could overflow 64 bits.
  return offset <= a.size && length <= a.size - offset;
}

std::vector<Segment> MapRange(const Addressing& a, std::uint64_t offset, std::uint64_t length) {
  std::vector<Segment> out;
  std::uint64_t done = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    if (!a.eeprom || (!a.wraps && at >= a.size)) {
      // Flash and OTP take the range as it is; beyond a non-wrapping EEPROM
      // nothing answers.
      const bool beyond = at >= a.size;
      out.push_back({done, length - done, beyond ? std::nullopt : std::optional<std::uint64_t>(at)});
      break;
    }
    const std::uint64_t mem = a.wraps ? at % a.size : at;
    // A piece ends at the end of memory at the latest. With size 256, offset 250 and length 10,
    // the first piece has 6 bytes at 250; the next starts at 256, which wraps to 0 and takes 4, or
    // without wrap becomes a piece with no memory offset.
    const std::uint64_t n = std::min(length - done, a.size - mem);
    out.push_back({done, n, mem});
    done += n;
  }
  return out;
}

std::uint64_t CountChangedBytes(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) n += before[i] != after[i];
  return n;
}

std::uint64_t UnitsTouched(std::span<const Segment> segments, std::uint64_t unit) {
  if (unit == 0) return 0;
  std::uint64_t n = 0;
  for (const Segment& s : segments) {
    if (!s.memoryOffset || s.length == 0) continue;
    // Last unit minus first unit plus one: 10 bytes at 250 with unit 256 give 259/256 - 250/256 +
    // 1 = 2. The length check above keeps the -1 from reaching back before the segment.
    n += (*s.memoryOffset + s.length - 1) / unit - *s.memoryOffset / unit + 1;
  }
  return n;
}

std::uint64_t ReadTimeNs(const profiles::Timing& t, std::uint64_t words) { return t.readNsPerWord * words; }

std::uint64_t WriteTimeNs(const profiles::Timing& t, std::uint32_t pageSize, std::uint32_t sectorSize,
                          std::span<const Segment> segments) {
  return UnitsTouched(segments, pageSize) * t.programNsPerPage +
         UnitsTouched(segments, sectorSize) * t.eraseNsPerSector;
}

MemoryFile::MemoryFile(std::filesystem::path path, Addressing addressing)
    : path_(std::move(path)), addressing_(addressing) {
  // Without O_CREAT the file has to exist already; Server::AddPart writes it.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw StoreError("cannot open " + path_.string() + ": " + std::strerror(errno));
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  // The descriptor is closed by hand because the destructor does not run for a constructor that
  // throws.
  if (end < 0 || static_cast<std::uint64_t>(end) != addressing_.size) {
    ::close(fd_);
    throw StoreError(path_.string() + ": size differs from the part's " + std::to_string(addressing_.size));
  }
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

void MemoryFile::Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  for (const Segment& s : MapRange(addressing_, offset, out.size())) {
    std::uint8_t* dst = out.data() + s.bufferOffset;
    if (!s.memoryOffset) {
      std::memset(dst, 0xFF, s.length);
      continue;
    }
    std::uint64_t got = 0;
    while (got < s.length) {
      const ssize_t n = ::pread(fd_, dst + got, s.length - got, static_cast<off_t>(*s.memoryOffset + got));
      if (n < 0 && errno == EINTR) continue;
      // pread may deliver less than asked, hence the loop. A return of 0 means the file has become
      // shorter than the part, and treating it as an error keeps the loop from spinning.
      if (n <= 0) throw StoreError("cannot read " + path_.string());
      got += static_cast<std::uint64_t>(n);
    }
  }
}

std::uint64_t MemoryFile::Write(std::uint64_t offset, std::span<const std::uint8_t> data) const {
  std::vector<std::uint8_t> before(data.size());
  // The old bytes have to be read before the first pwrite, as the count of changed bytes compares
  // against them.
  Read(offset, before);
  std::uint64_t changed = 0;
  for (const Segment& s : MapRange(addressing_, offset, data.size())) {
    if (!s.memoryOffset) continue;  // lost beyond the end
    const auto piece = data.subspan(s.bufferOffset, s.length);
    changed += CountChangedBytes(std::span<const std::uint8_t>(before).subspan(s.bufferOffset, s.length), piece);
    std::uint64_t put = 0;
    while (put < s.length) {
      const ssize_t n =
          ::pwrite(fd_, piece.data() + put, s.length - put, static_cast<off_t>(*s.memoryOffset + put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw StoreError("cannot write " + path_.string());
      put += static_cast<std::uint64_t>(n);
    }
  }
  if (::fdatasync(fd_) != 0) throw StoreError("cannot sync " + path_.string());
  return changed;
}

std::vector<std::uint8_t> MemoryFile::ReadAll() const {
  std::vector<std::uint8_t> all(addressing_.size);
  std::uint64_t got = 0;
  while (got < all.size()) {
    const ssize_t n = ::pread(fd_, all.data() + got, all.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw StoreError("cannot read " + path_.string());
    got += static_cast<std::uint64_t>(n);
  }
  return all;
}

}  // namespace sim
