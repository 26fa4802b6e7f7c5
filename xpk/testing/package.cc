/*
 * Builds throwaway package folders for tests, runs command-line tools in them against a simulated
 * server, and checks what the runs leave behind. Free functions make configuration rows, firmware
 * images and tables of cases. The parameterised tests write a configuration, set up the awkward
 * name or size limit, start a front end through a member pointer, then compare exit code, error
 * text and files. The folder, the server and the stored run limits belong to the Package, so
 * anything set on it must be set before the run.
 */
#include "xpk/testing/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/testing/image_files.h"
#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"

namespace xpk_testing {
namespace fs = std::filesystem;

// Tabs join the pieces, so rest must carry its own tabs between the columns that follow the boot
// code.
std::string ConfigRow(const DefaultAdapter& a, const std::string& family, const std::string& bootCode,
                      const std::string& rest) {
  return std::string(a.ids) + "\t" + family + "\t" + bootCode + "\t" + rest;
}

Bytes BootCodeFile(std::uint8_t major, std::uint8_t minor, std::uint16_t deviceId) {
  return common::fixture::BootCodeFile({.major = major, .minor = minor, .deviceId = deviceId});
}

Bytes TenGigRecordFile(const std::string& tag, const std::string& versionText, std::size_t bytes) {
  const auto putLe = [](Bytes& b, std::size_t at, std::uint32_t v) {
    // The lowest byte goes first: 0x669955AA is stored as AA 55 99 66.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  Bytes file(20 + bytes, 0x3C);
  putLe(file, 0, 0x669955AA);
  putLe(file, 4, 2);
  // The tag is right-aligned in four bytes with zeros in front, so "AB" becomes 0, 0, 'A', 'B'. It
  // must not be longer than four characters, or the unsigned subtraction wraps.
  for (std::size_t i = 0; i < 4; ++i) file[8 + i] = i < 4 - tag.size() ? 0 : static_cast<std::uint8_t>(tag[i - (4 - tag.size())]);
  putLe(file, 12, 0x00080000);
  putLe(file, 16, static_cast<std::uint32_t>(bytes));
  std::uint8_t* image = file.data() + 20;
  // The version field takes image bytes 16 to 27, so bytes must be at least 28.
  std::fill(image + 16, image + 28, 0);
  // Characters are stored in reverse within each group of four: "7.13" puts '7' at image[19] and
  // '3' at image[16], which reads "31.7" in file order. Text past twelve characters is dropped,
  // and unused places stay zero.
  for (std::size_t i = 0; i < versionText.size() && i < 12; ++i)
    image[16 + (i & ~std::size_t{3}) + 3 - (i & 3)] = static_cast<std::uint8_t>(versionText[i]);
  return file;
}

std::string Q57PhyImage(const std::string& version) {
  return "PHYIMAGERv33 rev " + version + "\n" + std::string(500, '\x5A');
}

// server_ is built from dir_, so dir_ must be declared before it in the class: members are
// initialised in declaration order.
Package::Package() : server_(odtest::MakeDefaultServer(dir_ / "server")) { fs::create_directory(dir()); }

void Package::AddUpgradeTools() const {
  // copy_file throws when the target exists, so this can be called once per package. Odflash2()
  // runs the copy made here and needs this call first.
  for (const char* tool : {"odflash/shell/odflash", "odflash2/shell/odflash2"})
    fs::copy_file(odtest::BuildPath(tool), dir() / fs::path(tool).filename());
}

// Opening follows links and truncates, so writing to a symlink changes its target. A failed open
// or write is not reported.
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

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
std::string Package::ReadText(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Package::PlaceName(const std::string& name, NameKind kind, const std::string& otherText) const {
  WriteFile("other.txt", otherText);
  // The mode is set exactly, whatever the umask, because OthersUntouched() compares it with 0600.
  fs::permissions(file("other.txt"), fs::perms::owner_read | fs::perms::owner_write);
  // With kNothing, a file already under the name is kept; the other kinds first remove it.
  // Removing a link leaves its target alone.
  if (kind == NameKind::kNothing) return;
  fs::remove(file(name));
  switch (kind) {
    case NameKind::kNothing: break;
    case NameKind::kSymlink: fs::create_symlink(file("other.txt"), file(name)); break;
    case NameKind::kDanglingLink: fs::create_symlink(file("absent.txt"), file(name)); break;
    case NameKind::kHardLink: fs::create_hard_link(file("other.txt"), file(name)); break;
    case NameKind::kFifo: mkfifo(file(name).c_str(), 0644); break;
    case NameKind::kDirectory: fs::create_directory(file(name)); break;
    case NameKind::kNoPermission:
      WriteFile(name, otherText);
      fs::permissions(file(name), fs::perms::none);
      break;
    case NameKind::kReadOnlyFolder:
      fs::create_directories(file(name).parent_path());
      // Without write permission on the parent, no entry can be created in it. The name therefore
      // needs a subfolder of its own, as in "ro/r.xml", or the whole package folder would be
      // locked.
      fs::permissions(file(name).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
      break;
  }
}

// Shows that a run did not write through a link: other.txt keeps its text and mode, and
// absent.txt, the target of the dangling link, was not created. symlink_status also notices a link
// left under that name.
bool Package::OthersUntouched(const std::string& otherText) const {
  struct stat st {};
  return ReadText("other.txt") == otherText && stat(file("other.txt").c_str(), &st) == 0 &&
         (st.st_mode & 07777) == 0600 && !fs::exists(fs::symlink_status(file("absent.txt")));
}

// Expects a run that writes name to put a new file in its place, whatever was there, except for a
// directory, which is refused with the given exit code.
std::vector<NameCase> WrittenNameCases(const std::string& what, const std::string& name,
                                       const std::vector<std::string>& args, int refused) {
  return {
      {what + "Symlink", name, NameKind::kSymlink, args, 0, "", true},
      {what + "DanglingLink", name, NameKind::kDanglingLink, args, 0, "", true},
      {what + "HardLink", name, NameKind::kHardLink, args, 0, "", true},
      {what + "Fifo", name, NameKind::kFifo, args, 0, "", true},
      {what + "Directory", name, NameKind::kDirectory, args, refused, name + " cannot be created: not a regular file\n",
       false},
      // The file is replaced anyway: its own mode does not keep it.
      {what + "WithoutPermission", name, NameKind::kNoPermission, args, 0, "", true},
  };
}

// Expects reading to follow links that lead to a regular file and to refuse everything else. The
// name is not replaced.
std::vector<NameCase> ReadNameCases(const std::string& what, const std::string& name,
                                    const std::vector<std::string>& args, int refused) {
  const std::string cannot = name + " cannot be read: ";
  return {
      {what + "Symlink", name, NameKind::kSymlink, args, 0, "", false},
      {what + "DanglingLink", name, NameKind::kDanglingLink, args, refused, cannot + "no such file\n", false},
      {what + "HardLink", name, NameKind::kHardLink, args, 0, "", false},
      {what + "Fifo", name, NameKind::kFifo, args, refused, cannot + "not a regular file\n", false},
      {what + "Directory", name, NameKind::kDirectory, args, refused, cannot + "not a regular file\n", false},
      {what + "WithoutPermission", name, NameKind::kNoPermission, args, refused, cannot + "permission denied\n", false},
  };
}

NameCase ReadOnlyFolderCase(int refused) {
  return {"ReportInReadOnlyFolder", "ro/r.xml", NameKind::kReadOnlyFolder, {"-filename", "ro/r.xml"}, refused,
          "ro/r.xml cannot be created: permission denied\n", false};
}

std::vector<NameCase> Joined(std::initializer_list<std::vector<NameCase>> tables) {
  std::vector<NameCase> all;
  for (const std::vector<NameCase>& t : tables) all.insert(all.end(), t.begin(), t.end());
  return all;
}

// googletest needs these labels to be unique within a suite, so tables that are joined need
// different prefixes.
std::string NameCaseLabel(const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; }

void NameCaseTest::RunCase(FrontEndRun run) {
  const NameCase& c = GetParam();
  const bool permission = c.kind == NameKind::kNoPermission || c.kind == NameKind::kReadOnlyFolder;
  // Only cases that expect a refusal are skipped for root; a written file without permission is
  // replaced by any user.
  if (permission && c.exit != 0 && geteuid() == 0) GTEST_SKIP() << "root is not refused for want of permission";
  const std::string row = "1d9f\tffff\t1734\t107f\tb1\t4.4.2\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0";
  // This comes before PlaceName() because the name under test may be the configuration itself. In
  // the other order, the row would be written through the link just placed.
  p_.WriteConfig({row});
  // other.txt holds a configuration too, for the cases that read through a link.
  const std::string otherText = "header\n" + row + "\n";
  p_.PlaceName(c.name, c.kind, otherText);
  const odtest::RunResult r = (p_.*run)(c.args, std::chrono::seconds(20));
  // Opening a fifo that has no partner can block for ever, so a time-out here points to a run that
  // did not check the file type first.
  ASSERT_FALSE(r.timedOut) << "the run did not return";
  EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  EXPECT_TRUE(p_.OthersUntouched(otherText));
  if (c.replaced) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p_.file(c.name))));
    // A count of one proves the name no longer shares its file with other.txt, as it did in the
    // hard link case.
    EXPECT_EQ(fs::hard_link_count(p_.file(c.name)), 1u);
  }
}

std::string CutShortLabel(const ::testing::TestParamInfo<CutShortCase>& info) { return info.param.label; }

void CutShortTest::RunCase(FrontEndRun run) {
  const CutShortCase& c = GetParam();
  // Family version 0: every adapter is listed, none qualifies.
  p_.WriteConfig({ConfigRow(kQ40, "0"), ConfigRow(kQ26, "0"), ConfigRow(kQ21, "0"),
                  ConfigRow(kQ57, "0", "none,0", "none,0\tnone,0\tnone,0.0.0\tnone,0\tnone,0")});
  p_.LimitFileSize(c.limit);
  if (c.outputToFile) p_.SendOutputTo(p_.file("out.txt"));
  const odtest::RunResult r = (p_.*run)(c.args, std::chrono::seconds(60));
  ASSERT_FALSE(r.timedOut);
  // Writing past a process's file size limit raises SIGXFSZ, which by default kills it. No signal
  // plus the message below shows that the failed write was handled and reported.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, c.exit) << r.err;
  EXPECT_NE(r.err.find(c.name + " cannot be written: File too large\n"), std::string::npos) << r.err;
}

odtest::RunOptions Package::RunOptions(std::chrono::milliseconds timeout) const {
  odtest::RunOptions o;
  // Relative names in the arguments, such as "ro/r.xml", resolve inside the package because the
  // run starts there.
  o.cwd = dir();
  o.server = server_.dir();
  o.timeout = timeout;
  o.fileSizeLimit = fileSizeLimit_;
  o.outputFile = outputFile_;
  return o;
}

odtest::RunResult Package::Inventory(const std::vector<std::string>& args, std::chrono::milliseconds timeout) const {
  return odtest::Run(odtest::BuildPath("xpk/inventory/xpk_inventory"), args, RunOptions(timeout));
}

odtest::RunResult Package::Programmer(const std::vector<std::string>& args, std::chrono::milliseconds timeout) const {
  return odtest::Run(odtest::BuildPath("xpk/programmer/xpk_programmer"), args, RunOptions(timeout));
}

std::string Package::AddBoard(const Board& board) const {
  od2test::PartSpec spec;
  spec.family = board.family;
  spec.chip = board.chip;
  spec.deviceId = board.device;
  spec.subDeviceId = board.subDevice;
  spec.nvramSize = board.nvramSize;
  spec.bus = 0x20;
  // board.profile must be one that FindProfile() knows, since the result is dereferenced at once.
  const profiles::ChipProfile& profile = *profiles::FindProfile(board.profile);
  // Register 0x808 with the profile's chip and major step (the adapter
  // reports minor step 0: revision "b0" for a Q57).
  const std::uint32_t rev = profile.chipRevId;
  // Together the three parts move the value four bits left and leave the lowest four zero: 0x12345
  // gives 0x120000, 0x3000 and 0x450, so 0x123450.
  spec.chipRegister = (rev >> 12) << 16 | ((rev >> 8) & 0xF) << 12 | (rev & 0xFF) << 4;
  spec.nvram = profiles::BuildFactoryNvram(profile,
                                           {.bootCodeMajor = board.bootCodeMajor, .bootCodeMinor = 9});
  return od2test::AddPart(server_, spec).front();
}

odtest::RunResult Package::Odflash2(const std::vector<std::string>& args) const {
  return odtest::Run(file("odflash2"), args, RunOptions(odtest::RunOptions{}.timeout));
}

odtest::RunResult Package::Fwlab(const std::vector<std::string>& args) const {
  std::vector<std::string> a = args;
  // The server folder becomes the second argument, so args needs at least one entry: {"a", "b"}
  // runs as a, folder, b. This run does not use the package's RunOptions(), so the size limit and
  // output file do not apply.
  a.insert(a.begin() + 1, server_.dir().string());
  return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), a);
}

Bytes Package::Vpd(const std::string& adapter, std::uint32_t offset) const {
  const Bytes nvram = odtest::AdapterNvram(server_, adapter);
  // Takes 256 bytes, so offset + 256 must lie within the adapter's NVRAM.
  return Bytes(nvram.begin() + offset, nvram.begin() + offset + 256);
}

void Package::SetInterfaceUp(const std::string& adapter, bool up) const {
  // The state is loaded, changed and saved whole, so the other fields keep their values.
  sim::State s = server_.LoadState(adapter);
  s.ifUp = up;
  server_.SaveState(adapter, s);
}

bool Package::InterfaceUp(const std::string& adapter) const { return server_.LoadState(adapter).ifUp; }

}  // namespace xpk_testing
