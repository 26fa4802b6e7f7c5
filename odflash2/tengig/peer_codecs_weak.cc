// Weak stand-ins for the VPD codec and the text-file functions, replaced at
// link time by the real ones. Each refuses with a message.
#include "odflash2/tengig/io.h"
#include "odflash2/tengig/peer_codecs.h"

namespace od2::tengig {
namespace {
void NotBuilt(const char* what) { printfWrapper("%s is not built into this odflash2.\n", what); }
}  // namespace

__attribute__((weak)) int dg_get_vpd_info(common::VPD_INFO&, std::span<const std::uint8_t>, bool) { return -1; }
__attribute__((weak)) int dg_set_vpd_info(const common::VPD_INFO&, std::span<std::uint8_t>) { return -1; }
__attribute__((weak)) void dg_vpd_set_defaults(common::VPD_INFO& record, unsigned mask) {
  common::vpd_set_defaults(record, mask, common::VpdConsole{});
}
__attribute__((weak)) std::optional<std::vector<std::uint8_t>> tcl_al_read_vpd_text_file(const std::string&) {
  NotBuilt("The VPD text-file reader");
  return std::nullopt;
}
__attribute__((weak)) int tcl_al_write_vpd_text_file(const std::string&, std::span<const std::uint8_t>) {
  NotBuilt("The VPD text-file writer");
  return 1;
}
__attribute__((weak)) std::optional<std::vector<std::uint8_t>> tcl_al_read_fmodules(const std::string&) {
  NotBuilt("The SFP+ module-list reader");
  return std::nullopt;
}
__attribute__((weak)) int tcl_al_write_fmodules(const std::string&, std::span<const std::uint8_t>) {
  NotBuilt("The SFP+ module-list writer");
  return 1;
}

}  // namespace od2::tengig
