// The SEC-DED code of OTP code-patch descriptors. The column table is built
// by the same walk that produced the check bits already burnt into OTP, so it
// must stay bit for bit as it is.
#include <cstdint>

#include "odflash/selfboot/otp.h"

namespace od1 {
namespace {

constexpr int kUnassigned = -1;

struct EccTables {
  std::uint16_t col[kEccDataBits];
  int pos[1024];
};

// Walks pass g of the construction over a block of 32 values.
void BuildPass(unsigned g, EccTables& t, unsigned& count) {
  unsigned block = g / 2;
  if (g <= 3 || g >= 60) block ^= 1;
  if (func_2(g) % 2 == 0) block = 31 - block;
  const unsigned first = 32 * block;
  if (g < 32) {
    const unsigned odd = g & 1;
    unsigned j = 0;
    unsigned skip = func_1(odd, 0);
    for (unsigned v = first; v < first + 32 && count < kEccDataBits; ++v) {
      if (func_2(v) % 2 == 0) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (func_2(v) > 1) {
        unsigned index = (j < 2 && odd == 0) ? (count ^ 1) : count;
        t.col[index] = static_cast<std::uint16_t>(v);
        t.pos[v] = static_cast<int>(index);
        ++count;
      }
      if (++j == 8) break;
      skip = func_1(odd, j);
    }
    return;
  }
  for (unsigned k = 32; k-- > 0;) {
    const unsigned v = first + k;
    unsigned ones = func_2(v);
    if (ones % 2 == 1 && ones > 1 && t.pos[v] == kUnassigned) {
      t.col[count] = static_cast<std::uint16_t>(v);
      t.pos[v] = static_cast<int>(count);
      ++count;
    }
  }
}

void BuildTables(EccTables& t) {
  for (int& p : t.pos) p = kUnassigned;
  for (auto& c : t.col) c = 0;
  unsigned count = 0;
  for (unsigned g = 0; g < 64 && count < kEccDataBits; ++g) BuildPass(g, t, count);
  for (unsigned k = 0; k < 10; ++k) t.pos[1u << k] = static_cast<int>(kEccDataBits + k);
}

unsigned CheckBits(const EccTables& t, const std::uint32_t* data) {
  unsigned bits = 0;
  for (unsigned i = 0; i < kEccDataBits; ++i) {
    if ((data[i / 32] >> (i % 32)) & 1) bits ^= t.col[i];
  }
  return bits ^ 0x00C;  // c2 and c3 are stored inverted
}

// The code vector of a descriptor: its data words, then its low 12 bits.
// Words past `available` count as zero, so no read leaves the caller's area.
void CodeVector(const std::uint32_t* descriptor, unsigned available, std::uint32_t* data) {
  for (unsigned i = 0; i < 16; ++i) data[i] = 0;
  const unsigned n = CpdLength(descriptor[0]);
  for (unsigned i = 0; i < n; ++i) data[i] = (1 + i < available) ? descriptor[1 + i] : 0;
  data[n] = descriptor[0] & 0xFFF;
}

}  // namespace

unsigned func_2(std::uint32_t value) {
  unsigned n = 0;
  for (; value != 0; value &= value - 1) ++n;
  return n;
}

unsigned func_1(unsigned odd, unsigned j) {
  if (odd == 1) return (j == 0 || j >= 6) ? 1 : 0;
  if (j == 0) return 5;
  return j <= 2 ? 1 : 0;
}

unsigned EccColumn(unsigned i) {
  EccTables t;
  BuildTables(t);
  return i < kEccDataBits ? t.col[i] : 0;
}

unsigned EccCheckBits(const std::uint32_t* data) {
  EccTables t;
  BuildTables(t);
  return CheckBits(t, data);
}

void ECC(const std::uint32_t* data, unsigned storedCheckBits, int* singleError, int* uncorrectable) {
  EccTables t;
  BuildTables(t);
  const unsigned syndrome = (storedCheckBits ^ CheckBits(t, data)) & 0x3FF;
  *singleError = 0;
  *uncorrectable = 0;
  if (syndrome == 0) return;
  if (t.pos[syndrome] == kUnassigned) {
    *uncorrectable = 1;  // an even syndrome: two bits flipped
  } else {
    *singleError = 1;
  }
}

bool SbOtpCheckEccBounded(const std::uint32_t* descriptor, unsigned available, int* singleError,
                          int* uncorrectable) {
  std::uint32_t data[16];
  CodeVector(descriptor, available, data);
  ECC(data, CpdCheckBits(descriptor[0]), singleError, uncorrectable);
  return *uncorrectable == 0;
}

bool SbOtpCheckEccExBounded(const std::uint32_t* descriptor, unsigned available) {
  const std::uint32_t d = descriptor[0];
  const unsigned check = CpdCheckBits(d);
  // Check bits never burnt, all burnt, or a descriptor given up for good.
  if (check == 0x3FF || (check == 0 && d != 0) || CpdPatchNumber(d) == 31) return true;
  int single = 0, uncorrectable = 0;
  return SbOtpCheckEccBounded(descriptor, available, &single, &uncorrectable);
}

bool sb_otp_checkECC(const std::uint32_t* descriptor, int* singleError, int* uncorrectable) {
  return SbOtpCheckEccBounded(descriptor, 16, singleError, uncorrectable);
}

bool sb_otp_checkECC_Ex(const std::uint32_t* descriptor) { return SbOtpCheckEccExBounded(descriptor, 16); }

}  // namespace od1
