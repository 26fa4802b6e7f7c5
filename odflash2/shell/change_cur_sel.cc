/*
 * Switches the current adapter or a buffer's byte order for the length of a scope, and asks the
 * engine about the external PHY type on the current adapter. Selection and PHY calls go through
 * the shared gpToolHlp and gpIFwUpgOd2, which must be set first. Selection scopes must nest,
 * because each restores the adapter it found.
 */
#include "odflash2/shell/change_cur_sel.h"

#include <algorithm>

#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/fwupgod2.h"

namespace od2 {

ChangeCurSel::ChangeCurSel(Tcl_Interp* interp, unsigned index) : record_(nvm_interface_internal(interp, nullptr)) {
  Cod2Helper& h = *gpToolHlp;
  // An index out of range leaves switched_ false, so the destructor restores nothing.
  if (index >= h.NicCount()) return;
  previous_ = h.CurSel();
  int rc = 0;
  try {
    rc = h.SetSelectedNIC(record_, index);
  } catch (...) {
    // The selection may already have moved when the call throws, and no destructor runs for an
    // object whose constructor throws.
    if (h.CurSel() != previous_) Reselect();
    throw;
  }
  switched_ = rc == 0;
  if (!switched_ && h.CurSel() != previous_) Reselect();
}

ChangeCurSel::~ChangeCurSel() {
  if (!switched_) return;
  if (Reselect() != 0) gpToolHlp->Output(kError, "Failed to restore back to the old device selection\r\n");
  switched_ = false;
}

int ChangeCurSel::Reselect() {
  // An ExceptionClass becomes its code here, so the destructor can report the failure instead of
  // throwing.
  try {
    return gpToolHlp->SetSelectedNIC(record_, previous_);
  } catch (const ExceptionClass& e) {
    return e.err();
  }
}

SwapBufHelp::SwapBufHelp(char* buffer, unsigned byte_length, bool swap)
    : buffer_(buffer), length_(byte_length), swap_(swap) {
  if (swap_) Swap();
}

SwapBufHelp::~SwapBufHelp() {
  if (swap_) Swap();
}

void SwapBufHelp::Swap() {
  // With 10 bytes, bytes 0-3 and 4-7 are reversed and bytes 8 and 9 stay.
  for (unsigned i = 0; i + 4 <= length_; i += 4) std::reverse(buffer_ + i, buffer_ + i + 4);
}

unsigned GetExtPhyType(Tcl_Interp* interp, _NIC_INFO* nic) {
  unsigned type = 0xFF00;
  if (gpIFwUpgOd2->get_Q57_ext_phy_type(nvm_interface_internal(interp, nullptr), gpToolHlp->CurSel(), nic->Port(),
                                        &type) != 0) {
    gpToolHlp->Output(kError, "Failed to read external PHY type.\n");
  }
  return type;
}

bool CheckExtPhyType(Tcl_Interp* interp, _NIC_INFO* nic, unsigned type) {
  return gpIFwUpgOd2->check_Q57_ext_phy_type(nvm_interface_internal(interp, nullptr), gpToolHlp->CurSel(),
                                             nic->Port(), type) != 0;
}

}  // namespace od2
