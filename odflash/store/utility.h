// Shared tools of the command module: the CRC-32 of first-family NVRAM
// regions and images, the counting allocation wrapper, whole-file reads, the
// length-prefixed data file, the NVRAM dump file, the hex table of `show` and
// the checks of decimal number words.
#pragma once

#include <cstdint>
#include <optional>

namespace od1 {

// Continues a CRC-32 register over `length` bytes and returns the register
// without the final complement. Callers start at 0xFFFFFFFF and complement.
std::uint32_t V9ComputeCrc32(const std::uint8_t* data, unsigned length, std::uint32_t start);

// A zero-filled buffer of `size` bytes, or null; counts the live buffers in
// the host's g_MemRef.
char* AllocWrapper(unsigned size);
// Frees a buffer of AllocWrapper (null is ignored) and lowers g_MemRef.
void FreeWrapper(char* buffer);

// Reads the whole file at `path` into a new buffer of max(minSize, file size)
// + 100 zero-filled bytes. Returns 1 with *size = file size and *buffer set
// (the caller frees it with FreeWrapper), or 0 with *buffer null. A file
// larger than maxSize is refused with a message. With `wordSwap` nonzero,
// each of the file size / 4 words is byte-reversed.
int UtilReadFileMemAlloc(const char* path, unsigned offset, unsigned minSize, unsigned maxSize,
                         std::uint32_t* size, char** buffer, int wordSwap);

// Writes a 4-byte little-endian length and then `length` bytes of `data`.
// 0 after "Data saved to file ...", 1 when the file cannot be opened.
int util_writeBin(const char* path, const void* data, unsigned length);

// Saves the selected adapter's whole NVRAM to `path` (see the .cc for the
// format). 0, or 4, 10, 11, 12, 33, 34 or 50.
int DumpNvramToFile(const char* path);

// Prints the words of `data` (byte 0 at address `first`) up to `last` as a
// table of eight words a row. Returns 0.
int util_print_tabular(unsigned first, unsigned last, const std::uint8_t* data);

// Moves the cursor past blanks and tabs; returns the character it stops at.
char skipSpaces(char** cursor);
// True when every character is a decimal digit (an empty text is true).
bool InputAllDigits(const char* text);
// True when `text` is a decimal number within [min, max]; prints why not.
bool IsValidRange(const char* text, int min, int max);
// The value of `text` when IsValidRange holds and it is not empty; nullopt
// after the message of the refusal.
std::optional<unsigned> RangeValue(const char* text, int min, int max);
// Prints "%s is not a valid integer parameter!\r\n" (0x100) for a value that
// is no number of its field and returns 2.
int RefuseNumber(const char* text);

}  // namespace od1
