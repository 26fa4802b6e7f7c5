// ChangeCurSel: selects another adapter for the length of a scope (a
// per-adapter test), so that the chip predicates and the service table work
// on it, and selects the previous adapter again when the scope ends.
#pragma once

#include <cstdint>

namespace od1 {

class ChangeCurSel {
 public:
  // An index at or beyond the adapter count changes nothing. A failed
  // selection leaves whatever adapter is selected, and nothing is restored.
  explicit ChangeCurSel(unsigned index);
  // Restores the previous selection when this object changed it; prints
  // an error when that fails.
  ~ChangeCurSel();
  ChangeCurSel(const ChangeCurSel&) = delete;
  ChangeCurSel& operator=(const ChangeCurSel&) = delete;

 private:
  std::uint32_t previous_ = 0;
  bool restore_ = false;
};

}  // namespace od1
