// Attaching partitions: the attach request, then mounting, with retries.
#include "common/bytes.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/requests.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "AttachPartition";
constexpr char kVeskerSource[] = "AttachVeskerPartition";
// Counts failed mounts only. A refused attach request ends the method at once, without a retry.
constexpr int kAttachAttempts = 5;
constexpr u32 kSettleSeconds = 10;

}  // namespace

// Fills and sends an attach or detach request: handle, then the two
// selectors in the order they are kept.
u8 SendSelectorRequest(secureVesker& v, u8 subcommand, u16 staticSelector, u16 dropBoxSelector) {
  // IPMIReqBuf is shared by the requests, so it is cleared first; bytes that the three stores
  // below do not touch then go out as zero. Callers treat any nonzero result as failure, and pass
  // 0 for the selector they do not use.
  ClearRecord(IPMIReqBuf);
  auto msg = Message(IPMIReqBuf);
  common::StoreLe16(msg, kMsgHandle, v.session.handle);
  common::StoreLe16(msg, 5, staticSelector);
  common::StoreLe16(msg, 9, dropBoxSelector);
  return v.IPMIRequest(subcommand, IPMIReqBuf, ATTACHPART_REQLEN, ATTACHPART_RSPLEN);
}

bool secureVesker::AttachVeskerPartition(const std::string& label) {
  const u16 row = getPartIndex(label);
  // A label without the three digits names no static partition; row 0 is
  // the drop box and is never attached as one.
  if (row == 0) {
    logVeskerMsg(kVeskerSource, __LINE__, "Invalid Vesker partition specfied");
    storeErrorInfo(QLAY_INVVESKERPART);
    return false;
  }
  return AttachVeskerPartition(row);
}

bool secureVesker::AttachVeskerPartition(u16 number) {
  try {
    // The range check must come before the table lookup, since the number is used directly as an
    // index.
    if (number > kLastPartition) {
      logVeskerMsg(kVeskerSource, __LINE__, "Invalid Vesker partition specfied");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    if (veskerPartInfo[number].present != 1) {
      logVeskerMsg(kVeskerSource, __LINE__, "Vesker partition is not present.");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    // When this fails, AttachPartition has already reported its own code through storeErrorInfo,
    // and the throw below reports a second, general one.
    if (!AttachPartition(veskerPartInfo[number].selector, 0, number)) {
      logVeskerMsg(kVeskerSource, __LINE__, "AttachVeskerPartition failed");
      throw QlayFailure{QLAY_ATTACHPARTFAIL};
    }
    logVeskerMsg(kVeskerSource, __LINE__, "AttachVeskerPartition successful");
    return true;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
  } catch (...) {
    logVeskerMsg(kVeskerSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return false;
}

// Each round sends the attach request and then mounts. A failed mount is undone with a detach
// before the next round, and after five such rounds the loop ends in QLAY_FINDMOUNTERR. Range and
// session are checked before anything is sent, and exceptions end in a false result with a stored
// code.
bool secureVesker::AttachPartition(u16 staticSelector, u16 dropBoxSelector, u16 row) {
  try {
    if (row > kLastPartition) {
      QLOG("Invalid Partition Id specfied");
      throw QlayFailure{QLAY_INVVESKERPART};
    }
    if (IsSessionActive() != 1) {
      QLOG("AttachPartition called with NO active session");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    for (int attempt = 0; attempt < kAttachAttempts;) {
      if (SendSelectorRequest(*this, ATTACHPART, staticSelector, dropBoxSelector) != 0) {
        QLOG("AttachPartitions IPMI Request failed");
        throw QlayFailure{QLAY_ATTACHPARTFAIL};
      }
      QLOG("AttachPartitions IPMI Request succeeded");
      if (staticSelector != 0) {
        spartInfo& info = veskerPartInfo[row];
        // The mount point is filled in before the mount is tried. A successful DetachPartition
        // clears it again, so every retry has to set it anew.
        getPartDrive(info.label, info.mountPoint);
        QLOG("Mount Point: ");
        QLOG(info.mountPoint);
        if (!mountStatPartition(info.label)) {
          QLOG("mountStatPartition did not succeed. Detaching partition and Retrying");
          ++attempt;
          QLOG(DetachPartition(staticSelector, 0, row) ? "DetachPartition succeeded" : "DetachPartition failed");
          continue;
        }
        QLOG("AttachPartition succeeded");
      }
      // The drop box is detached with row 0, its own place in the catalogue, whatever row the
      // caller passed.
      if (dropBoxSelector != 0 && !mountDynPartition()) {
        QLOG("mountDynPartition did not succeed. Detaching partition and Retrying");
        ++attempt;
        QLOG(DetachPartition(0, dropBoxSelector, 0) ? "DetachPartition succeeded" : "DetachPartition failed");
        continue;
      }
      QLOG("AttachPartition succeeded");
      // The wait follows success only; failed rounds go straight into the next request.
      cm_sleep(kSettleSeconds);
      return true;
    }
    throw QlayFailure{QLAY_FINDMOUNTERR};
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    QLOG("AttachPartition failed");
    // Only this code means that requests succeeded but no mount did, so only here may something
    // still be attached. With no session, a bad row or a refused request there is nothing to undo.
    if (f.code == QLAY_FINDMOUNTERR) {
      const bool detached =
          staticSelector != 0 ? DetachPartition(staticSelector, 0, row) : DetachPartition(0, dropBoxSelector, 0);
      if (!detached) QLOG("DetachPartition failed");
    }
  } catch (...) {
    QLOG("AttachPartition failed");
    QLOG("QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return false;
}

}  // namespace rstx
