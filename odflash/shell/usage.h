// The usage texts of the odflash commands, by usage id.
#pragma once

namespace od1 {

// The text of a usage id; null for ids without one (0, 21, above 22).
const char* UsageText(unsigned id);

}  // namespace od1
