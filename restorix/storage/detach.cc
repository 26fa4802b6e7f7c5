// Detaching partitions: unmount, the detach request, the device links, and
// the SCSI view of the ESX hosts.
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/requests.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "DetachPartition";
constexpr char kVeskerSource[] = "DetachVeskerPartition";
constexpr u16 kAllPartitions = 0xFF00;  // bytes 00 FF: every partition bit

// The two characters that follow `marker` (offset `skip` past its start),
// or nothing when the marker is missing or the text ends first.
std::string FieldAfter(const std::string& text, const std::string& marker, std::size_t skip) {
  // With marker "Id: " and skip 4, "Id: 03 Lun: 00" gives "03". The length check also keeps substr
  // from starting beyond the end of the text.
  const std::size_t at = text.find(marker);
  if (at == std::string::npos || at + skip + 2 > text.size()) return {};
  return text.substr(at + skip, 2);
}

// ESX 3: removes the SCSI entry of the device whose model holds `pattern`.
void RemoveScsiEntry(const std::string& label, const std::string& pattern) {
  Host& host = CurrentHost();
  QLOG("Removing " + label + " from /proc/scsi/scsi");
  // The sed script holds each line and, when one matches the pattern, prints the line held before
  // it. That is the "Host: ... Channel: ... Id: ... Lun: ..." line, which stands above the line
  // with the model name.
  const std::string hbtl =
      host.Capture(SearchCommand(HostCommand::Kind::kScsiHostLine,
                                 "/bin/cat /proc/scsi/scsi | /bin/sed -n '/" + pattern + "/{g;1!p;};h'", pattern),
                   1024);
  if (hbtl.empty()) return;
  QLOG("HBTL (" + label + " ): " + hbtl);
  // "Host: scsiN" -> the host field starts ten characters after the marker.
  const std::string h = FieldAfter(hbtl, "Host: ", 10);
  // For these three fields the skip equals the marker's length, so the two digits right after it
  // are taken.
  const std::string c = FieldAfter(hbtl, "Channel: ", 9);
  const std::string i = FieldAfter(hbtl, "Id: ", 4);
  const std::string l = FieldAfter(hbtl, "Lun: ", 5);
  // A single missing field drops the whole removal, so an incomplete address is never written.
  if (h.empty() || c.empty() || i.empty() || l.empty()) return;
  QLOG("HBTL (" + h + ", " + c + ", " + i + ", " + l + ")");
  const std::string entry = "scsi remove-single-entry " + h + " " + c + " " + i + " " + l;
  host.Run(FileCommand(HostCommand::Kind::kWriteFile, "echo \"" + entry + "\" > /proc/scsi/scsi",
                       "/proc/scsi/scsi", entry + "\n"));
}

}  // namespace

// Removes every device link of the storage.
int RemoveDeviceLinks() {
  // The pattern covers the links of all partitions, so detaching one partition removes the links
  // of any others as well.
  return CurrentHost().Run(SearchCommand(HostCommand::Kind::kRemoveLinks, "rm -f /dev/secvesupd-* &> /dev/null",
                                         StatSecVesDev, true));
}

// The order is unmount, request, then clean-up on the host. The volume is released before the
// controller withdraws the device, and links and SCSI entries go only after the request has
// succeeded. A refused request leaves mountPoint and links as they were.
bool secureVesker::DetachPartition(u16 staticSelector, u16 dropBoxSelector, u16 row) {
  try {
    ClearRecord(IPMIReqBuf);
    if (IsSessionActive() != 1) {
      QLOG("DetachPartition called with NO active session");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    if (row > kLastPartition) {
      QLOG("Invalid partition Id specfied");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    // The reference is taken after the range check. For the drop box the callers pass row 0, so
    // info is then the drop box's own row.
    spartInfo& info = veskerPartInfo[row];
    // A failed unmount is only logged and the detach request still goes out. This lets
    // AttachPartition use the method to undo a round in which nothing was mounted.
    if (staticSelector != 0 && !unmountStatPartition(info.label)) QLOG("umountStatPartition volumeLabel NOT found");
    if (dropBoxSelector != 0 && !unmountDynPartition()) QLOG("umountDynPartition failed.");
    if (SendSelectorRequest(*this, DETACHPART, staticSelector, dropBoxSelector) != 0) {
      QLOG("DetachPartitions IPMI Request failed");
      throw QlayFailure{QLAY_DETACHFAILED};
    }
    QLOG("DetachPartitions IPMI Request succeeded");
    info.mountPoint.clear();
    RemoveDeviceLinks();
    QLOG("DetachPartition succeeded");
    // The model name to search for is the static partition's label, or the drop box's name when no
    // static selector was given.
    if (osId == ESX) RemoveScsiEntry(info.label, staticSelector != 0 ? info.label : std::string(dynDriveName));
    if (osId == ESX4) {
      // Here no single entry is removed; every adapter that the tool lists is rescanned instead,
      // with its output discarded.
      CurrentHost().Run(SearchCommand(HostCommand::Kind::kEsxRescan,
                                      "for i in `/usr/sbin/esxcfg-scsidevs -A | /bin/awk '{print $1}'` ; do "
                                      "/usr/sbin/esxcfg-rescan $i &> /dev/null ; done",
                                      "", true));
    }
    QLOG("done");
    return true;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    QLOG("DetachPartition failed");
  } catch (...) {
    QLOG("DetachPartition failed");
    QLOG("QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return false;
}

bool secureVesker::DetachAll() {
  // One request carries every partition bit in both selectors. The result is ignored and true is
  // returned regardless, so a failure is visible only through the stored error code and the log.
  DetachPartition(kAllPartitions, kAllPartitions, dynPartSlot);
  return true;
}

bool secureVesker::DetachVeskerPartition(const std::string& label) {
  const u16 row = getPartIndex(label);
  // As for attaching: a label without digits never names the drop box.
  if (row == 0) {
    logVeskerMsg(kVeskerSource, __LINE__, "Invalid Vesker partition specfied");
    storeErrorInfo(QLAY_INVVESKERPART);
    return false;
  }
  return DetachVeskerPartition(row);
}

bool secureVesker::DetachVeskerPartition(u16 number) {
  try {
    if (number > kLastPartition) {
      logVeskerMsg(kVeskerSource, __LINE__, "Invalid Vesker partition specfied");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    if (veskerPartInfo[number].present != 1) {
      logVeskerMsg(kVeskerSource, __LINE__, "Vesker partition is not present.");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    // Passes 0 as the drop box selector, so this path unmounts and detaches only the static
    // partition.
    if (!DetachPartition(veskerPartInfo[number].selector, 0, number)) {
      logVeskerMsg(kVeskerSource, __LINE__, "Vesker partition did not got detached.");
      throw QlayFailure{QLAY_DETACHFAILED};
    }
    logVeskerMsg(kVeskerSource, __LINE__, "Vesker partition got detached.");
    return true;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
  } catch (...) {
    logVeskerMsg(kVeskerSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return false;
}

}  // namespace rstx
