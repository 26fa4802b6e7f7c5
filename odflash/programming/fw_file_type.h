// Image kinds of odflash, as the file filter and the commands name them.
#pragma once

namespace od1 {

enum eFwFileType : unsigned {
  kBootCode = 0,
  kNBX = 1,
  kASF = 2,
  kMGMT = 3,
  kUMP = 4,
  kISCSI = 5,
  kDump = 6,
  kCrvn = 7,
  kUnknown = 8,
};

}  // namespace od1
