// An owned reference to a Tcl object: held from construction, released when
// the holder goes, also when an error handler's exception passes.
#pragma once

#include <tcl.h>

namespace od2 {

class TclRef {
 public:
  explicit TclRef(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
  ~TclRef() { Tcl_DecrRefCount(obj_); }
  TclRef(const TclRef&) = delete;
  TclRef& operator=(const TclRef&) = delete;

  Tcl_Obj* get() const { return obj_; }

 private:
  Tcl_Obj* obj_;
};

}  // namespace od2
