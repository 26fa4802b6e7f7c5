/*
 * Turns a byte stream, fed in pieces of any size, into a 16-byte digest. MD5Update counts the
 * bits, collects partial blocks in the context's buffer and passes each full 64-byte block to
 * MD5Transform, which folds it into four state words. MD5Final sends the padding and the message
 * length along the same path before it writes out the state. All running state lives in the
 * context, so one MD5 object can serve several contexts in turn. A context needs MD5Init before
 * its first update and again after MD5Final, which leaves zeros instead of the start values.
 */
#include "restorix/storage/md5.h"

#include <bit>
#include <cstring>

namespace rstx {
namespace {

// One 0x80 byte and 63 zeros. MD5Final takes between 1 and 64 bytes from it, so the table must not
// be shorter.
const unsigned char PADDING[64] = {0x80};

// Valid for n from 1 to 31; 0 would shift right by 32, which is undefined. The steps use shifts
// from 4 to 23.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four round functions, in forms with fewer operations that give the
// same values as (x & y) | (~x & z), (x & z) | (y & ~z), x ^ y ^ z and
// y ^ (x | ~z).
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step: a = b + ((a + f(b, c, d) + word + t) <<< s). The 64 steps are
// written out so that every word index, constant and shift is fixed at
// compile time.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                 std::uint32_t t, int s) {
  // Unsigned sums wrap at 32 bits, as the algorithm requires.
  a = b + Rotl(a + Fn(b, c, d) + word + t, s);
}

}  // namespace

void MD5::MD5Init(MD5_CTX* context) {
  // A zero count also marks the buffer as empty, so its bytes can stay unset: they are written
  // before a transform reads them.
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void MD5::MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length) {
  // The count is in bits, so this is the number of bytes waiting in the buffer. After 65 bytes the
  // count is 520, and 520 >> 3 = 65 leaves 1.
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  const std::uint32_t bits = static_cast<std::uint32_t>(length) << 3;
  // A sum smaller than what was added means the low word wrapped. The next line adds the three top
  // bits of the length that the shift by 3 dropped: a length of 2^29 gives bits 0 and adds 1 to
  // the high word.
  if ((context->count[0] += bits) < bits) context->count[1]++;
  context->count[1] += static_cast<std::uint32_t>(length) >> 29;

  const unsigned int partLen = 64 - index;
  unsigned int i = 0;
  if (length >= partLen) {
    MD5_memcpy(&context->buffer[index], input, partLen);
    MD5Transform(context->state, context->buffer);
    // Whole blocks are hashed straight from the input without a copy. With 10 bytes waiting and a
    // length of 200, 54 bytes complete the first block, two more blocks start at 54 and 118, and
    // the 18 bytes from 182 on go to the buffer.
    for (i = partLen; i + 63 < length; i += 64) MD5Transform(context->state, &input[i]);
    index = 0;
  }
  MD5_memcpy(&context->buffer[index], &input[i], length - i);
}

void MD5::MD5Final(unsigned char digest[16], MD5_CTX* context) {
  unsigned char bits[8];
  // Saved before the padding, because the updates below add their own bytes to the count and the
  // digest must cover the message length alone.
  Encode(bits, context->count, 8);
  const unsigned int index = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes within a block, leaving room for the 8 length bytes. With 55 bytes waiting
  // one byte is enough; with 56 it takes 64, which spills into a further block.
  const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
  MD5Update(context, PADDING, padLen);
  // These 8 bytes end exactly on a block boundary, so this call runs the last transform and the
  // state is ready to be written.
  MD5Update(context, bits, 8);
  Encode(digest, context->state, 16);
  *context = MD5_CTX{};  // nothing of the message stays behind
}

void MD5::MD5Transform(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  // Message words are little-endian, so on such a machine the bytes can be taken as they are. The
  // copy also copes with a block at any alignment, as happens when MD5Update passes a position
  // inside the caller's input.
  if constexpr (std::endian::native == std::endian::little) std::memcpy(x, block, sizeof x);
  else Decode(x, block, 64);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Round one takes the words in order. The roles of a, b, c and d rotate by one with each step,
  // so four steps update all four.
  Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
  Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
  Step<F>(c, d, a, b, x[2], 0x242070db, 17);
  Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
  Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
  Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
  Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
  Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
  Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
  Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
  Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
  Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
  Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
  Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
  Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
  Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

  // Round two starts at word 1 and moves on by 5 modulo 16: 1, 6, 11, 0.
  Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
  Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
  Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
  Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
  Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
  Step<G>(d, a, b, c, x[10], 0x02441453, 9);
  Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
  Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
  Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
  Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
  Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
  Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
  Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
  Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
  Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
  Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

  // Round three starts at word 5 and moves on by 3 modulo 16: 5, 8, 11, 14.
  Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
  Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
  Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
  Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
  Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
  Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
  Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
  Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
  Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
  Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
  Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
  Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
  Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
  Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
  Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
  Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

  // Round four starts at word 0 and moves on by 7 modulo 16: 0, 7, 14, 5.
  Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
  Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
  Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
  Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
  Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
  Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
  Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
  Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
  Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
  Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
  Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
  Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
  Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
  Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
  Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
  Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);
  // Added to the old state, not stored over it, so each block's result depends on all blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The length is in bytes and must be a multiple of 4. The low byte goes first: 0x67452301 becomes
// 01 23 45 67.
void MD5::Encode(unsigned char* output, const std::uint32_t* input, unsigned int length) {
  for (unsigned int i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<unsigned char>(input[i]);
    output[j + 1] = static_cast<unsigned char>(input[i] >> 8);
    output[j + 2] = static_cast<unsigned char>(input[i] >> 16);
    output[j + 3] = static_cast<unsigned char>(input[i] >> 24);
  }
}

void MD5::Decode(std::uint32_t* output, const unsigned char* input, unsigned int length) {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a byte of 0x80 or
  // more shifted by 24 would reach the sign bit.
  for (unsigned int i = 0, j = 0; j < length; ++i, j += 4)
    output[i] = std::uint32_t{input[j]} | (std::uint32_t{input[j + 1]} << 8) |
                (std::uint32_t{input[j + 2]} << 16) | (std::uint32_t{input[j + 3]} << 24);
}

void MD5::MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int length) {
  // An update that ends on a block boundary has nothing left to copy, and memcpy may not be given
  // a null pointer even for zero bytes.
  if (length != 0) std::memcpy(output, input, length);
}

void MD5::MD5_memset(unsigned char* output, int value, unsigned int length) {
  for (unsigned int i = 0; i < length; ++i) output[i] = static_cast<unsigned char>(value);
}

}  // namespace rstx
