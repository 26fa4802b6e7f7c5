// The `prg` command: adds an image that the adapter does not hold yet (add
// mode, always forced); and `seprg`, whose ASF/IPMI back end is not part of
// this build.
#include <cstring>

#include "odflash/chip/chip.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/programming/asf_install.h"
#include "odflash/programming/bootcode.h"
#include "odflash/programming/iscsi_program.h"
#include "odflash/programming/option_rom.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

constexpr unsigned kPrgImageLimit = 0x40000;
// The option word of `prg`: forced, add mode.
constexpr std::uint32_t kPrgOptions = kNbxForce | kNbxAddMode;
static_assert(kPrgOptions == (0x01u | kIbAddMode));

enum class PrgKind { kNone, kBootAgent, kIscsi };

struct PrgWords {
  PrgKind kind = PrgKind::kNone;
  const char* image = nullptr;
  bool iscsiConfig = false;   // -c
  bool iscsiProgram = false;  // -p
};

bool Is(const char* word, const char* expected) { return std::strcmp(word, expected) == 0; }

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

// Takes the image word after the kind word at `i`: 0, or 2 when a kind was
// chosen already or the name is missing.
int TakeImage(int argc, char** argv, int& i, PrgWords& w, PrgKind kind) {
  if (w.kind != PrgKind::kNone) return ParamError();
  if (++i >= argc) {
    Print(kColorError, "Missing File Name.\r\n");
    return kUsage;
  }
  w.kind = kind;
  w.image = argv[i++];
  return kOk;
}

int ParsePrgWords(int argc, char** argv, PrgWords& w) {
  if (argc < 3) return ParamError();
  for (int i = 1; i < argc;) {
    const char* word = argv[i];
    if (Is(word, "-bc") || Is(word, "-asf") || Is(word, "-ump")) {
      Print(kColorPlain, "Feature not supported on this platform!\r\n");
      return kPlatformNotSupported;
    }
    if (Is(word, "-nbx")) {
      if (int rc = TakeImage(argc, argv, i, w, PrgKind::kBootAgent)) return rc;
    } else if (Is(word, "-ib")) {
      if (int rc = TakeImage(argc, argv, i, w, PrgKind::kIscsi)) return rc;
      if (i < argc && Is(argv[i], "-c")) w.iscsiConfig = (++i, true);
      if (i < argc && Is(argv[i], "-p")) w.iscsiProgram = (++i, true);
      if (i < argc) {
        Print(kColorError, "Unexpected/Unknown parameter: %s!\r\n", argv[i]);
        return kUsage;
      }
    } else {
      Print(kColorError, "Unrecognized parameter: %s.\r\n", word);
      return kUsage;
    }
  }
  return kOk;
}

int ReadImage(const char* path, std::uint32_t& length, char*& buffer) {
  if (UtilReadFileMemAlloc(path, 0, 0, kPrgImageLimit, &length, &buffer, 0)) return kOk;
  Print(kColorError, "Failed to read file (%s) into memory!\r\n", path);
  return kFileReadFailed;
}

int PrgBootAgent(const PrgWords& w) {
  std::uint32_t length = 0;
  char* buffer = nullptr;
  if (int rc = ReadImage(w.image, length, buffer)) return rc;
  int rc = CheckNvramInfo();
  if (rc == kOk) rc = ProgramPXECode(reinterpret_cast<std::uint8_t*>(buffer), length, kPrgOptions);
  FreeWrapper(buffer);
  return rc;
}

int PrgIscsi(const PrgWords& w) {
  if (!util_canIbAddedForThisDevice()) {
    Print(kColorError, "Feature not supported.\n");
    return kNotSupported;
  }
  std::uint32_t length = 0;
  char* buffer = nullptr;
  if (int rc = ReadImage(w.image, length, buffer)) return rc;
  const auto* image = reinterpret_cast<std::uint8_t*>(buffer);
  int rc = IsISCSIBootOnlyFile(image, length);
  // The install reads the directory through the cached head.
  if (rc == kOk) rc = CheckNvramInfo();
  if (rc == kOk) rc = CheckNvramSize(1);
  if (rc == kOk) rc = program_iscsi_code(image, length, w.iscsiConfig, w.iscsiProgram, kPrgOptions);
  FreeWrapper(buffer);
  return rc;
}

}  // namespace

int CmdNvmPrg(int argc, char** argv) {
  PrgWords w;
  if (int rc = ParsePrgWords(argc, argv, w)) return rc;
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  int rc = w.kind == PrgKind::kBootAgent ? PrgBootAgent(w) : PrgIscsi(w);
  Print(kColorPlain, "\n");
  return rc;
}

}  // namespace od1

namespace od1 {

int CmdSePrg(int argc, char** argv) {
  if (argc < 3) return ParamError();
  if (std::strcmp(argv[1], "-a") != 0) {
    Print(kColorError, "Invalid option!\r\n");
    return kUsage;
  }
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckNvramInfo()) return rc;
  if (int rc = CheckOldBootCode()) return rc;
  if (argc > 3) {
    if (int rc = DumpNvramToFile(argv[3])) return rc;
  }
  // Always forced: no version test. The driver check is the back end's.
  return program_asf_code(argv[2], 0, 1);
}

}  // namespace od1
