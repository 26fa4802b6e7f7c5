// The words of the `upgrade` command, parsed apart from the programming so
// that their rules can be checked on their own.
#pragma once

#include <cstdint>

namespace od1 {

enum class UpgradeKind : int {
  kBootCode = 0,
  kBootAgent = 1,
  kAsf = 2,
  kIpmi = 3,
  kUmp = 4,
  kIscsi = 5,
  kMgmt = 6,
};

// Option-word bits that only `upgrade` sets.
enum : std::uint32_t {
  kUpgForce = 0x01,
  kUpgIscsiIpv6 = 0x20,
  kUpgIscsiIpv4n6 = 0x40,
};

struct UpgradeWords {
  bool noReset = false;
  bool force = false;           // -F, also bit 0 of `options`
  UpgradeKind kind = UpgradeKind::kBootCode;
  const char* kindWord = nullptr;
  std::uint32_t options = 0;
  bool iscsiConfig = false;     // -c
  bool iscsiProgram = false;    // -p
  const char* image = nullptr;  // null: no image word
  const char* save = nullptr;   // null: no save file
  int checkIdentity = 1;        // 0 after "dev" behind the save file
};

// Parses `upgrade [-noreset] [-F] <kind> [-c] [-p] [<image> [<save> [dev]]]`.
// A leading -noreset sets g_bNoResetFlag and marks the selected adapter (and
// its twin) not to be restarted at once, even when a later word is refused.
// Prints the refusal and returns 2, or 0. A missing image word is left for
// the caller, which must check the adapter before it reports it.
int ParseUpgradeWords(int argc, char** argv, UpgradeWords& words);

}  // namespace od1
