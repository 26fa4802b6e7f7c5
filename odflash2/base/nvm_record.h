// The engine interface record _NVM_INTERFACE_: 17 words handed by value to
// every engine entry. The engines reach the device, the interpreter and the
// error handler only through it; the shell fills it.
#pragma once

#include <tcl.h>

#include <cstdint>

namespace od2 {

struct _NVM_INTERFACE_ {
  Tcl_Interp* interp;                                                // 0
  int (*env_get_int)(Tcl_Interp*, const char* name, unsigned* out);  // 1
  void (*toe_flush)();                                               // 2
  int (*toe_getch)();                                                // 3
  void (*tcl_setintobjdisptype)(Tcl_Obj*, int);                      // 4
  int (*td_read_nv_mem32)(unsigned idx, unsigned addr, unsigned* out, void*);                   // 5
  int (*td_write_nv_mem32)(unsigned idx, unsigned addr, unsigned value, void*);                 // 6
  int (*td_read_nv_mem_blk)(unsigned idx, unsigned addr, unsigned bytes, unsigned* out, void*);  // 7
  int (*td_write_nv_mem_blk)(unsigned idx, unsigned addr, unsigned bytes, unsigned* words, void*);  // 8
  int (*td_read_reg32)(unsigned idx, unsigned reg, unsigned* out);  // 9
  int (*tm_exec_cmd)(Tcl_Interp*, const char* command, unsigned char all);  // 10
  unsigned (*collect_dev_info)(unsigned, unsigned char);            // 11
  void (*disp_dev_title)();                                         // 12
  int (*disp_dev_info)(unsigned idx);                               // 13
  void (*error_handler)(int code);  // 14: throws ExceptionClass, never returns
  std::uintptr_t adapter_index;     // 15: left unset here; the 10-gigabit entries fill it
  void* client_data;                // 16: the registering command's client data
};
static_assert(sizeof(_NVM_INTERFACE_) == 17 * sizeof(void*));

}  // namespace od2
