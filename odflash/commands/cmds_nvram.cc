// The NVRAM commands of the command module: dumpnvram, show, write, reset
// and otpchk.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "common/user_number.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmd_checks.h"
#include "odflash/commands/cmds.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/store/nvram_info.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace {

int ParamError() {
  Print(kColorError, "Command parameter Error!\r\n");
  return kUsage;
}

// A number no NVRAM reaches: a signed number or one wider than 32 bits
// becomes it, so that the range check refuses it without overflowing.
constexpr std::uint64_t kBeyondAnyNvram = std::uint64_t{1} << 40;

// No digits where a number must stand.
constexpr std::uint64_t kNoNumber = ~std::uint64_t{0};

// Parses an unsigned hexadecimal number at the start of `text`; `end` gets
// the rest. A sign, or a number that does not fit 32 bits, gives
// kBeyondAnyNvram; no digits give kNoNumber.
std::uint64_t Hex(const char* text, const char** end) {
  char* stop = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &stop, 16);
  *end = stop;
  if (stop == text) return kNoNumber;
  const bool signedOrSpaced = *text == '-' || *text == '+' || std::isspace(static_cast<unsigned char>(*text));
  if (stop != text && (signedOrSpaced || errno == ERANGE || v > 0xFFFFFFFFull)) return kBeyondAnyNvram;
  return v;
}

struct BufferDeleter {
  void operator()(char* p) const { FreeWrapper(p); }
};
using NvramBuffer = std::unique_ptr<char, BufferDeleter>;

// The checks and the buffer that show and write share. Returns 0 with the
// buffer, or the code to return.
int PrepareRange(std::uint64_t start, std::uint64_t length, const char* allocMessage, NvramBuffer& buffer) {
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramSize()) return rc;
  const std::uint64_t size = nvm::SelectedNic()->nvramSize;
  if (start > size || length > size - start) {
    Print(kColorError, "Request address range is larger than NVRAM size(%08X)\r\n", static_cast<unsigned>(size));
    return kUsage;
  }
  if (int rc = util_showNVRAMmode()) return rc;
  buffer.reset(AllocWrapper(static_cast<unsigned>(length)));
  if (!buffer) return LogPrnt(kOutOfMemory, kColorPlain, "%s", allocMessage);
  return kOk;
}

}  // namespace

namespace {

// The word after `at`, moving `at` to it; null when there is none.
const char* NextWord(unsigned& at, int count, char** words) {
  if (static_cast<int>(at + 1) >= count) return nullptr;
  return words[++at];
}

}  // namespace

unsigned checkRange(unsigned index, int count, char** words, std::uint64_t& start, std::uint64_t& length) {
  const char* cursor = nullptr;
  start = Hex(words[index], &cursor);
  length = 1;
  unsigned at = index;
  // A number followed by anything but the end's "-" is no range.
  bool whole = start != kNoNumber && (*cursor == '\0' || *cursor == '-');
  if (*cursor == '\0') cursor = NextWord(at, count, words);
  if (cursor != nullptr) {
    bool isEnd = *cursor == '-';
    if (isEnd && *++cursor == '\0') cursor = NextWord(at, count, words);
    if (cursor != nullptr) {
      std::uint64_t value = Hex(cursor, &cursor);
      whole = whole && value != kNoNumber && *cursor == '\0' && (!isEnd || value >= start);
      length = isEnd ? value - start + 1 : value;
    }
  }
  // Refused as a range of no bytes: show and write answer 2.
  if (!whole) {
    length = 0;
    return at + 1;
  }
  // Widen to whole words so that every byte asked for is covered.
  length += start % 4;
  start -= start % 4;
  length = (length + 3) / 4 * 4;
  return at + 1;
}

int CmdDumpNvram(int argc, char** argv) {
  if (argc < 2) return ParamError();
  if (int rc = CheckUsesNvram()) return rc;
  if (int rc = CheckDriver()) return rc;
  if (int rc = CheckNvramSize()) return rc;
  return DumpNvramToFile(argv[1]);
}

int CmdSeRead(int argc, char** argv) {
  if (argc < 2) return ParamError();
  std::uint64_t start = 0, length = 0;
  checkRange(1, argc, argv, start, length);
  if (length == 0) return kUsage;
  if (int rc = CheckUsesNvram()) return rc;
  NvramBuffer buffer;
  if (int rc = PrepareRange(start, length, "CmdSeRead: pBuf allocation failed!\n", buffer)) return rc;
  common::MutBytes bytes(reinterpret_cast<std::uint8_t*>(buffer.get()), length);
  if (int rc = nvm::ReadOrReport(static_cast<std::uint32_t>(start), bytes)) return rc;
  util_print_tabular(static_cast<unsigned>(start), static_cast<unsigned>(start + length - 1),
                     reinterpret_cast<const std::uint8_t*>(buffer.get()));
  return kOk;
}

int CmdSeWrite(int argc, char** argv) {
  if (argc < 3) return ParamError();
  std::uint64_t start = 0, length = 0;
  unsigned valueIndex = checkRange(1, argc, argv, start, length);
  if (static_cast<int>(valueIndex) >= argc || length == 0) return kUsage;
  if (int rc = CheckUsesNvram()) return rc;
  // The whole word is the 32-bit value: "zz" or "12345678zz" is none.
  const std::optional<std::uint64_t> parsed = common::ParseUnsigned(argv[valueIndex], 16, 0xFFFFFFFFu);
  if (!parsed) return ParamError();
  const std::uint32_t value = static_cast<std::uint32_t>(*parsed);
  NvramBuffer buffer;
  if (int rc = PrepareRange(start, length, "CmdSeWrite: pBuf allocation failed!\n", buffer)) return rc;
  if (int rc = CheckOldBootCode()) return rc;

  // Every word of the range receives the value big-endian.
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.get());
  for (std::uint64_t i = 0; i < length; i += 4) {
    bytes[i] = static_cast<std::uint8_t>(value >> 24);
    bytes[i + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[i + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[i + 3] = static_cast<std::uint8_t>(value);
  }
  Print(kColorPlain, "Write data 0x%X to offset 0x%X", value, static_cast<unsigned>(start));
  Print(kColorPlain, "-0x%X", static_cast<unsigned>(start + length - 1));
  Print(kColorPlain, "\r\n");

  // `write` leaves the adapter unmarked: the quit step does not restart it.
  if (int rc = nvm::Write(static_cast<std::uint32_t>(start), common::Bytes(bytes, length), nvm::OnSuccess::kNoMark))
    return rc;
  // The cached NVRAM head may hold the old bytes now.
  UtilResetFWVersion();
  return kOk;
}

int CmdNicReset(int argc, char** argv) {
  if (argc > 1) return ParamError();
  if ((nvm::Flags() & kFlagCommandLine) == 0) {
    Print(kColorPlain, "The %s command is not valid in Interactive Mode\n", argv[0]);
    return kUsage;
  }
  UtilUpdateFWPassed();
  return kOk;
}

int CmdOtpChk(int argc, char** argv) {
  if (argc < 2 || argc > 3) return ParamError();
  int fileIndex = std::strcmp(argv[1], "-mac") == 0 ? 2 : 1;
  if (fileIndex >= argc) return ParamError();
  if (fileIndex + 1 < argc) {
    Print(kColorPlain, "Too many command parameters!\r\n");
    return kUsage;
  }
  if (!util_isOTPSupported()) {
    Print(kColorPlain, "Not applicable to this device\n");
    return kNotApplicable;
  }
  if (nvm::SelectedNic()->useNVRAM) {
    Print(kColorPlain, "Device is not using OTP.\n");
    return kNotApplicable;
  }
  Print(kColorPlain, "Can't access OTP of the NIC\n");
  return kOtpReadFailed;
}

}  // namespace od1
