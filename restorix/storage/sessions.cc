// Sessions with the management controller, the storage type and access
// state, and the storage initialisation of each run.
#include "common/bytes.h"
#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {
constexpr char kLogSource[] = "BeginVeskerSession";
constexpr char kEndSource[] = "EndVeskerSession";
constexpr char kStateSource[] = "IsVeskerPresent";
constexpr char kInitSource[] = "SecureVesker";

// Takes the source as an argument because the methods here log under different names, with the
// line of the caller.
void Log(const char* source, unsigned line, const std::string& text) { logVeskerMsg(source, line, text); }

// Codes above 2, such as 3 or 0xFF, count as no storage.
emveskerSupport TypeFromCode(u8 code) {
  switch (code) {
    case 0: return fullVeskerPresent;
    case 1: return VeskerLite;
    case 2: return Liter;
    default: return noVeskerPresent;
  }
}

}  // namespace

// A negative answer also stores QLAY_NOVESKERSESS, so this query can change lastError.
u8 secureVesker::IsSessionActive() {
  if (session.active == 1) return 1;
  storeErrorInfo(QLAY_NOVESKERSESS);
  return 0;
}

u8 secureVesker::BeginVeskerSession(u16 timeout) {
  try {
    if (session.active == 1) {
      QLOG("Session is already active");
      throw QlayFailure{QLAY_SESSIONACTIVE};
    }
    lastError = QLAY_OK_CODE;
    ClearRecord(IPMIReqBuf);
    // The timeout goes low byte first into message bytes 4 and 5: 1200 is 0x04B0 and is sent as B0
    // 04.
    common::StoreLe16(Message(IPMIReqBuf), 4, timeout);
    if (IPMIRequest(BEGINVESKERSESS, IPMIReqBuf, BEGINVESKERSESS_REQLEN, BEGINVESKERSESS_RSPLEN) != 0) {
      QLOG("Error starting session");
      throw QlayFailure{QLAY_GETSESSFAIL};
    }
    QLOG("Session started successfully");
    // Set only after the request was accepted. This method does not assign the handle itself; it
    // is filled in while the request is handled.
    session.active = 1;
    return 1;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    QLOG("BeginVeskerSession failed");
  } catch (...) {
    QLOG("BeginVeskerSession failed");
    QLOG("QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return 0;
}

// A refused end leaves active and handle as they were, so EndRunSession can send the same request
// again.
u8 secureVesker::EndVeskerSession() {
  try {
    ClearRecord(IPMIReqBuf);
    // Without an active session no request goes out, whatever the handle holds.
    if (session.active != 1) {
      Log(kEndSource, __LINE__, "No Active Session Found");
      throw QlayFailure{QLAY_NOVESKERSESS};
    }
    common::StoreLe16(Message(IPMIReqBuf), kMsgHandle, session.handle);
    if (IPMIRequest(ENDVESKERSESS, IPMIReqBuf, ENDVESKERSESS_REQLEN, ENDVESKERSESS_RSPLEN) != 0) {
      Log(kEndSource, __LINE__, "EndVeskerSession failed");
      throw QlayFailure{QLAY_ENDSESSERR};
    }
    session = sessionHandle{};
    Log(kEndSource, __LINE__, "EndVeskerSession succeeded");
    return 1;
  } catch (const QlayFailure& f) {
    storeErrorInfo(f.code);
    Log(kEndSource, __LINE__, "EndVeskerSession failed");
  } catch (...) {
    Log(kEndSource, __LINE__, "EndVeskerSession failed");
    Log(kEndSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
  }
  return 0;
}

// Asks at most twice. After two refusals it returns 0 with an empty session record, while
// lastError keeps the code of the second attempt.
u8 secureVesker::EndRunSession() {
  if (session.active != 1) return 1;
  if (EndVeskerSession() == 1) return 1;
  Log(kEndSource, __LINE__, "Ending the session again");
  if (EndVeskerSession() == 1) return 1;
  // Refused twice: the controller ends it after its timeout. Forgetting it
  // here keeps the destructor from asking a third time.
  session = sessionHandle{};
  return 0;
}

emveskerSupport secureVesker::GetVeskerType() {
  try {
    ClearRecord(IPMIReqBuf);
    const u8 r = OEMIPMIRequest(GETVESKERTYPE_CMD, 0, IPMIReqBuf, GETVESKERTYPE_REQLEN, GETVESKERTYPE_RSPLEN);
    // The type code is message byte 3, so an answer of fewer than 4 bytes counts as no answer.
    if (r != 0 || !AnswerHas(IPMIReqBuf, 4)) {
      Log(kStateSource, __LINE__, "There is no vesker present on this system.");
      storeErrorInfo(QLAY_NOVESKERPRESENT);
      // Tells a failed query from an answered code that means no storage, since both return
      // noVeskerPresent.
      veskerTypeUnanswered = 1;
      return noVeskerPresent;
    }
    veskerTypeUnanswered = 0;
    // An answered query clears lastError even when its code, such as 3, maps to noVeskerPresent.
    lastError = QLAY_OK_CODE;
    return TypeFromCode(Message(IPMIReqBuf)[3]);
  } catch (...) {
    Log(kStateSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
    return noVeskerPresent;
  }
}

u8 secureVesker::IsVeskerEnabled() {
  try {
    ClearRecord(IPMIReqBuf);
    const u8 r = OEMIPMIRequest(GETVESKERACCESSSTATE_CMD, 0, IPMIReqBuf, GETVESKERACCESSSTATE_REQLEN,
                                GETVESKERACCESSSTATE_RSPLEN);
    if (r != 0 || !AnswerHas(IPMIReqBuf, 4)) {
      Log(kStateSource, __LINE__, "The getVeskerAccessState IPMI command failed.");
      storeErrorInfo(QLAY_GVESFAILED);
      return 0;
    }
    lastError = QLAY_OK_CODE;
    // Zero means enabled. For other values the method returns 0 with lastError clear, which is how
    // secureVeskerInit tells a disabled storage from a failed query.
    return Message(IPMIReqBuf)[3] == 0 ? 1 : 0;
  } catch (...) {
    Log(kStateSource, __LINE__, "QLAY internal error");
    storeErrorInfo(QLAY_INTERROR);
    return 0;
  }
}

// The early returns leave ready at 0. The cause is in lastError, except for an answered type code
// that means no storage, where lastError is clear.
u8 secureVesker::secureVeskerInit() {
  ready = 0;
  getLinuxOSVer();
  if (osId == kNoOs) {
    Log(kInitSource, __LINE__, "Unsupported OS");
    return 0;
  }
  veskerType = GetVeskerType();
  if (veskerType == noVeskerPresent) return 0;
  if (IsVeskerEnabled() != 1) {
    // A failed access query is a failure of its own, not a disabled storage.
    if (lastError == QLAY_GVESFAILED) return 0;
    Log(kInitSource, __LINE__, "Vesker is disabled.");
    storeErrorInfo(QLAY_VESKER_DISABLED);
    return 0;
  }
  if (BeginVeskerSession(VESKER_SESSION_TIMEOUT) != 1) {
    Log(kInitSource, __LINE__, "Begin Vesker Session Failed.");
    return 0;
  }
  // Handle 0x1234 is split into 0x34 and 0x12, the order in which requests carry it.
  const u8 first = static_cast<u8>(session.handle), second = static_cast<u8>(session.handle >> 8);
  Log(kInitSource, __LINE__, "Vesker Session Handle(" + HexText(first) + ", " + HexText(second) + ")");
  // As the argument, getPartIndexInfo runs first and its result selects what getPartInfo reads.
  // Both need the session opened above.
  getPartInfo(getPartIndexInfo());
  DetachAll();
  RemoveLeftDropBox();
  ready = 1;
  return 1;
}

}  // namespace rstx
