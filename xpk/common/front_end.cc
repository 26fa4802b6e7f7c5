/*
 * Answers a program's version, help and invalid-usage options itself, and otherwise opens the
 * report and hands it to the caller's body. LibraryRun serves such a body: Start passes the
 * start-up gates in order and stops at the first failure, and the destructor closes the library if
 * Start got it open.
 */
#include "xpk/common/front_end.h"

#include <new>

#include "platform/tavi/tavi.h"
#include "xpk/common/reports.h"
#include "xpk/common/values.h"

namespace xpk_common {

LibraryRun::~LibraryRun() {
  if (open_) TaviUninitialize();
}

std::optional<int> LibraryRun::Start(File& report, std::string (*errorForm)(unsigned), const StartCodes& codes,
                                     std::optional<config_list>& rows, std::vector<device_info>& devs) {
  const auto fail = [&](unsigned id, int code, bool reported) {
    if (reported) report.Write(errorForm(id));
    return code;
  };
  // The version, system and configuration failures are written whatever the codes say; this flag
  // silences just the library and memory failures, whose exit codes still come back.
  const bool library = codes.reportLibraryFailures;
  if (!check_tavi_ver()) return fail(kMsgLibraryOld, codes.libraryOld, true);
  if (!check_os_ver()) return fail(kMsgUnsupportedOs, codes.os, true);
  rows = read_config(kConfigFile);
  if (!rows) return fail(kMsgNoConfig, codes.config, true);
  if (TaviInitialize() != TV_OK) return fail(kMsgLibraryInit, codes.libraryInit, library);
  // Set before the remaining steps so that a failed count or allocation still closes the library
  // through the destructor.
  open_ = true;
  std::uint32_t count = 0;
  if (TaviGetNumPhyNic(&count) != TV_OK) return fail(kMsgNoAdapterList, codes.adapterList, library);
  try {
    devs.resize(count);
  } catch (const std::bad_alloc&) {
    return fail(kMsgNoMemory, codes.noMemory, library);
  }
  return std::nullopt;
}

void PrintUsage(const FrontEnd& fe, const char* name) { std::printf("USAGE: %s%s\n", name, fe.usageOptions); }

int RunFrontEnd(const FrontEnd& fe, int argc, char** argv, RunBody body) {
  const char* name = argc > 0 ? argv[0] : fe.defaultName;
  const Options o = fe.parse(argc, argv, fe.defaultReport);
  switch (o.action) {
    case Options::Action::kVersion:
      std::printf("%s Version %d.%d\n", fe.title, kProgramMajor, kProgramMinor);
      return 0;
    case Options::Action::kHelp:
      PrintUsage(fe, name);
      return 0;
    case Options::Action::kInvalid: {
      const std::string target = fe.invalidToDefaultReport ? fe.defaultReport : o.report;
      // A form that cannot be written is named; the exit code stays the usage one.
      if (File f = CreateFile(target)) {
        f.Write(fe.errorForm(kMsgInvalidUsage));
        f.Close();
      } else if (fe.invalidToDefaultReport) std::printf("Output file cannot be opened\n");
      std::printf("Invalid Usage:  Please try again\n");
      PrintUsage(fe, name);
      return fe.usageExit;
    }
    case Options::Action::kRun: break;
  }
  // Opened after the other actions have returned, so -ver and help never create or overwrite a
  // report file.
  File report = o.print ? File::StandardOutput() : CreateFile(o.report);
  if (!report) return fe.reportFailedExit;
  const int code = body(o, report);
  // A report that fails on closing overrides the body's code, even a 0, so success is not reported
  // for an incomplete file.
  const bool written = report.Close();
  std::fflush(stdout);
  return written ? code : fe.reportFailedExit;
}

}  // namespace xpk_common
