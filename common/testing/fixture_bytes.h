// Byte and CRC builders for test fixtures of both upgrade programs. They are
// written apart from the production encoders (common/bytes.h, common/crc32.h)
// so that a fixture does not share a fault with the code it tests. Every
// access is bounds-checked (std::vector::at).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace common::fixture {

using Buf = std::vector<std::uint8_t>;

void Be16(Buf& b, std::size_t at, std::uint16_t v);
void Be32(Buf& b, std::size_t at, std::uint32_t v);
void Le16(Buf& b, std::size_t at, std::uint16_t v);
void Le32(Buf& b, std::size_t at, std::uint32_t v);
void Text(Buf& b, std::size_t at, std::string_view text);

std::uint32_t GetBe32(const Buf& b, std::size_t at);
std::uint32_t GetLe32(const Buf& b, std::size_t at);
unsigned GetLe16(const Buf& b, std::size_t at);
unsigned GetBe16(const Buf& b, std::size_t at);

// The 8-bit sum of [from, to).
std::uint8_t Sum8(const Buf& b, std::size_t from, std::size_t to);
// CRC-32 bit by bit (reflected 0xEDB88320, start all ones, complemented) of
// [from, to).
std::uint32_t Crc32(const Buf& b, std::size_t from, std::size_t to);
// Stores the CRC-32 of [from, to) at `to`, least significant byte first, as
// every region and image of the first family keeps it.
void PutCrc32(Buf& b, std::size_t from, std::size_t to);

}  // namespace common::fixture
