/*
 * Checks the access layer against a fake service that records library calls and can be told to
 * fail one. The tests cover a missing table or slot, the lifetime of the table pointer, byte
 * order, and the marks and range checks of the span functions.
 */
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
    // Clearing the slot while the scope is open takes effect at once, since gpNvm points at this
    // table and not at a copy.
    table.tv_get_version = nullptr;
    EXPECT_EQ(nvm::GetVersion(&major, &minor, &build), kBadChipRevision);
    // The nines must be gone although no slot was called.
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
    // Leaves the scope by an exception, so the destructor alone has to clear the pointer.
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
  // Copying the bytes rather than building a number keeps the test independent of the host's byte
  // order.
  std::memcpy(&word, bytes, 4);
  ASSERT_EQ(nvm::WriteFw(7, 8, &word, 1), kOk);
  EXPECT_EQ((*fake.Adapter(7).nvram)[8], 0x12);
  EXPECT_EQ((*fake.Adapter(7).nvram)[11], 0x78);
  ASSERT_EQ(nvm::SelectedNic(), &fake.Nic(row));
  EXPECT_EQ(nvm::HandleOf(*nvm::SelectedNic()), 7u);
}

// The span layer: a failed read says so, a failed write marks the adapter
// and gives 18, and once the NVRAM is sized nothing past its end is asked of
// the library.
TEST(NvmAccess, SpanReadsAndWrites) {
  testing::FakeService fake;
  unsigned row = fake.AddNic(7, 0x5000, 4096);
  fake.Adapter(7).nvram->assign(0x100, 0);
  fake.Select(row);
  testing::ScopedTable scope(fake);
  std::uint8_t word[4] = {1, 2, 3, 4};
  ASSERT_EQ(nvm::Write(0xFC, word), kOk);
  EXPECT_EQ(fake.Nic(row).nvramUpdated, 1u);
  std::uint8_t back[4] = {};
  ASSERT_EQ(nvm::Read(0xFC, back), kOk);
  EXPECT_EQ(back[3], 4);

  fake.FailNth("TaviReadFirmware", 1, TV_ERR_GENERAL);
  EXPECT_EQ(nvm::ReadOrReport(0, back), kNvramReadFailed);
  EXPECT_EQ(fake.output, "Failed to read NVRAM!\r\n");
  fake.FailNth("TaviWriteFirmware", 1, TV_ERR_GENERAL);
  EXPECT_EQ(nvm::Write(0, word), kNvramUpdateFailed);
  EXPECT_EQ(fake.Nic(row).updateFailed, 1u);
  EXPECT_NE(fake.output.find("Failed to write NVRAM!\r\n"), std::string::npos);

  // From here the size limits each transfer, and the call list starts empty for the count below.
  fake.Nic(row).nvramSize = 0x100;
  fake.calls.clear();
  EXPECT_EQ(nvm::Read(0xFC, back), kOk);  // the last word
  EXPECT_EQ(nvm::Read(0x100, back), kInvalidNvramOffset);
  // Starts inside the NVRAM but has 2 bytes left for a 4-byte write.
  EXPECT_EQ(nvm::WriteRaw(0xFE, word), kInvalidNvramOffset);
  // In 32 bits this offset plus 4 wraps to 0, so a check that adds them would let it pass.
  EXPECT_EQ(nvm::WriteRaw(0xFFFFFFFC, word), kInvalidNvramOffset);
  // The one call is the read at 0xFC; the three refused transfers did not reach the library.
  EXPECT_EQ(fake.calls.size(), 1u);
}

}  // namespace
}  // namespace od1
