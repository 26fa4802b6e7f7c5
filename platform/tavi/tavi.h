// The management library's interface, as this package uses it. The real
// library is closed and not part of this repository; platform/vivaror builds
// a stand-in with this interface over a simulated server.
//
// Every operation returns 0 on success and a library error number otherwise.
// Records are byte blocks exchanged with the library; their fields are read
// and written at fixed byte offsets with the helpers of tavi_records.h, never
// by laying a struct over them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TV_STATUS;

// Library error numbers that callers test for.
#define TV_OK 0u
#define TV_ERR_GENERAL 1u
#define TV_ERR_INVALID_PARAM 2u
#define TV_ERR_NOT_INITIALIZED 3u
#define TV_ERR_INVALID_HANDLE 4u
#define TV_ERR_ACCESS_DENIED 5u      // no diagnostic access, or a wrong access identifier
#define TV_ERR_NOT_SUPPORTED 6u
#define TV_ERR_BUSY 7u               // diagnostic access held by another process
#define TV_ERR_IO 8u
#define TV_ERR_NOT_FOUND 9u          // TaviGetHandleByServiceName: no adapter has that name
#define TV_ERR_NO_ASF_TABLE 57u      // TaviGetASFTable: the adapter has no valid table

// Adapter families of the adapter record's family word.
#define TV_FAMILY_FIRST 2u      // first family
#define TV_FAMILY_GIGABIT2 4u   // second family, gigabit
#define TV_FAMILY_10G 5u        // second family, 10-gigabit

// Register spaces of TaviReadNicMem/TaviWriteNicMem: each family answers in
// its own space only.
#define TV_REG_SPACE_FIRST 0u
#define TV_REG_SPACE_SECOND 3u

// TaviEnableDevice modes.
#define TV_DEVICE_DOWN 0u
#define TV_DEVICE_UP 1u
#define TV_DEVICE_RESTART 2u

// Record sizes and versions.
#define TV_ADAPTER_INFO_EX_SIZE 724
#define TV_ADAPTER_INFO_EX_VERSION 7
#define TV_CRVN_NIC_INFO_EX_SIZE 172
#define TV_CRVN_NIC_INFO_EX_VERSION 7
#define TV_FW_INFO_SIZE 600
#define TV_FW_INFO_VERSION 5
#define TV_Q19_FW_INFO_SIZE 200
#define TV_Q19_FW_INFO_VERSION 3
#define TV_Q57_FW_INFO_SIZE 520
#define TV_Q57_FW_INFO_VERSION 2
#define TV_ASF_TABLE_SIZE 1604
#define TV_ASF_TABLE_VERSION 8

typedef struct _TV_ADAPTER_INFO_EX { uint8_t bytes[TV_ADAPTER_INFO_EX_SIZE]; } _TV_ADAPTER_INFO_EX;
typedef struct _TV_CRVN_NIC_INFO_EX { uint8_t bytes[TV_CRVN_NIC_INFO_EX_SIZE]; } _TV_CRVN_NIC_INFO_EX;
typedef struct _TV_FW_INFO { uint8_t bytes[TV_FW_INFO_SIZE]; } _TV_FW_INFO;
typedef struct _TV_Q19_FW_INFO { uint8_t bytes[TV_Q19_FW_INFO_SIZE]; } _TV_Q19_FW_INFO;
typedef struct _TV_Q57_FW_INFO { uint8_t bytes[TV_Q57_FW_INFO_SIZE]; } _TV_Q57_FW_INFO;
typedef struct _TV_ASF_TABLE { uint8_t bytes[TV_ASF_TABLE_SIZE]; } _TV_ASF_TABLE;

// Library version and lifetime. TaviGetVersion may be called before the
// library is opened. TaviIsInitialized answers 0 while the library is open.
TV_STATUS TaviGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build);
TV_STATUS TaviInitialize(void);
TV_STATUS TaviInitializeEx(uint32_t flags);
TV_STATUS TaviIsInitialized(void);
TV_STATUS TaviUninitialize(void);
TV_STATUS TaviRefreshData(void);

// Adapter enumeration (all families) and records.
TV_STATUS TaviGetNumPhyNic(uint32_t* count);
TV_STATUS TaviGetNumPhyNicEx(uint32_t* count);
TV_STATUS TaviGetAllPhyNicHandles(uint32_t* handles, uint32_t count);
TV_STATUS TaviGetPhyNic(uint32_t handle, _TV_ADAPTER_INFO_EX* info);
TV_STATUS TaviGetCRVNNicInfoEx(uint32_t handle, _TV_CRVN_NIC_INFO_EX* info);
TV_STATUS TaviGetHandleByServiceName(const char* serviceName, uint32_t* handle);
TV_STATUS TaviGetServiceName(uint32_t handle, char* buffer, uint32_t length);

// Interface state: mode 0 takes the interface down, 1 brings it up, 2
// restarts the adapter (its interface comes up, a suspended driver runs
// again). Disabling then enabling also restarts it.
TV_STATUS TaviEnableDevice(uint32_t handle, uint32_t mode);
TV_STATUS TaviSuspendDriverEx(uint32_t handle);
TV_STATUS TaviResumeDriverEx(uint32_t handle);

// Exclusive diagnostic access, needed by every raw call below.
TV_STATUS TaviInitDiag(uint32_t handle);
TV_STATUS TaviUnInitDiag(uint32_t handle);

// Raw NVRAM access in 32-bit words at a word-aligned byte offset. A
// first-family adapter (family 2) exchanges the bytes in NVRAM order both
// ways; a second-family gigabit adapter (family 4) exchanges every word with
// its four bytes reversed both ways; a 10-gigabit adapter (family 5) returns
// reversed words and takes words in NVRAM order. (Second-family NVRAM order
// holds every word of the layouts least significant byte first, so a read
// buffer holds the layouts' big-endian words byte for byte.)
TV_STATUS TaviReadFirmware(uint32_t handle, uint32_t offset, uint32_t* buffer,
                           uint32_t wordCount, const char* accessId);
TV_STATUS TaviWriteFirmware(uint32_t handle, uint32_t offset, uint32_t* buffer,
                            uint32_t wordCount, const char* accessId);
// The same for the one-time-programmable memory (target 2): the offset is an
// OTP byte address; each word is four OTP bytes, least significant first
// (the mapping is written out at TaviReadFirmware2 in tavi_raw.cc). A part
// without NVRAM (strapped to OTP) answers the NVRAM calls with
// TV_ERR_NOT_SUPPORTED, a part without OTP the OTP calls.
TV_STATUS TaviReadFirmware2(uint32_t handle, uint32_t offset, uint32_t* buffer,
                            uint32_t wordCount, const char* accessId, uint32_t target);
TV_STATUS TaviWriteFirmware2(uint32_t handle, uint32_t offset, uint32_t* buffer,
                             uint32_t wordCount, const char* accessId, uint32_t target);

// Controller registers: space 0 (first family) or 3 (second family).
TV_STATUS TaviReadNicMem(uint32_t handle, uint32_t space, uint32_t offset, uint32_t* value,
                         const char* accessId);
TV_STATUS TaviWriteNicMem(uint32_t handle, uint32_t space, uint32_t offset, uint32_t value,
                          const char* accessId);

// Firmware version records; the caller presets the record version.
TV_STATUS TaviGetFirmwareInfo(uint32_t handle, _TV_FW_INFO* info);
TV_STATUS TaviGetQ19FwInfo(uint32_t handle, _TV_Q19_FW_INFO* info);
TV_STATUS TaviGetQ57FwInfo(uint32_t handle, _TV_Q57_FW_INFO* info);
TV_STATUS TaviGetASFTable(uint32_t handle, _TV_ASF_TABLE* table);

// External PHY firmware of 10-gigabit adapters. TaviSupportPhyCmd answers 0
// on a 10-gigabit adapter with an external PHY when the library is 6.5.4 or
// later. TaviWritePhyFirmware needs diagnostic access; the external PHY
// version of TaviGetQ57FwInfo then follows the image written (its first
// "n.n[.n]" number), empty on a function without PHY firmware.
TV_STATUS TaviVersionCheck(uint32_t handle);
TV_STATUS TaviSupportPhyCmd(uint32_t handle);
TV_STATUS TaviWritePhyFirmware(uint32_t handle, const uint8_t* image, uint32_t length,
                               const char* accessId);

#ifdef __cplusplus
}
#endif
