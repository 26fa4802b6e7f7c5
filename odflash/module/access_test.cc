#include "odflash/module/access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

TEST(NvmAccess, MissingTableOrSlotGives55AndCallsNothing) {
  testing::FakeService fake;
  fake.AddNic(1, 0x5000, 4096);
  std::uint32_t word = 0;
  EXPECT_EQ(nvm::ReadFw(1, 0, &word, 1), kBadChipRevision);  // no table published
  _OD1_NVM_INTERFACE_ table = fake.Table();
  table.tv_read_fw = nullptr;
  {
    SObject scope(&table);
    EXPECT_EQ(nvm::ReadFw(1, 0, &word, 1), kBadChipRevision);
    std::uint32_t major = 9, minor = 9, build = 9;
    table.tv_get_version = nullptr;
    EXPECT_EQ(nvm::GetVersion(&major, &minor, &build), kBadChipRevision);
    EXPECT_EQ(major + minor + build, 0u);
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(gpNvm, nullptr);
}

TEST(NvmAccess, SObjectClearsTableOnException) {
  testing::FakeService fake;
  _OD1_NVM_INTERFACE_ table = fake.Table();
  try {
    SObject scope(&table);
    EXPECT_EQ(gpNvm, &table);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(gpNvm, nullptr);
}

TEST(NvmAccess, RawCallsReachTheAdapterInNvramOrder) {
  testing::FakeService fake;
  unsigned row = fake.AddNic(7, 0x5000, 4096);
  fake.Select(row);
  testing::ScopedTable scope(fake);
  std::uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  std::uint32_t word;
  std::memcpy(&word, bytes, 4);
  ASSERT_EQ(nvm::WriteFw(7, 8, &word, 1), kOk);
  EXPECT_EQ((*fake.Adapter(7).nvram)[8], 0x12);
  EXPECT_EQ((*fake.Adapter(7).nvram)[11], 0x78);
  ASSERT_EQ(nvm::SelectedNic(), &fake.Nic(row));
  EXPECT_EQ(nvm::HandleOf(*nvm::SelectedNic()), 7u);
}

}  // namespace
}  // namespace od1
