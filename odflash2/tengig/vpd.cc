/*
 * Adapts the shared VPD codec to 10-gigabit adapters and lists single keywords of a VPD image.
 * Defaults, decoding and encoding pass the same kVpdTenGig row, so they agree on the layout. The
 * keyword listing does not use the record: it walks the fields of the image itself.
 */
#include "odflash2/tengig/vpd.h"

#include <algorithm>
#include <cstdio>

namespace od2::tengig {
namespace {

using common::Bytes;
using common::MutBytes;

// `context` must be the std::string whose address DecodeVpdArea puts in the console.
void AppendMessage(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

// The data of a field up to its first NUL.
std::string FieldText(Bytes data) {
  std::string text;
  for (std::uint8_t b : data) {
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

}  // namespace

void dg_vpd_set_defaults(VPD_INFO& record, unsigned mask) { common::SetVpdDefaults(record, mask, common::kVpdTenGig); }

common::VpdStatus DecodeVpdArea(VPD_INFO& record, Bytes area, bool report, std::string* messages) {
  // The shared codec takes a writable area; this one is decoded from a copy.
  std::uint8_t copy[common::kVpdAreaBytes] = {};
  // A shorter area is decoded at its own length, and bytes past kVpdAreaBytes are ignored.
  const std::size_t n = std::min(area.size(), common::kVpdAreaBytes);
  std::copy_n(area.begin(), n, copy);
  // Messages are gathered here first, because whether they are passed on depends on the status.
  std::string said;
  const common::VpdConsole console{AppendMessage, nullptr, &said};
  const common::VpdStatus status =
      common::DecodeVpd(record, MutBytes(copy, n), nullptr, console, common::kVpdTenGig).status;
  // Without `report` a missing header passes in silence (nothing else is
  // said then).
  if (messages != nullptr && (report || status != common::VpdStatus::kNoHeader)) *messages += said;
  return status;
}

int dg_set_vpd_info(const VPD_INFO& record, MutBytes area) {
  return common::EncodeVpd(record, area, common::kVpdTenGig) == 0 ? 0 : -1;
}

namespace {

// "VPD (XY): data" for each field `keyword` in [from, end) before `stop`.
void ShowFields(Bytes vpd, std::size_t from, std::size_t end, const char* stop, const char* keyword,
                bool lineEnd, std::string& out) {
  end = std::min(end, vpd.size());
  for (std::size_t at = from; at + 3 <= end;) {
    if (vpd[at] == stop[0] && vpd[at + 1] == stop[1]) return;
    // A length reaching past the resource is cut to its end, which keeps subspan in bounds.
    const std::size_t length = std::min<std::size_t>(vpd[at + 2], end - (at + 3));
    const std::string data = FieldText(vpd.subspan(at + 3, length));
    if (vpd[at] == keyword[0] && vpd[at + 1] == keyword[1] && !data.empty()) {
      char text[160];
      // The label takes 10 characters, so at most 149 characters of data fit.
      std::snprintf(text, sizeof text, "VPD (%c%c): %s", vpd[at], vpd[at + 1], data.c_str());
      out += text;
      if (lineEnd) out += '\n';
    }
    // Moves at least 3 bytes, so empty fields cannot stall the walk.
    at += 3 + length;
  }
}

}  // namespace

std::string dg_show_vpd_info(Bytes vpd, const char* keyword) {
  std::string out;
  if (vpd.size() < 3 || vpd[0] != common::kVpdTagId) return out;
  const std::size_t nameLength = common::LoadLe16(vpd, 1);
  const std::size_t roTag = 3 + nameLength;
  // The 506 limit is tested first, so the subtraction in the last test cannot wrap.
  if (nameLength > 506 || roTag >= vpd.size() ||
      !common::vpd_check_region(common::kVpdTagRo, vpd.subspan(roTag), 506 - nameLength))
    return out;
  ShowFields(vpd, roTag + 3, roTag + 3 + common::LoadLe16(vpd, roTag + 1), "RV", keyword, true, out);
  // Fields start after the 3-byte header at 512, and ShowFields cuts the end to the image size.
  if (vpd.size() > 512 && vpd[512] == common::kVpdTagRw)
    ShowFields(vpd, 515, 512 + 126, "RW", keyword, false, out);
  return out;
}

}  // namespace od2::tengig
