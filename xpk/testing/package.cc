#include "xpk/testing/package.h"

#include <fstream>
#include <sstream>

#include "common/testing/image_files.h"

namespace xpk_testing {
namespace fs = std::filesystem;

std::string ConfigRow(const DefaultAdapter& a, const std::string& family, const std::string& bootCode,
                      const std::string& rest) {
  return std::string(a.ids) + "\t" + family + "\t" + bootCode + "\t" + rest;
}

Bytes BootCodeFile(std::uint8_t major, std::uint8_t minor, std::uint16_t deviceId) {
  return common::fixture::BootCodeFile({.major = major, .minor = minor, .deviceId = deviceId});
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
