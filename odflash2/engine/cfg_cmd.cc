#include "odflash2/engine/cfg_cmd.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/result_codes.h"
#include "common/user_file.h"
#include "common/user_number.h"
#include "common/values.h"
#include "odflash2/base/tcl_ref.h"
#include "odflash2/engine/cfg_options.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/vpd.h"

namespace od2::gbe {

using namespace common::result;

namespace {

constexpr std::size_t kFileNameBuffer = 80;
constexpr unsigned kPageLines = 18;
constexpr const char* kPressAnyKey = "Press any key to continue...";

// Print the prompt, wait for one character; the character.
int Pause(const Rec& r, const char* prompt) {
  printfWrapper("%s", prompt);
  r.toe_flush();
  const int c = r.toe_getch != nullptr ? r.toe_getch() : -1;
  printfWrapper("\n");
  return c;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A special word typed as any beginning of `word` of at least `least`
// characters.
bool Abbreviates(const std::string& text, const char* word, std::size_t least) {
  return text.size() >= least && text.size() <= std::strlen(word) && std::strncmp(text.c_str(), word, text.size()) == 0;
}

// The Wake-on-LAN enable that the board cannot take: true (and the message
// printed) when refused.
bool WolRefused(const Rec& r, const NVM_CFG_INFO& c, unsigned enable) {
  if (enable == 0 || !CfgWolRefused(r, c)) return false;
  printfWrapper("The WOL can't be enabled for this device\n");
  return true;
}

// The other-port flag of one configuration command: clear while it runs,
// and cleared again when it ends, however it ends (a failed write leaves by
// exception; a flag left set would send the next command to the other
// port). A command run from a bracketed value gives the flag back to the
// editor that ran it.
class OtherFunctionScope {
 public:
  OtherFunctionScope() : outer_(g_other_function) { g_other_function = 0; }
  OtherFunctionScope(const OtherFunctionScope&) = delete;
  OtherFunctionScope& operator=(const OtherFunctionScope&) = delete;
  ~OtherFunctionScope() { g_other_function = outer_; }

 private:
  std::uint8_t outer_;
};

void MarkForRestart(const Rec& r) {
  if (r.tm_exec_cmd != nullptr) r.tm_exec_cmd(r.interp, "_reset", 0);
}

// Stores the record and marks the adapter for a restart; 1 when the store
// did not complete (its write failures leave by the error handler).
int StoreAndReset(const Rec& r, const NVM_CFG_INFO& c, std::uint8_t mask) {
  if (store_cfg(r, &c, mask) != 0) {
    Fail(r, kNvramUpdateFailed, "Error, new config updates not saved.");
    return 1;
  }
  MarkForRestart(r);
  return 0;
}

// One editor session.
struct Session {
  const Rec& r;
  NVM_CFG_INFO cfg;
  bool changed = false, vpdTouched = false, powerCycle = false;
  bool scripted = false;
  std::optional<TclRef> answers;
  std::string error;  // a scripted refusal: the command's error result
  bool done = false;

  explicit Session(const Rec& rec) : r(rec) {}

  void Answer(const std::string& text) {
    if (!answers) answers.emplace(Tcl_NewListObj(0, nullptr));
    Tcl_ListObjAppendElement(nullptr, answers->get(), Tcl_NewStringObj(text.c_str(), -1));
  }

  // A refusal: scripted ends the command with it, interactive shows it.
  void Refuse(const std::string& message) {
    if (scripted) {
      error = message;
      done = true;
      return;
    }
    printfWrapper("%s\n", message.c_str());
    Pause(r, kPressAnyKey);
  }

  void ApplyDefaults();
  void Dump(const std::string& name);
  void Item(const std::string& text, const std::string& nextWord);
};

void Session::ApplyDefaults() {
  // The defaults are asked for: the VPD record may now be written whatever
  // the adapter's area held.
  cfg.vpd_decoded = true;
  std::string reason;
  std::uint8_t mask = 0;
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    update_cfg_value(r, &cfg, option, CfgDefault(option), &reason, &mask);
  }
  unsigned dev = 0, chip = 0;
  if (GetDev(r, &dev) && r.td_read_reg32 != nullptr && r.td_read_reg32(dev, 0x808, &chip) == 0) {
    // The Q21 copper board has its own row.
    if ((chip & 0xFFFF000F) == 0x16210000 && ToeText(r, "PHY_TYPE") == "COPPER") chip = (chip & 0xFFFFFFF0) | 3;
    if (const char* device = get_default_cfg(chip, 0)) {
      for (unsigned option : {opt::kDeviceId, opt::kSubsysDeviceId}) {
        update_cfg_value(r, &cfg, option, device, &reason, &mask);
      }
      for (unsigned option : {opt::kPowerConsumed, opt::kEpbConsumed}) {
        update_cfg_value(r, &cfg, option, get_default_cfg(chip, 1), &reason, &mask);
      }
      for (unsigned option : {opt::kPowerDissipated, opt::kEpbDissipated}) {
        update_cfg_value(r, &cfg, option, get_default_cfg(chip, 2), &reason, &mask);
      }
    }
  }
  vpd_set_defaults(&cfg.vpd, 0x5F);
  vpdTouched = true;
}

void Session::Dump(const std::string& name) {
  if (name.empty()) {
    if (scripted) {
      Refuse("Error, config dump file name missing.");
    } else {
      printfWrapper("Error, config dump file name missing.\n");
      Pause(r, kPressAnyKey);
    }
    return;
  }
  std::string message;
  if (dump_cfg_to_file(r, name.c_str(), &cfg, &message) != 0) {
    Refuse(message);
    return;
  }
  printfWrapper("cfg info dumped to file %s.\n", name.c_str());
  if (!scripted) Pause(r, kPressAnyKey);
}

// A value "[script]" is the result of the script, run in the command's
// interpreter (the dump quotes brackets, so a stored text is never run);
// false when the script fails, which leaves the item out.
bool Evaluated(const Rec& r, std::string* value) {
  const std::size_t close = value->rfind(']');
  if (value->empty() || value->front() != '[' || close == std::string::npos) return true;
  const std::string script = value->substr(1, close - 1);
  const bool ok = Tcl_EvalEx(r.interp, script.c_str(), -1, 0) == TCL_OK;
  if (ok) *value = Tcl_GetStringResult(r.interp);
  Tcl_ResetResult(r.interp);
  return ok;
}

// One item or typed line. `nextWord` is the dump file name of a scripted
// "dump" (the next argument).
void Session::Item(const std::string& raw, const std::string& nextWord) {
  const std::string text = Trimmed(raw);
  if (text.empty()) return;
  const std::size_t eq = text.find('=');
  // Special words are whole texts without "=", so that a value holding one
  // of them is never taken for it.
  if (eq == std::string::npos) {
    std::string word = text, rest;
    if (const std::size_t blank = text.find_first_of(" \t"); blank != std::string::npos) {
      word = text.substr(0, blank);
      rest = Trimmed(text.substr(blank));
    }
    if (Abbreviates(text, "default", 2)) {
      ApplyDefaults();
    } else if (word.find("dump") != std::string::npos) {
      Dump(scripted ? nextWord : rest.substr(0, rest.find_first_of(" \t")));
    } else if (Abbreviates(text, "cancel", 1)) {
      changed = false;
      done = true;
    } else if (Abbreviates(text, "save", 1)) {
      changed = true;
      done = true;
    }
    return;
  }
  const auto number = common::ParseUnsigned(Trimmed(text.substr(0, eq)), 10, kCfgOptions);
  std::string value = text.substr(eq + 1);
  value.erase(0, value.find_first_not_of(" \t"));
  if (!number) {
    Refuse("Invalid value (" + text.substr(0, eq) + "=" + value + "): ");
    return;
  }
  const auto option = static_cast<unsigned>(*number);
  if (value.empty()) {
    Answer(extract_cfg_value(r, &cfg, option, 1));
    return;
  }
  if (!Evaluated(r, &value)) return;
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
  std::string reason;
  std::uint8_t mask = 0;
  if (update_cfg_value(r, &cfg, option, value.c_str(), &reason, &mask) != 0) {
    char head[48];
    std::snprintf(head, sizeof head, "Invalid value (%u=", option);
    Refuse(head + value + "): " + reason);
    return;
  }
  changed = true;
  if (CfgNeedsPowerCycle(option)) powerCycle = true;
  if (CfgIsVpdOption(option)) vpdTouched = true;
}

// Reads one line of standard input; false at end of input.
bool ReadLine(std::string* line) {
  Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
  if (in == nullptr) return false;
  const TclRef obj(Tcl_NewObj());
  const bool ok = Tcl_GetsObj(in, obj.get()) >= 0;
  if (ok) *line = Tcl_GetString(obj.get());
  return ok;
}

// The end of a session that changed something: store, then the power-cycle
// warning or the restart mark and the adapter's line. 1 when not stored.
int Finish(Session& s) {
  if (store_cfg(s.r, &s.cfg, s.vpdTouched ? kCfgAllRegions : 7) != 0) {
    printfWrapper("Error, new config updates not saved.\n");
    Fail(s.r, kNvramUpdateFailed, "Error, new config updates not saved.");
    return 1;
  }
  if (s.powerCycle) {
    printfWrapper("Warning: Please power-cycle (NOT just reboot) the system\n");
    printfWrapper("         for the data change to take effect.\n");
    return 0;
  }
  MarkForRestart(s.r);
  unsigned dev = 0;
  if (!GetDev(s.r, &dev)) {
    Fail(s.r, kAdapterNotFound, "Can't find device index.");
    return 1;
  }
  if (s.r.collect_dev_info != nullptr) s.r.collect_dev_info(dev, 1);
  if (s.r.disp_dev_title != nullptr) s.r.disp_dev_title();
  if (s.r.disp_dev_info != nullptr) s.r.disp_dev_info(dev);
  return 0;
}

// Dual-port boards show option 13 with the longer list of modes.
constexpr const char* kDualLedLabel =
    "[P] Led Mode { MacMode(0), PhyMode1(1), PhyMode2(2),\n        ..., PhyMode11(14) } (Refer to Q21 manual \n";
constexpr const char* kDualLedTail = "        for value)                                      : ";

}  // namespace

void display_cfg(Rec r, const NVM_CFG_INFO* cfg) {
  unsigned lines = 0;
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    const char* label = CfgLabel(option);
    if (label[0] == '\0' || !applicable_cfg_value(r, option, 1, nullptr)) continue;
    const std::string shown = extract_cfg_value(r, cfg, option, 0);
    if (option == opt::kLedMode && IsDualPort(r)) {
      printfWrapper("%2u: %s%s%s(%u)\n", option, kDualLedLabel, kDualLedTail, shown.c_str(), cfg->value[option]);
      label = kDualLedLabel;
    } else if (option == opt::kLedMode) {
      printfWrapper("%2u: %s%s(%u)\n", option, label, shown.c_str(), cfg->value[option]);
    } else {
      printfWrapper("%2u: %s%s\n", option, label, shown.c_str());
    }
    lines += std::strchr(label, '\n') != nullptr ? 2 : 1;
    if (lines > kPageLines) {
      if (Pause(r, "Press 'q' for choices, or any key to continue... (paused)") == 'q') break;
      lines = 0;
    }
  }
  printfWrapper("Choice (<option>=<value>, ");
  printfWrapper("default, ");
  printfWrapper("save, ");
  printfWrapper("dump <file>, ");
  printfWrapper("cancel): ");
  r.toe_flush();
}

std::string DumpItemValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"' || c == '$' || c == '[' || c == ']') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  if (!value.empty() && (value[0] == '[' || value[0] == '{')) out = "{" + out + "}";
  return out;
}

int dump_cfg_to_file(Rec r, const char* path, const NVM_CFG_INFO* cfg, std::string* message) {
  // A name the editor's buffer cannot hold whole is refused: cutting it
  // would write another file.
  std::FILE* f = std::strlen(path) < kFileNameBuffer
                      ? common::FopenUserFileWrite(path, common::WriteMode::kAppend, 0644, nullptr)
                      : nullptr;
  if (f == nullptr) {
    *message = "Failed to open file.";
    return -1;
  }
  std::string text;
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    if (CfgLabel(option)[0] == '\0' || !applicable_cfg_value(r, option, 1, nullptr)) continue;
    char head[16];
    std::snprintf(head, sizeof head, "# %2u: ", option);
    std::string line = std::string(head) + CfgLabel(option) + extract_cfg_value(r, cfg, option, 0);
    std::string comment;
    for (char c : line) {
      comment += c;
      if (c == '\n') comment += "# ";
    }
    // A comment ending in a backslash would continue onto the next line.
    if (!comment.empty() && comment.back() == '\\') comment += ' ';
    text += comment + "\n";
  }
  // The script replays through the editor's internal command.
  text += "_cfg \\\n";
  for (unsigned option = 1; option <= kCfgOptions; ++option) {
    if (CfgLabel(option)[0] == '\0' || !applicable_cfg_value(r, option, 0, nullptr)) continue;
    text += "        \"" + std::to_string(option) + "=" + DumpItemValue(extract_cfg_value(r, cfg, option, 1)) + "\"\\\n";
  }
  text += "\n";
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    *message = "Failed to open file.";
    return -1;
  }
  return 0;
}

int toe_nvm_cfg_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  const OtherFunctionScope otherFunction;
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Can't find device index."), 1;
  std::vector<std::string> items;
  for (int i = 1; i < objc; ++i) {
    const std::string w = Tcl_GetString(objv[i]);
    if (w == "-otherfn") {
      g_other_function = 1;
    } else {
      items.push_back(w);
    }
  }
  Session s(r);
  s.scripted = !items.empty();
  nvm_vnvm_access_prep(dev);
  if (load_cfg(r, &s.cfg) != 0) return 1;
  for (std::size_t next = 0; !s.done;) {
    if (s.scripted) {
      if (next == items.size()) break;
      const std::string& item = items[next++];
      const bool isDump = item.find('=') == std::string::npos && item.find("dump") != std::string::npos;
      std::string name;
      if (isDump && next < items.size()) name = items[next++];
      s.Item(item, name);
    } else {
      display_cfg(r, &s.cfg);
      std::string line;
      if (!ReadLine(&line)) return Fail(r, kUsage, "End of input."), 1;
      s.Item(line, "");
    }
  }
  if (!s.error.empty()) {
    SetResult(r, s.error);
    return 1;
  }
  if (s.changed && Finish(s) != 0) return 1;
  if (s.scripted) {
    if (s.answers) Tcl_SetObjResult(r.interp, s.answers->get());
  } else {
    printfWrapper("Config %ssaved.\n", s.changed ? "" : "not ");
  }
  nvm_vnvm_access_prep(dev);
  return 0;
}

namespace {

// The resource item: the low 16 bits of the resource word of the port's
// feature block.
std::uint32_t ResWordAt(const Rec& r) { return FeatPort(CfgSecondPort(r) ? 1 : 0) + kFeatResource; }

}  // namespace

int toe_nvm_rescfg_cmd(Rec r, int objc, Tcl_Obj* const objv[]) {
  const OtherFunctionScope otherFunction;
  unsigned dev = 0;
  if (!GetDev(r, &dev)) return Fail(r, kAdapterNotFound, "Can't find device index."), 1;
  std::vector<std::uint32_t> feat(kInfoBytes / 4);
  if (!ReadBlock(r, dev, kFeatInfo, feat)) return Fail(r, kNvramReadFailed, "NVM read failed."), 1;
  std::uint32_t& word = feat[(ResWordAt(r) - kFeatInfo) / 4];
  const bool scripted = objc > 1;
  bool save = false, done = false;
  const TclRef answers(Tcl_NewListObj(0, nullptr));
  int rc = 0;
  for (int next = 1; !done;) {
    std::string text;
    if (scripted) {
      if (next >= objc) break;
      text = Trimmed(Tcl_GetString(objv[next++]));
    } else {
      printfWrapper("%2d: %s%u\n", 1, kResLabel, word & 0xFFFF);
      printfWrapper("Choice (<option>=<value>, ");
      printfWrapper("default, ");
      printfWrapper("save, ");
      printfWrapper("cancel): ");
      r.toe_flush();
      if (!ReadLine(&text)) return Fail(r, kUsage, "End of input."), 1;
      text = Trimmed(text);
    }
    if (text.empty()) continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
      if (text.find("default") != std::string::npos) {
        word = (word & 0xFFFF0000) | kResDefault;
        save = done = true;
      } else if (Abbreviates(text, "cancel", 1)) {
        done = true;
      } else if (Abbreviates(text, "save", 1)) {
        save = done = true;
      }
      continue;
    }
    const std::string number = Trimmed(text.substr(0, eq)), value = Trimmed(text.substr(eq + 1));
    const bool item = common::ParseUnsigned(number, 10, 1).has_value();
    const auto v = common::ParseUnsigned(value, 10, 0xFFFF);
    if (item && value.empty()) {
      Tcl_ListObjAppendElement(nullptr, answers.get(), Tcl_NewStringObj(std::to_string(word & 0xFFFF).c_str(), -1));
      continue;
    }
    if (!item || !v) {
      const std::string message = "Invalid value (" + number + "=" + value + "): ";
      if (scripted) {
        SetResult(r, message);
        return 1;
      }
      printfWrapper("%s\n", message.c_str());
      Pause(r, kPressAnyKey);
      continue;
    }
    word = (word & 0xFFFF0000) | static_cast<std::uint32_t>(*v);
  }
  // "save" stores the block whether or not a value changed.
  if (save) {
    feat.back() = HostCrcWord(std::span(feat).first(feat.size() - 1));
    if (!WriteBlock(r, dev, kFeatInfo, feat)) rc = (Fail(r, kNvramUpdateFailed, "NVM write failed."), 1);
  }
  if (scripted && rc == 0) {
    Tcl_SetObjResult(r.interp, answers.get());
  }
  printfWrapper("Config %ssaved.\n", save && rc == 0 ? "" : "not ");
  return rc;
}

int set_wol_cfg(Rec r, int enable) {
  const OtherFunctionScope otherFunction;
  NVM_CFG_INFO c;
  if (load_cfg(r, &c) != 0) return 1;
  if (WolRefused(r, c, enable != 0)) return Fail(r, kNotApplicable, "The WOL can't be enabled for this device"), 1;
  c.value[opt::kWol] = enable != 0 ? 1 : 0;
  return StoreAndReset(r, c, kCfgFeatInfo);
}

int set_nvm_cfg(Rec r, const NVM_CFG_REQUEST* request) {
  const OtherFunctionScope otherFunction;
  namespace code = common::cfg2;
  namespace caps = common::values::second::caps;
  NVM_CFG_INFO c;
  if (load_cfg(r, &c) != 0) return 1;
  const std::uint32_t boardCaps = common::values::second::ModelCaps(ToeInt(r, "BOARD"));
  const std::uint32_t value = request->value != 0 ? 1 : 0;
  const auto unsupported = [&r] {
    printfWrapper("%s\n", common::kCfgNotSupportedText);
    return Fail(r, kNotSupported, common::kCfgNotSupportedText), 1;
  };
  // The option a request sets and the region it is stored in.
  unsigned option = 0;
  std::uint8_t mask = kCfgHwInfo;
  switch (request->option) {
    case code::kNvmCfgMac:
      c.mac = request->mac;
      return StoreAndReset(r, c, kCfgHwInfo);
    case code::kNvmCfgNbx:
      option = opt::kNbx, mask = kCfgFeatInfo;
      break;
    case code::kNvmCfgMgmt:
    case code::kNvmCfgIpmi:
    case code::kNvmCfgUmp:
      option = opt::kMgmtFirmware, mask = kCfgFeatInfo;
      break;
    case code::kNvmCfgWol:
      if (WolRefused(r, c, value)) return Fail(r, kNotApplicable, "The WOL can't be enabled for this device"), 1;
      option = opt::kWol, mask = kCfgFeatInfo;
      break;
    case code::kNvmCfg2p5g:
      if ((boardCaps & caps::kSerdesOptions) == 0 || ToeText(r, "PHY_TYPE") != "SERDES" ||
          c.value[opt::kDesignType] != 1) {
        return unsupported();
      }
      option = opt::kFibre2p5g;
      break;
    case code::kNvmCfgGen2:
      if ((boardCaps & caps::kGen2Service) == 0) return unsupported();
      option = opt::kPcieGen2;
      break;
    case code::kNvmCfgNoL1:
      if ((boardCaps & (caps::kNoL1InHwWord | caps::kNoL1InFeatureWord)) == 0) return unsupported();
      option = opt::kNoL1;
      break;
    default:
      // A request this line has no service for is never reported as done.
      return unsupported();
  }
  c.value[option] = value;
  return StoreAndReset(r, c, mask);
}

int show_nvm_cfg(Rec r, const NVM_CFG_REQUEST* request) {
  const OtherFunctionScope otherFunction;
  NVM_CFG_INFO c;
  if (const int rc = load_cfg(r, &c); rc != 0) return rc;
  switch (request->value) {
    case common::cfg2::kShowAll:
      if (util_hasPXE(r)) {
        printfWrapper("nbx/pxe: %u\n", c.value[opt::kNbx]);
      } else {
        printfWrapper("nbx/pxe firmware not found in the NVRAM\n");
      }
      if (util_hasIPMI(r) || util_hasUMP(r) || util_hasNCSI(r)) {
        printfWrapper("mgmt(ncsi/ump/ipmi): %u\n", c.value[opt::kMgmtFirmware]);
      } else {
        printfWrapper("management firmware not found in the NVRAM\n");
      }
      printfWrapper("wol: %u\n", c.value[opt::kWol]);
      if (c.vpd.v0[0] != '\0') printfWrapper("VPD (V0): %s\n", c.vpd.v0);
      return 0;
    case common::cfg2::kShowNoL1:
      printfWrapper("No L1 Entry: %u\n", c.value[opt::kNoL1]);
      return 0;
    default:
      printfWrapper("Invalid option specified.\n");
      return 1;
  }
}

}  // namespace od2::gbe
