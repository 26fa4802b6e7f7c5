// The simulated server: a directory that holds the adapters the management
// library stand-in reports, with their identity, registers, memories, state,
// counters and fault plans, all in plain files:
//
//   DIR/server.conf              settings (library version, handle policy)
//   DIR/lock                     taken (flock) around every operation
//   DIR/faults, DIR/counters     plan and counters of the calls that name no adapter
//   DIR/parts/<part>/nvram.bin   NVRAM or EEPROM bytes in NVRAM order; the
//   DIR/parts/<part>/otp.bin     ports of a dual-port part share their part
//   DIR/adapters/<if>/identity   key=value: what the library records report
//   DIR/adapters/<if>/registers  key=value: register offset = value
//   DIR/adapters/<if>/state      key=value: interface, driver, diagnostic holder
//   DIR/adapters/<if>/counters   key=value: calls per operation, words, time
//   DIR/adapters/<if>/faults     the fault plan, one fault per line
//   DIR/adapters/<if>/phy.bin    external PHY firmware (10-gigabit functions
//                                with an external PHY; none: no firmware)
//
// An adapter is named by its interface name. Several processes use one
// server at once: every operation holds the lock, and every change is in
// the files before the operation returns.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profiles/profiles.h"
#include "platform/sim/faults.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/memory.h"

namespace sim {

// The one environment variable through which the library stand-in finds its
// server. Only the stand-in reads it; the programs take no environment.
inline constexpr const char* kServerEnvVar = "FWLAB_SERVER";

// Exit status of a process whose simulated power was cut during an NVRAM
// write.
inline constexpr int kPowerCutExitStatus = 222;

struct LibraryVersion {
  std::uint32_t major = 6, minor = 8, build = 50;
};
std::string FormatVersion(const LibraryVersion& v);
std::optional<LibraryVersion> ParseVersion(std::string_view text);

struct Settings {
  LibraryVersion library;
  // Handles change on every TaviRefreshData, to catch callers that keep a
  // handle across a refresh.
  bool handlesChangeOnRefresh = false;
};

// What the library reports about one adapter (one PCI function).
struct Identity {
  std::string interface;  // operating-system interface name, also the folder name
  std::string profile;    // chip-line profile it was made from
  std::string model;      // display name
  std::uint32_t family = 2;
  std::uint32_t flags = 0;  // bit 0: the library tells callers to ignore it
  std::array<std::uint8_t, 6> mac{};
  std::uint32_t vendorId = 0, deviceId = 0, subVendorId = 0, subDeviceId = 0;
  std::uint32_t chipRevId = 0, chipId = 0, idWord = 0, variantId = 0;
  std::uint32_t mediaType = 0, mediaWord = 0, busType = 0;
  std::uint32_t bus = 0, device = 0, function = 0, port = 0;
  std::uint32_t connection = 0;     // maker record word at 116
  std::uint32_t wordAfterPort = 0;  // maker record word at 164
  std::uint32_t extPhyType = 0;     // 10-gigabit: external PHY type, 0 for none
  std::string driverName = "vq9";
  std::string driverVersion = "3.58.0";
  std::string part;  // the folder under parts/ that holds the memories
  profiles::NvramKind nvramKind = profiles::NvramKind::kFlashBuffered;
  std::uint32_t nvramSize = 0, pageSize = 0, sectorSize = 0, otpSize = 0;
  bool nvramWraps = true;  // EEPROM only
  profiles::Timing timing{};
};

struct State {
  bool ifUp = true;
  bool driverSuspended = false;
  bool downByCaller = false;  // taken down with mode 0; bringing it up again is a restart
  std::int64_t diagPid = 0;   // process holding diagnostic access, 0 for none
};

struct Counters {
  std::map<std::string, std::uint64_t> calls;  // per operation name
  std::uint64_t wordsRead = 0, wordsWritten = 0, bytesChanged = 0;
  std::uint64_t otpWordsRead = 0, otpWordsWritten = 0;
  std::uint64_t restarts = 0, powerCuts = 0;
  std::uint64_t deviceTimeNs = 0;
};

using Registers = std::map<std::uint32_t, std::uint32_t>;

std::string_view NvramKindName(profiles::NvramKind kind);
std::optional<profiles::NvramKind> ParseNvramKind(std::string_view name);
std::string MacText(const std::array<std::uint8_t, 6>& mac);  // 12 lower-case hex digits
std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view text);

// The identity of a new adapter made from a profile (port `port` of it).
Identity IdentityFromProfile(const profiles::ChipProfile& p, unsigned port);

class Server {
 public:
  explicit Server(std::filesystem::path dir);

  // Makes an empty server in `dir` (created; it must not hold a server).
  static Server Create(const std::filesystem::path& dir, const Settings& settings = {});

  const std::filesystem::path& dir() const { return dir_; }
  bool Exists() const;

  // The server's lock, held while the object lives.
  class Lock {
   public:
    explicit Lock(const std::filesystem::path& file);
    ~Lock();
    Lock(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;

   private:
    int fd_ = -1;
  };
  Lock Acquire() const;

  Settings LoadSettings() const;
  void SaveSettings(const Settings& s) const;

  // Adapters in PCI order (bus, device, function), then by name.
  std::vector<std::string> AdapterNames() const;
  bool HasAdapter(std::string_view name) const;

  Identity LoadIdentity(std::string_view name) const;
  void SaveIdentity(const Identity& id) const;
  State LoadState(std::string_view name) const;
  void SaveState(std::string_view name, const State& s) const;
  Registers LoadRegisters(std::string_view name) const;
  void SaveRegisters(std::string_view name, const Registers& r) const;
  // Counters and fault plans of an adapter; an empty name means the
  // server's own, for the calls that name no adapter.
  Counters LoadCounters(std::string_view name) const;
  void SaveCounters(std::string_view name, const Counters& c) const;
  std::vector<Fault> LoadFaults(std::string_view name) const;
  void SaveFaults(std::string_view name, const std::vector<Fault>& plan) const;

  std::filesystem::path NvramPath(const Identity& id) const;
  std::filesystem::path OtpPath(const Identity& id) const;
  std::filesystem::path PhyPath(std::string_view name) const;
  MemoryFile OpenNvram(const Identity& id) const;
  MemoryFile OpenOtp(const Identity& id) const;  // the part must have OTP

  // Adds one part with its adapters (one per port, sharing the memories).
  // The names must be free; `nvram` must hold the part's NVRAM size and
  // `otp` its OTP size.
  void AddPart(std::string_view part, const std::vector<Identity>& ports, const Registers& registers,
               std::span<const std::uint8_t> nvram, std::span<const std::uint8_t> otp) const;
  // A part name not in use yet ("part0", "part1", ...).
  std::string FreePartName() const;

 private:
  std::filesystem::path AdapterDir(std::string_view name) const;
  std::filesystem::path ScopeDir(std::string_view name) const;

  std::filesystem::path dir_;
};

}  // namespace sim
