/*
 * Holds an NVRAM image as 32-bit word values, so that the file's byte order matters only in
 * FromFile and ToFile, which load and store each word least significant byte first. Text and
 * stream access goes through Word and SetWord, which throw on an offset that is unaligned or
 * outside the image. A region must be sealed after its last change, as its CRC word covers the
 * words before it.
 */
#include <stdexcept>
#include <string>

#include "common/bytes.h"
#include "common/crc32.h"
#include "platform/profiles/second_layout.h"

namespace profiles::second {

WordImage::WordImage(std::size_t bytes) : words_(bytes / 4, 0xFFFFFFFFu) {
  if (bytes % 4 != 0) throw std::invalid_argument("a word image holds whole words");
}

WordImage WordImage::FromFile(std::span<const std::uint8_t> file) {
  WordImage img(file.size() / 4 * 4);
  for (std::size_t i = 0; i < img.words_.size(); ++i) img.words_[i] = common::LoadLe32(file, 4 * i);
  return img;
}

std::uint32_t WordImage::Word(std::size_t off) const {
  if (!Has(off, 4)) throw std::out_of_range("word " + std::to_string(off) + " outside the image");
  return words_[off / 4];
}

void WordImage::SetWord(std::size_t off, std::uint32_t value) {
  if (!Has(off, 4)) throw std::out_of_range("word " + std::to_string(off) + " outside the image");
  words_[off / 4] = value;
}

void WordImage::Fill(std::size_t off, std::size_t len, std::uint32_t value) {
  for (std::size_t at = off; at < off + len; at += 4) SetWord(at, value);
}

// Text longer than len is cut without a NUL, and a len that is no multiple of four is rounded up
// to whole words. The four characters "BC1 " become the word 0x42433120.
void WordImage::SetBeText(std::size_t off, std::size_t len, std::string_view text) {
  for (std::size_t at = 0; at < len; at += 4) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t k = at + i;
      const std::uint8_t c = k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0;
      w |= std::uint32_t{c} << (24 - 8 * i);
    }
    SetWord(off + at, w);
  }
}

std::string WordImage::BeText(std::size_t off, std::size_t len) const {
  std::string s;
  for (std::size_t k = 0; k < len; ++k) {
    const char c = static_cast<char>(Word(off + k / 4 * 4) >> (24 - 8 * (k % 4)));
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

void WordImage::SetStream(std::size_t off, std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t w = 0;
    // A last group of fewer than four bytes is filled up with zeros, not left erased: 55 AA alone
    // gives the word 0x0000AA55.
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) w |= std::uint32_t{bytes[at + i]} << (8 * i);
    SetWord(off + at, w);
  }
}

std::vector<std::uint8_t> WordImage::Stream(std::size_t off, std::size_t len) const {
  std::vector<std::uint8_t> out(len);
  for (std::size_t k = 0; k < len; ++k) out[k] = static_cast<std::uint8_t>(Word(off + k / 4 * 4) >> (8 * (k % 4)));
  return out;
}

std::uint32_t WordImage::RegionCrc(std::size_t off, std::size_t len) const {
  if (len < 4 || !Has(off, len) || len % 4 != 0) throw std::out_of_range("region outside the image");
  std::uint32_t crc = common::kCrc32Init;
  for (std::size_t at = off; at + 4 < off + len; at += 4) {
    std::uint8_t be[4];
    common::StoreBe32(be, 0, Word(at));
    crc = common::Crc32Update(crc, be);
  }
  // The swap puts the CRC least significant byte first in controller order: a CRC of 0x11223344 is
  // returned as the word value 0x44332211.
  return common::Swap32(~crc);
}

std::vector<std::uint8_t> WordImage::ToFile() const {
  std::vector<std::uint8_t> file(size());
  for (std::size_t i = 0; i < words_.size(); ++i) common::StoreLe32(file, 4 * i, words_[i]);
  return file;
}

}  // namespace profiles::second
