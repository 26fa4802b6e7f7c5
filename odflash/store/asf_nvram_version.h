// The version of the ASF/IPMI management firmware installed in NVRAM, read
// from the version text of its INIT image.
#pragma once

namespace od1 {

// Sets `notInstalled` unless all four management-firmware entries (types 1
// to 4) exist and the INIT image's version text was read; then gives the
// version (the single digit before the first '.', then "%02d") and whether
// the text marks IPMI firmware ("ASFIPMI" or "IPMILITE"). 0, or -1 on a read
// or lookup failure.
int asf_GetNvramVersion(int& major, int& minor, int& ipmi, int& notInstalled);

// Parses "%d.%02d" from the character before the first '.' of `text`.
void AsfParseVersion(const char* text, int& major, int& minor);

}  // namespace od1
