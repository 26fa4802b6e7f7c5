// The VPD codec and the text-file readers and writers as the rest of the
// manager calls them: messages go to the console (errors through print_msg
// in colour 1), results are the manager's.
#include <vector>

#include "odflash2/tengig/access.h"
#include "odflash2/tengig/fmodules.h"
#include "odflash2/tengig/io.h"
#include "odflash2/tengig/peer_codecs.h"
#include "odflash2/tengig/vpd.h"
#include "odflash2/tengig/vpd_text.h"

namespace od2::tengig {
namespace {

constexpr int kErrorColour = 1;

// The text is passed as an argument to "%s", so a percent sign inside a message prints as it
// stands.
void Show(const std::string& text) {
  if (!text.empty()) printfWrapper("%s", text.c_str());
}

void ShowError(const std::string& text) {
  if (!text.empty()) print_msg(text, kErrorColour);
}

}  // namespace

// Messages are shown whether or not the decode succeeds; every status other than kOk becomes -1.
int dg_get_vpd_info(common::VPD_INFO& record, std::span<const std::uint8_t> vpd, bool report) {
  std::string messages;
  const common::VpdStatus decoded = DecodeVpdArea(record, vpd, report, &messages);
  Show(messages);
  return decoded == common::VpdStatus::kOk ? 0 : -1;
}

// An empty optional means the read failed and any error text is already on the console, so a
// caller need not report it again. An empty vector is a successful read.
std::optional<std::vector<std::uint8_t>> tcl_al_read_vpd_text_file(const std::string& path) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadVpdTextFile(path, image, error)) {
    ShowError(error);
    return std::nullopt;
  }
  return image;
}

// The error comes out before the info, and the writer's code is passed through unchanged.
int tcl_al_write_vpd_text_file(const std::string& path, std::span<const std::uint8_t> image) {
  std::string error, info;
  const int rc = WriteVpdTextFile(path, image, error, info);
  ShowError(error);
  Show(info);
  return rc;
}

std::optional<std::vector<std::uint8_t>> tcl_al_read_fmodules(const std::string& path) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!ReadFmodulesFile(path, image, error)) {
    ShowError(error);
    return std::nullopt;
  }
  return image;
}

// Shows the info first and the error last, the reverse of the VPD writer.
int tcl_al_write_fmodules(const std::string& path, std::span<const std::uint8_t> image) {
  std::string error, info;
  const int rc = WriteFmodulesFile(path, image, error, info);
  Show(info);
  ShowError(error);
  return rc;
}

}  // namespace od2::tengig
