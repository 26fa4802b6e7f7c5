// odflash2: start-up, then the Tcl interpreter takes over.
#include <tcl.h>

#include "common/result_codes.h"
#include "odflash2/library/library.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/fwupgod2.h"

using namespace od2;

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  gpToolHlp = new Cod2Helper(4, TaviLibrary());
  gpIFwUpgOd2 = get_FwUpgOd2();
  auto end = [](int code) {
    delete gpToolHlp;
    gpToolHlp = nullptr;
    return code;
  };
  if (gpToolHlp->IsValid() && gpToolHlp->NicCount() == 0) {
    internal_error_handler(common::result::kNoSupportedAdapter);
    return end(common::result::kNoSupportedAdapter);
  }
  if (!gpToolHlp->IsValid()) {
    internal_error_handler(common::result::kInitFailed);
    return end(common::result::kInitFailed);
  }
  if (int rc = gpToolHlp->ParseCmdLine(argc, argv); rc != 0) {
    gpToolHlp->Output(kPlain, "Program Exit Code: (%d)\n", rc);
    return end(rc);
  }
  // Every end of the interpreter (q, end of input, a one-shot run) goes
  // through ExitProc, which quits properly when q has not.
  Tcl_SetExitProc(ExitProc);
  char* args[] = {argv[0], nullptr};
  Tcl_Main(1, args, Initialize_FWUPG_Commands);
  return 0;
}
