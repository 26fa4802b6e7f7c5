// The VPD text file of 10-gigabit adapters and the VPD image it stands for
// (the image VPD of the extended directory): revision word, identifier
// string, read-only resource with the file's fields in file order, RV with
// its checksum, end tag; S + 4 bytes for a declared VPD-R size S.
//
// The file is edited by people, so the reader passes over comments, lines
// with neither "=" nor "," and field lines outside a region, refuses
// whatever else it cannot read for certain (with the line number where no
// fixed text exists), and the writer builds its whole text before it writes
// anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace od2::tengig {

inline constexpr std::size_t kVpdRMaxSize = 512;
inline constexpr std::size_t kVpdMaxFields = 20;
inline constexpr std::size_t kVpdFieldNameMax = 13;
inline constexpr std::size_t kVpdFieldDataMax = 120;

// Text -> image (host form). False with `error` (the message, in the error
// colour) when the text is refused.
bool ParseVpdText(std::string_view content, std::vector<std::uint8_t>& image, std::string& error);

// The file at `path` (readable is enough) -> image; false with `error`.
bool ReadVpdTextFile(const std::string& path, std::vector<std::uint8_t>& image, std::string& error);

// A VPD image as stored (host form, with or without the CRC word after it)
// -> text. The declared VPD-R size is taken from the image's own header.
// False with `error`.
bool FormatVpdText(common::Bytes image, std::string& text, std::string& error);

// Writes the text of an image to `path`, which must not hold data. 0, with
// `info` the console line; or 1 with `error`, nothing written.
int WriteVpdTextFile(const std::string& path, common::Bytes image, std::string& error, std::string& info);

}  // namespace od2::tengig
