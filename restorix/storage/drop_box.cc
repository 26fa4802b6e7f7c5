// The drop box: creating and deleting the one dynamic partition, and the
// size a copy session asks for.
#include <algorithm>

#include "common/bytes.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "CreateDropBox";
constexpr char kDeleteSource[] = "DeleteDropBox";
constexpr u8 USB_KEY = 0x40;
constexpr u32 kSmallestPayload = 65536;
constexpr int kIndexAttempts = 3;  // index queries after a creation

// The delete request for `selector`; its result.
u8 SendDelete(secureVesker& v, u16 selector) {
  ClearRecord(IPMIReqBuf);
  auto msg = Message(IPMIReqBuf);
  common::StoreLe16(msg, kMsgHandle, v.session.handle);
  common::StoreLe16(msg, 5, selector);
  return v.IPMIRequest(DELETEDYNPART, IPMIReqBuf, DELETEDYNPART_REQLEN, DELETEDYNPART_RSPLEN);
}

// The lowest new bit of a bitmap as a selector; 0 when no bit is new.
u16 NewBitSelector(u16 before, u16 after) {
  const u16 added = static_cast<u16>(after & ~before);
  for (unsigned n = 0; n < 8; ++n)
    if (added & (1u << n)) return SelectorOf(n);
  return 0;
}

}  // namespace

u32 LxCalculateVeskerPartitionSize(std::uint64_t total) {
  if (total <= 65535) total = kSmallestPayload;
  total = (total + DYNCHUNK_SZ - 1) / DYNCHUNK_SZ * DYNCHUNK_SZ;
  total += eps;
  return static_cast<u32>(std::min<std::uint64_t>(total, kMaxDropBoxBytes));
}

u8 secureVesker::CreateDropBox(const char* /*label: always dynDriveName*/, u32 size, u32* granted) {
  u16 before = 0, after = 0;
  try {
    ClearRecord(IPMIReqBuf);
    if (IsSessionActive() != 1) {
      QLOG("CreateDropBox called with NO active session");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    before = getDynPartIndexInfo();
    const std::uint64_t blocks = (std::uint64_t{size} + DYNCHUNK_SZ - 1) / DYNCHUNK_SZ;
    // The 16-bit block count would wrap for sizes from 65536 blocks on.
    if (size > MAXCHUNK_SZ || blocks > kMaxDropBoxBlocks) {
      QLOG("QLAY size greater than 2GB");
      throw QlayFailure{QLAY_SIZEGT2GB};
    }
    ClearRecord(IPMIReqBuf);
    auto msg = Message(IPMIReqBuf);
    common::StoreLe16(msg, kMsgHandle, session.handle);
    common::StoreLe16(msg, 5, static_cast<u16>(blocks));
    std::copy(dynDriveName, dynDriveName + 6, msg.begin() + 7);
    msg[13] = USB_KEY;
    if (IPMIRequest(CREATEDYNPART, IPMIReqBuf, CREATEDYNPART_REQLEN, CREATEDYNPART_RSPLEN) != 0) {
      QLOG("CreateDropBox failed");
      throw QlayFailure{QLAY_DYNPARTERR};
    }
    QLOG("CreateDynamicPartition succeeded");
    // A refused query would leave the new drop box unidentified (and so
    // undeletable): ask again.
    bool answered = false;
    for (int attempt = 0; attempt < kIndexAttempts && !answered; ++attempt) after = ReadPartIndex(true, &answered);
    if (after == before) {
      QLOG("getDynPartIndexInfo BitMap = 0. Partition Invalid");
      veskerPartInfo[dynPartSlot].selector = 0;
      throw QlayFailure{QLAY_DYNPARTEXISTS};
    }
    QLOG("getDynPartIndexInfo BitMap != 0. Partition is Valid");
    // Only bits that appeared: one that vanished meanwhile is no drop box.
    veskerPartInfo[dynPartSlot].selector = 0;
    getDynPartInfo(static_cast<u16>(after & ~before));
    if (veskerPartInfo[dynPartSlot].selector == 0) {
      QLOG("DynPartInfo bitmap = 0");
      throw QlayFailure{QLAY_DYNPARTEXISTS};
    }
    currentDevice = veskerPartInfo[dynPartSlot].label;
    if (granted != nullptr) *granted = static_cast<u32>(blocks * DYNCHUNK_SZ);
    QLOG("CreateDropBox succeeded");
    return 1;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    if (granted != nullptr) *granted = 0;
    QLOG("CreateDropBox failed");
    if (f.code == QLAY_DYNPARTEXISTS) UndoDropBox(NewBitSelector(before, after));
  } catch (...) {
    if (granted != nullptr) *granted = 0;
    QLOG("CreateDropBox failed");
    QLOG("QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return 0;
}

// Deletes a partition that a creation may have left unidentified: a clean
// delete request naming the bit the creation added, or 00 00.
void secureVesker::UndoDropBox(u16 selector) {
  QLOG("Deleting created partition");
  if (SendDelete(*this, selector) != 0) QLOG("DeleteDynamicPartition failed");
}

// A drop box of this program's label that an earlier run left behind
// (its detach or its identification failed) makes every creation fail: it
// is deleted before this run creates its own. The bitmap is the one the
// storage initialisation read.
void secureVesker::RemoveLeftDropBox() {
  for (unsigned n = 0; n < 8; ++n) {
    if ((session.dynamicBitmap & (1u << n)) == 0 || DynPartLabel(n) != dynDriveName) continue;
    QLOG("Deleting the drop box an earlier run left");
    if (SendDelete(*this, SelectorOf(n)) != 0) QLOG("DeleteDynamicPartition failed");
  }
}

u8 secureVesker::DeleteDropBox() {
  try {
    ClearRecord(IPMIReqBuf);
    if (IsSessionActive() != 1) {
      logVeskerMsg(kDeleteSource, __LINE__, "DeleteDropBox called with NO active session");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    if (SendDelete(*this, veskerPartInfo[dynPartSlot].selector) != 0) {
      logVeskerMsg(kDeleteSource, __LINE__, "DeleteDynamicPartition failed");
      throw QlayFailure{QLAY_DELDYNPARTERR};
    }
    logVeskerMsg(kDeleteSource, __LINE__, "DeleteDynamicPartition succeeded");
    logVeskerMsg(kDeleteSource, __LINE__, "DeleteDropBox succeeded");
    return 1;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    logVeskerMsg(kDeleteSource, __LINE__, "DeleteDropBox failed");
  } catch (...) {
    logVeskerMsg(kDeleteSource, __LINE__, "DeleteDropBox failed");
    logVeskerMsg(kDeleteSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return 0;
}

}  // namespace rstx
