#include "xpk/common/output_file.h"

#include "common/user_file.h"

namespace xpk_common {

File CreateFile(const std::string& path) {
  common::FileError error = common::FileError::kNone;
  File f(common::FopenUserFileWrite(path, common::WriteMode::kReplace, 0666, &error));
  if (!f) std::fprintf(stderr, "%s cannot be created: %s\n", path.c_str(), common::FileErrorText(error));
  return f;
}

}  // namespace xpk_common
