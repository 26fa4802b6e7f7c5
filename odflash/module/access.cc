/*
 * Carries the module's access to NVRAM, OTP memory and registers through the table gpNvm. CallSlot
 * sits at the bottom, the raw wrappers add the fixed arguments, and Read and WriteRaw add the
 * selected row, the range check and the packing of bytes into words. Write, ReadWords and
 * WriteWords build on those two. Results of a write are marked in the adapter rows, on the
 * selected one and on the one sharing its NVRAM. The second row is found only after
 * SetSharedRowFinder has installed a finder.
 */
#include "odflash/module/access.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/values.h"
#include "odflash/module/print.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {

// Null means there is no table to call; the helpers below then answer null, 0, false or an error
// code instead of following it.
_OD1_NVM_INTERFACE_* gpNvm = nullptr;

namespace nvm {
namespace {

// The string is built once and lives until the program ends, so the c_str() pointers handed to the
// library stay valid.
const std::string& AccessId() {
  static const std::string id(common::values::kAccessId);
  return id;
}

constexpr std::uint32_t kRegisterSpace = 0;
constexpr std::uint32_t kOtpTarget = 2;

// Calls slot `fn` of the current table, or answers 55 when it is missing.
template <typename Fn, typename... Args>
int CallSlot(Fn _OD1_NVM_INTERFACE_::*slot, Args... args) {
  // The table has to be tested before the slot, since reading a slot of a null table would itself
  // fail.
  if (gpNvm == nullptr || gpNvm->*slot == nullptr) return kBadChipRevision;
  return static_cast<int>((gpNvm->*slot)(args...));
}

}  // namespace

_NIC_INFO* SelectedNic() {
  if (gpNvm == nullptr || gpNvm->g_CrvnNics == nullptr || gpNvm->m_global_vars.g_uCurSel == nullptr)
    return nullptr;
  // With two rows an index of 2 gives null. Where the table has no row count, the index is used
  // unchecked.
  unsigned sel = *gpNvm->m_global_vars.g_uCurSel;
  if (gpNvm->m_global_vars.g_nCrvnNics != nullptr && sel >= *gpNvm->m_global_vars.g_nCrvnNics)
    return nullptr;
  return &gpNvm->g_CrvnNics[sel];
}

unsigned NicCount() {
  return gpNvm && gpNvm->m_global_vars.g_nCrvnNics ? *gpNvm->m_global_vars.g_nCrvnNics : 0;
}
// The 0 given without a table is also a valid index; SelectedNic tells the two apart.
unsigned SelectedIndex() {
  return gpNvm && gpNvm->m_global_vars.g_uCurSel ? *gpNvm->m_global_vars.g_uCurSel : 0;
}
unsigned Flags() {
  if (gpNvm == nullptr || gpNvm->m_global_vars.g_uFlags == nullptr) return 0;
  // The host may change the flags during a command. The volatile read makes each call load them
  // again, so a loop that polls Closing sees the change.
  return *static_cast<volatile unsigned*>(gpNvm->m_global_vars.g_uFlags);
}
bool Closing() { return (Flags() & kFlagClosing) != 0; }

// The outputs are cleared first, so a missing slot leaves zeros and not the caller's old values.
// None of the pointers may be null.
int GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
  *major = *minor = *build = 0;
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_version, major, minor, build);
}
// The length counts 32-bit words, not bytes, and no range check is made at this level.
int ReadFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_fw, handle, offset, buffer, words, AccessId().c_str());
}
int WriteFw(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_write_fw, handle, offset, buffer, words, AccessId().c_str());
}
int ReadOtp(std::uint32_t handle, std::uint32_t offset, std::uint32_t* buffer, std::uint32_t words) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_fw2, handle, offset, buffer, words,
                  AccessId().c_str(), kOtpTarget);
}
int ReadReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t* value) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_read_nic_mem, handle, kRegisterSpace, offset, value,
                  AccessId().c_str());
}
int WriteReg(std::uint32_t handle, std::uint32_t offset, std::uint32_t value) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_write_nic_mem, handle, kRegisterSpace, offset, value,
                  AccessId().c_str());
}
int GetAsfTable(std::uint32_t handle, _TV_ASF_TABLE* table) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_asf_table, handle, table);
}
int GetServiceName(std::uint32_t handle, char* buffer, std::uint32_t length) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_get_svc_name, handle, buffer, length);
}
int InitDiag(std::uint32_t handle) { return CallSlot(&_OD1_NVM_INTERFACE_::tv_init_diag, handle); }
int UnInitDiag(std::uint32_t handle) { return CallSlot(&_OD1_NVM_INTERFACE_::tv_uninit_diag, handle); }
int EnableDevice(std::uint32_t handle, std::uint32_t mode) {
  return CallSlot(&_OD1_NVM_INTERFACE_::tv_enable_dev, handle, mode);
}

std::uint32_t HandleOf(const _NIC_INFO& nic) { return tavi::Get32(nic.adapter, tavi::adapter::kHandle); }

std::uint32_t ChipRevId() {
  const _NIC_INFO* nic = SelectedNic();
  return nic == nullptr ? 0 : tavi::Get32(nic->adapter, tavi::adapter::kChipRevId);
}

// Compares bus and device but not the PCI function, so two functions of one device match. The
// first match wins, and index is left alone when there is none.
bool RowAtSamePciDevice(unsigned& index) {
  _NIC_INFO* nic = SelectedNic();
  if (nic == nullptr) return false;
  std::uint32_t bus = tavi::Get32(nic->adapter, tavi::adapter::kBusNumber);
  std::uint32_t dev = tavi::Get32(nic->adapter, tavi::adapter::kDeviceNumber);
  unsigned selected = SelectedIndex();
  for (unsigned i = 0; i < NicCount(); ++i) {
    // The selected row would match itself.
    if (i == selected) continue;
    const _TV_ADAPTER_INFO_EX& other = gpNvm->g_CrvnNics[i].adapter;
    if (tavi::Get32(other, tavi::adapter::kBusNumber) == bus &&
        tavi::Get32(other, tavi::adapter::kDeviceNumber) == dev) {
      index = i;
      return true;
    }
  }
  return false;
}

namespace {
SharedRowFinder g_sharedRowFinder = nullptr;
}  // namespace

// The finder answers non-zero once it has set index. That must be a valid row, because
// UpdateSelectedAndTwin uses it directly.
void SetSharedRowFinder(SharedRowFinder finder) { g_sharedRowFinder = finder; }

bool SharedNvramRow(unsigned& index) { return g_sharedRowFinder != nullptr && g_sharedRowFinder(index) != 0; }

namespace {

// Rounds up to whole words: 5 bytes take 2 words, 0 bytes take none.
std::uint32_t WordCount(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 3) / 4); }

// Once the NVRAM is sized, no transfer may reach beyond it: on a serial
// EEPROM an address past the end wraps to the start.
bool InsideNvram(const _NIC_INFO& nic, std::uint32_t offset, std::size_t bytes) {
  // A size of 0 means not sized yet, so there is no limit to check against.
  if (nic.nvramSize == 0) return true;
  // Subtracting after the first test cannot go below zero, whereas offset plus length could wrap.
  // The rounded length counts, as whole words travel: with size 0x100, 4 bytes at 0xFC fit
  // exactly, and 4 at 0xFE fail because 2 are left.
  return offset <= nic.nvramSize && WordCount(bytes) * std::uint64_t{4} <= nic.nvramSize - offset;
}

// Applies `update` to the selected row and the row sharing its NVRAM.
template <typename Update>
void UpdateSelectedAndTwin(Update update) {
  _NIC_INFO* nic = SelectedNic();
  if (nic == nullptr) return;
  update(*nic);
  unsigned twin = 0;
  if (SharedNvramRow(twin)) update(gpNvm->g_CrvnNics[twin]);
}

}  // namespace

int Read(std::uint32_t offset, common::MutBytes bytes) {
  _NIC_INFO* nic = SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  if (!InsideNvram(*nic, offset, bytes.size())) {
    Trace("NVRAM read at 0x%X of %zu bytes is outside the NVRAM\r\n", offset, bytes.size());
    return kInvalidNvramOffset;
  }
  // The library fills whole words, so they land in a buffer of their own. For 6 bytes it reads 8
  // and 6 are copied, which keeps the caller's span from being overrun.
  std::vector<std::uint32_t> words(WordCount(bytes.size()));
  int rc = ReadFw(HandleOf(*nic), offset, words.data(), static_cast<std::uint32_t>(words.size()));
  // After a failure the caller's bytes stay as they were.
  if (rc == 0 && !bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return rc;
}

int ReadOrReport(std::uint32_t offset, common::MutBytes bytes) {
  if (Read(offset, bytes) == 0) return kOk;
  Print(kColorError, "Failed to read NVRAM!\r\n");
  return kNvramReadFailed;
}

int WriteRaw(std::uint32_t offset, common::Bytes bytes) {
  _NIC_INFO* nic = SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  if (!InsideNvram(*nic, offset, bytes.size())) {
    Trace("NVRAM write at 0x%X of %zu bytes is outside the NVRAM\r\n", offset, bytes.size());
    return kInvalidNvramOffset;
  }
  // The padding reaches the NVRAM too: writing 5 bytes stores 8 and zeroes the 3 after them. To
  // keep those bytes, read them first and write whole words.
  std::vector<std::uint32_t> words(WordCount(bytes.size()), 0);
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  return WriteFw(HandleOf(*nic), offset, words.data(), static_cast<std::uint32_t>(words.size()));
}

// A refused offset or a missing adapter takes the same failure path as a library error, so the
// advice is printed even when nothing was written.
int Write(std::uint32_t offset, common::Bytes bytes, OnSuccess onSuccess) {
  if (WriteRaw(offset, bytes) != 0) {
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  if (onSuccess == OnSuccess::kMarkUpdated) UtilUpdateFWPassed();
  return kOk;
}

// The bytes 12 34 56 78 become 0x12345678 on any host. On failure words is left unchanged.
int ReadWords(std::uint32_t offset, std::span<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  if (int rc = Read(offset, bytes); rc != 0) return rc;
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = common::LoadBe32(bytes, i * 4);
  return kOk;
}

// Goes through WriteRaw, so a caller that needs the adapter marked must do that itself.
int WriteWords(std::uint32_t offset, std::span<const std::uint32_t> words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreBe32(bytes, i * 4, words[i]);
  return WriteRaw(offset, bytes);
}

// Makes no NVRAM range check and no byte swap, unlike ReadWords.
int ReadOtpWords(std::uint32_t offset, std::span<std::uint32_t> words) {
  _NIC_INFO* nic = SelectedNic();
  if (nic == nullptr) return kBadChipRevision;
  return ReadOtp(HandleOf(*nic), offset, words.data(), static_cast<std::uint32_t>(words.size()));
}

}  // namespace nvm

void UtilUpdateFWFail() {
  Print(kColorError, "Failed to write NVRAM!\r\nPlease use 'restorenvram' command to restore the original NVRAM content!\r\n");
  // The twin shares the NVRAM that was left partly written: it must not be
  // restarted on it either.
  nvm::UpdateSelectedAndTwin([](_NIC_INFO& n) { n.updateFailed = 1; });
}

void UtilUpdateFWPassed() {
  // Sets its own mark only; an earlier updateFailed mark stays.
  nvm::UpdateSelectedAndTwin([](_NIC_INFO& n) { n.nvramUpdated = 1; });
}

}  // namespace od1
