// The simulated management controller's state, kept in <server>/bmc/state
// as key=value text between requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bmc/layout.h"

namespace bmc {

// Storage type codes the type query answers.
inline constexpr std::uint8_t kStorageFull = 0;
inline constexpr std::uint8_t kStorageLite = 1;
inline constexpr std::uint8_t kStorageLiter = 2;
inline constexpr std::uint8_t kStorageNone = 3;

// Static partition slots (bits of the 16-bit static bitmap) and the labels
// the catalogue uses, slot by slot.
inline constexpr unsigned kStaticSlots = 16;
inline constexpr const char* kDefaultStaticLabels[] = {"VES001", "VES002", "VES003", "VES004",
                                                       "VES005", "VES021", "VES022", "VES023"};
inline constexpr unsigned kDynamicSlots = 16;
// The largest drop box the controller grants, in 32 KiB blocks (64 MiB).
inline constexpr std::uint32_t kDefaultDropBoxLimitBlocks = 2048;
inline constexpr std::uint16_t kFirstHandle = 0x1234;
// Simulated milliseconds the controller takes to carry out a manifest and to
// create a drop box: until then it answers "in process" and its status polls
// "pending". 0 answers at once.
inline constexpr std::uint64_t kDefaultManifestMs = 5000;
inline constexpr std::uint64_t kDefaultCreateMs = 0;
// The server's system id, as the package tool getSystemId reports it.
inline constexpr char kDefaultSystemId[] = "0A1B";

struct StaticSlot {
  unsigned index = 0;  // bit in the static bitmap
  std::string label;   // VES001 ... VES256
};

struct DropBox {
  unsigned index = 0;  // bit in the dynamic bitmap
  std::uint16_t blocks = 0;
  std::string label;
  std::uint8_t attribute = 0;
};

struct Attachment {
  std::string disk;  // sdb, sdc, ...
  std::string label;
  PartitionKind kind = PartitionKind::kStatic;
  std::string digest;  // of a static partition's folder when it was attached
};

struct Session {
  bool active = false;
  std::uint16_t handle = 0;
  std::uint16_t timeoutS = 0;  // as the begin request gave it
  std::uint64_t lastMs = 0;    // simulated time of the last request in it
};

// Work the controller finishes in simulated time (creating the drop box,
// carrying out a manifest): polls of `sub` answer pending until `doneAtMs`,
// then `status`.
struct Pending {
  std::uint8_t sub = 0;
  std::uint64_t doneAtMs = 0;
  std::uint8_t status = 0;
  bool neverDone = false;
};

struct PowerSupply {
  std::uint16_t flag = 1;
  std::uint32_t number = 0;
  std::string version;
};

struct State {
  std::uint8_t storageType = kStorageFull;
  std::uint8_t accessState = 0;  // 0 enabled
  Session session;
  std::uint16_t nextHandle = kFirstHandle;
  std::vector<StaticSlot> statics;  // by index
  std::optional<DropBox> dropBox;
  unsigned dropBoxSlot = 0;  // the dynamic bit a creation takes
  std::uint32_t dropBoxLimitBlocks = kDefaultDropBoxLimitBlocks;
  std::vector<Attachment> attached;  // in attach order
  std::optional<Pending> pending;
  std::uint64_t manifestMs = kDefaultManifestMs;
  std::uint64_t createMs = kDefaultCreateMs;
  // The manifest hand-over: the header's selector, then the hash text.
  bool hashHeader = false;
  std::string hashText;
  std::uint8_t hashParts = 0;
  std::uint8_t stateFlag = 0;
  bool monolithic = true;
  bool depCheckSupported = true;
  std::uint8_t depCheckMajor = 1, depCheckMinor = 30;
  std::string systemId = kDefaultSystemId;  // the dependency query's system filter
  std::vector<PowerSupply> powerSupplies;
  std::vector<std::string> changedPartitions;  // static partitions written while attached

  const StaticSlot* StaticByIndex(unsigned index) const;
  const StaticSlot* StaticByLabel(std::string_view label) const;
  std::uint16_t StaticBitmap() const;
  std::uint16_t DynamicBitmap() const;
  const Attachment* AttachmentOf(std::string_view label) const;
};

// The state of a new controller: full storage, enabled, the catalogue's
// eight static partitions, two power supplies.
State DefaultState();

State LoadState(const std::filesystem::path& server);
void SaveState(const std::filesystem::path& server, const State& s);

// Whether `label` names a static partition: "VES" and three digits 001-256.
bool ValidStaticLabel(std::string_view label);

}  // namespace bmc
