// Adapter selection: diagnostic access (shared with sibling functions) and
// the ::toe variables through which the engines learn about the adapter.
#include <string>

#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/media.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

namespace {

// The variables go to the global namespace whatever procedure is running, so the engines find them
// from any Tcl call level.
void SetToe(Tcl_Interp* interp, const char* name, const std::string& value) {
  Tcl_SetVar2(interp, "::toe", name, value.c_str(), TCL_GLOBAL_ONLY);
}
// The number travels as a wide integer, so a word with its top bit set stays positive: 0xFFFFFFFF
// reads as 4294967295 in Tcl, not as -1.
void SetToe(Tcl_Interp* interp, const char* name, std::uint32_t value) {
  Tcl_SetVar2Ex(interp, "::toe", name, Tcl_NewWideIntObj(value), TCL_GLOBAL_ONLY);
}

}  // namespace

bool Cod2Helper::IsQ21(const _NIC_INFO& nic) const {
  return IsGigabit(&nic) && nic.ChipNumber() == values::chip::kQ21;
}

// The other functions of a 10-gigabit or Q21 part: the adapters on the same
// PCI bus and device with another port number, in list order.
std::vector<unsigned> Cod2Helper::Siblings(unsigned index) {
  std::vector<unsigned> out;
  const _NIC_INFO* nic = GetNicInfo(index);
  // An index out of range and a part of another kind both give an empty list, so callers need no
  // check of their own.
  if (nic == nullptr || !(IsTenGig(nic) || IsQ21(*nic))) return out;
  for (unsigned i = 0; i < NicCount(); ++i) {
    const _NIC_INFO& o = *nics_[i];
    if (i != index && o.Bus() == nic->Bus() && o.Device() == nic->Device() && o.Port() != nic->Port()) {
      out.push_back(i);
    }
  }
  return out;
}

// The index must be below NicCount(); it is not checked here. When the library refuses, the diag
// flag stays set, so the record goes on saying that access is open. The caller chooses whether
// that failure throws or is only traced.
void Cod2Helper::CloseDiag(unsigned index, bool throwOnFailure) {
  _NIC_INFO& nic = *nics_[index];
  if (library_.UnInitDiag(nic.Handle()) != 0) {
    if (throwOnFailure) error_handler(kInitFailed);
    DebugPrint("TaviUnInitDiag() failed \r\n");
    return;
  }
  nic.diag = 0;
}

// The flag is set after the library has agreed; a refusal throws first and leaves the record as it
// was.
void Cod2Helper::OpenDiag(unsigned index) {
  _NIC_INFO& nic = *nics_[index];
  if (library_.InitDiag(nic.Handle()) != 0) error_handler(kInitFailed);
  nic.diag = 1;
}

// Closes the old access, moves cur_sel_, opens the new access and then fills the variables. A bad
// index or refused access leaves as an exception, while a family problem comes back as a return
// code with the new adapter already selected and open.
int Cod2Helper::SetSelectedNIC(const _NVM_INTERFACE_& record, unsigned n) {
  // Checked before anything changes, so a bad index keeps the old selection and its access.
  if (n >= NicCount()) error_handler(kAdapterNotFound);
  Tcl_Interp* interp = record.interp;

  const unsigned old = cur_sel_;
  if (old < NicCount() && nics_[old]->diag != 0) {
    CloseDiag(old, false);
    // The siblings are closed only once the old adapter's own access is really closed. A failure
    // among them throws before cur_sel_ has moved.
    if (nics_[old]->diag == 0) {
      for (unsigned s : Siblings(old)) {
        if (nics_[s]->diag != 0) CloseDiag(s, true);
      }
    }
  }

  // This must come before PublishFamilyVars, because SetQ57EnvVars counts ports around cur_sel_.
  cur_sel_ = n;
  // The adapter's own flag is set as soon as its access is open, so that a
  // failing sibling does not leave access open that nothing will close.
  OpenDiag(n);
  const std::vector<unsigned> siblings = Siblings(n);
  // Only the first sibling in list order is opened, even when the device has more functions.
  if (!siblings.empty()) OpenDiag(siblings.front());

  _NIC_INFO& nic = *nics_[n];
  SetToe(interp, "DEV", n);
  // GetNvmSize also refreshes nic.buffered, which NVM_TYPE below depends on. Its result carries
  // the buffered flag in bit 0, hence the mask: 4097 is published as 4096.
  const std::uint32_t size = GetNvmSize(n);
  SetToe(interp, "NVM_SIZE", size & ~0xFFFu);
  SetToe(interp, "FUNC_NUM", std::to_string(nic.Function()));
  SetToe(interp, "PORT_MODE", std::string("1"));
  SetToe(interp, "CHIP_NUM", nic.ChipNumber());
  SetToe(interp, "NVM_TYPE", std::string(nic.buffered ? "BUFFERED" : "NONBUFFERED"));
  SetToe(interp, "VID", nic.VendorId());
  SetToe(interp, "DID", nic.DeviceId());
  // PORT0 and NVM_TYPE are defaults here. The family step may overwrite them, so it has to run
  // later, and writing them at each selection removes what the previous adapter left.
  SetToe(interp, "PORT0", std::string("1"));
  Tcl_SetVar2(interp, "::sys", "DISP_BYTE", "0", TCL_GLOBAL_ONLY);
  SetToe(interp, "BOARD", GetChipNumber(&nic));

  // An error here returns before the chip revision and the prompt are updated.
  if (int rc = PublishFamilyVars(interp, nic); rc != 0) return rc;

  char rev[3];
  GetAsicRev(n, rev);
  SetToe(interp, "CHIP_REV", std::string(rev));
  SetToe(interp, "CHIP_BUILD", std::string(rev[0] == 'F' ? "FPGA" : rev[0] == 'I' ? "IKOS" : "ASIC"));
  SetTclPromptEnv(interp);
  return 0;
}

// The family's own variables. Register reads that fail end the selection
// with 33 (cannot read a register).
int Cod2Helper::PublishFamilyVars(Tcl_Interp* interp, _NIC_INFO& nic) {
  const Engine* engine = EngineFor(&nic);
  if (engine == nullptr) {
    DebugPrint("Unsupported nic_type = %d\n", static_cast<int>(nic.Family()));
    return kNicNotSupported;
  }
  // A 10-gigabit part is finished here, without any of the register reads below.
  if (engine->TenGig()) return SetQ57EnvVars(interp, nic.Port());
  if (IsQ21(nic)) SetQ21EnvVars(interp, nic.Port());
  const std::string id(common::values::kAccessId);
  std::uint32_t chipReg = 0, dual = 0, misc = 0;
  if (library_.ReadNicMem(nic.Handle(), 3, 0x808, &chipReg, id.c_str()) != 0 ||
      library_.ReadNicMem(nic.Handle(), 3, 0x8EC, &dual, id.c_str()) != 0) {
    return kRegisterReadFailed;
  }
  const unsigned media = GetMediaTypeForVelda(chipReg, dual, nic.Port());
  if (media == kMediaCopper) {
    SetToe(interp, "PHY_TYPE", std::string("COPPER"));
  } else if (media == kMediaSerdes) {
    SetToe(interp, "PHY_TYPE", std::string("SERDES"));
  } else {
    Output(kError, "Unknown media_type = %u\n", media);
    return kNicNotSupported;
  }
  if (library_.ReadNicMem(nic.Handle(), 3, 0x40C, &misc, id.c_str()) != 0) return kRegisterReadFailed;
  // Bit 30 becomes 0 or 1: 0x40000000 gives 1.
  SetToe(interp, "VAUX_PRESET", (misc >> 30) & 1);
  return 0;
}

// The caller passes the port number as function. NONBUFFERED replaces whatever GetNvmSize found.
int Cod2Helper::SetQ21EnvVars(Tcl_Interp* interp, unsigned function) {
  SetToe(interp, "NVM_TYPE", std::string("NONBUFFERED"));
  if (function == 1) SetToe(interp, "PORT0", std::string("0"));
  return 0;
}

int Cod2Helper::SetQ57EnvVars(Tcl_Interp* interp, unsigned function) {
  SetToe(interp, "NVM_TYPE", std::string("NONBUFFERED"));
  if (function == 1) SetToe(interp, "PORT0", std::string("0"));
  SetToe(interp, "PHY_TYPE", std::string("SERDES"));
  const _NIC_INFO& sel = *nics_[cur_sel_];
  unsigned count = 0;
  for (const auto& o : nics_) {
    if (o->VendorId() == common::values::kMakerVendorId && o->Bus() == sel.Bus() && o->Device() == sel.Device()) {
      ++count;
    }
  }
  // The count includes the selected adapter itself. Counts other than 2 and 4 are published as 1,
  // so three functions also give "1".
  SetToe(interp, "PORT_CNT", std::string(count == 4 ? "4" : count == 2 ? "2" : "1"));
  return 0;
}

// Writes two characters and the terminator. A word with 1 in bits 8 to 11 and a zero low byte
// gives 'A' + 1 and '0' + 0, that is "B0".
void Cod2Helper::GetAsicRev(unsigned index, char text[3]) {
  const _NIC_INFO* nic = GetNicInfo(index);
  const std::uint32_t w = nic == nullptr ? 0 : nic->ChipIdWord();
  const std::uint32_t letter = (w >> 8) & 0xF;
  char first = static_cast<char>('A' + letter);
  if (IsGigabit(nic)) {
    if (letter == 15) first = 'F';
    if (letter == 14) first = 'I';
  }
  text[0] = first;
  text[1] = static_cast<char>('0' + (w & 0xFF));
  text[2] = '\0';
}

// The record must not be null. A device id without a row in the table is returned unchanged, so
// BOARD always gets a number.
std::uint32_t Cod2Helper::GetChipNumber(const _NIC_INFO* nic) {
  const std::uint32_t did = nic->DeviceId();
  for (const auto& row : values::kChipModels) {
    if (row.deviceId == did) return row.model;
  }
  return did;
}

}  // namespace od2
