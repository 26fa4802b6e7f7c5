// Version texts of 10-gigabit images, the boot-agent ROM chain scan and
// the checks that refuse an image that is not newer than the installed one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace od2::tengig {

// Reads `length` bytes at `offset` of an image in host form (file order);
// -1 when the range is not there.
using ImageReader = std::function<int(std::uint32_t offset, std::uint32_t length, std::vector<std::uint8_t>& out)>;
ImageReader NvramImage(std::uint32_t base);
ImageReader BufferImage(std::span<const std::uint8_t> image);

// Version text of image kind `name`; empty when a read fails.
std::string common_nvm_fw_ver_string(const ImageReader& image, const std::string& name);
int common_nvm_fw_ver_code(std::uint32_t offset, std::uint32_t* code);

// The code revision of each of the eight ROM kinds of a PCI-ROM chain (0:
// absent). 0, or -1 when a read fails or the chain is malformed.
struct RomVersions {
  std::uint16_t rev[8] = {};
};
extern const char* const kRomKindNames[8];
int common_nvm_get_romimg_vers(const ImageReader& image, RomVersions* out);
std::string NbxVersionText(const RomVersions& v);
void print_nbx_ver_string(const std::string& text);

// 0 when `newer` is newer than `installed` for kind `name`; else prints the
// refusal and gives -1.
int common_nvm_image_version_validation(const std::string& name, const std::string& installed,
                                        const std::string& newer);
int common_nvm_image_nbx_version_validation(std::uint32_t nvramOffset, std::span<const std::uint8_t> image);

}  // namespace od2::tengig
