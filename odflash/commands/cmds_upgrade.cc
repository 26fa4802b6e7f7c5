// The `upgrade` command: parses its words, runs the common checks, saves the
// whole NVRAM to the save file when one is named, and hands the image to the
// back end of its kind.
#include "odflash/commands/cmds_upgrade.h"
#include "odflash/module/print.h"

#include <cstring>
#include <string>

#include "odflash/chip/chip.h"
#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/programming/ape_install.h"
#include "odflash/programming/asf_install.h"
#include "odflash/programming/bootcode.h"
#include "odflash/programming/iscsi_program.h"
#include "odflash/programming/option_rom.h"
#include "odflash/programming/ump.h"
#include "odflash/store/directory.h"
#include "odflash/store/image_exam.h"
#include "odflash/store/installed.h"
#include "odflash/store/utility.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

constexpr unsigned kUpgradeImageLimit = 0x100000;
// The save-file name buffer holds at most this many characters.
constexpr std::size_t kSaveNameLimit = 511;

struct KindWord {
  const char* word;
  UpgradeKind kind;
  std::uint32_t options;
};

constexpr KindWord kKindWords[] = {
    {"-bc", UpgradeKind::kBootCode, 0},
    {"-nbx", UpgradeKind::kBootAgent, 0},
    {"-asf", UpgradeKind::kAsf, 0},
    {"-ipmi", UpgradeKind::kIpmi, 0},
    {"-ump", UpgradeKind::kUmp, 0},
    {"-ib", UpgradeKind::kIscsi, 0},
    {"-ib_ipv6", UpgradeKind::kIscsi, kUpgIscsiIpv6},
    {"-ib_ipv4n6", UpgradeKind::kIscsi, kUpgIscsiIpv4n6},
    {"-mgmt", UpgradeKind::kMgmt, 0},
};

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

bool Is(int index, int argc, char** argv, const char* word) {
  return index < argc && std::strcmp(argv[index], word) == 0;
}

// The save name, extended by "." and the adapter's MAC text in -all runs
// over several adapters. Empty when it would not fit the name buffer.
std::string SaveName(const char* save, const _NIC_INFO& nic) {
  std::string name = save;
  const bool* append = gpNvm->m_global_vars.g_bAppendMACAtEnd;
  if (append != nullptr && *append) name += "." + tavi::GetText(nic.adapter, tavi::adapter::kMacText);
  if (name.size() > kSaveNameLimit) return {};
  return name;
}

// -asf, -ipmi and -mgmt: APE firmware on parts with APE, else ASF/IPMI. The
// back ends read the file again by its name.
int RunMgmtBackEnd(const UpgradeWords& w) {
  if (util_hasAPE()) return program_ape_code(w.image, 0, 0, 0, w.options);
  return program_asf_code(w.image, 0, w.force ? 1 : 0);
}

// The kind's refusals that need no NVRAM write: the image's format and what
// the back end checks before its first write, with the back end's codes and
// messages. Run before the save file is touched.
int CheckUpgradeImage(const UpgradeWords& w, const std::uint8_t* image, std::uint32_t length) {
  int rc = kOk;
  switch (w.kind) {
    case UpgradeKind::kBootCode: return CheckBootCodeImage(image, length);
    case UpgradeKind::kBootAgent: rc = CheckPXECode(image, length, w.options); break;
    case UpgradeKind::kIscsi: rc = CheckIscsiCode(image, length, w.options); break;
    case UpgradeKind::kAsf:
    case UpgradeKind::kIpmi:
    case UpgradeKind::kMgmt:
      if (util_checkFileType(image, length) != 0) {
        Print(kColorError, "Feature is not supported for this device.\n");
        return kNotSupported;
      }
      rc = util_hasAPE() ? CheckApeCode(w.image, 0, 0, 0, w.options) : CheckAsfCode(w.image, 0);
      break;
    case UpgradeKind::kUmp:
      if (!util_isQ26()) {
        Print(kColorError, "N/A to this device.\n");
        return kNotSupported;
      }
      rc = CheckUmpCode(w.image);
      break;
  }
  // A refusal of the back end's own checks ends as the back end's would.
  if (rc != kOk) g_bNoResetFlag = false;
  return rc;
}

// The back end of the kind, after CheckUpgradeImage passed.
int RunBackEnd(const UpgradeWords& w, std::uint8_t* image, std::uint32_t length) {
  int rc = kNotSupported;
  switch (w.kind) {
    case UpgradeKind::kBootCode: rc = ProgramBootCode(image, length, w.checkIdentity, w.options, 0); break;
    case UpgradeKind::kBootAgent: rc = ProgramPXECode(image, length, w.options); break;
    case UpgradeKind::kIscsi: {
      // Without a configuration-program entry -p has nothing to replace.
      unsigned index = 0;
      bool program = w.iscsiProgram && FwOd1DirFind(ISCSI_CFG_PRG, index) != kDirEntryNotFound;
      rc = program_iscsi_code(image, length, w.iscsiConfig, program, w.options);
      break;
    }
    case UpgradeKind::kAsf:
    case UpgradeKind::kIpmi:
    case UpgradeKind::kMgmt: rc = RunMgmtBackEnd(w); break;
    case UpgradeKind::kUmp: rc = program_ump_code(w.image, w.force ? 1 : 0); break;
  }
  g_bNoResetFlag = false;
  return rc;
}

}  // namespace

int ParseUpgradeWords(int argc, char** argv, UpgradeWords& w) {
  w = UpgradeWords{};
  if (argc < 3) return ParamError();
  g_bNoResetFlag = false;
  int i = 1;
  if (Is(i, argc, argv, "-noreset")) {
    if ((nvm::Flags() & kFlagCommandLine) == 0) {
      Print(kColorError, "The %s option is invalid in Interactive Mode\r\n", argv[i]);
      return kUsage;
    }
    w.noReset = true;
    g_bNoResetFlag = true;
    UtilUpdateNoReset();
    ++i;
  }
  if (Is(i, argc, argv, "-F")) {
    w.force = true;
    w.options |= kUpgForce;
    ++i;
  }
  const KindWord* kind = nullptr;
  for (const KindWord& k : kKindWords)
    if (Is(i, argc, argv, k.word)) kind = &k;
  if (kind == nullptr) {
    Print(kColorError, "Invalid firmware type.\r\n");
    return kUsage;
  }
  w.kind = kind->kind;
  w.kindWord = kind->word;
  w.options |= kind->options;
  ++i;
  if (Is(i, argc, argv, "-c")) {
    w.iscsiConfig = true;
    ++i;
  }
  if (Is(i, argc, argv, "-p")) {
    w.iscsiProgram = true;
    ++i;
  }
  if ((w.iscsiConfig || w.iscsiProgram) && w.kind != UpgradeKind::kIscsi) {
    Print(kColorError, "Invalid option");
    return kUsage;
  }
  if (i < argc) w.image = argv[i++];
  if (i < argc) w.save = argv[i++];
  if (w.save != nullptr && Is(i, argc, argv, "dev")) w.checkIdentity = 0;
  return kOk;
}

int CmdUpgfrm(int argc, char** argv) {
  UpgradeWords w;
  if (int rc = ParseUpgradeWords(argc, argv, w); rc != kOk) return rc;
  if (int rc = CheckUsesNvram(); rc != kOk) return rc;
  if (w.image == nullptr) return ParamError();

  std::uint32_t length = 0;
  char* buffer = nullptr;
  if (!UtilReadFileMemAlloc(w.image, 0, 0, kUpgradeImageLimit, &length, &buffer, 0)) {
    Print(kColorError, "Failed to read file (%s) into memory!\r\n", w.image);
    return kFileReadFailed;
  }
  int rc = CheckDriver();
  if (rc == kOk) rc = CheckNvramInfo();
  if (rc == kOk && w.kind != UpgradeKind::kAsf) rc = CheckOldBootCode();
  _NIC_INFO* nic = nvm::SelectedNic();
  // A bad image is refused before the save file is touched. The back end
  // checks it again and shows its report then, so a good image's report is
  // not shown twice.
  if (rc == kOk) {
    HeldOutput report;
    rc = CheckUpgradeImage(w, reinterpret_cast<std::uint8_t*>(buffer), length);
    if (rc != kOk) report.Release();
  }
  if (rc == kOk && w.save != nullptr) {
    std::string name = SaveName(w.save, *nic);
    if (name.empty()) {
      Print(kColorError, "Save file name is too long!\r\n");
      rc = kUsage;
    } else {
      rc = DumpNvramToFile(name.c_str());
    }
  }
  if (rc != kOk) {
    FreeWrapper(buffer);
    return rc;
  }

  nic->nvmInfoState = 0;
  rc = RunBackEnd(w, reinterpret_cast<std::uint8_t*>(buffer), length);
  FreeWrapper(buffer);
  // A back end that failed after it had written part of the NVRAM.
  if (rc != kOk && nic->nvramUpdated && nic->updateFailed) return kNvramUpdateFailed;
  return rc;
}

}  // namespace od1
