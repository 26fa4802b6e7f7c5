/*
 * Polls the current host for the block device of a partition and stops as soon as blkid confirms a
 * candidate. getDevicePath drives each attempt: it asks blkid for the label, falls back to the
 * disk model lines under /sys/block, and passes each candidate to IsDeviceAvailable. The queries
 * go through executeCmd, which turns a failed start into empty text, so callers treat it like a
 * command that printed nothing.
 */
#include "restorix/storage/device_search.h"

#include "restorix/storage/debug_log.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

constexpr char kLogSource[] = "LxOlvoUtil";
constexpr int kSearchAttempts = 60;
constexpr u32 kSearchWaitSeconds = 5;
constexpr std::size_t kDiskNameAt = 11;  // after "/sys/block/"

HostCommand ModelSearch(const std::string& pattern, const std::string& shown) {
  return SearchCommand(HostCommand::Kind::kModelSearch,
                       "grep -r " + shown + "  /sys/block/sd*/device/model | tail -1", pattern);
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // A quote inside the text closes the quoting, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string executeCmd(const HostCommand& command) {
  QLOG(command.words);
  const std::optional<std::string> captured = CurrentHost().TryCapture(command, kCaptureLimit);
  if (!captured) QLOG("executeCmd : popen failed");
  const std::string out = captured.value_or("");
  QLOG(out);
  return out;
}

bool IsDeviceAvailable(const std::string& label, const std::string& device) {
  if (device.find("/.") != std::string::npos) return false;
  const std::string out = executeCmd(ProgramCommand(
      " blkid -c /dev/null LABEL=" + ShellQuote(label) + " " + ShellQuote(device),
      {"blkid", "-c", "/dev/null", "LABEL=" + label, device}));
  if (out.empty()) return false;
  QLOG(out);
  return true;
}

std::string getDevicePath(const std::string& label, bool firstPartition) {
  std::string result;
  if (label.empty()) {
    QLOG("getDevicePath: Volume name is empty ");
    return result;
  }
  const HostCommand query = ProgramCommand("blkid -c /dev/null -t LABEL=" + ShellQuote(label),
                                           {"blkid", "-c", "/dev/null", "-t", "LABEL=" + label});
  QLOG(query.words);
  for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
    // The wait comes before the queries, so even a device already present costs 5 seconds.
    cm_sleep(kSearchWaitSeconds);
    CurrentHost().Run(SearchCommand(HostCommand::Kind::kBlockdevReport,
                                    "/sbin/blockdev --report /dev/sd* &> /dev/null", "", true));
    const std::string byLabel = executeCmd(query);
    // Output that opens with a colon names no device. A candidate that fails the probe does not
    // end the attempt: the model search still follows.
    if (!byLabel.empty() && byLabel[0] != ':') {
      result = byLabel.substr(0, byLabel.find(':'));
      QLOG(result);
      if (IsDeviceAvailable(label, result)) return result;
    }
    std::string line = executeCmd(SearchCommand(HostCommand::Kind::kModelSearch,
                                                "grep -r JRDRIVE /sys/block/sd*/device/model | tail -1", kDiskModel));
    if (line.empty()) line = executeCmd(ModelSearch(label, ShellQuote(label)));
    // In "/sys/block/sdc/device/model:JRDRIVE" the next slash is at 14, so characters 11 to 13
    // give sdc, and the candidate is /dev/sdc1 or /dev/sdc.
    const std::size_t slash = line.size() > kDiskNameAt ? line.find('/', kDiskNameAt) : std::string::npos;
    if (slash != std::string::npos) {
      result = "/dev/" + line.substr(kDiskNameAt, slash - kDiskNameAt) + (firstPartition ? "1" : "");
      QLOG(result);
      if (IsDeviceAvailable(label, result)) return result;
    }
    QLOG("Trying to find device ");
  }
  return result;
}

}  // namespace rstx
