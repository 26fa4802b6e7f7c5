// Program-level test support for the front ends: a simulated server and a
// package folder made by the test (the built upgrade tools copied in, the
// configuration file and image files written by the test), and runs of the
// built front ends from that folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace xpk_testing {

using Bytes = std::vector<std::uint8_t>;

// Interfaces, MACs and PCI ids of the default server's adapters.
struct DefaultAdapter {
  const char* interface;
  const char* mac;
  const char* ids;  // "vendor\tdevice\tsubvendor\tsubdevice\trev" as a configuration row starts
};
inline constexpr DefaultAdapter kQ40 = {"eth0", "021d9f000000", "1d9f\ta040\t1734\t107f\tb1"};
inline constexpr DefaultAdapter kQ26 = {"eth1", "021d9f000100", "1d9f\ta026\t1734\t108c\tb1"};
inline constexpr DefaultAdapter kQ26Port1 = {"eth2", "021d9f000101", "1d9f\ta026\t1734\t108c\tb1"};
inline constexpr DefaultAdapter kQ21 = {"eth4", "021d9f000300", "1d9f\tb021\t1734\t1210\tc0"};
inline constexpr DefaultAdapter kQ57 = {"eth6", "021d9f000400", "1d9f\tb157\t1734\t1570\tb1"};

// A configuration row for `a`: family version and the six file,version
// columns (absent components as "none,0").
std::string ConfigRow(const DefaultAdapter& a, const std::string& family, const std::string& bootCode = "none,0",
                      const std::string& rest = "none,0\tnone,0\tnone,0\tnone,0\tnone,0");

// A legacy first-family boot-code file of version major.minor for the board
// `deviceId`, with 64 words of code (the boot-code file builder of
// common/testing).
Bytes BootCodeFile(std::uint8_t major, std::uint8_t minor, std::uint16_t deviceId);

// A 10-gigabit image file of one version-2 append record for the first chip
// class: `tag` (NUL-padded in front) over a CPU image of `bytes` bytes whose
// version text stands at byte 16, each word's bytes reversed as the CPU
// reads them.
Bytes TenGigRecordFile(const std::string& tag, const std::string& versionText, std::size_t bytes = 256);

// An external PHY image for the Q57's PHY type (tag "Rv33" at bytes 8-11)
// that reports `version`.
std::string Q57PhyImage(const std::string& version);

// A second-family board added to the server: its profile's factory NVRAM
// (boot code major.9) under the board ids given.
struct Board {
  std::uint32_t family;  // 4 or 5
  const char* profile;
  std::uint32_t chip;  // 0: the family's default chip
  std::uint32_t device, subDevice;
  std::uint32_t nvramSize;
  std::uint8_t bootCodeMajor;
};
// A Q57 board whose ids are on odflash2's iSCSI list.
inline constexpr Board kQ57IscsiBoard = {5, "q57", 0, 0xB157, 0x2022, 1024 * 1024, 7};

// What a test leaves under a file name of the package folder before a run.
// The links point at "other.txt" (mode 0600), which no run may change; the
// dangling link points at "absent.txt", which no run may create.
enum class NameKind {
  kNothing,         // the name is left as it is
  kSymlink,         // a symbolic link to other.txt
  kDanglingLink,    // a symbolic link to absent.txt
  kHardLink,        // a second name of other.txt
  kFifo,
  kDirectory,
  kNoPermission,    // a file holding the other text, mode 0
  kReadOnlyFolder,  // the name's folder exists without write permission
};

class Package {
 public:
  Package();

  const sim::Server& server() const { return server_; }
  std::filesystem::path dir() const { return dir_ / "package"; }
  std::filesystem::path file(const std::string& name) const { return dir() / name; }

  // Copies the built odflash and odflash2 into the package folder.
  void AddUpgradeTools() const;
  void WriteFile(const std::string& name, const std::string& text) const;
  void WriteFile(const std::string& name, const Bytes& bytes) const;
  // "cvxodfw.cfg": a header line, then the rows.
  void WriteConfig(const std::vector<std::string>& rows) const;
  std::string ReadText(const std::string& name) const;
  // Replaces `name` by a thing of `kind`; other.txt holds `otherText`.
  void PlaceName(const std::string& name, NameKind kind, const std::string& otherText) const;
  // Whether other.txt still holds `otherText` with mode 0600, and absent.txt
  // was never made.
  bool OthersUntouched(const std::string& otherText) const;

  // The runs that follow write files of at most `bytes` bytes (none: no
  // limit); see odtest::RunOptions.
  void LimitFileSize(std::optional<std::uint64_t> bytes) { fileSizeLimit_ = bytes; }
  // The runs that follow send standard output to `path` (empty: to `out`).
  void SendOutputTo(const std::filesystem::path& path) { outputFile_ = path; }

  // A run is killed after `timeout` (a test of a FIFO gives a short one).
  odtest::RunResult Inventory(const std::vector<std::string>& args = {},
                              std::chrono::milliseconds timeout = odtest::RunOptions{}.timeout) const;
  odtest::RunResult Programmer(const std::vector<std::string>& args = {},
                               std::chrono::milliseconds timeout = odtest::RunOptions{}.timeout) const;
  // Adds one single-port board (bus 0x20) and returns its interface.
  std::string AddBoard(const Board& board) const;
  // The odflash2 of the package folder, run from there with `args`.
  odtest::RunResult Odflash2(const std::vector<std::string>& args) const;
  odtest::RunResult Fwlab(const std::vector<std::string>& args) const;

  // The 256 VPD bytes of an adapter as its NVRAM holds them.
  Bytes Vpd(const std::string& adapter, std::uint32_t offset) const;
  void SetInterfaceUp(const std::string& adapter, bool up) const;
  bool InterfaceUp(const std::string& adapter) const;

 private:
  odtest::RunOptions RunOptions(std::chrono::milliseconds timeout) const;

  odtest::TempDir dir_;
  sim::Server server_;
  std::optional<std::uint64_t> fileSizeLimit_;
  std::filesystem::path outputFile_;
};

// A file name of the package folder left as `kind` before a run.
struct NameCase {
  std::string label;
  std::string name;  // relative to the package folder
  NameKind kind;
  std::vector<std::string> args;
  int exit;
  std::string err;  // a text standard error must hold ("": none asked)
  bool replaced;    // the run leaves a new regular file under the name
};
using FrontEndRun = odtest::RunResult (Package::*)(const std::vector<std::string>&, std::chrono::milliseconds) const;

// The cases of a file the program writes under `name` when run with
// `args` (a new file whatever the name was; a folder there is refused with
// `refused`), and of one it reads (only a regular file; else `refused`).
// Labels start with `what`.
std::vector<NameCase> WrittenNameCases(const std::string& what, const std::string& name,
                                       const std::vector<std::string>& args, int refused);
std::vector<NameCase> ReadNameCases(const std::string& what, const std::string& name,
                                    const std::vector<std::string>& args, int refused);
// The report named "ro/r.xml" by "-filename" in a folder without write
// permission: refused with `refused`.
NameCase ReadOnlyFolderCase(int refused);
// The tables one after the other.
std::vector<NameCase> Joined(std::initializer_list<std::vector<NameCase>> tables);
std::string NameCaseLabel(const ::testing::TestParamInfo<NameCase>& info);

// A package whose configuration file matches no adapter: a run that opens
// its files soundly ends 0 without touching an adapter.
class NameCaseTest : public ::testing::TestWithParam<NameCase> {
 protected:
  // Sets the case up, runs the program (killed after 20 s), and checks that
  // it returned, its code and text, other.txt and absent.txt, and with
  // `replaced` the new file. A refusal for want of permission is skipped
  // when running as root, who is not refused.
  void RunCase(FrontEndRun run);

  Package p_;
};

// A report or fragment cut short: the program runs with files limited to
// `limit` bytes, its standard output sent to a file of the package folder
// with `outputToFile`; it must end with `exit` and name `name` as not
// written.
struct CutShortCase {
  std::string label;
  std::vector<std::string> args;
  std::uint64_t limit;
  bool outputToFile;
  std::string name;
  int exit;
};
std::string CutShortLabel(const ::testing::TestParamInfo<CutShortCase>& info);

// A package whose configuration lists every adapter of the default server
// and programs none: the reports and the fragment outgrow a limit of 1024
// bytes, which the simulated server's own files stay within.
class CutShortTest : public ::testing::TestWithParam<CutShortCase> {
 protected:
  void RunCase(FrontEndRun run);

  Package p_;
};

}  // namespace xpk_testing
