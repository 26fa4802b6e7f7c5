// Start-up checks, the adapter list, the driver gate and the adapter table.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/values.h"

namespace od2 {

using namespace common::result;

// Set by the constructor and cleared by the destructor of the context it points to.
Cod2Helper* gpToolHlp = nullptr;
bool g_bAppendMACAtEnd = false;

std::uint32_t Cod2Helper::mdwFlags = 0;
int Cod2Helper::mhLogFile = 0;
int Cod2Helper::mdwRetCode = 0;
bool Cod2Helper::mbCmdMode = false;
std::uint32_t Cod2Helper::muNicIdx = kNoSelection;
bool Cod2Helper::mbAll = false;
bool Cod2Helper::mbReadBytesInBuffer = false;
std::uint32_t Cod2Helper::mhHandle = 0xFFFFFFFF;
std::array<std::uint32_t, 256> Cod2Helper::muBuf{};
unsigned Cod2Helper::muCmdId = 0;
std::vector<std::string> Cod2Helper::msCmdWords;
std::string Cod2Helper::msCmdStr;

namespace {

// The first part that differs decides: 6.8.0 passes a need of 6.4.3 because 8 is above 4, and the
// build is not looked at. Equal versions pass.
bool AtLeast(const values::Version3& found, const values::Version3& need) {
  if (found.major != need.major) return found.major > need.major;
  if (found.minor != need.minor) return found.minor > need.minor;
  return found.build >= need.build;
}

}  // namespace

// The context is reachable through gpToolHlp from the start, so that the
// start-up checks can print and report their codes.
Cod2Helper::Cod2Helper(int arg, Library& library) : library_(library) {
  gpToolHlp = this;
  cur_sel_ = 0;
  dump_file_.clear();
  // This must be false before Initialize, which returns at once when the context is already valid.
  valid_ = false;
  arg_ = arg;
  Initialize(arg);
}

Cod2Helper::~Cod2Helper() {
  nics_.clear();
  library_.Uninitialize();
  DisableLog();
  // Cleared only while it still points here, so destroying an older context does not take away a
  // newer one.
  if (gpToolHlp == this) gpToolHlp = nullptr;
}

// The steps depend on each other: the library version is checked before the library is opened, and
// the driver gate needs the finished adapter list. valid_ is set first and taken back by the step
// that fails.
void Cod2Helper::Initialize(int) {
  if (valid_) return;
  SetCursorColor(kNormal);
  valid_ = true;
  if (!TaviVersionCheck()) {
    internal_error_handler(kLibraryTooOld);
    valid_ = false;
    return;
  }
  // A library that does not open makes the context invalid, but the list is still attempted; the
  // driver gate is then skipped.
  if (library_.InitializeEx(0) != 0) valid_ = false;
  // An empty list does not clear valid_. CheckCurrentDeviceSelection reports that case later.
  if (!BuildNICList()) return;
  if (valid_ && !DriverVersionCheck()) {
    internal_error_handler(kDriverTooOld);
    valid_ = false;
  }
}

// A library whose version cannot be read counts as too old (0.0.0).
bool Cod2Helper::TaviVersionCheck() {
  values::Version3 v{0, 0, 0};
  // All three parts are reset on failure, so a partly filled version cannot pass.
  if (library_.GetVersion(&v.major, &v.minor, &v.build) != 0) v = {0, 0, 0};
  if (AtLeast(v, values::kMinLibrary)) return true;
  Output(kError, "TAVI version: current = %u.%u.%u, required = %d.%d.%d or later\n", v.major, v.minor, v.build,
         static_cast<int>(values::kMinLibrary.major), static_cast<int>(values::kMinLibrary.minor),
         static_cast<int>(values::kMinLibrary.build));
  return false;
}

// Returns true when at least one adapter was kept. A failing query for one adapter only skips that
// adapter, whereas a failing count or handle query ends the whole build.
bool Cod2Helper::BuildNICList() {
  std::uint32_t count = 0;
  if (library_.GetNumPhyNicEx(&count) != 0 || count == 0) return false;
  std::vector<std::uint32_t> handles(count);
  if (library_.GetAllPhyNicHandles(handles.data(), count) != 0) return false;
  for (std::uint32_t h : handles) {
    auto nic = std::make_unique<_NIC_INFO>();
    // The version word has to be in the block before the library is asked to fill it; the same
    // goes for the second block below.
    tavi::Set32(nic->adapter, tavi::adapter::kVersion, TV_ADAPTER_INFO_EX_VERSION);
    if (library_.GetPhyNic(h, &nic->adapter) != 0) continue;
    // The flags and the family come from the block just read, so these tests cannot move above
    // GetPhyNic.
    if ((nic->Flags() & 1) != 0) continue;
    if (EngineFor(nic.get()) == nullptr) continue;
    tavi::Set32(nic->crvn, tavi::crvn::kVersion, TV_CRVN_NIC_INFO_EX_VERSION);
    if (library_.GetCRVNNicInfoEx(h, &nic->crvn) != 0) continue;
    // The position in this list is the adapter's index everywhere else. Skipped adapters leave no
    // gap, so an index can differ from the library's own order.
    nics_.push_back(std::move(nic));
  }
  return !nics_.empty();
}

// The driver name is checked before the version, and each refusal prints its own message. The
// minimum version depends on the family.
bool Cod2Helper::CanUpgradeFW(const _NIC_INFO& nic) {
  const values::Version3& need =
      IsTenGig(&nic) ? values::kMinDriverTenGig : values::kMinDriverGigabit;
  const std::string name = nic.DriverName();
  if (std::find(values::kDriverNames.begin(), values::kDriverNames.end(), name) == values::kDriverNames.end()) {
    Output(kError, "Driver \"%s\" is not supported: this utility needs the \"cod2\" or \"cod2x\" driver!\r\n",
           name.c_str());
    return false;
  }
  // Parts that cannot be parsed stay 0: "1.0" counts as 1.0.0, and text without a leading number
  // as 0.0.0.
  values::Version3 found{0, 0, 0};
  std::sscanf(nic.DriverVersion().c_str(), "%u.%u.%u", &found.major, &found.minor, &found.build);
  if (AtLeast(found, need)) return true;
  Output(kError, "Driver version %u.%u.%u or greater is required to use this utility!\r\n", need.major, need.minor,
         need.build);
  return false;
}

bool Cod2Helper::DriverVersionCheck() {
  for (const auto& nic : nics_) {
    // Only adapters whose interface is up are held to the driver rule, but one of them failing is
    // enough to refuse the start.
    if (nic->IfUp() && !CanUpgradeFW(*nic)) return false;
  }
  return true;
}

// Updates the size and the two buffering flags in the record as well as returning the size, so
// callers that read those fields have to call it first. An index out of range goes to
// error_handler.
std::uint32_t Cod2Helper::GetNvmSize(unsigned index) {
  _NIC_INFO* nic = GetNicInfo(index);
  if (nic == nullptr) error_handler(kNvramSizeFailed);
  std::uint32_t strap = 0;
  std::string id(common::values::kAccessId);
  if (library_.ReadNicMem(nic->Handle(), 3, 0x6414, &strap, id.c_str()) == 0 &&
      (strap & 0x3000003) == 0x2000003) {
    nic->SetNvramSizeWord(nic->NvramSizeWord() | 1);
  }
  const std::uint32_t word = nic->NvramSizeWord();
  // The low 12 bits are not part of the size. A word of 0x1001 gives nvm_size 0x1000 and buffered
  // 1, and the function returns 0x1001.
  nic->nvm_size = word & ~0xFFFu;
  nic->buffered = word & 1;
  nic->non_buffered = nic->buffered ^ 1;
  return nic->nvm_size + nic->buffered;
}

// The empty list is tested first, since with no adapters the index would be out of range too and
// the wrong message would appear.
int Cod2Helper::CheckCurrentDeviceSelection() {
  if (nics_.empty()) {
    Output(kError, "There are no device on the system that this tool supports!.\r\n");
    return kAdapterNotFound;
  }
  if (cur_sel_ >= NicCount()) {
    Output(kError, "Device index number is out of range.\r\nPlease select a valid device using the 'dev' command.\r\n");
    return kUsage;
  }
  return 0;
}

// All four ids have to match within the same row of the list.
bool Cod2Helper::CanIbAddedForThisDevice() {
  const _NIC_INFO* nic = GetNicInfo(cur_sel_);
  if (nic == nullptr) return false;
  return std::any_of(values::kIbDeviceList.begin(), values::kIbDeviceList.end(), [&](const auto& row) {
    return row.vendor == nic->VendorId() && row.device == nic->DeviceId() && row.subVendor == nic->SubVendorId() &&
           row.subDevice == nic->SubDeviceId();
  });
}

// The range check other methods rely on: an index past the end gives null. The record stays owned
// by nics_, so the pointer must not be deleted or kept beyond the context.
_NIC_INFO* Cod2Helper::GetNicInfo(unsigned index) { return index < NicCount() ? nics_[index].get() : nullptr; }

// At most 519 characters of the path are kept. An empty path restores the state the constructor
// starts with.
void Cod2Helper::SetNvramDumpFile(const std::string& path) { dump_file_ = path.substr(0, 519); }

void Cod2Helper::disp_dev_title() {
  Output(kPlain, "C Brd      MAC      Drv                     Name\r\n");
  Output(kPlain, "- ---- ------------ --- ------------------------------------------------------\r\n");
}

// An index out of range prints nothing and still returns 0.
int Cod2Helper::disp_dev_info(unsigned index) {
  const _NIC_INFO* nic = GetNicInfo(index);
  if (nic == nullptr) return 0;
  if (index == cur_sel_) SetCursorColor(kNormal);
  Output(kPlain, "%01u %04lX %-12s %-3s %s\r\n", index, static_cast<unsigned long>(nic->DeviceId()),
         nic->MacText().c_str(), nic->IfUp() ? "Yes" : "No", nic->Name().c_str());
  if (index == cur_sel_) SetCursorColor(kNormal);
  return 0;
}

}  // namespace od2
