// The ASF/IPMI management firmware in NVRAM: the stored configuration table
// (entry type 4), the table version new firmware needs, and the install of a
// combined ASF/IPMI file. All work on the selected adapter.
#pragma once

#include <cstdint>
#include <vector>

namespace od1 {

// The largest type-4 entry read whole; a longer one is refused as a read
// failure rather than trusted.
inline constexpr std::uint32_t kAsfEntryLimit = 0x4000;

// Version byte of the stored table (printing "ASF Configuration Version"),
// or -1: no entry ("Find ASFCFG failed!"), a read failure, or a UMP record
// ("ASF Config firmware is not loaded"). `isAsfTable` (may be null) is set
// only for a table.
int asf_GetCfgVersion(int* isAsfTable);

// The table version the installed firmware needs: 4, 5, 6, 0 when none
// applies, -1 when the installed version cannot be read.
int findasfcfgtablever();

// Brings the stored table to `target` (create, convert or keep): 0, 34, 38
// (re-initialisation declined), 4, or the code of a failed lookup or write.
// With `updateChecksum` 0 the directory checksum is left to a later write.
int asf_UpdateCfgVersion(unsigned target, int updateChecksum = 1);

// Whether the selected adapter's device id is in the ASF resp. IPMI list
// (IPMI also on Q16 chips after step A).
bool asf_supported_device();
bool ipmi_supported_device();

// Writes a new table as entry type 4 after "Create ASF cfg..."; a table
// without an SMBus address takes the manufacturing region's. 0, or the
// write's code after "Write ASFCFG failed!".
int AsfWriteTable(std::vector<std::uint8_t> table, int updateChecksum);

// Installs a combined ASF/IPMI file: table first, then the three code
// images. 0 or a result code; nothing is written before every check passed.
int program_asf_code(const char* path, int skipDeviceChecks, int force);
// The refusals of program_asf_code that come before its first write or
// question, with its codes and messages, writing nothing. 0 when it may go on.
int CheckAsfCode(const char* path, int skipDeviceChecks);

}  // namespace od1
