/*
 * Builds the identities, memory images and register values of a new part from a chip profile and
 * hands them to Server::AddPart, which stores them. AddAdapter settles the part name first, since
 * the bus number and the generated MAC address derive from it, then the NVRAM image and the base
 * MAC address, then one identity per port. CreateDefaultServer runs it once for each row of a
 * fixed table.
 */
#include "platform/sim/populate.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sim {
namespace {

// The parts of the default server, in order: first family a single-port and
// a dual-port part with flash NVRAM and a part with a serial EEPROM; second
// family a dual-function gigabit part and a dual-function 10-gigabit part.
struct DefaultPart {
  std::string_view profile;
  std::uint8_t bootCodeMajor, bootCodeMinor;
  std::optional<std::array<std::uint8_t, 3>> bootAgent;
  // Rows that leave out the last value keep build 0.
  std::uint8_t bootCodeBuild = 0;
};

constexpr std::array<DefaultPart, 5> kDefaultParts = {{
    {"q40", 3, 21, std::array<std::uint8_t, 3>{14, 2, 7}},
    {"q26", 3, 38, std::array<std::uint8_t, 3>{14, 2, 7}},
    {"eeprom-q52", 3, 15, std::nullopt},
    {"q21", 1, 9, std::array<std::uint8_t, 3>{12, 4, 6}, 6},
    {"q57", 7, 2, std::array<std::uint8_t, 3>{7, 6, 2}, 10},
}};

// The server knows only adapters already stored, so `taken` carries the names handed out earlier
// in the same call. Without it both ports of a dual-port part would get the same name.
std::string FreeInterface(const Server& server, const std::vector<std::string>& taken) {
  for (unsigned i = 0;; ++i) {
    const std::string name = "eth" + std::to_string(i);
    if (server.HasAdapter(name)) continue;
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    return name;
  }
}

// Skips the four letters of "part", so "part12" gives 12. This relies on the naming in
// Server::FreePartName.
unsigned PartIndex(std::string_view part) { return static_cast<unsigned>(std::stoul(std::string(part.substr(4)))); }

}  // namespace

std::vector<std::string> AddAdapter(const Server& server, const profiles::ChipProfile& profile,
                                    const AddOptions& options) {
  // Held to the end, so that the part and interface names found free are still free when AddPart
  // uses them. The caller must not hold the lock already: a second flock through another
  // descriptor would wait forever.
  const Server::Lock lock = server.Acquire();
  const std::string part = server.FreePartName();
  const unsigned index = PartIndex(part);
  if (!options.interfaces.empty() && options.interfaces.size() != profile.ports)
    throw StoreError(std::string(profile.name) + " has " + std::to_string(profile.ports) + " port(s)");

  std::vector<std::uint8_t> nvram;
  if (options.nvram) {
    if (options.nvram->size() > profile.nvramSize)
      throw StoreError("the NVRAM image is larger than the part's " + std::to_string(profile.nvramSize) + " bytes");
    nvram = *options.nvram;
    // Pads a shorter image with 0xFF, the erased state, because AddPart insists on the exact NVRAM
    // size.
    nvram.resize(profile.nvramSize, 0xFF);
  }
  // The fifth byte carries the low 8 bits of the part number, so part3 puts 3 there. An explicit
  // option comes before this value, and so does an address found in a given image.
  std::array<std::uint8_t, 6> mac = {0x02, 0x1d, 0x9f, 0x00, static_cast<std::uint8_t>(index), 0x00};
  if (options.mac) mac = *options.mac;
  else if (options.nvram)
    if (auto held = profiles::ReadMacAddress(profile, nvram, 0)) mac = *held;
  const profiles::FactoryOptions factory{.mac = mac, .bootCodeMajor = options.bootCodeMajor,
                                         .bootCodeMinor = options.bootCodeMinor,
                                         .bootCodeBuild = options.bootCodeBuild, .bootAgent = options.bootAgent};
  if (!options.nvram) nvram = profiles::BuildFactoryNvram(profile, factory);

  std::vector<Identity> ports;
  std::vector<std::string> names;
  for (unsigned port = 0; port < profile.ports; ++port) {
    Identity id = IdentityFromProfile(profile, port);
    id.interface = options.interfaces.empty() ? FreeInterface(server, names) : options.interfaces[port];
    id.mac = profiles::PortMac(mac, port);
    // An image can hold an address of its own for each port, which then replaces the one derived
    // from port 0. An explicit option switches this off.
    if (options.nvram && !options.mac)
      if (auto held = profiles::ReadMacAddress(profile, nvram, port)) id.mac = *held;
    id.part = part;
    // part0 lands on bus 2 and part3 on bus 5; the function number tells the ports of one part
    // apart.
    id.bus = 2 + index;  // the ports of a part share bus and device
    id.device = 0;
    names.push_back(id.interface);
    ports.push_back(std::move(id));
  }
  Registers registers;
  for (const profiles::Register& r : profile.registers) registers[r.offset] = r.value;
  // Has to come before the PHY images, which go into the adapter folders created here.
  server.AddPart(part, ports, registers, nvram, profiles::BuildFactoryOtp(profile, factory));
  const std::vector<std::uint8_t> phy = profiles::FactoryPhyImage(profile);
  if (!phy.empty())
    for (const std::string& name : names) WriteFileAtomic(server.PhyPath(name), phy);
  return names;
}

Server CreateDefaultServer(const std::filesystem::path& dir) {
  Server server = Server::Create(dir);
  for (const DefaultPart& d : kDefaultParts) {
    const profiles::ChipProfile* p = profiles::FindProfile(d.profile);
    if (p == nullptr) throw StoreError("no profile " + std::string(d.profile));
    AddOptions o;
    o.bootCodeMajor = d.bootCodeMajor;
    o.bootCodeMinor = d.bootCodeMinor;
    o.bootCodeBuild = d.bootCodeBuild;
    o.bootAgent = d.bootAgent;
    // Each call takes and releases the lock itself, so none may be held around this loop.
    AddAdapter(server, *p, o);
  }
  return server;
}

}  // namespace sim
