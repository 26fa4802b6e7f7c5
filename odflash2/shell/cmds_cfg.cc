// cfg (one configuration item through the request record) and xcfg (the
// engine's configuration editor).
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "common/cfg_request.h"
#include "common/result_codes.h"
#include "common/user_number.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/ethtool_wol.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/shell/usage.h"

namespace od2 {

using namespace common::result;
namespace code = common::cfg2;

namespace {

// The cfg command turns one or two words into a single NVM_CFG_REQUEST and passes it to the
// selected adapter's engine, while xcfg hands its words to the engine's own editor. For cfg,
// BuildRequest parses first, GeneralChecks then tests the adapter, and RunRequest checks that the
// engine's line takes the request before calling it. Refusals found on the way travel as result
// codes and are reported once by the command, whereas a failure of the engine's call goes through
// RefusedByEngine.
int Refuse(int rc) {
  internal_error_handler(rc);
  return TCL_ERROR;
}

// The length test comes first so that the loop stays inside both texts. The casts matter because
// tolower is undefined for a negative char.
bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// A number text: fewer than 128 characters, decimal digits, or hexadecimal
// ones after a "0x"; the empty text is one.
bool IsValidHexaDecimalStr(const std::string& text) {
  if (text.size() >= 128) return false;
  bool hex = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The x counts only as the second character after a 0, and only once: "0x1F" passes, while
    // "1x2" and "0xx1" fail at the digit test below.
    if (!hex && i == 1 && (c == 'x' || c == 'X') && text[0] == '0') {
      hex = true;
      continue;
    }
    if (hex ? !std::isxdigit(c) : !std::isdigit(c)) return false;
  }
  return true;
}

namespace {

// The number of a number text for a 32-bit request field; none when it is
// wider than the field.
std::optional<std::uint32_t> FieldNumber(const std::string& text) {
  const auto v = common::ParseUnsigned(text, 0, 0xFFFFFFFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

// "N=V" with both parts number texts (a word without "=" has the value 0),
// each within its 32-bit field.
bool IsValidHiddenOption(const std::string& word, std::uint32_t* number, std::uint32_t* value) {
  // "12=5" gives number 12 and value 5, "12" and "12=" give value 0, and "=5" is refused for its
  // empty number.
  const std::size_t eq = word.find('=');
  const std::string n = word.substr(0, eq), v = eq == std::string::npos ? "" : word.substr(eq + 1);
  if (n.empty() || !IsValidHexaDecimalStr(n) || !IsValidHexaDecimalStr(v)) return false;
  const auto parsedNumber = FieldNumber(n);
  const auto parsedValue = v.empty() ? std::optional<std::uint32_t>(0) : FieldNumber(v);
  // The outputs are written only after both parts have parsed, so a refusal leaves the caller's
  // variables as they were.
  if (!parsedNumber || !parsedValue) return false;
  *number = *parsedNumber;
  *value = *parsedValue;
  return true;
}

namespace {

// Pairs a word after "-show" with the item code that goes into the request's value field.
struct ShowItem {
  const char* word;
  std::uint32_t item;
};
constexpr ShowItem kShowItems[] = {
    {"bakmac", code::kShowBakMac},
    {"nbx_boot_protocol", code::kShowNbxBootProtocol},
    {"mfw_wol_speed", code::kShowMfwWolSpeed},
    {"noL1", code::kShowNoL1},
    {"iscsimac", code::kShowIscsiMac},
    {"optic_module_enforcement", code::kShowOpticModule},
};

// The item of "-show <word>": false for an unknown word.
bool ShowItemOf(const std::string& word, NVM_CFG_REQUEST* request) {
  // "#12" asks for a numbered item: the value field says that it is numbered, and the number field
  // carries 12.
  if (!word.empty() && word[0] == '#') {
    const std::string n = word.substr(1);
    const auto number = IsValidHexaDecimalStr(n) ? FieldNumber(n) : std::nullopt;
    if (!number) return false;
    request->value = code::kShowNumbered;
    request->number = *number;
    return true;
  }
  for (const ShowItem& s : kShowItems) {
    // This comparison is case sensitive, although "-show" before the word is accepted in any case.
    if (word == s.word) {
      request->value = s.item;
      return true;
    }
  }
  return false;
}

// The value of a 10-gigabit number option, checked against its set; none
// is a text that is no number of the field.
bool NumberInSet(std::uint32_t option, std::optional<std::uint32_t> value) {
  Cod2Helper& h = *gpToolHlp;
  const std::uint32_t v = value.value_or(0xFFFFFFFF);  // in no set
  switch (option) {
    case code::kNvmCfgMfwWolSpeed:
      // The set has a gap: 2 and 3 are refused.
      if (v == 0 || v == 1 || (v >= 4 && v <= 7)) return true;
      h.Output(kError, "Invalid value - Value has to be 0(Auto), 1(10M Full)\r\n4(100M Full), 5(1G), 6(2.5G), 7(10G CX4)\r\n");
      return false;
    case code::kNvmCfgNbxBootProtocol:
      if (v <= 4 || v == 7) return true;
      h.Output(kError, "Invalid value - Value has to be 0(PXE), 1(RPL), 2(BOOTP)\r\n3(iSCSI Boot), 4(FCoE Boot), 7(None)\r\n");
      return false;
    // An option without a case of its own is held to 0 to 3 and gets this message, so a new number
    // option with another range needs its own case.
    default:
      if (v <= 3) return true;
      h.Output(kError,
               "Invalid value - Value has to be 0(No enforcement), 1(Disable Tx laser),\r\n2(Warning msg), 3(Power down)\r\n");
      return false;
  }
}

// Fills the request from the words; 0 or the refusal's code.
int BuildRequest(int objc, Tcl_Obj* const objv[], NVM_CFG_REQUEST* request, bool gigabit) {
  Cod2Helper& h = *gpToolHlp;
  const std::string first = Tcl_GetString(objv[1]);
  const std::string second = objc > 2 ? Tcl_GetString(objv[2]) : "";
  std::uint32_t number = 0, value = 0;
  // Recognises the bare number forms such as "12=5", which bypass the option table further down.
  const bool numbered = first != "-show" && IsValidHiddenOption(first, &number, &value);
  _NIC_INFO* nic = h.GetNicInfo(h.CurSel());
  // A single word can only be "-show", in exactly this case, or a numbered item; every named
  // option needs a second word.
  if (objc == 2) {
    if (first == "-show") {
      request->option = code::kNvmCfgShow;
      return 0;
    }
    if (!numbered) return kUsage;
  } else if (EqualsNoCase(first, "-show")) {
    // Only the item is filled in here. The option code itself comes from the table lookup below,
    // which "-show" with a second word still reaches.
    if (!ShowItemOf(second, request)) return kUsage;
  } else if (numbered) {
    // Cleared before the second word is checked, so a refused line does not leave an older setting
    // in force.
    if (nic != nullptr) nic->no_reset = 0;
    if (!EqualsNoCase(second, "-noreset")) return kUsage;
    h.DebugPrint("-noreset is set in cfg command\n");
    if ((Cod2Helper::mdwFlags & kModeOneShot) == 0) {
      h.Output(kError, "The '-noreset' option is invalid in Interactive Mode\r\n");
      return kUsage;
    }
    // QuitProgram reads this flag and then leaves the adapter without a restart.
    if (nic != nullptr) nic->no_reset = 1;
  }
  if (numbered) {
    // A numbered item given without "-noreset" cancels the flag an earlier command may have set.
    if (objc == 2 && nic != nullptr) nic->no_reset = 0;
    request->option = code::kNvmCfgNumbered;
    request->number = number;
    request->value = value;
    return 0;
  }
  const common::CfgOption* o = common::FindCfgOption(first.c_str(), common::CfgFamily::kSecond);
  if (o == nullptr) {
    h.Output(kError, "Unrecognized parameter: %s.\r\n", first.c_str());
    return kUsage;
  }
  // An option that is known but not offered for this family gives kNotSupported, while an unknown
  // word gave kUsage above.
  if (o->second == common::kCfgRefused || o->value == common::CfgValue::kNone) return kNotSupported;
  request->option = o->second;
  switch (o->value) {
    case common::CfgValue::kShow:
      return 0;
    case common::CfgValue::kMac: {
      // The check returns the complaint as text, empty when there is none, so the address is
      // parsed only after it has passed.
      const std::string why = common::CheckCfgMac(second.c_str());
      if (!why.empty()) {
        h.Output(kError, "%s", why.c_str());
        return kUsage;
      }
      request->mac = common::ParseCfgMac(second.c_str());
      return 0;
    }
    case common::CfgValue::kOnOff:
      return RangeNumber(second.c_str(), 0, 1, &request->value) ? 0 : kUsage;
    case common::CfgValue::kNumber: {
      if (gigabit) return kNotSupported;
      const auto v = FieldNumber(second);
      // NumberInSet runs first so that a text that is no number also gets the message listing the
      // values. The second test keeps the empty optional from being read below.
      if (!NumberInSet(request->option, v) || !v) return kUsage;
      request->value = *v;
      return 0;
    }
    case common::CfgValue::kNone:
      break;
  }
  return kNotSupported;
}

// True when the engine's line takes the "-show" item.
bool ShowItemTaken(const Engine& engine, std::uint32_t item) {
  // A line that is not 10-gigabit takes just these two items.
  if (!engine.TenGig()) return item == code::kShowAll || item == code::kShowNoL1;
  // The last test lets through zero or a single bit: 4 & 3 is 0 and passes, while 6 & 5 is 4 and
  // is refused.
  return item != code::kShowNoL1 && item <= code::kShowOpticModule && (item & (item - 1)) == 0;
}

// True when the engine's line has the option.
bool OptionTaken(const Engine& engine, std::uint32_t option) {
  // The listed options belong to one line only; an option not listed counts as common to both, so
  // a new line-specific option must be added here.
  switch (option) {
    case code::kNvmCfgMfwWolSpeed:
    case code::kNvmCfgBakMac:
    case code::kNvmCfgNbxBootProtocol:
    case code::kNvmCfgNumbered:
    case code::kNvmCfgIscsiMac:
    case code::kNvmCfgOpticModule:
      return engine.TenGig();
    case code::kNvmCfgNoL1:
      return !engine.TenGig();
    default:
      return true;
  }
}

// The line's checks, then the engine's call: its result, or a refusal's
// code in *code.
int RunRequest(const Engine& engine, _NVM_INTERFACE_ record, NVM_CFG_REQUEST* request, int* code) {
  if (request->option == code::kNvmCfgShow) {
    // The comma expression stores the refusal's code and returns 1. The caller looks at the code
    // before the result, so this 1 is not taken for an engine failure.
    if (!ShowItemTaken(engine, request->value)) return *code = kUsage, 1;
    return engine.ShowCfg(record, request);
  }
  if (!OptionTaken(engine, request->option)) return *code = kNotSupported, 1;
  // The engine is asked about the boot agent, and below about the management firmware, before the
  // write, so settings for an absent image are refused with their own code.
  if (request->option == code::kNvmCfgNbx && engine.HasBootAgent(record) == 0) return *code = kNbxCfgMissing, 1;
  const bool mgmt = request->option == code::kNvmCfgMgmt || request->option == code::kNvmCfgIpmi ||
                    request->option == code::kNvmCfgUmp;
  if (mgmt && engine.HasMgmtFirmware(record) == 0) return *code = kMgmtFirmwareMissing, 1;
  return engine.SetCfg(record, request);
}

}  // namespace

// The words are parsed before GeneralChecks, so a wrong line is reported as such even when the
// adapter is down or not selected.
int FWUPG_Cfg_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  LogCommandToLogFile(cd, interp, objc, objv);
  Cod2Helper& h = *gpToolHlp;
  h.SetCmdId(kUsageCfg);
  NVM_CFG_REQUEST request;
  if (objc == 1) return Refuse(kUsage);
  const std::string first = Tcl_GetString(objv[1]);
  // Unlike AsksForUsage, this takes "help" in lower case only.
  if (first == "?" || first == "help") {
    h.PrintUsage(kUsageCfg);
    return TCL_OK;
  }
  if (objc > 3) return Refuse(kUsage);
  _NIC_INFO* nic = h.GetNicInfo(h.CurSel());
  if (const int rc = BuildRequest(objc, objv, &request, !IsTenGig(nic)); rc != 0) return Refuse(rc);
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  // Fetched again once GeneralChecks has confirmed the selection, because the driver update below
  // dereferences it.
  nic = h.GetNicInfo(h.CurSel());
  int code = 0;
  const int rc = RunRequest(*engine, nvm_interface_internal(interp, cd), &request, &code);
  // A nonzero code means that the request was refused before the engine's show or set call was
  // made.
  if (code != 0) return Refuse(code);
  // Only what the NVRAM stored goes to the running driver.
  if (request.option == code::kNvmCfgWol && rc == 0) SyncWolToDriver(*nic, static_cast<int>(request.value));
  return rc == 0 ? TCL_OK : RefusedByEngine(interp);
}

// The words go to the editor unparsed, the command name included, so their syntax is the engine's
// affair. Usage requests are answered before the adapter checks and so work without a usable
// adapter.
int FWUPG_Xcfg_Cmd(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (AnswerUsage(kUsageXcfg, cd, interp, objc, objv)) return TCL_OK;
  if (GeneralChecks() != 0) return TCL_ERROR;
  const Engine* engine = SelectedEngine(NoEngine::kUnsupported);
  if (engine == nullptr) return TCL_ERROR;
  if (engine->CfgEditor(nvm_interface_internal(interp, cd), objc, objv) != 0) return RefusedByEngine(interp);
  return TCL_OK;
}

}  // namespace od2
