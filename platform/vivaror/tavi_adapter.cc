// Adapter records, interface state, driver state and diagnostic access.
#include <unistd.h>

#include <cstring>

#include "platform/vivaror/session.h"
#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

using namespace vivaror;

namespace {

// Everything but the handle and the interface state comes from the stored identity. The caller
// must have checked the version word already, because the clearing below erases it.
void FillAdapterRecord(const AdapterCall& c, std::uint32_t handle, _TV_ADAPTER_INFO_EX& r) {
  namespace f = tavi::adapter;
  // Bytes that no field covers then read as zero instead of whatever the caller's buffer held.
  std::memset(r.bytes, 0, sizeof r.bytes);
  const sim::Identity& id = c.id;
  tavi::Set32(r, f::kVersion, TV_ADAPTER_INFO_EX_VERSION);
  tavi::Set32(r, f::kFlags, id.flags);
  tavi::Set32(r, f::kFamily, id.family);
  tavi::Set32(r, f::kHandle, handle);
  tavi::SetText(r, f::kName, id.model);
  tavi::Set32(r, f::kIfUp, c.state.ifUp ? 1 : 0);
  tavi::SetText(r, f::kMacText, sim::MacText(id.mac));
  tavi::SetText(r, f::kDriverVersion, id.driverVersion);
  tavi::Set32(r, f::kVendorId, id.vendorId);
  tavi::Set32(r, f::kDeviceId, id.deviceId);
  tavi::Set32(r, f::kSubVendorId, id.subVendorId);
  tavi::Set32(r, f::kSubDeviceId, id.subDeviceId);
  tavi::Set32(r, f::kBusNumber, id.bus);
  tavi::Set32(r, f::kDeviceNumber, id.device);
  tavi::Set32(r, f::kFunction, id.function);
  tavi::Set32(r, f::kIdWord, id.idWord);
  tavi::Set32(r, f::kChipId, id.chipId);
  tavi::Set32(r, f::kMediaWord, id.mediaWord);
  tavi::Set32(r, f::kChipRevId, id.chipRevId);
  tavi::SetText(r, f::kDriverName, id.driverName);
}

void FillMakerRecord(const AdapterCall& c, _TV_CRVN_NIC_INFO_EX& r) {
  namespace f = tavi::crvn;
  std::memset(r.bytes, 0, sizeof r.bytes);
  const sim::Identity& id = c.id;
  tavi::Set32(r, f::kVersion, TV_CRVN_NIC_INFO_EX_VERSION);
  tavi::Set32(r, f::kVendorId, id.vendorId);
  tavi::Set32(r, f::kDeviceId, id.deviceId);
  tavi::Set32(r, f::kSubVendorId, id.subVendorId);
  tavi::Set32(r, f::kSubDeviceId, id.subDeviceId);
  tavi::Set32(r, f::kBusType, id.busType);
  tavi::Set32(r, f::kChipRev, id.chipRevId);  // the same word as the adapter record's
  // The address goes in as raw bytes here, whereas the adapter record carries it as text.
  std::memcpy(r.bytes + f::kMac, id.mac.data(), id.mac.size());
  tavi::Set32(r, f::kMediaType, id.mediaType);
  tavi::Set32(r, f::kConnection, id.connection);
  tavi::Set32(r, f::kVariantId, id.variantId);
  tavi::Set32(r, f::kNvramSize, id.nvramSize);
  tavi::Set32(r, f::kPortNumber, id.port);
  tavi::Set32(r, f::kWordAfterPort, id.wordAfterPort);
}

}  // namespace

extern "C" {

// The version word is input as well as output: the caller sets it before the call, and a mismatch
// leaves the record unwritten. The check sits inside the body, so a bad handle is reported first
// and a refused record still counts as a call.
TV_STATUS TaviGetPhyNic(uint32_t handle, _TV_ADAPTER_INFO_EX* info) {
  return OnAdapter("GetPhyNic", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (info == nullptr || tavi::Get32(*info, tavi::adapter::kVersion) != TV_ADAPTER_INFO_EX_VERSION)
      return TV_ERR_INVALID_PARAM;
    FillAdapterRecord(c, handle, *info);
    return TV_OK;
  });
}

// Follows the same version handshake as TaviGetPhyNic, but with this record's own version
// constant.
TV_STATUS TaviGetCRVNNicInfoEx(uint32_t handle, _TV_CRVN_NIC_INFO_EX* info) {
  return OnAdapter("GetCRVNNicInfoEx", handle, [&](AdapterCall& c) -> TV_STATUS {
    if (info == nullptr || tavi::Get32(*info, tavi::crvn::kVersion) != TV_CRVN_NIC_INFO_EX_VERSION)
      return TV_ERR_INVALID_PARAM;
    FillMakerRecord(c, *info);
    return TV_OK;
  });
}

TV_STATUS TaviGetServiceName(uint32_t handle, char* buffer, uint32_t length) {
  return OnAdapter("GetServiceName", handle, [&](AdapterCall& c) -> TV_STATUS {
    // A buffer too small for the whole name is refused rather than cut.
    if (buffer == nullptr || length <= c.id.interface.size()) return TV_ERR_INVALID_PARAM;
    // The extra byte is the terminator, which is why the length must exceed the name: "eth0" needs
    // at least 5.
    std::memcpy(buffer, c.id.interface.c_str(), c.id.interface.size() + 1);
    return TV_OK;
  });
}

// Mode 0 takes the interface down, 1 brings it up and 2 restarts it. Mode 0 followed by 1 counts
// one restart, as does 2 alone, while 1 alone counts none. An unknown mode changes no state,
// though OnAdapter still saves the call count.
TV_STATUS TaviEnableDevice(uint32_t handle, uint32_t mode) {
  return OnAdapter("EnableDevice", handle, [&](AdapterCall& c) -> TV_STATUS {
    switch (mode) {
      case 0:
        c.state.ifUp = false;
        c.state.downByCaller = true;
        break;
      case 1:
        // Tests downByCaller and not ifUp, so an interface that was down for another reason comes
        // up without counting as a restart.
        if (c.state.downByCaller) ++c.counters.restarts;  // down, then up: a restart
        c.state.ifUp = true;
        c.state.downByCaller = false;
        break;
      case 2:  // a restart also reloads a suspended driver
        // Clearing downByCaller below keeps a later mode 1 from counting the same restart twice.
        ++c.counters.restarts;
        c.state.ifUp = true;
        c.state.downByCaller = false;
        c.state.driverSuspended = false;
        break;
      default:
        return TV_ERR_INVALID_PARAM;
    }
    // Without this flag Save would skip the state, and the change would be lost when the call
    // ends.
    c.stateChanged = true;
    return TV_OK;
  });
}

// Suspension is a flag and not a count, so one resume undoes several suspends. Mode 2 of
// TaviEnableDevice and a simulated power cut clear it too; mode 1 does not.
TV_STATUS TaviSuspendDriverEx(uint32_t handle) {
  return OnAdapter("SuspendDriverEx", handle, [&](AdapterCall& c) {
    c.state.driverSuspended = true;
    c.stateChanged = true;
    return TV_OK;
  });
}

// Accepted even when the driver was not suspended, and from a process other than the one that
// suspended it.
TV_STATUS TaviResumeDriverEx(uint32_t handle) {
  return OnAdapter("ResumeDriverEx", handle, [&](AdapterCall& c) {
    c.state.driverSuspended = false;
    c.stateChanged = true;
    return TV_OK;
  });
}

// Diagnostic access is exclusive: one process at a time holds it on an
// adapter; a holder that has died no longer counts.
TV_STATUS TaviInitDiag(uint32_t handle) {
  return OnAdapter("InitDiag", handle, [&](AdapterCall& c) -> TV_STATUS {
    // Asking again while holding access succeeds without nesting, so a single TaviUnInitDiag
    // releases it.
    if (c.HoldsDiag()) return TV_OK;
    // A diagPid of 0 means free. A live holder gives busy, and a dead one is replaced by this
    // process. The check and the claim run under the server lock taken by OnAdapter, so two
    // processes that use it cannot both find access free.
    if (c.state.diagPid != 0 && ProcessAlive(c.state.diagPid)) return TV_ERR_BUSY;
    c.state.diagPid = ::getpid();
    c.stateChanged = true;
    return TV_OK;
  });
}

TV_STATUS TaviUnInitDiag(uint32_t handle) {
  return OnAdapter("UnInitDiag", handle, [&](AdapterCall& c) -> TV_STATUS {
    // Only the holding process can release. A second release is refused too, since diagPid is then
    // 0 and matches no caller.
    if (!c.HoldsDiag()) return TV_ERR_ACCESS_DENIED;
    c.state.diagPid = 0;
    c.stateChanged = true;
    return TV_OK;
  });
}

}  // extern "C"
