/*
 * Formats console and trace lines for the sinks in gpNvm and moves NVRAM words between device and
 * host order for the selected adapter. Without a table or sink the text is dropped, and without an
 * adapter the handle is 0. Reads convert in the caller's buffer once the library has succeeded;
 * writes convert into a copy.
 */
#include "odflash/selfboot/sb_io.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "odflash/shell/nvm_access.h"
#include "platform/vivaror/tavi_records.h"

namespace od1::sb_io {

void Say(unsigned short colour, const char* format, ...) {
  if (gpNvm == nullptr || gpNvm->Output == nullptr) return;
  // Longer text is cut to 1023 characters.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The text is already formatted, so it goes through "%s"; a percent sign in it would otherwise
  // be read as a new conversion.
  gpNvm->Output(colour, "%s", line);
}

void Trace(const char* format, ...) {
  if (gpNvm == nullptr || gpNvm->DebugPrint == nullptr) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  gpNvm->DebugPrint("%s", line);
}

bool Verbose() { return (nvm::Flags() & kFlagDebug) != 0; }

std::uint32_t Handle() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? 0 : nvm::HandleOf(*nic);
}

std::uint32_t ChipRevId() {
  const _NIC_INFO* nic = nvm::SelectedNic();
  return nic == nullptr ? 0 : tavi::Get32(nic->adapter, tavi::adapter::kChipRevId);
}

int ReadWords(std::uint32_t offset, std::uint32_t* words, unsigned count) {
  int rc = nvm::ReadFw(Handle(), offset, words, count);
  if (rc != 0) return rc;
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t b[4];
    std::memcpy(b, &words[i], 4);  // buffer bytes are NVRAM bytes
    words[i] = common::LoadBe32(b, 0);
  }
  return 0;
}

int WriteWords(std::uint32_t offset, const std::uint32_t* words, unsigned count) {
  std::vector<std::uint32_t> device(count);
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t b[4];
    common::StoreBe32(b, 0, words[i]);
    std::memcpy(&device[i], b, 4);
  }
  return nvm::WriteFw(Handle(), offset, device.data(), count);
}

}  // namespace od1::sb_io
