// Finding the block device of an attached partition: by volume label with
// blkid, else by the controller's disk model under /sys/block.
#pragma once

#include <string>

#include "restorix/storage/host.h"

namespace rstx {

inline constexpr char kDiskModel[] = "JRDRIVE";
inline constexpr std::size_t kCaptureLimit = 512;

// The command's first 512 bytes of output, logged.
std::string executeCmd(const HostCommand& command);
// True when blkid reports something for `device` under `label`; never for
// a path holding "/.".
bool IsDeviceAvailable(const std::string& label, const std::string& device);
// Up to 60 attempts 5 s apart: the confirmed device, else the last
// candidate, else empty.
std::string getDevicePath(const std::string& label, bool firstPartition);

// `text` quoted for a shell as one word, as the command words show it.
std::string ShellQuote(const std::string& text);

}  // namespace rstx
