// The write sweep of the program-level tests: a power cut, then a write
// failure, at each NVRAM write of a command in turn, each from the same
// start. The end state must be the old NVRAM, the intended new one, or one
// that `crc` reports; a failure never ends in exit 0 (a failed write in 18).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace odtest {

// `command` runs the command on `adapter`; `crc` runs `crc` on it and gives
// its exit code. The NVRAM is left as it was found.
inline void SweepWrites(const sim::Server& server, const std::string& adapter, const std::function<RunResult()>& command,
                        const std::function<int()>& crc) {
  const sim::Identity id = server.LoadIdentity(adapter);
  auto restore = [&](const std::vector<std::uint8_t>& bytes) { sim::WriteFileAtomic(server.NvramPath(id), bytes); };
  const std::vector<std::uint8_t> old = AdapterNvram(server, adapter);
  RunResult first = command();
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const std::vector<std::uint8_t> intended = AdapterNvram(server, adapter);
  ASSERT_NE(old, intended) << "the command must write";
  for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
    for (std::uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(kind == sim::FaultKind::kPowerCut ? "power cut" : "failure") + " at write " +
                   std::to_string(k));
      restore(old);
      sim::Fault f;
      f.kind = kind;
      f.op = "WriteFirmware";
      f.nth = k;
      f.code = 8;
      server.SaveFaults(adapter, {f});
      const RunResult r = command();
      server.SaveFaults(adapter, {});
      if (r.exitCode == 0) {
        EXPECT_EQ(AdapterNvram(server, adapter), intended);
        break;  // the command has fewer writes than k
      }
      EXPECT_EQ(r.exitCode, kind == sim::FaultKind::kPowerCut ? sim::kPowerCutExitStatus : 18) << r.out;
      const std::vector<std::uint8_t> now = AdapterNvram(server, adapter);
      if (now != old && now != intended) {
        EXPECT_NE(crc(), 0) << "silent state";
      }
    }
  }
  restore(old);
}

}  // namespace odtest
