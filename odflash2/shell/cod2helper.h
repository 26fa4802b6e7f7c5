// Cod2Helper: the one tool context of odflash2 (global gpToolHlp). It holds
// the adapter list and the program-wide state, prints every text, selects
// adapters and provides the device callbacks of the engine interface record.
// Its members are split by job over console.cc, startup.cc, selection.cc,
// nvm_access.cc, dump_file.cc and cmdline.cc.
#pragma once

#include <tcl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "odflash2/library/library.h"
#include "odflash2/shell/nic_info.h"
#include "odflash2/shell/nvm_interface.h"

namespace od2 {

enum eFwFileType : int;  // filter_devices.h

// Colour words of console messages; they have no visible effect.
inline constexpr std::uint16_t kPlain = 0, kError = 0x100, kQuestion = 0x300, kNormal = 0x700;

// Mode bits of Cod2Helper::mdwFlags.
inline constexpr std::uint32_t kModeDebug = 1, kModeOneShot = 4, kModeEng = 8, kModeNseg = 0x10;

inline constexpr std::uint32_t kNoSelection = 0xFFFFFFFF;

// Carries a result code out of an engine or a device callback.
class ExceptionClass {
 public:
  explicit ExceptionClass(int code) : code_(code) {}
  int err() const { return code_; }

 private:
  int code_;
};

class Cod2Helper {
 public:
  Cod2Helper(int arg, Library& library);
  ~Cod2Helper();
  Cod2Helper(const Cod2Helper&) = delete;
  Cod2Helper& operator=(const Cod2Helper&) = delete;

  // --- start-up and adapter list (startup.cc)
  void Initialize(int arg);
  bool IsValid() const { return valid_; }
  bool TaviVersionCheck();
  bool BuildNICList();
  bool CanUpgradeFW(const _NIC_INFO& nic);
  bool DriverVersionCheck();
  std::uint32_t GetNvmSize(unsigned index);
  int CheckCurrentDeviceSelection();
  bool CanIbAddedForThisDevice();
  unsigned collect_dev_info(unsigned, unsigned char) { return NicCount(); }
  void disp_dev_title();
  int disp_dev_info(unsigned index);

  unsigned CurSel() const { return cur_sel_; }
  unsigned NicCount() const { return static_cast<unsigned>(nics_.size()); }
  _NIC_INFO* GetNicInfo(unsigned index);
  bool IsEngMode() const { return (mdwFlags & kModeEng) != 0; }
  const std::string& GetNvramDumpFile() const { return dump_file_; }
  void SetNvramDumpFile(const std::string& path);
  Library& library() { return library_; }

  // --- console, log and prompts (console.cc)
  int Output(std::uint16_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void DebugPrint(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int LogPrnt(int* code, int value, std::uint16_t colour, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  static int LogToFile(const char* text);
  static int LogToFile(const std::string& text);
  void EnableLog(const char* path);
  static void DisableLog();
  int ScreenResponse(char* answer, std::uint16_t colour, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  int ScreenYesNo(char* answer, std::uint16_t colour, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  int ScreenDisplayAndWait(std::uint16_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
  static int GetUserInput(char* buffer, std::string* line);
  void SetTclPromptEnv(Tcl_Interp* interp);
  static std::string GetErrorString(int code);
  int VerCmd();
  static int SetCursorColor(std::uint16_t) { return 1; }
  void SetCmdId(unsigned id) { muCmdId = id; }
  void PrintUsage(unsigned id);

  // --- selection (selection.cc)
  int SetSelectedNIC(const _NVM_INTERFACE_& record, unsigned n);
  int SetQ21EnvVars(Tcl_Interp* interp, unsigned function);
  int SetQ57EnvVars(Tcl_Interp* interp, unsigned function);
  void GetAsicRev(unsigned index, char text[3]);
  std::uint32_t GetChipNumber(const _NIC_INFO* nic);
  bool IsQ21(const _NIC_INFO& nic) const;
  std::vector<unsigned> Siblings(unsigned index);

  // --- device callbacks (nvm_access.cc, dump_file.cc)
  int td_read_nv_mem32(unsigned n, unsigned addr, unsigned* out, bool swap);
  int td_write_nv_mem32(unsigned n, unsigned addr, unsigned value, bool swap);
  int td_read_nv_mem_blk(unsigned n, unsigned addr, unsigned bytes, unsigned* out, bool swap);
  int td_write_nv_mem_blk(unsigned n, unsigned addr, unsigned bytes, const unsigned* words, bool swap);
  int f_td_read_nv_mem32(const std::string& path, unsigned addr, unsigned* out, bool swap);
  int f_td_read_nv_mem_blk(const std::string& path, unsigned addr, unsigned bytes, unsigned* out, bool swap);
  int f_td_write_nv_mem32(const std::string&, unsigned, unsigned, bool) { return 0; }
  int f_td_write_nv_mem_blk(const std::string&, unsigned, unsigned, const unsigned*, bool) { return 0; }
  static int IsAtmelDumpFile(std::FILE* file, bool* atmel);
  int TaviReadFirmwareWrapper(std::uint32_t h, std::uint32_t addr, std::uint32_t* out, std::uint32_t count,
                              const char* id);
  int TaviWriteFirmwareWrapper(std::uint32_t h, std::uint32_t addr, std::uint32_t* words, std::uint32_t count,
                               const char* id);
  int td_read_reg32(unsigned n, unsigned reg, unsigned* out);
  int tm_exec_cmd(Tcl_Interp* interp, const char* command, unsigned char all);
  static int env_get_int(Tcl_Interp* interp, const char* name, unsigned* out);
  static void toe_flush();
  static int toe_getch();
  static void Tcl_SetIntObjDispType(Tcl_Obj*, int) {}
  static std::uint32_t SwapByteU32(std::uint32_t v);

  // --- command line and one-shot run (cmdline.cc)
  int ParseCmdLine(int argc, char** argv);
  bool FindAdapterFromMAC(const std::string& text, std::uint32_t* handle);
  bool GetNicIdxByHandle(std::uint32_t handle, unsigned* index);
  int DoCmd(Tcl_Interp* interp);
  int ExecCmdForNicAtIndex(Tcl_Interp* interp, unsigned index);
  int RunForEveryFittingNic(Tcl_Interp* interp, const std::string& image, eFwFileType kind, bool upgrade, bool mac);

  // --- class-wide state
  static std::uint32_t mdwFlags;
  static int mhLogFile;  // descriptor of the open log, 0 = none
  static int mdwRetCode;
  static bool mbCmdMode;
  static std::uint32_t muNicIdx;
  static bool mbAll;
  static bool mbReadBytesInBuffer;
  static std::uint32_t mhHandle;
  static std::array<std::uint32_t, 256> muBuf;
  static unsigned muCmdId;
  // The one-shot command: its words, and the same words as one script text in
  // which each word is quoted as a list element.
  static std::vector<std::string> msCmdWords;
  static std::string msCmdStr;

 private:
  bool IsHostCommand(const std::string& word) const;
  void CloseDiag(unsigned index, bool throwOnFailure);
  void OpenDiag(unsigned index);
  int PublishFamilyVars(Tcl_Interp* interp, _NIC_INFO& nic);
  _NIC_INFO& CheckedNic(unsigned n, bool needUp);

  Library& library_;
  std::vector<std::unique_ptr<_NIC_INFO>> nics_;
  int arg_ = 0;
  unsigned cur_sel_ = 0;
  std::string dump_file_;
  bool valid_ = false;
};

extern Cod2Helper* gpToolHlp;
extern bool g_bAppendMACAtEnd;

// Reports a code of the shell: its text (on screen only in interactive
// mode), the code becomes mdwRetCode, and for 2 the running command's usage.
void internal_error_handler(int code);
// Reports a code of an engine or a device callback and throws ExceptionClass.
[[noreturn]] void error_handler(int code);
// The console output of the shell and the engines (defined with the engines'
// device I/O; the shell installs its console as the print sink).
int printfWrapper(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The decimal text check of command arguments: 1 when `text` (at most 32
// characters, decimal digits only, empty reads as 0) lies in [lowest,
// highest]; else 0, printing why except for an over-long text.
int IsValidRange(const char* text, int lowest, int highest);
// IsValidRange, and the value of a text it accepts.
bool RangeNumber(const char* text, int lowest, int highest, unsigned* value);

}  // namespace od2
