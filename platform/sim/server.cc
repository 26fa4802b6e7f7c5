/*
 * Keeps a simulated server as a directory of small text files and binary memory images, and
 * converts between those files and the structs in memory. Create lays out the directory, AddPart
 * fills in a part with its adapters, and paired load and save methods move settings, identity,
 * state, registers, counters and faults. Those methods take no lock: a caller holds the result of
 * Acquire around a whole load, change and save. Names are checked before they become part of a
 * path, and failures surface as StoreError.
 */
#include "platform/sim/server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace sim {
namespace fs = std::filesystem;
namespace {

// The presence of this file is what marks a directory as a server; see Exists.
constexpr std::string_view kSettingsFile = "server.conf";

// "server" is kept for the scope of the calls that name no adapter.
bool ValidName(std::string_view name) {
  // Names become folder names. "." and ".." consist of permitted characters but would lead out of
  // the folder, so they are excluded by hand; a slash already fails the character test below.
  if (name.empty() || name == "." || name == ".." || name == "server" || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

// The throwing form, for names about to be used in a path. HasAdapter and AdapterNames use
// ValidName directly, where a bad name just means there is no such adapter.
void RequireName(std::string_view name) {
  if (!ValidName(name)) throw StoreError("invalid adapter or part name: '" + std::string(name) + "'");
}

KeyValues LoadKv(const fs::path& path) { return KeyValues::Parse(ReadTextFile(path), path.string()); }
KeyValues LoadKvIfAny(const fs::path& path) { return KeyValues::Parse(ReadTextFileIfAny(path), path.string()); }

std::uint32_t U32(const KeyValues& kv, std::string_view key, std::uint32_t fallback) {
  const std::uint64_t v = kv.Number(key, fallback);
  // Rejected rather than cut off: 0x100000000 would otherwise turn into 0.
  if (v > 0xFFFFFFFFu) throw StoreError("value of " + std::string(key) + " exceeds 32 bits");
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string FormatVersion(const LibraryVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

// Takes one component per round. "6.8.50" yields 6 and leaves "8.50", then 8 and "50", and the
// last round takes all that remains. "6.8" fails in the second round, where no dot is left.
std::optional<LibraryVersion> ParseVersion(std::string_view text) {
  std::uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto n = ParseNumber(text.substr(0, dot));
    // `text` still begins with the current component here, so the prefix test keeps hexadecimal
    // out of every position.
    if (!n || *n > 0xFFFFFFFFu || text.substr(0, 2) == "0x") return std::nullopt;
    parts[i] = static_cast<std::uint32_t>(*n);
    // After the last component dot equals the text's size, and substr(dot + 1) would throw
    // std::out_of_range.
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return LibraryVersion{parts[0], parts[1], parts[2]};
}

// These words are stored in the identity files, so changing one makes existing servers unreadable
// to LoadIdentity.
std::string_view NvramKindName(profiles::NvramKind kind) {
  switch (kind) {
    case profiles::NvramKind::kFlashBuffered: return "flash-buffered";
    case profiles::NvramKind::kFlashUnbuffered: return "flash-unbuffered";
    case profiles::NvramKind::kEeprom: return "eeprom";
    case profiles::NvramKind::kNone: return "none";
  }
  return "?";
}

std::optional<profiles::NvramKind> ParseNvramKind(std::string_view name) {
  // Searches by way of NvramKindName, so the spellings exist once. A new kind has to be added to
  // this list as well as to the switch.
  for (auto k : {profiles::NvramKind::kFlashBuffered, profiles::NvramKind::kFlashUnbuffered,
                 profiles::NvramKind::kEeprom, profiles::NvramKind::kNone})
    if (NvramKindName(k) == name) return k;
  return std::nullopt;
}

std::string MacText(const std::array<std::uint8_t, 6>& mac) {
  // Twelve digits and the terminating zero.
  char buf[13];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return buf;
}

std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view text) {
  if (text.size() != 12) return std::nullopt;
  std::array<std::uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) {
    // The prefix makes ParseNumber read the pair as hexadecimal: "1f" gives 31. Two digits cannot
    // exceed 255, so the cast below loses nothing. The separated 17-character form has already
    // failed the length test.
    auto n = ParseNumber("0x" + std::string(text.substr(2 * i, 2)));
    if (!n) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(*n);
  }
  return mac;
}

// Fills in what the profile determines. Interface, MAC address, part, bus and device stay at their
// defaults, and AddAdapter sets them.
Identity IdentityFromProfile(const profiles::ChipProfile& p, unsigned port) {
  Identity id;
  id.profile = p.name;
  id.model = "Corvane " + std::string(p.model) + (p.family == 5 ? " 10 Gigabit Ethernet" : " Gigabit Ethernet");
  id.family = p.family;
  id.vendorId = p.vendorId;
  id.deviceId = p.deviceId;
  id.subVendorId = p.subVendorId;
  id.subDeviceId = p.subDeviceId;
  id.chipRevId = p.chipRevId;
  id.chipId = p.chipId;
  id.idWord = p.idWord;
  id.variantId = p.variantId;
  id.mediaType = p.mediaType;
  // Starts out equal to the media type, the same fallback LoadIdentity uses when the file has no
  // media_word.
  id.mediaWord = p.mediaType;
  id.busType = p.busType;
  // Each port is one PCI function, so both numbers are the same in a new adapter.
  id.function = port;
  id.port = port;
  id.nvramKind = p.nvramKind;
  id.nvramSize = p.nvramSize;
  id.pageSize = p.pageSize;
  id.sectorSize = p.sectorSize;
  id.otpSize = p.otpSize;
  id.timing = p.timing;
  return id;
}

Server::Server(fs::path dir) : dir_(std::move(dir)) {}

Server Server::Create(const fs::path& dir, const Settings& settings) {
  Server s(dir);
  if (s.Exists()) throw StoreError(dir.string() + " already holds a simulated server");
  std::error_code ec;
  fs::create_directories(dir / "adapters", ec);
  // Skipped after a failure, as a second call would overwrite the error in ec.
  if (!ec) fs::create_directories(dir / "parts", ec);
  if (ec) throw StoreError("cannot create " + dir.string() + ": " + ec.message());
  { Lock lock(dir / "lock"); }
  // The settings come last. Until they are written Exists returns false and Acquire refuses the
  // directory, so a Create that failed on the way can be repeated.
  s.SaveSettings(settings);
  return s;
}

bool Server::Exists() const {
  std::error_code ec;
  // The error_code overload turns an unreadable or missing path into false instead of an
  // exception.
  return fs::is_regular_file(dir_ / kSettingsFile, ec);
}

// The contents of the file do not matter, only the flock on it. It is created on demand and stays
// in place when the lock is released.
Server::Lock::Lock(const fs::path& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw StoreError("cannot open " + file.string() + ": " + std::strerror(errno));
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal can interrupt the wait, which then simply starts again.
    if (errno == EINTR) continue;
    // Saved because close may change errno before the message is built.
    const int e = errno;
    ::close(fd_);
    throw StoreError("cannot lock " + file.string() + ": " + std::strerror(e));
  }
}

Server::Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

// The source gives up its descriptor; otherwise its destructor would close it and release the lock
// while the new object still counts on it.
Server::Lock::Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// Waits until no other holder is left. Every call opens the file anew, so a second Acquire in a
// process that still holds the first one blocks forever.
Server::Lock Server::Acquire() const {
  // Checked first because the Lock constructor creates its file, which would leave a stray one in
  // an unrelated directory.
  if (!Exists()) throw StoreError(dir_.string() + " is not a simulated server");
  return Lock(dir_ / "lock");
}

Settings Server::LoadSettings() const {
  const KeyValues kv = LoadKv(dir_ / kSettingsFile);
  Settings s;
  // The default goes in as text, so a missing key and a stored value pass through the same parser.
  const std::string v = kv.Text("library_version", FormatVersion(s.library));
  auto parsed = ParseVersion(v);
  if (!parsed) throw StoreError("malformed library_version: " + v);
  s.library = *parsed;
  s.handlesChangeOnRefresh = kv.Flag("handles_change_on_refresh", false);
  return s;
}

void Server::SaveSettings(const Settings& s) const {
  KeyValues kv;
  kv.Set("library_version", FormatVersion(s.library));
  kv.SetFlag("handles_change_on_refresh", s.handlesChangeOnRefresh);
  WriteTextFileAtomic(dir_ / kSettingsFile,
                      kv.Format("Simulated server settings.\n"
                                "library_version: what TaviGetVersion reports (major.minor.build)\n"
                                "handles_change_on_refresh: 1 gives every adapter a new handle on each TaviRefreshData"));
}

fs::path Server::AdapterDir(std::string_view name) const {
  RequireName(name);
  return dir_ / "adapters" / std::string(name);
}

// An empty name selects the server's own directory, which is how the counters and faults of calls
// without an adapter end up beside server.conf. Methods that use AdapterDir directly reject an
// empty name.
fs::path Server::ScopeDir(std::string_view name) const { return name.empty() ? dir_ : AdapterDir(name); }

std::vector<std::string> Server::AdapterNames() const {
  // The tuple's member order is the sort order. Bus numbers compare as numbers, so bus 2 comes
  // before bus 10, and the name decides only between equal PCI positions.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_ / "adapters", ec)) {
    const std::string name = entry.path().filename().string();
    // A folder counts as an adapter once its identity is there. SaveIdentity creates the folder
    // first, so an interrupted one can lack the file.
    if (!ValidName(name) || !fs::is_regular_file(entry.path() / "identity")) continue;
    const Identity id = LoadIdentity(name);
    found.emplace_back(id.bus, id.device, id.function, name);
  }
  // If the directory cannot be opened, the iterator equals the end and the loop body never runs;
  // the error shows up here instead of as an empty list.
  if (ec) throw StoreError("cannot list " + (dir_ / "adapters").string() + ": " + ec.message());
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::get<3>(f));
  return names;
}

bool Server::HasAdapter(std::string_view name) const {
  if (!ValidName(name)) return false;
  std::error_code ec;
  return fs::is_regular_file(dir_ / "adapters" / std::string(name) / "identity", ec);
}

// Reads back what SaveIdentity wrote. The key names are repeated in both methods and must stay the
// same, because a misspelt one silently yields the fallback.
Identity Server::LoadIdentity(std::string_view name) const {
  const KeyValues kv = LoadKv(AdapterDir(name) / "identity");
  Identity id;
  // The name comes from the folder, not from a key in the file, so renaming the folder renames the
  // adapter.
  id.interface = name;
  id.profile = kv.Text("profile", "");
  id.model = kv.Text("name", "");
  id.family = U32(kv, "family", 2);
  id.flags = U32(kv, "flags", 0);
  const std::string mac = kv.Text("mac", "000000000000");
  auto parsed = ParseMac(mac);
  if (!parsed) throw StoreError("malformed mac of " + std::string(name) + ": " + mac);
  id.mac = *parsed;
  id.vendorId = U32(kv, "vendor_id", 0);
  id.deviceId = U32(kv, "device_id", 0);
  id.subVendorId = U32(kv, "sub_vendor_id", 0);
  id.subDeviceId = U32(kv, "sub_device_id", 0);
  id.chipRevId = U32(kv, "chip_rev_id", 0);
  id.chipId = U32(kv, "chip_id", 0);
  id.idWord = U32(kv, "id_word", 0);
  id.variantId = U32(kv, "variant_id", 0);
  id.mediaType = U32(kv, "media_type", 0);
  // Needs mediaType already loaded, as that is its fallback.
  id.mediaWord = U32(kv, "media_word", id.mediaType);
  id.busType = U32(kv, "bus_type", 0);
  id.bus = U32(kv, "bus", 0);
  id.device = U32(kv, "device", 0);
  id.function = U32(kv, "function", 0);
  id.port = U32(kv, "port", 0);
  id.connection = U32(kv, "connection", 0);
  id.wordAfterPort = U32(kv, "word_after_port", 0);
  id.driverName = kv.Text("driver_name", id.driverName);
  id.driverVersion = kv.Text("driver_version", id.driverVersion);
  id.part = kv.Text("part", "");
  // The part becomes a path component in NvramPath and OtpPath. A missing key gives an empty name,
  // which is refused here.
  RequireName(id.part);
  const std::string kind = kv.Text("nvram_kind", "");
  auto k = ParseNvramKind(kind);
  // Unlike the numbers, the kind has no default: a missing key gives an empty string, which
  // matches no kind.
  if (!k) throw StoreError("unknown nvram_kind of " + std::string(name) + ": " + kind);
  id.nvramKind = *k;
  id.nvramSize = U32(kv, "nvram_size", 0);
  id.pageSize = U32(kv, "page_size", 0);
  id.sectorSize = U32(kv, "sector_size", 0);
  id.otpSize = U32(kv, "otp_size", 0);
  id.nvramWraps = kv.Flag("nvram_wraps", true);
  id.timing.readNsPerWord = U32(kv, "read_ns_per_word", 0);
  id.timing.programNsPerPage = U32(kv, "program_ns_per_page", 0);
  id.timing.eraseNsPerSector = U32(kv, "erase_ns_per_sector", 0);
  return id;
}

void Server::SaveIdentity(const Identity& id) const {
  // Comes before any change on disk, so an identity that LoadIdentity would refuse is not stored.
  RequireName(id.part);
  KeyValues kv;
  kv.Set("profile", id.profile);
  kv.Set("name", id.model);
  kv.SetNumber("family", id.family);
  kv.SetHex("flags", id.flags);
  kv.Set("mac", MacText(id.mac));
  kv.SetHex("vendor_id", id.vendorId);
  kv.SetHex("device_id", id.deviceId);
  kv.SetHex("sub_vendor_id", id.subVendorId);
  kv.SetHex("sub_device_id", id.subDeviceId);
  kv.SetHex("chip_rev_id", id.chipRevId);
  kv.SetHex("chip_id", id.chipId);
  kv.SetHex("id_word", id.idWord);
  kv.SetHex("variant_id", id.variantId);
  kv.SetNumber("media_type", id.mediaType);
  kv.SetNumber("media_word", id.mediaWord);
  kv.SetNumber("bus_type", id.busType);
  kv.SetNumber("bus", id.bus);
  kv.SetNumber("device", id.device);
  kv.SetNumber("function", id.function);
  kv.SetNumber("port", id.port);
  kv.SetHex("connection", id.connection);
  kv.SetNumber("word_after_port", id.wordAfterPort);
  kv.Set("driver_name", id.driverName);
  kv.Set("driver_version", id.driverVersion);
  kv.Set("part", id.part);
  kv.Set("nvram_kind", NvramKindName(id.nvramKind));
  kv.SetNumber("nvram_size", id.nvramSize);
  kv.SetNumber("page_size", id.pageSize);
  kv.SetNumber("sector_size", id.sectorSize);
  kv.SetNumber("otp_size", id.otpSize);
  kv.SetFlag("nvram_wraps", id.nvramWraps);
  kv.SetNumber("read_ns_per_word", id.timing.readNsPerWord);
  kv.SetNumber("program_ns_per_page", id.timing.programNsPerPage);
  kv.SetNumber("erase_ns_per_sector", id.timing.eraseNsPerSector);
  // Also checks the interface name, and the folder has to exist before the file is written into
  // it.
  const fs::path dir = AdapterDir(id.interface);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw StoreError("cannot create " + dir.string() + ": " + ec.message());
  WriteTextFileAtomic(dir / "identity",
                      kv.Format("Identity of adapter " + id.interface +
                                ": what the management library reports about it.\n"
                                "nvram_wraps applies to EEPROM parts: 0 makes addresses beyond the size read 0xff."));
}

State Server::LoadState(std::string_view name) const {
  const KeyValues kv = LoadKvIfAny(AdapterDir(name) / "state");
  State s;
  // A missing key means a normal running adapter: interface up, driver active, nobody holding
  // diagnostic access.
  s.ifUp = kv.Flag("if_up", true);
  s.driverSuspended = kv.Flag("driver_suspended", false);
  s.downByCaller = kv.Flag("down_by_caller", false);
  s.diagPid = static_cast<std::int64_t>(kv.Number("diag_pid", 0));
  s.phyVersion = kv.Text("phy_version", "");
  return s;
}

void Server::SaveState(std::string_view name, const State& s) const {
  KeyValues kv;
  kv.SetFlag("if_up", s.ifUp);
  kv.SetFlag("driver_suspended", s.driverSuspended);
  kv.SetFlag("down_by_caller", s.downByCaller);
  // Stored as an unsigned number; the cast in LoadState turns it back.
  kv.SetNumber("diag_pid", static_cast<std::uint64_t>(s.diagPid));
  kv.Set("phy_version", s.phyVersion);
  WriteTextFileAtomic(AdapterDir(name) / "state",
                      kv.Format("State of adapter " + std::string(name) +
                                ".\ndiag_pid: the process holding diagnostic access (0: none)"));
}

Registers Server::LoadRegisters(std::string_view name) const {
  const KeyValues kv = LoadKvIfAny(AdapterDir(name) / "registers");
  Registers r;
  for (const auto& [k, v] : kv.entries()) {
    auto off = ParseNumber(k), val = ParseNumber(v);
    // The two optionals are tested before they are dereferenced. Key and value must each fit 32
    // bits, since the casts below would drop higher bits and could make two offsets collide.
    if (!off || !val || *off > 0xFFFFFFFFu || *val > 0xFFFFFFFFu)
      throw StoreError("malformed register line of " + std::string(name) + ": " + k + "=" + v);
    r[static_cast<std::uint32_t>(*off)] = static_cast<std::uint32_t>(*val);
  }
  return r;
}

void Server::SaveRegisters(std::string_view name, const Registers& r) const {
  KeyValues kv;
  // The map is walked in ascending offset order, and both numbers are written in a form that
  // ParseNumber in LoadRegisters has to accept.
  for (const auto& [off, val] : r) kv.Set(Hex(off, 4), Hex(val, 8));
  WriteTextFileAtomic(AdapterDir(name) / "registers",
                      kv.Format("Registers of adapter " + std::string(name) +
                                ": offset=value. Registers not listed read 0."));
}

Counters Server::LoadCounters(std::string_view name) const {
  const KeyValues kv = LoadKvIfAny(ScopeDir(name) / "counters");
  Counters c;
  for (const auto& [k, v] : kv.entries()) {
    auto n = ParseNumber(v);
    // Every value is checked, including those under keys this code does not use.
    if (!n) throw StoreError("malformed counter " + k + "=" + v);
    // Drops the six characters of "calls.", so calls.TaviGetVersion=3 becomes an entry
    // TaviGetVersion with count 3.
    if (k.starts_with("calls.")) c.calls[k.substr(6)] = *n;
  }
  c.wordsRead = kv.Number("words_read", 0);
  c.wordsWritten = kv.Number("words_written", 0);
  c.bytesChanged = kv.Number("bytes_changed", 0);
  c.otpWordsRead = kv.Number("otp_words_read", 0);
  c.otpWordsWritten = kv.Number("otp_words_written", 0);
  c.restarts = kv.Number("restarts", 0);
  c.powerCuts = kv.Number("power_cuts", 0);
  c.deviceTimeNs = kv.Number("device_time_ns", 0);
  return c;
}

void Server::SaveCounters(std::string_view name, const Counters& c) const {
  KeyValues kv;
  kv.SetNumber("words_read", c.wordsRead);
  kv.SetNumber("words_written", c.wordsWritten);
  kv.SetNumber("bytes_changed", c.bytesChanged);
  kv.SetNumber("otp_words_read", c.otpWordsRead);
  kv.SetNumber("otp_words_written", c.otpWordsWritten);
  kv.SetNumber("restarts", c.restarts);
  kv.SetNumber("power_cuts", c.powerCuts);
  kv.SetNumber("device_time_ns", c.deviceTimeNs);
  // The prefix keeps operation names apart from the fixed keys above and lets LoadCounters
  // recognise them.
  for (const auto& [op, n] : c.calls) kv.SetNumber("calls." + op, n);
  // Rewritten on every library call under the server lock: in place, as a
  // temporary file and a rename cost more than the call itself.
  WriteTextFileInPlace(ScopeDir(name) / "counters",
                      kv.Format("Counters: 32-bit words read and written, bytes whose value changed,\n"
                                "simulated device time, and calls per library operation."));
}

std::vector<Fault> Server::LoadFaults(std::string_view name) const {
  const fs::path path = ScopeDir(name) / "faults";
  return ParseFaults(ReadTextFileIfAny(path), path.string());
}

void Server::SaveFaults(std::string_view name, const std::vector<Fault>& plan) const {
  WriteTextFileAtomic(ScopeDir(name) / "faults", FormatFaults(plan));
}

fs::path Server::NvramPath(const Identity& id) const {
  RequireName(id.part);
  // The path depends on the part alone, so both ports of a dual-port part open the same file and
  // see each other's writes.
  return dir_ / "parts" / id.part / "nvram.bin";
}

fs::path Server::OtpPath(const Identity& id) const {
  RequireName(id.part);
  return dir_ / "parts" / id.part / "otp.bin";
}

// Unlike the memories, this image belongs to one adapter and is not shared between ports.
fs::path Server::PhyPath(std::string_view name) const { return AdapterDir(name) / "phy.bin"; }

// MemoryFile compares the file's size with nvramSize and throws if they differ, so editing one
// without the other makes the memory unusable.
MemoryFile Server::OpenNvram(const Identity& id) const {
  Addressing a;
  a.size = id.nvramSize;
  a.eeprom = id.nvramKind == profiles::NvramKind::kEeprom;
  a.wraps = id.nvramWraps;
  return MemoryFile(NvramPath(id), a);
}

MemoryFile Server::OpenOtp(const Identity& id) const {
  Addressing a;
  // eeprom stays false, so accesses are bound strictly to the size. With an OTP size of 0 AddPart
  // writes no otp.bin, and for such a part the open fails.
  a.size = id.otpSize;
  return MemoryFile(OtpPath(id), a);
}

// Picks the lowest free number: with part0 and part2 present it returns part1. Nothing is
// reserved, so the lock must be held from here until AddPart has created the folder.
std::string Server::FreePartName() const {
  for (unsigned i = 0;; ++i) {
    const std::string name = "part" + std::to_string(i);
    std::error_code ec;
    if (!fs::exists(dir_ / "parts" / name, ec)) return name;
  }
}

// Runs all its checks on names and sizes before the first write, so bad arguments leave the
// directory unchanged. The caller holds the lock.
void Server::AddPart(std::string_view part, const std::vector<Identity>& ports, const Registers& registers,
                     std::span<const std::uint8_t> nvram, std::span<const std::uint8_t> otp) const {
  RequireName(part);
  if (ports.empty()) throw StoreError("a part needs at least one adapter");
  // The memories exist once per part, so the first port's sizes speak for all ports.
  const Identity& first = ports.front();
  if (nvram.size() != first.nvramSize) throw StoreError("NVRAM image size differs from the part's NVRAM size");
  if (otp.size() != first.otpSize) throw StoreError("OTP image size differs from the part's OTP size");
  for (const Identity& id : ports) {
    if (HasAdapter(id.interface)) throw StoreError("adapter " + id.interface + " exists already");
    if (id.part != part) throw StoreError("adapter " + id.interface + " names another part");
  }
  const fs::path dir = dir_ / "parts" / std::string(part);
  std::error_code ec;
  if (fs::exists(dir, ec)) throw StoreError("part " + std::string(part) + " exists already");
  fs::create_directories(dir, ec);
  if (ec) throw StoreError("cannot create " + dir.string() + ": " + ec.message());
  // Memories come before identities: an adapter becomes visible through its identity file, and by
  // then the images it refers to are in place.
  WriteFileAtomic(dir / "nvram.bin", nvram);
  if (!otp.empty()) WriteFileAtomic(dir / "otp.bin", otp);
  for (const Identity& id : ports) {
    // Has to be first, as it creates the adapter folder that the following saves write into.
    SaveIdentity(id);
    SaveRegisters(id.interface, registers);
    SaveState(id.interface, State{});
    // HasAdapter looks only for the identity, so a folder left from earlier may still hold old
    // files. Saving empty state, counters and faults replaces them.
    SaveCounters(id.interface, Counters{});
    SaveFaults(id.interface, {});
  }
}

}  // namespace sim
