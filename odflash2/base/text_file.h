// Text files a user names (VPD text, module lists, configuration dump
// scripts): opened only when the name is, or becomes, a regular file, so a
// FIFO never blocks the program and a directory or device is refused.
#pragma once

#include <string>

namespace od2 {

// open(2) with `flags` (O_CREAT allowed, with mode 0644) that fails with
// EINVAL, the descriptor closed, when the opened name is not a regular file.
int OpenRegularFile(const std::string& path, int flags);

}  // namespace od2
