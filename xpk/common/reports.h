// The XML the front ends hand to the server vendor's update framework: the
// execution report (TVRExecution) with its journal-log fragment, the
// inventory report (TVRInventory), and the short error forms written when a
// run fails before any adapter is handled. An adapter is listed when it has
// a configuration row. Every text taken from an adapter or the
// configuration is escaped for XML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xpk/common/device_info.h"
#include "xpk/common/output_file.h"

namespace xpk_common {

// Report message ids and their texts.
enum MessageId : unsigned {
  kMsgSuccess = 0,
  kMsgInvalidUsage = 1,
  kMsgUnsupportedOs = 2,
  kMsgNoConfig = 3,
  kMsgNoOutputFile = 4,
  kMsgLibraryOld = 5,
  kMsgLibraryInit = 6,
  kMsgNoMemory = 7,
  kMsgToolFailed = 8,
  kMsgNoAdapterList = 9,
  kMsgDamagedImage = 10,
  kMsgNoDevices = 11,
  kMsgFamVerFailed = 12,
};
inline constexpr unsigned kMessageCount = 13;
const char* MessageText(unsigned id);

// Text escaped for an XML attribute or element: the five markup characters
// as entities; control characters and bytes that are not UTF-8 as "?".
std::string XmlEscape(std::string_view text);

std::string ExecutionReport(const std::vector<device_info>& devs);
std::string JournalFragment(const std::vector<device_info>& devs);
std::string InventoryReport(const std::vector<device_info>& devs);
std::string ExecutionErrorForm(unsigned id);
std::string InventoryErrorForm(unsigned id);

// Write the reports to the open streams.
void print_xpk_execution(const std::vector<device_info>& devs, File& report, File& fragment);
void print_xpk_inventory(const std::vector<device_info>& devs, File& report);

}  // namespace xpk_common
