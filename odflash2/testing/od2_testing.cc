/*
 * Puts simulated second-family parts on a server, runs the built odflash2 against it and reads
 * back what happened. AddPart turns a PartSpec into port identities, registers and NVRAM, and
 * returns the interface names that the other helpers take as `adapter`. The program and the tests
 * share state through the server, so parts and planned faults have to be in place before
 * RunOdflash2, and Calls is read after it. BootCodeFile and OptionRomFile produce image bytes for
 * a test to write to a file; only the first wraps them in a Record2 header.
 */
#include "odflash2/testing/od2_testing.h"

#include "common/values.h"
#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

namespace od2test {

namespace second = common::values::second;

std::vector<std::string> AddPart(const sim::Server& server, const PartSpec& want) {
  const bool tenGig = want.family == TV_FAMILY_10G;
  // A chip given in the spec wins; otherwise the family decides, and any family but TV_FAMILY_10G
  // is treated as gigabit.
  const std::uint32_t chip = want.chip != 0 ? want.chip : tenGig ? second::chip::kQ57 : second::chip::kQ19;
  std::vector<std::string> names;
  const auto existing = server.AdapterNames();
  const std::string part = server.FreePartName();
  std::vector<sim::Identity> ports;
  // Static, so that MACs go on counting across calls and servers within one process. The first
  // port gets 00:1d:9f:20:00:01; only the low 16 bits are used, so addresses repeat after 65536
  // ports.
  static unsigned macSeed = 0;
  // Counts adapters, not parts: after one dual-port part the next one starts at eth2 and sits two
  // buses above `want.bus`. Ports of the same part share the bus and differ in function.
  const unsigned dev = static_cast<unsigned>(existing.size());
  for (unsigned p = 0; p < want.ports; ++p) {
    sim::Identity id;
    id.interface = "eth" + std::to_string(existing.size() + p);
    id.profile = "test";
    id.model = tenGig ? "Corvane OndrixII 10 Gigabit Ethernet" : "Corvane OndrixII Gigabit Ethernet";
    id.family = want.family;
    id.flags = want.flags;
    ++macSeed;
    id.mac = {0x00, 0x1d, 0x9f, 0x20, static_cast<std::uint8_t>(macSeed >> 8), static_cast<std::uint8_t>(macSeed)};
    id.vendorId = common::values::kMakerVendorId;
    id.deviceId = want.deviceId != 0 ? want.deviceId : tenGig ? second::device::kQ57 : second::device::kQ19;
    id.subVendorId = want.subVendorId;
    id.subDeviceId = want.subDeviceId;
    id.chipId = (chip << 12) | 0x100;  // revision B0
    id.chipRevId = id.chipId;
    id.bus = want.bus + dev;
    id.device = 0;
    id.function = p;
    id.port = p;
    id.driverName = !want.driverName.empty() ? want.driverName
                    : tenGig                 ? std::string(second::kDriver10G)
                                             : std::string(second::kDriverGigabit);
    id.driverVersion = !want.driverVersion.empty() ? want.driverVersion
                       : tenGig                    ? std::string(second::kSimDriver10G)
                                                   : std::string(second::kSimDriverGigabit);
    id.part = part;
    id.nvramKind = profiles::NvramKind::kFlashBuffered;
    id.nvramSize = want.nvramSize;
    id.pageSize = 256;
    id.sectorSize = 4096;
    ports.push_back(id);
    names.push_back(id.interface);
  }
  sim::Registers regs;
  // The register holds the chip number from bit 16 up, unlike the identity's chipId, where it
  // starts at bit 12.
  regs[tavi::reg2::kChipId] = want.chipRegister != 0 ? want.chipRegister : chip << 16;
  regs[tavi::reg2::kDualMedia] = want.dualMedia;
  regs[tavi::reg2::kVauxPreset] = want.vauxRegister;
  std::vector<std::uint8_t> nvram = want.nvram;
  if (nvram.empty()) {
    nvram.resize(want.nvramSize);
    for (std::size_t i = 0; i < nvram.size(); ++i) nvram[i] = static_cast<std::uint8_t>(i * 7);
  }
  // Brings a given NVRAM to the size the identities state: a shorter one is filled up with 0xFF, a
  // longer one is cut.
  nvram.resize(want.nvramSize, 0xFF);
  server.AddPart(part, ports, regs, nvram, {});
  return names;
}

std::string MacOf(const sim::Server& server, const std::string& adapter) {
  return sim::MacText(server.LoadIdentity(adapter).mac);
}

odtest::RunResult RunOdflash2(const sim::Server& server, const std::filesystem::path& cwd,
                              const std::vector<std::string>& args, const std::string& input, bool terminal) {
  odtest::RunOptions options;
  options.input = input;
  options.cwd = cwd;
  options.server = server.dir();
  options.timeout = std::chrono::milliseconds(60'000);
  const auto program = odtest::BuildPath("odflash2/shell/odflash2");
  return terminal ? odtest::RunOnTerminal(program, args, options) : odtest::Run(program, args, options);
}

std::uint64_t Calls(const sim::Server& server, const std::string& adapter, const std::string& op) {
  const auto counters = server.LoadCounters(adapter);
  auto it = counters.calls.find(op);
  // An operation the adapter has not seen has no entry, which counts as zero calls.
  return it == counters.calls.end() ? 0 : it->second;
}

std::vector<std::uint8_t> LayoutOrder(std::vector<std::uint8_t> b) {
  // Each full word is mirrored, 01 02 03 04 to 04 03 02 01, so a second pass restores it. One to
  // three bytes left over at the end stay in place.
  for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  return b;
}

void PlanWriteFault(const sim::Server& server, const std::string& adapter, sim::FaultKind kind, std::uint32_t nth) {
  sim::Fault f;
  f.kind = kind;
  f.op = "WriteFirmware";
  f.nth = nth;
  f.code = 8;
  server.SaveFaults(adapter, {f});
}

namespace {
// Does not grow the vector; the caller must have sized it to at least `at` + 4 bytes.
void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> Record2(const char (&tag)[5], std::uint32_t mask, const std::vector<std::uint8_t>& payload) {
  // Sized once and filled in place (appending to a 20-byte vector trips a
  // false bounds warning of the optimiser).
  std::vector<std::uint8_t> file(20 + payload.size(), 0);
  PutLe32(file, 0, 0x669955AA);
  PutLe32(file, 4, 2);
  // Copies the four tag characters without the literal's closing NUL. Taking the tag as an array
  // keeps a leading NUL, as in "\0bc1", which a C string would end at.
  std::copy(tag, tag + 4, file.begin() + 8);
  PutLe32(file, 12, mask);
  PutLe32(file, 16, static_cast<std::uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), file.begin() + 20);
  return file;
}

std::vector<std::uint8_t> BootCodeFile(const std::string& name, std::uint32_t version, std::size_t loadedBytes,
                                       std::uint32_t mask) {
  // `loadedBytes` must be at least 32, since the name and the version word fill bytes 16 to 31.
  std::vector<std::uint8_t> loaded(loadedBytes, 0);
  for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
    // Characters are mirrored within each word: for "BC1 1.9.7" the B lands at byte 19, C at 18, 1
    // at 17, the space at 16, and the next character at 23.
    loaded[16 + (i & ~std::size_t{3}) + 3 - (i & 3)] = static_cast<std::uint8_t>(name[i]);
  }
  // Written after the name, so it replaces characters 13 to 16 of a long one; only the first 12
  // survive.
  PutLe32(loaded, 28, version);
  for (std::size_t i = 32; i < loadedBytes; ++i) loaded[i] = static_cast<std::uint8_t>(i * 29);
  std::vector<std::uint8_t> payload(76 + loadedBytes, 0);
  PutLe32(payload, 0, 0x45901011);
  // The header is 76 bytes, and this word gives the offset at which the section's bytes start.
  PutLe32(payload, 16, 76);
  PutLe32(payload, 20, 0x08000000);
  PutLe32(payload, 24, static_cast<std::uint32_t>(loadedBytes));
  std::copy(loaded.begin(), loaded.end(), payload.begin() + 76);
  return Record2("\0bc1", mask, payload);
}

std::vector<std::uint8_t> OptionRomFile(std::uint16_t deviceId, unsigned blocks) {
  // `blocks` must be 1 to 255: the image length is stored in a single byte, at offset 2 and again
  // at 0x50.
  std::vector<std::uint8_t> rom(512 * blocks, 0);
  for (std::size_t i = 0x60; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 11);
  rom[0] = 0x55, rom[1] = 0xAA, rom[2] = static_cast<std::uint8_t>(blocks);
  // Points to the PCI data structure at 0x40, so its fields follow from there: vendor id at 0x44,
  // device id at 0x46.
  rom[24] = 0x40;
  const std::uint16_t vid = static_cast<std::uint16_t>(common::values::kMakerVendorId);
  rom[0x44] = static_cast<std::uint8_t>(vid), rom[0x45] = static_cast<std::uint8_t>(vid >> 8);
  rom[0x46] = static_cast<std::uint8_t>(deviceId), rom[0x47] = static_cast<std::uint8_t>(deviceId >> 8);
  rom[0x50] = static_cast<std::uint8_t>(blocks);
  rom[0x52] = 0x07, rom[0x53] = 0xC4;  // revision level 12.4.7
  rom[0x55] = 0x80;                      // last image
  return rom;
}

}  // namespace od2test
