// A fake service table for unit tests of the command module: in-memory
// adapters (NVRAM, OTP, registers), the host globals, captured console
// output, scripted prompt answers, a call log and injected failures. It sits
// where the module meets the outside, so tests exercise the module's own code
// unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odflash/module/service.h"

namespace od1::testing {

struct FakeAdapter {
  std::shared_ptr<std::vector<std::uint8_t>> nvram;  // NVRAM order; twins share it
  std::vector<std::uint8_t> otp;
  std::map<std::uint32_t, std::uint32_t> regs;       // space 0
  bool eepromWraps = false;  // addresses past the end wrap around (serial EEPROM)
};

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Adds a table row for a first-family adapter with `handle` and NVRAM of
  // `nvramSize` bytes (0xFF-filled). Returns its row index.
  unsigned AddNic(std::uint32_t handle, std::uint32_t chipRevId, std::uint32_t nvramSize);
  // Adds a row sharing the NVRAM of row `twinOf` (second port of a dual-port
  // part: same bus and device numbers, port number 1).
  unsigned AddTwin(unsigned twinOf, std::uint32_t handle);
  _NIC_INFO& Nic(unsigned index) { return nics_[index]; }
  FakeAdapter& Adapter(std::uint32_t handle) { return adapters_[handle]; }
  FakeAdapter& SelectedAdapter();
  void Select(unsigned index) { curSel_ = index; }

  // Fails the n-th (1-based, counted from now) call of `op` with `code`.
  // `op` is the library operation's name, e.g. "TaviWriteFirmware".
  void FailNth(const std::string& op, int n, TV_STATUS code);
  // Answers the next prompts read with GetUserInput, in order; when none is
  // left, input has ended.
  void QueueInput(const std::string& line) { input_.push_back(line); }

  // Fills a table whose slots call this fake.
  _OD1_NVM_INTERFACE_ Table();

  std::string output;               // everything printed through Output
  bool abortOutsideNvram = false;   // fuzzing: an NVRAM access past the end aborts
  std::vector<std::string> calls;   // library operations called, in order
  unsigned flags = 0;               // g_uFlags
  std::uint32_t versionMajor = 6, versionMinor = 9, versionBuild = 0;

  // Used by the slot trampolines.
  static FakeService* Current();
  TV_STATUS Fault(const std::string& op);
  bool NextInput(std::string& line);
  std::vector<_NIC_INFO> nics_;
  std::map<std::uint32_t, FakeAdapter> adapters_;
  unsigned nNics_ = 0, curSel_ = 0;
  int hLogFile_ = -1, memRef_ = 0, returnCode_ = 0;
  bool appendMac_ = false;

 private:
  struct PendingFault {
    int remaining;
    TV_STATUS code;
  };
  std::map<std::string, std::vector<PendingFault>> faults_;
  std::deque<std::string> input_;
};

// Points gpNvm at a table of `fake` for the length of a test scope.
class ScopedTable {
 public:
  explicit ScopedTable(FakeService& fake) : table_(fake.Table()), scope_(&table_) {}
 private:
  _OD1_NVM_INTERFACE_ table_;
  SObject scope_;
};

}  // namespace od1::testing
