// A test fixture for the library stand-in: a fresh server with small parts
// described by local profiles, the library opened over it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/values.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"
#include "platform/tavi/tavi.h"
#include "platform/tavi/tavi_records.h"

namespace tavitest {

inline const char* Id() { return common::values::kAccessId.data(); }

inline constexpr profiles::Register kRegisters[] = {{0x7014, 0x03000003}, {0x6804, 0x0001E000}};

struct TinySpec {
  std::uint32_t family = 2;
  unsigned ports = 1;
  profiles::NvramKind kind = profiles::NvramKind::kFlashBuffered;
  std::uint32_t nvramSize = 4096;
  std::uint32_t otpSize = 0;
  std::uint32_t extPhyType = 0;
};

// A small part: 256-byte pages, 1 KB sectors (no erase on an EEPROM).
inline profiles::ChipProfile TinyProfile(const TinySpec& s) {
  profiles::ChipProfile p{};
  p.name = "tiny";
  p.model = "Tiny";
  p.family = s.family;
  p.vendorId = common::values::kMakerVendorId;
  p.deviceId = 0xA0FE;
  p.subVendorId = 0x1734;
  p.subDeviceId = 0x2001;
  p.chipRevId = 0x6101;
  p.chipId = 0x6101;
  p.mediaType = 4;
  p.busType = 3;
  p.ports = s.ports;
  p.nvramKind = s.kind;
  p.nvramSize = s.nvramSize;
  const bool eeprom = s.kind == profiles::NvramKind::kEeprom;
  p.pageSize = eeprom ? 32 : 256;
  p.sectorSize = eeprom ? 0 : 1024;
  p.otpSize = s.otpSize;
  p.extPhyType = s.extPhyType;
  p.registers = kRegisters;
  p.timing = {100, 5'000, 70'000};
  return p;
}

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv(sim::kServerEnvVar, server.dir().c_str(), 1); }
  void TearDown() override {
    TaviUninitialize();
    ::unsetenv(sim::kServerEnvVar);
  }

  // Adds a part holding `nvram` (erased when empty); returns its interfaces.
  std::vector<std::string> Add(const TinySpec& spec, std::vector<std::uint8_t> nvram = {}) {
    const profiles::ChipProfile p = TinyProfile(spec);
    sim::AddOptions o;
    o.mac = std::array<std::uint8_t, 6>{0x02, 0x1d, 0x9f, 0x10, static_cast<std::uint8_t>(parts_++), 0xFE};
    o.nvram = nvram.empty() ? std::vector<std::uint8_t>(spec.nvramSize, 0xFF) : std::move(nvram);
    return sim::AddAdapter(server, p, o);
  }
  void Open() { ASSERT_EQ(TaviInitializeEx(0), TV_OK); }
  std::uint32_t Handle(const std::string& name) {
    std::uint32_t h = 0;
    EXPECT_EQ(TaviGetHandleByServiceName(name.c_str(), &h), TV_OK) << name;
    return h;
  }
  // Opens the library and diagnostic access on the adapter.
  std::uint32_t OpenDiag(const std::string& name) {
    Open();
    const std::uint32_t h = Handle(name);
    EXPECT_EQ(TaviInitDiag(h), TV_OK);
    return h;
  }
  std::vector<std::uint8_t> Nvram(const std::string& name) {
    return server.OpenNvram(server.LoadIdentity(name)).ReadAll();
  }
  void SetFaults(const std::string& name, std::vector<sim::Fault> plan) { server.SaveFaults(name, plan); }

  odtest::TempDir tmp;
  sim::Server server = sim::Server::Create(tmp / "server");

 private:
  unsigned parts_ = 0;
};

// Words as the caller's buffer holds them, from bytes in buffer order.
inline std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> w(bytes.size() / 4);
  std::memcpy(w.data(), bytes.data(), w.size() * 4);
  return w;
}
inline std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> b(words.size() * 4);
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

}  // namespace tavitest
