#include "xpk/testing/package.h"

#include <fstream>
#include <sstream>

namespace xpk_testing {
namespace fs = std::filesystem;
namespace {

void Be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Complemented reflected CRC-32 (0xEDB88320, start all ones) of [from, to).
std::uint32_t Crc(const Bytes& b, std::size_t from, std::size_t to) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = from; i < to; ++i) {
    c ^= b.at(i);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

}  // namespace

std::string ConfigRow(const DefaultAdapter& a, const std::string& family, const std::string& bootCode,
                      const std::string& rest) {
  return std::string(a.ids) + "\t" + family + "\t" + bootCode + "\t" + rest;
}

Bytes BootCodeFile(std::uint8_t major, std::uint8_t minor, std::uint16_t deviceId) {
  constexpr std::size_t kCodeWords = 64;
  Bytes f(0x200 + kCodeWords * 4, 0);
  Be32(f, 0x00, 0x669955AA);
  Be32(f, 0x04, 0x08003800);
  Be32(f, 0x08, kCodeWords);
  Be32(f, 0x0C, 0x200);
  Le32(f, 0x10, Crc(f, 0x00, 0x10));
  f[0x96] = major;
  f[0x97] = minor;
  f[0xA0] = static_cast<std::uint8_t>(deviceId >> 8);
  f[0xA1] = static_cast<std::uint8_t>(deviceId);
  Le32(f, 0xFC, Crc(f, 0x74, 0xFC));
  for (std::size_t i = 0x200; i < f.size() - 4; ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Le32(f, f.size() - 4, Crc(f, 0x200, f.size() - 4));
  return f;
}

Package::Package() : server_(odtest::MakeDefaultServer(dir_ / "server")) { fs::create_directory(dir()); }

void Package::AddUpgradeTools() const {
  for (const char* tool : {"odflash/shell/odflash", "odflash2/shell/odflash2"})
    fs::copy_file(odtest::BuildPath(tool), dir() / fs::path(tool).filename());
}

void Package::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(file(name), std::ios::binary) << text;
}

void Package::WriteFile(const std::string& name, const Bytes& bytes) const {
  std::ofstream(file(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Package::WriteConfig(const std::vector<std::string>& rows) const {
  std::string text = "vendor\tdevice\tsubvendor\tsubdevice\trev\tfamily\tbc\tnbx\tncsi\tump\tipmi\tiscsi\n";
  for (const std::string& r : rows) text += r + "\n";
  WriteFile("cvxodfw.cfg", text);
}

std::string Package::ReadText(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

odtest::RunResult Package::Inventory(const std::vector<std::string>& args) const {
  return odtest::Run(odtest::BuildPath("xpk/inventory/xpk_inventory"), args, {"", dir(), server_.dir()});
}

odtest::RunResult Package::Programmer(const std::vector<std::string>& args) const {
  return odtest::Run(odtest::BuildPath("xpk/programmer/xpk_programmer"), args, {"", dir(), server_.dir()});
}

odtest::RunResult Package::Fwlab(const std::vector<std::string>& args) const {
  std::vector<std::string> a = args;
  a.insert(a.begin() + 1, server_.dir().string());
  return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), a);
}

Bytes Package::Vpd(const std::string& adapter, std::uint32_t offset) const {
  const Bytes nvram = odtest::AdapterNvram(server_, adapter);
  return Bytes(nvram.begin() + offset, nvram.begin() + offset + 256);
}

void Package::SetInterfaceUp(const std::string& adapter, bool up) const {
  sim::State s = server_.LoadState(adapter);
  s.ifUp = up;
  server_.SaveState(adapter, s);
}

bool Package::InterfaceUp(const std::string& adapter) const { return server_.LoadState(adapter).ifUp; }

}  // namespace xpk_testing
