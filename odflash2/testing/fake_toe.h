// The env_get_int callback of a fake interface record: reads the ::toe
// facts a test set in its interpreter.
#pragma once

#include <tcl.h>

namespace od2fake {

inline int FakeEnvGetInt(Tcl_Interp* interp, const char* name, unsigned* out) {
  Tcl_Obj* o = Tcl_GetVar2Ex(interp, "::toe", name, TCL_GLOBAL_ONLY);
  int v = 0;
  if (o == nullptr || Tcl_GetIntFromObj(nullptr, o, &v) != TCL_OK) return 1;
  *out = static_cast<unsigned>(v);
  return 0;
}

}  // namespace od2fake
