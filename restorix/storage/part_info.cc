// The partition information queries: the bitmaps of static and dynamic
// partitions, and the information that fills the catalogue's selectors.
#include "common/bytes.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "GetVeskerInfo";
constexpr u8 staticPartType = 0x00;
constexpr u8 dynamicPartType = 0x80;
constexpr std::size_t kLabelAt = 7;  // answer bytes 7-12

// Sends the information request for bitmap index n; true when it succeeded
// (and, for a static partition, the answer holds the label bytes).
bool AskPartInfo(secureVesker& v, u8 type, unsigned n) {
  ClearRecord(IPMIReqBuf);
  auto msg = Message(IPMIReqBuf);
  common::StoreLe16(msg, kMsgHandle, v.session.handle);
  msg[5] = type;
  msg[6] = static_cast<u8>(n);
  if (v.IPMIRequest(GETPARTINFO, IPMIReqBuf, GETPARTINFO_REQLEN, GETPARTINFO_RSPLEN) != 0) return false;
  // The label is read from static answers only.
  return type == dynamicPartType || AnswerHas(IPMIReqBuf, kLabelAt + 6);
}

// Runs an information query: a session is needed; the query's own codes
// are stored, anything else as 31. `failed` is the result on failure.
template <class R, class F>
R Guarded(secureVesker& v, R failed, F&& query) {
  try {
    if (v.IsSessionActive() != 1) {
      QLOG("VESKER session not started");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    return query();
  } catch (const QlayFailure& f) {
    v.storeErrorInfo(f.code);
  } catch (...) {
    QLOG("QLAY internal error");
    v.storeErrorInfo(QLAY_INTERROR);
  }
  return failed;
}

}  // namespace

u16 secureVesker::ReadPartIndex(bool dynamic, bool* answered) {
  if (answered != nullptr) *answered = false;
  return Guarded(*this, u16{0}, [&]() {
    ClearRecord(IPMIReqBuf);
    auto msg = Message(IPMIReqBuf);
    common::StoreLe16(msg, kMsgHandle, session.handle);
    if (IPMIRequest(GETPARTINDEX, IPMIReqBuf, GETPARTINDEX_REQLEN, GETPARTINDEX_RSPLEN) == 0 &&
        AnswerHas(IPMIReqBuf, 11)) {
      session.staticBitmap = common::LoadBe16(msg, 5);
      session.dynamicBitmap = common::LoadBe16(msg, 9);
      if (answered != nullptr) *answered = true;
    }
    return dynamic ? session.dynamicBitmap : session.staticBitmap;
  });
}

std::string secureVesker::DynPartLabel(unsigned index) {
  return Guarded(*this, std::string(), [&]() {
    if (!AskPartInfo(*this, dynamicPartType, index) || !AnswerHas(IPMIReqBuf, kLabelAt + 6)) return std::string();
    auto msg = Message(IPMIReqBuf);
    return std::string(msg.begin() + kLabelAt, msg.begin() + kLabelAt + 6);
  });
}

u16 secureVesker::getPartIndexInfo() { return ReadPartIndex(false); }
u16 secureVesker::getDynPartIndexInfo() { return ReadPartIndex(true); }

u8 secureVesker::getPartInfo(u16 bitmap) {
  return Guarded(*this, u8{0}, [&]() {
    for (unsigned n = 0; n < 8; ++n) {
      if ((bitmap & (1u << n)) == 0) continue;
      if (!AskPartInfo(*this, staticPartType, n)) continue;
      auto msg = Message(IPMIReqBuf);
      const std::string label(msg.begin() + kLabelAt, msg.begin() + kLabelAt + 6);
      const u16 row = getPartIndex(label);
      if (row == 0 || row > kLastPartition) {
        QLOG("The partition name [" + label + "]is inconsistent with the standard.");
        continue;
      }
      veskerPartInfo[row].selector = SelectorOf(n);
      veskerPartInfo[row].present = 1;
    }
    return u8{1};
  });
}

u8 secureVesker::getDynPartInfo(u16 bitmap) {
  return Guarded(*this, u8{0}, [&]() {
    for (unsigned n = 0; n < 8; ++n) {
      if ((bitmap & (1u << n)) == 0) continue;
      if (AskPartInfo(*this, dynamicPartType, n)) {
        veskerPartInfo[dynPartSlot].selector = SelectorOf(n);
        veskerPartInfo[dynPartSlot].present = 1;
      }
      break;  // the first set bit only
    }
    return u8{1};
  });
}

}  // namespace rstx
