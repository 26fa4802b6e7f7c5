// Firmware version records, derived from what the NVRAM holds now, and the
// external PHY firmware of 10-gigabit adapters.
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/vivaror/session.h"
#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

using namespace vivaror;

namespace {

// 16u << 20 is 16,777,216 bytes. A length of exactly that still passes the check in
// TaviWritePhyFirmware, and one byte more is refused.
constexpr std::uint32_t kMaxPhyImageBytes = 16u << 20;

// A profile that describes the adapter as its identity does, with the
// registers of the named profile when there is one. Its texts point into
// `id`.
profiles::ChipProfile ProfileOfIdentity(const sim::Identity& id) {
  // Value-initialised, so without a known profile the fields that the identity does not set below
  // stay zero or at their defaults.
  profiles::ChipProfile p{};
  // This copy has to come before the assignments: they overwrite the named profile's identity
  // fields, and only what the identity does not carry survives from it.
  if (const profiles::ChipProfile* known = profiles::FindProfile(id.profile)) p = *known;
  p.name = id.profile;
  p.model = id.model;
  p.family = id.family;
  p.vendorId = id.vendorId;
  p.deviceId = id.deviceId;
  p.subVendorId = id.subVendorId;
  p.subDeviceId = id.subDeviceId;
  p.chipRevId = id.chipRevId;
  p.chipId = id.chipId;
  p.idWord = id.idWord;
  p.variantId = id.variantId;
  p.mediaType = id.mediaType;
  p.busType = id.busType;
  p.nvramKind = id.nvramKind;
  p.nvramSize = id.nvramSize;
  p.pageSize = id.pageSize;
  p.sectorSize = id.sectorSize;
  p.otpSize = id.otpSize;
  p.timing = id.timing;
  return p;
}

// Reads the whole NVRAM on each call and keeps nothing between calls, so a record reflects the
// contents at the moment it is asked for. The reading methods below call this only after their
// parameter and family checks have passed.
profiles::FirmwareVersions VersionsOf(const AdapterCall& c) {
  const std::vector<std::uint8_t> nvram = c.server.OpenNvram(c.id).ReadAll();
  // An adapter with an OTP size of 0 is never opened for OTP; the parser gets an empty vector
  // instead.
  const std::vector<std::uint8_t> otp =
      c.id.otpSize != 0 ? c.server.OpenOtp(c.id).ReadAll() : std::vector<std::uint8_t>();
  // The temporary profile borrows its texts from c.id, which outlives this call, so the pointers
  // stay valid while the parser runs.
  return profiles::ReadFirmwareVersions(ProfileOfIdentity(c.id), nvram, otp);
}


// Compares field by field, and the first field that differs decides. Against 6.4.3, 6.5.0 passes
// on its minor number although its build is lower, while 6.4.2 reaches the build comparison and
// fails.
bool AtLeast(const sim::LibraryVersion& v, std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  if (v.major != major) return v.major > major;
  if (v.minor != minor) return v.minor > minor;
  return v.build >= build;
}

// The first version number in `bytes`: digits and dots, at least one dot,
// e.g. "2.3.11" in "PHYFW rev 2.3.11"; empty when there is none.
std::string FirstVersionNumber(std::span<const std::uint8_t> bytes) {
  const auto digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A number may start only at a digit that follows neither a digit nor a dot, so the scan never
    // picks up the tail of a longer run.
    if (!digit(bytes[i]) || (i > 0 && (digit(bytes[i - 1]) || bytes[i - 1] == '.'))) continue;
    std::size_t j = i, dots = 0;
    // A dot belongs to the number only when a digit follows it, so "2.3." yields "2.3" without the
    // closing full stop.
    while (j < n && (digit(bytes[j]) || (bytes[j] == '.' && j + 1 < n && digit(bytes[j + 1])))) {
      dots += bytes[j] == '.';
      ++j;
    }
    // A run without a dot, such as a plain model number, is passed over, and so is one of 16 or
    // more characters. In "PHYFW rev 2.3.11" the run starts at index 10, ends at 16 and has two
    // dots, so its six characters are returned.
    if (dots >= 1 && j - i < 16) return std::string(bytes.begin() + i, bytes.begin() + j);
    // Resumes behind the rejected run. The loop's own increment then skips byte j, which is no
    // digit and so could not have started a number.
    i = j;
  }
  return {};
}

std::string FirstVersionNumber(std::string_view text) {
  return FirstVersionNumber(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Record texts of "<component> <version>": callers take the word after the
// first, so it is the bare number of the firmware's own version text.
std::string Labeled(std::string_view label, const std::string& text) {
  // An absent component gives an empty text rather than a lone label. With label "bc", the text
  // "5719-v1.46" becomes "bc 1.46", because 5719 has no dot; a text with no dotted number is kept
  // whole behind the label.
  if (text.empty()) return {};
  const std::string number = FirstVersionNumber(text);
  return std::string(label) + " " + (number.empty() ? text : number);
}

// The external PHY firmware version follows the PHY image the function
// holds now; empty without one.
std::string PhyVersion(const AdapterCall& c) {
  if (c.id.extPhyType == 0) return {};
  const std::filesystem::path file = c.server.PhyPath(c.name);
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path as false instead of throwing, so
  // a function without an image simply has no version.
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  return FirstVersionNumber(sim::ReadBinaryFile(file));
}

}  // namespace

extern "C" {

// The record is both input and output: the caller puts the expected version in it before the call.
// A null or wrongly versioned record is refused before the adapter's family is looked at.
TV_STATUS TaviGetFirmwareInfo(uint32_t handle, _TV_FW_INFO* info) {
  return OnAdapter("GetFirmwareInfo", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (info == nullptr || tavi::Get32(*info, tavi::fwinfo::kVersion) != TV_FW_INFO_VERSION)
      return TV_ERR_INVALID_PARAM;
    if (c.id.family != 2) return TV_ERR_NOT_SUPPORTED;
    const profiles::FirmwareVersions v = VersionsOf(c);
    // Cleared only after the NVRAM has been read, so the early returns leave the caller's record
    // as it was. The clearing also wipes the version field, which is why the next line stores it
    // again.
    std::memset(info->bytes, 0, sizeof info->bytes);
    tavi::Set32(*info, tavi::fwinfo::kVersion, TV_FW_INFO_VERSION);
    // The major number goes in the low byte and the minor in the high one: 3 and 45 give 0x2D03,
    // stored as bytes 03 2D. Without boot code the field keeps the zero from the memset.
    if (v.hasBootCode)
      common::StoreLe16(tavi::Span(*info), tavi::fwinfo::kBootCodeVersion,
                        static_cast<std::uint16_t>(v.bootCodeMajor | (v.bootCodeMinor << 8)));
    tavi::SetText(*info, tavi::fwinfo::kBootAgent, v.bootAgent);
    tavi::SetText(*info, tavi::fwinfo::kIscsi, v.iscsi);
    return TV_OK;
  });
}

TV_STATUS TaviGetQ19FwInfo(uint32_t handle, _TV_Q19_FW_INFO* info) {
  return OnAdapter("GetQ19FwInfo", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (info == nullptr || tavi::Get32(*info, tavi::q19::kVersion) != TV_Q19_FW_INFO_VERSION)
      return TV_ERR_INVALID_PARAM;
    if (c.id.family != 4) return TV_ERR_NOT_SUPPORTED;
    const profiles::FirmwareVersions v = VersionsOf(c);
    std::memset(info->bytes, 0, sizeof info->bytes);
    tavi::Set32(*info, tavi::q19::kVersion, TV_Q19_FW_INFO_VERSION);
    tavi::SetText(*info, tavi::q19::kBootCode, Labeled("bc", v.bootCodeText));
    tavi::SetText(*info, tavi::q19::kBootAgent, v.bootAgent);
    tavi::SetText(*info, tavi::q19::kUmp, Labeled("UMP", v.ump));
    tavi::SetText(*info, tavi::q19::kIpmi, Labeled("IPMI", v.ipmi));
    tavi::SetText(*info, tavi::q19::kIscsi, v.iscsi);
    tavi::SetText(*info, tavi::q19::kNcsi, Labeled("NCSI", v.ncsi));
    return TV_OK;
  });
}

TV_STATUS TaviGetQ57FwInfo(uint32_t handle, _TV_Q57_FW_INFO* info) {
  return OnAdapter("GetQ57FwInfo", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (info == nullptr || tavi::Get32(*info, tavi::q57::kVersion) != TV_Q57_FW_INFO_VERSION)
      return TV_ERR_INVALID_PARAM;
    if (c.id.family != 5) return TV_ERR_NOT_SUPPORTED;
    const profiles::FirmwareVersions v = VersionsOf(c);
    std::memset(info->bytes, 0, sizeof info->bytes);
    tavi::Set32(*info, tavi::q57::kVersion, TV_Q57_FW_INFO_VERSION);
    tavi::SetText(*info, tavi::q57::kBootCode, Labeled("bc", v.bootCodeText));
    tavi::SetText(*info, tavi::q57::kBootAgent, v.bootAgent);
    tavi::SetText(*info, tavi::q57::kIscsi, v.iscsi);
    tavi::SetText(*info, tavi::q57::kL2, Labeled("L2", v.ipmi));
    // The one text here that does not come from NVRAM or OTP: it is searched for in the PHY image
    // file kept under the function's name.
    tavi::SetText(*info, tavi::q57::kExtPhy, PhyVersion(c));
    tavi::SetText(*info, tavi::q57::kNcsi, Labeled("NCSI", v.ncsi));
    return TV_OK;
  });
}

TV_STATUS TaviGetASFTable(uint32_t handle, _TV_ASF_TABLE* table) {
  return OnAdapter("GetASFTable", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (table == nullptr || table->bytes[tavi::asf::kRecordVersion] != TV_ASF_TABLE_VERSION)
      return TV_ERR_INVALID_PARAM;
    if (c.id.family != 2) return TV_ERR_NOT_SUPPORTED;
    const profiles::FirmwareVersions v = VersionsOf(c);
    // The emptiness check also guards the read of asfTable[0] further down.
    if (!v.asfTableValid || v.asfTable.empty()) return TV_ERR_NO_ASF_TABLE;
    std::memset(table->bytes, 0, sizeof table->bytes);
    // The copy stops where the IPMI version text begins, so a longer table is cut there. A shorter
    // one leaves the zeros of the memset behind it.
    const std::size_t n = std::min(v.asfTable.size(), tavi::asf::kIpmiVersion.offset);
    std::memcpy(table->bytes, v.asfTable.data(), n);
    tavi::SetText(*table, tavi::asf::kIpmiVersion, Labeled("IPMI", v.ipmi));
    // Set after the raw copy, so that the copied bytes cannot overwrite it. The table's first byte
    // is widened to 32 bits.
    tavi::Set32(*table, tavi::asf::kTableVersion, v.asfTable[0]);
    // The flag is 4 only when there is no ASF version text but an IPMI or UMP one exists. With any
    // ASF text it is 0, whatever the other two hold.
    const bool otherFirmware = v.asf.empty() && (!v.ipmi.empty() || !v.ump.empty());
    tavi::Set32(*table, tavi::asf::kFlags, otherFirmware ? 4u : 0u);
    return TV_OK;
  });
}

TV_STATUS TaviVersionCheck(uint32_t handle) {
  return OnAdapter("VersionCheck", handle, [&](AdapterCall& c) -> TV_STATUS {
    return AtLeast(c.server.LoadSettings().library, 6, 4, 3) ? TV_OK : TV_ERR_NOT_SUPPORTED;
  });
}

TV_STATUS TaviSupportPhyCmd(uint32_t handle) {
  return OnAdapter("SupportPhyCmd", handle, [&](AdapterCall& c) -> TV_STATUS {
    // The conditions are tested in order, so the settings are loaded only for a 10-gigabit adapter
    // with an external PHY. Library 6.5.3 is refused, 6.5.4 and 7.0.0 are accepted.
    const bool ok = c.id.family == TV_FAMILY_10G && c.id.extPhyType != 0 &&
                    AtLeast(c.server.LoadSettings().library, 6, 5, 4);
    return ok ? TV_OK : TV_ERR_NOT_SUPPORTED;
  });
}

// The PHY image replaces the function's PHY firmware file. A power cut
// lands the first half of the image (the process ends); a silent fault
// answers success and changes nothing.
TV_STATUS TaviWritePhyFirmware(uint32_t handle, const uint8_t* image, uint32_t length, const char* accessId) {
  return OnAdapter("WritePhyFirmware", handle, [&](AdapterCall& c) -> TV_STATUS {
    // Access is judged first, so a caller without it gets the access error even for a null image
    // or an unsupported adapter.
    if (!c.HoldsDiag() || !AccessIdOk(accessId)) return TV_ERR_ACCESS_DENIED;
    if (image == nullptr || length == 0 || length > kMaxPhyImageBytes) return TV_ERR_INVALID_PARAM;
    if (c.id.family != TV_FAMILY_10G || c.id.extPhyType == 0) return TV_ERR_NOT_SUPPORTED;
    // Asked for only once every check has passed, so a refused call never gets this far.
    const auto fault = c.DataFault();
    if (fault == sim::FaultKind::kSilent) return TV_OK;
    const bool cut = fault == sim::FaultKind::kPowerCut;
    // On a power cut the halving rounds down: a length of 5 writes 2 bytes, and a length of 1
    // leaves an empty file. The write has to precede PowerCut, which does not return here.
    sim::WriteFileAtomic(c.server.PhyPath(c.name), std::span<const std::uint8_t>(image, cut ? length / 2 : length));
    if (cut) PowerCut(c, "a PHY firmware write");
    return TV_OK;
  });
}

}  // extern "C"
