#include "odflash/programming/change_cur_sel.h"

#include "odflash/chip/nic_state.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"

namespace od1 {

ChangeCurSel::ChangeCurSel(unsigned index) {
  if (index >= nvm::NicCount()) return;
  previous_ = nvm::SelectedIndex();
  int rc = SetSelectedNIC(index);
  // A failed open still moves the selection; restore it then too, so the
  // caller never finds itself on another adapter.
  restore_ = rc == 0 || nvm::SelectedIndex() != previous_;
}

ChangeCurSel::~ChangeCurSel() {
  if (restore_ && SetSelectedNIC(previous_) != 0 && gpNvm != nullptr)
    Print(kColorError, "Failed to restore back to the old device selection\r\n");
  restore_ = false;
}

}  // namespace od1
