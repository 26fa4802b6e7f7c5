// Scope objects of the image checks: a temporary adapter selection and a
// buffer turned into the other byte order for a while; and the external PHY
// type of a 10-gigabit port.
#pragma once

#include <tcl.h>

#include "odflash2/shell/nic_info.h"
#include "odflash2/shell/nvm_interface.h"

namespace od2 {

// Selects `index` for the life of the object and selects the previous
// adapter again at its end. A selection that fails is undone at once (also
// when it throws), so the selection never stays on a half-opened adapter.
class ChangeCurSel {
 public:
  ChangeCurSel(Tcl_Interp* interp, unsigned index);
  ~ChangeCurSel();
  ChangeCurSel(const ChangeCurSel&) = delete;
  ChangeCurSel& operator=(const ChangeCurSel&) = delete;
  bool switched() const { return switched_; }

 private:
  int Reselect();

  unsigned previous_ = 0;
  _NVM_INTERFACE_ record_;
  bool switched_ = false;
};

// Reverses the four bytes of each whole 32-bit word of a buffer, and back
// at the end of the scope; a trailing partial word is left alone.
class SwapBufHelp {
 public:
  SwapBufHelp(char* buffer, unsigned byte_length, bool swap);
  ~SwapBufHelp();
  SwapBufHelp(const SwapBufHelp&) = delete;
  SwapBufHelp& operator=(const SwapBufHelp&) = delete;

 private:
  void Swap();
  char* buffer_;
  unsigned length_;
  bool swap_;
};

// The external PHY type word of the adapter's port (0xFF00 when the engine
// does not set it); a failed read is reported.
unsigned GetExtPhyType(Tcl_Interp* interp, _NIC_INFO* nic);
bool CheckExtPhyType(Tcl_Interp* interp, _NIC_INFO* nic, unsigned type);

}  // namespace od2
