// Usage ids of the commands (Cod2Helper::SetCmdId / PrintUsage).
#pragma once

namespace od2 {

enum UsageId : unsigned {
  kUsageQuit = 1,
  kUsageDev = 2,
  kUsageLog = 3,
  kUsageDir = 4,
  kUsageCrc = 5,
  kUsageUpgrade = 6,
  kUsagePhy = 7,
  kUsageDumpNvram = 8,
  kUsageRestoreNvram = 9,
  kUsageShow = 10,
  kUsageWrite = 11,
  kUsageVersion = 12,
  kUsageWol = 13,
  kUsageCfg = 14,
  kUsageXcfg = 15,
  kUsageVerify = 16,
  kUsageInternalReset = 18,
  kUsageReset = 19,
  kUsagePrg = 20,
};

// The usage text of an id ("" for 0, 17 and ids above 20).
const char* UsageText(unsigned id);

}  // namespace od2
