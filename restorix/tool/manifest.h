// Text helpers of the manifests and record sets.
#pragma once

#include <string>

namespace rstx::tool {

inline constexpr char kManifestDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// "&", "<" and ">" as the predefined entities (element text).
std::string EscapeText(const std::string& text);
// The same and both quotes as well (attribute values).
std::string EscapeAttribute(const std::string& text);

}  // namespace rstx::tool
