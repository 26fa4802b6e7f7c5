// The service table through which the command module of odflash reaches the
// management library, the console and the host's globals, and the per-adapter
// record _NIC_INFO. The host fills a fresh table before every call into the
// module and passes it by value; SObject publishes it as gpNvm for the length
// of that call.
#pragma once

#include <cstdint>

#include "odflash/module/result.h"
#include "platform/tavi/tavi.h"

namespace od1 {

// g_uFlags bits.
enum : unsigned {
  kFlagDebug = 0x01,
  kFlagClosing = 0x02,
  kFlagCommandLine = 0x04,
  kFlagEngineering = 0x08,
  kFlagNseg = 0x10,
  kFlagAll = 0x20,
};

// Console colour words; colours have no effect on Linux.
enum : unsigned short {
  kColorPlain = 0,
  kColorError = 0x100,
  kColorNote2 = 0x200,
  kColorNote3 = 0x300,
  kColorNote6 = 0x600,
  kColorNormal = 0x700,
};

inline constexpr unsigned kNvramCacheBytes = 512;

// One supported first-family adapter of the table g_CrvnNics.
struct _NIC_INFO {
  _TV_CRVN_NIC_INFO_EX crvn;        // the library's maker-NIC record
  _TV_ADAPTER_INFO_EX adapter;      // the library's adapter record
  std::uint32_t nvmInfoState;       // 0: the NVRAM cache below must be read again
  std::uint8_t eepromInfo[kNvramCacheBytes];  // first 512 NVRAM bytes, NVRAM order
  char bootCodeVersion[16];         // as shown by `dir`
  std::uint32_t diagOpen;           // 1 while diagnostic access is open
  std::uint32_t nvramSize;          // bytes; 0 until measured
  std::uint32_t bufferedFlash;
  std::uint32_t nonBufferedFlash;
  std::uint32_t updateFailed;       // an NVRAM write failed: the quit step answers 18
  std::uint32_t nvramUpdated;       // NVRAM written: the quit step restarts the adapter
  std::uint32_t noReset;            // the quit step must not restart it
  std::uint32_t versionFlags;       // bit 0: version text from a self-boot header or the boot code
  std::uint32_t tpmSize;            // bytes
  std::uint8_t useNVRAM;            // 1: boot image in NVRAM, 0: in OTP
};

// Pointers to the host's globals.
struct _OD1_GLOBAL_VARS_ {
  int* g_hLogFile;
  unsigned* g_nCrvnNics;
  unsigned* g_uCurSel;
  unsigned* g_uFlags;
  int* g_MemRef;
  int* gReturnCode;
  bool* g_bAppendMACAtEnd;
};

struct _OD1_NVM_INTERFACE_ {
  TV_STATUS (*tv_get_version)(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build);
  TV_STATUS (*tv_read_fw)(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer,
                          std::uint32_t words, const char* accessId);
  TV_STATUS (*tv_write_fw)(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer,
                           std::uint32_t words, const char* accessId);
  TV_STATUS (*tv_read_nic_mem)(std::uint32_t handle, std::uint32_t space, std::uint32_t offset,
                               std::uint32_t* value, const char* accessId);
  TV_STATUS (*tv_write_nic_mem)(std::uint32_t handle, std::uint32_t space, std::uint32_t offset,
                                std::uint32_t value, const char* accessId);
  TV_STATUS (*tv_get_mgmt_config)(std::uint32_t handle, void* buffer, std::uint32_t length);
  TV_STATUS (*tv_get_asf_table)(std::uint32_t handle, _TV_ASF_TABLE* table);
  TV_STATUS (*tv_get_svc_name)(std::uint32_t handle, char* buffer, std::uint32_t length);
  TV_STATUS (*tv_init_diag)(std::uint32_t handle);
  TV_STATUS (*tv_enable_dev)(std::uint32_t handle, std::uint32_t mode);
  TV_STATUS (*tv_suspend_drv_ex)(std::uint32_t handle);
  TV_STATUS (*tv_resume_drv_ex)(std::uint32_t handle);
  TV_STATUS (*tv_uninit_diag)(std::uint32_t handle);
  int (*Output)(unsigned short colour, const char* format, ...);
  int (*scrn_dispWait)(unsigned short colour, const char* format, ...);
  int (*scrn_response)(int* key, unsigned short colour, const char* format, ...);
  int (*scrn_yes_no)(int* key, unsigned short colour, const char* format, ...);
  int (*GetUserInput)(char* buffer, char** line);
  int (*SetCursorColor)(unsigned short colour);
  void (*DebugPrint)(const char* format, ...);
  _NIC_INFO* g_CrvnNics;
  _OD1_GLOBAL_VARS_ m_global_vars;
  TV_STATUS (*tv_read_fw2)(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer,
                           std::uint32_t words, const char* accessId, std::uint32_t target);
  TV_STATUS (*tv_write_fw2)(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer,
                            std::uint32_t words, const char* accessId, std::uint32_t target);
};

// The table of the module call in progress; null outside such a call.
extern _OD1_NVM_INTERFACE_* gpNvm;

// Points gpNvm at one call's table and clears it on every way out.
class SObject {
 public:
  explicit SObject(_OD1_NVM_INTERFACE_* table) { gpNvm = table; }
  ~SObject() { gpNvm = nullptr; }
  SObject(const SObject&) = delete;
  SObject& operator=(const SObject&) = delete;
};

}  // namespace od1
