// The partition catalogue, the information queries, attaching, detaching
// and the drop box, at the scripted entry point on a fake host.
#include <fstream>
#include <functional>
#include <iterator>

#include "restorix/storage/host_common.h"
#include "restorix/storage/testing/storage_fixture.h"

namespace rstx {
namespace {

using testing::FakeAnswer;
using testing::WordsStartingWith;

// Drives the storage object against a scripted transport and a fake host, then checks the requests
// sent, the host commands run, the seconds slept and the catalogue rows. Each test starts with an
// open session. Answers queued in transport.script are used in order, one per request, so a script
// must follow the order in which the code under test asks. The catalogue is global, so tests set
// or read its rows directly.
class PartitionTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    OpenSession();
  }
  // The data starts at answer byte 3: the handle takes bytes 3-4, two zero bytes follow, and the
  // six label characters land in bytes 7-12, where getPartInfo reads them. The label must have at
  // least six characters.
  FakeAnswer Label(const char* label) {
    std::vector<std::uint8_t> data = {0x34, 0x12, 0, 0};
    for (int i = 0; i < 6; ++i) data.push_back(static_cast<std::uint8_t>(label[i]));
    return FakeAnswer{1, 0, 0, data};
  }
  // With data starting at byte 3, staticLow lands in byte 6 and dynamicLow in byte 10, the low
  // halves of the big-endian words that ReadPartIndex loads from bytes 5 and 9. The high halves
  // stay zero.
  static FakeAnswer Bitmaps(std::uint8_t staticLow, std::uint8_t dynamicLow) {
    return FakeAnswer{1, 0, 0, {0x34, 0x12, 0x00, staticLow, 0, 0, 0x00, dynamicLow}};
  }
  // How many requests of subcommand `sub` were sent.
  std::size_t Sent(std::uint8_t sub) const {
    std::size_t n = 0;
    for (std::uint8_t s : transport.Subs()) n += s == sub;
    return n;
  }
};

TEST(Catalogue, StartContentsAndLabelRows) {
  InitPartCatalogue();
  EXPECT_EQ(veskerPartInfo[0].label, "SECUPD");
  EXPECT_EQ(veskerPartInfo[1].label, "VES001");
  EXPECT_EQ(veskerPartInfo[256].label, "VES256");
  EXPECT_EQ(veskerPartInfo[22].partName, "FirmwareImages");
  EXPECT_EQ(veskerPartInfo[23].sizeBytes, 2097152u);
  EXPECT_EQ(veskerPartInfo[2].kind, 2u);
  EXPECT_EQ(veskerPartInfo[20].imageGroup, 1);
  EXPECT_EQ(veskerPartInfo[21].imageGroup, 0);
  EXPECT_EQ(veskerPartInfo[30].generation, "N/A");
  EXPECT_EQ(veskerPartInfo[30].sizeBytes, 0u);

  // The conversion does not check the catalogue's range: VES999 gives 999 although the last row is
  // 256, so callers must check the row. Malformed labels give 0, which is also the drop box's row.
  const std::pair<const char*, u16> labels[] = {{"VES022", 22}, {"ves022", 22}, {"VES256", 256}, {"VES999", 999},
                                                {"VESabc", 0},  {"VES02", 0},   {"", 0}};
  for (const auto& [label, row] : labels) EXPECT_EQ(secureVesker::getPartIndex(label), row) << label;

  std::string drive;
  secureVesker::getPartDrive("VES022", drive);
  EXPECT_EQ(drive, "/tmp/VES022/");
  // "/tmp/SECUPD/" has 12 characters, so 13 bytes hold it exactly with its terminator.
  char buf[13];
  secureVesker::getDynPartDrive(dynDriveName, buf, sizeof buf);
  EXPECT_STREQ(buf, "/tmp/SECUPD/");
}

// Bitmap 5 has bits 0 and 2 set, so two requests go out, with index 0 and then 2 in byte 6. The
// label in the answer picks the row and the bit picks the selector: bit 0 answers VES022, so row
// 22 gets SelectorOf(0).
TEST_F(PartitionTest, InformationFillsTheRowsTheAnswersName) {
  transport.script = {Bitmaps(0x05, 0x00), Label("VES022"), Label("VES001")};
  EXPECT_EQ(v->getPartIndexInfo(), 5);
  EXPECT_EQ(v->getPartInfo(5), 1);
  EXPECT_EQ(transport.Message(1, 7)[6], 0);
  EXPECT_EQ(transport.Message(2, 7)[6], 2);
  EXPECT_EQ(veskerPartInfo[22].selector, SelectorOf(0));
  EXPECT_EQ(veskerPartInfo[1].selector, SelectorOf(2));
  EXPECT_EQ(veskerPartInfo[1].present, 1);
}

// Only bits 0-7 are examined, so 0xFF0F gives four requests, for bits 0 to 3. The first three
// labels give row 0 or a row past the end and are skipped without ending the loop, so bit 3 still
// fills row 5.
TEST_F(PartitionTest, InconsistentLabelsAreSkippedAndHighBitsIgnored) {
  transport.script = {Label("SECUPD"), Label("VES000"), Label("VES300"), Label("VES005")};
  EXPECT_EQ(v->getPartInfo(0xFF0F), 1);
  EXPECT_EQ(transport.requests.size(), 4u);
  EXPECT_EQ(veskerPartInfo[0].present, 0);
  EXPECT_EQ(veskerPartInfo[5].selector, SelectorOf(3));
}

// The second query is refused, so ReadPartIndex returns the dynamic bitmap stored by the first
// answer, which carried both words.
TEST_F(PartitionTest, ARefusedIndexQueryKeepsTheEarlierBitmap) {
  transport.script = {Bitmaps(0x05, 0x02), FakeAnswer{1, 0, 1}};
  EXPECT_EQ(v->getPartIndexInfo(), 5);
  EXPECT_EQ(v->getDynPartIndexInfo(), 2);
}

TEST_F(PartitionTest, StaticAttachMountsReadOnlyAndDetachUnmounts) {
  MarkPresent(22, 6);
  DevicesAppear();
  ASSERT_TRUE(v->AttachVeskerPartition("VES022"));
  EXPECT_EQ(veskerPartInfo[22].mountPoint, "/tmp/VES022/");
  EXPECT_EQ(host.slept, 5u + 1u + 10u);  // one device search, one mount attempt, the settling wait
  // The whole list is compared, so order counts: device search, directory, link, cache flush,
  // mount. The flush must come before the mount to have any effect on what it reads.
  const std::vector<std::string> expected = {
      "/sbin/blockdev --report /dev/sd* &> /dev/null",
      "blkid -c /dev/null -t LABEL='VES022'",
      " blkid -c /dev/null LABEL='VES022' '/dev/sdb1'",
      "mkdir -p '/tmp/VES022'",
      "ln -sf '/dev/sdb1' '/dev/secvesupd-VES022'",
      "sync",
      "echo 0 >> /proc/sys/vm/drop_caches",
      "echo 1 >> /proc/sys/vm/drop_caches",
      "mount -t vfat -oshortname=mixed,ro '/dev/secvesupd-VES022' '/tmp/VES022'",
  };
  EXPECT_EQ(host.words, expected);

  ForgetHostTraffic();
  ASSERT_TRUE(v->DetachVeskerPartition("VES022"));
  // Unmounting writes only 0 to drop_caches, unlike mounting, which adds 1. The device links go
  // last, because UnmountPartition leaves them alone.
  EXPECT_EQ(host.words, (std::vector<std::string>{"umount '/tmp/VES022' &> /dev/null", "rm -rf '/tmp/VES022' &> /dev/null",
                                                  "sync", "echo 0 >> /proc/sys/vm/drop_caches",
                                                  "rm -f /dev/secvesupd-* &> /dev/null"}));
  EXPECT_EQ(veskerPartInfo[22].mountPoint, "");
}

// One MountPartition call makes 60 attempts, so 120 failures use up two attaches, each followed by
// a detach. The third attach succeeds with its first mount, number 121.
TEST_F(PartitionTest, DropBoxMountFailingTwiceCostsThreeAttachesAndTwoDetaches) {
  DevicesAppear();
  int mounts = 0;
  // Each mount attempt of the first two attaches fails 60 times.
  host.onRun = [&mounts](const HostCommand& c) {
    if (c.argv.empty() || c.argv[0] != "mount") return 0;
    return ++mounts <= 120 ? 32 : 0;
  };
  EXPECT_TRUE(v->AttachPartition(0, SelectorOf(1), 0));
  EXPECT_EQ(Sent(ATTACHPART), 3u);
  EXPECT_EQ(Sent(DETACHPART), 2u);
  EXPECT_EQ(WordsStartingWith(host.words, "mount -t vfat -oshortname=mixed,rw").size(), 121u);
  EXPECT_EQ(host.sleeps.back(), 10u);
}

// With no mount succeeding, the attach is tried five times, and one more detach than attaches is
// sent. The direct call reports QLAY_FINDMOUNTERR; the call by row number ends with
// QLAY_ATTACHPARTFAIL for the same failure.
TEST_F(PartitionTest, FiveFailedStaticMountsGive27AndThen37) {
  MarkPresent(22, 6);
  DevicesAppear();
  host.onRun = [](const HostCommand& c) { return !c.argv.empty() && c.argv[0] == "mount" ? 32 : 0; };
  EXPECT_FALSE(v->AttachPartition(veskerPartInfo[22].selector, 0, 22));
  EXPECT_EQ(v->getQLAYError(), QLAY_FINDMOUNTERR);
  EXPECT_EQ(Sent(ATTACHPART), 5u);
  EXPECT_EQ(Sent(DETACHPART), 6u);

  transport.Reset();
  EXPECT_FALSE(v->AttachVeskerPartition(22));
  EXPECT_EQ(v->getQLAYError(), QLAY_ATTACHPARTFAIL);
}

TEST_F(PartitionTest, RefusedAttachAndDetachRequests) {
  MarkPresent(22, 6);
  transport.script = {FakeAnswer{1, 0, 1}};
  EXPECT_FALSE(v->AttachVeskerPartition(22));
  EXPECT_EQ(v->getQLAYError(), QLAY_ATTACHPARTFAIL);
  // A refused attach request is not repeated, unlike a failed mount.
  EXPECT_EQ(transport.requests.size(), 1u);

  ForgetHostTraffic();
  // Set by hand, so the row looks attached without an attach having run.
  veskerPartInfo[22].mountPoint = "/tmp/VES022/";
  transport.script = {FakeAnswer{1, 0, 1}};
  EXPECT_FALSE(v->DetachVeskerPartition(22));
  EXPECT_EQ(v->getQLAYError(), QLAY_DETACHFAILED);
  // The unmount runs before the controller is asked. When the controller then refuses, the links
  // stay and the row keeps its mount point.
  EXPECT_EQ(host.words.front(), "umount '/tmp/VES022' &> /dev/null");
  EXPECT_TRUE(WordsStartingWith(host.words, "rm -f /dev/secvesupd-*").empty());
  EXPECT_EQ(veskerPartInfo[22].mountPoint, "/tmp/VES022/");
}

TEST_F(PartitionTest, RowAndSessionChecksComeBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::function<bool(secureVesker&)> call;
    u8 error;
  };
  // The last two cases fix the order of the checks. Row 300 is invalid and there is no session:
  // attaching reports the row, detaching reports the session.
  const Case cases[] = {
      {"attach VES257", [](secureVesker& s) { return s.AttachVeskerPartition("VES257"); }, QLAY_INVVESKERPART},
      {"attach VES021 not present", [](secureVesker& s) { return s.AttachVeskerPartition("VES021"); }, QLAY_INVVESKERPART},
      // A label without digits would name row 0, the drop box.
      {"attach VESXYZ with a drop box", [](secureVesker& s) { return s.AttachVeskerPartition("VESXYZ"); },
       QLAY_INVVESKERPART},
      {"detach VESXYZ with a drop box", [](secureVesker& s) { return s.DetachVeskerPartition("VESXYZ"); },
       QLAY_INVVESKERPART},
      {"attach row 300 without session", [](secureVesker& s) { s.session = {}; return s.AttachPartition(1, 0, 300); },
       QLAY_INVVESKERPART},
      {"detach without session", [](secureVesker& s) { s.session = {}; return s.DetachPartition(1, 0, 300); },
       QLAY_NOVESKERSESS},
  };
  // With row 0 marked present, a label that converts to 0 would pass a mere presence check, so the
  // VESXYZ cases prove that row 0 itself is refused.
  veskerPartInfo[0].present = 1;
  for (const Case& c : cases) {
    // Some cases clear the session, so each one needs it opened afresh.
    OpenSession();
    transport.Reset();
    ForgetHostTraffic();
    EXPECT_FALSE(c.call(*v)) << c.name;
    EXPECT_EQ(v->getQLAYError(), c.error) << c.name;
    EXPECT_TRUE(transport.requests.empty()) << c.name;
    EXPECT_TRUE(host.words.empty()) << c.name;
  }
}

TEST_F(PartitionTest, Esx3RemovesTheScsiEntryAndEsx4Rescans) {
  // Setting osId beforehand makes getLinuxOSVer return at once, so no release files are needed.
  v->osId = ESX;
  host.WriteFile("/proc/scsi/scsi",
                 "Attached devices:\nHost: scsi2 Channel: 00 Id: 00 Lun: 00\n  Vendor: X Model: SECUPD Rev: 1\n");
  // Answers the host-line query by running ScsiHostLines over the fake /proc/scsi/scsi, so the
  // expected "2  00 00 00" comes from the file written above.
  host.onCapture = [this](const HostCommand& c) -> std::string {
    if (c.kind != HostCommand::Kind::kScsiHostLine) return {};
    std::ifstream in(host.Local("/proc/scsi/scsi"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ScsiHostLines(text, c.text);
  };
  EXPECT_TRUE(v->DetachPartition(0, SelectorOf(1), 0));
  EXPECT_EQ(host.words.back(), "echo \"scsi remove-single-entry 2  00 00 00\" > /proc/scsi/scsi");
  EXPECT_EQ(host.commands.back().text, "scsi remove-single-entry 2  00 00 00\n");
  // UnmountPartition skips the cache flush for ESX alone; ESX4 below does flush.
  EXPECT_TRUE(WordsStartingWith(host.words, "sync").empty());

  ForgetHostTraffic();
  v->osId = ESX4;
  EXPECT_TRUE(v->DetachPartition(0, SelectorOf(1), 0));
  EXPECT_EQ(host.words.back(),
            "for i in `/usr/sbin/esxcfg-scsidevs -A | /bin/awk '{print $1}'` ; do /usr/sbin/esxcfg-rescan $i &> "
            "/dev/null ; done");
  EXPECT_FALSE(WordsStartingWith(host.words, "sync").empty());
}

struct SizeCase {
  u32 size;
  std::vector<std::uint8_t> blocks;  // bytes 5-6 of the create request
  u32 granted;
};

TEST_F(PartitionTest, DropBoxSizesInBlocks) {
  // Sizes round up to 32768-byte blocks, sent low byte first: 32769 needs two blocks, 02 00. For
  // 60 bytes of files the session asks for 65536 + 1048576 = 1114112 bytes, which is 34 blocks, 22
  // 00. For 40 MiB the cap of 30408704 applies, 928 blocks, A0 03.
  const SizeCase cases[] = {
      {1, {0x01, 0x00}, 32768},       {32768, {0x01, 0x00}, 32768}, {32769, {0x02, 0x00}, 65536},
      {1048576, {0x20, 0x00}, 1048576}, {0, {0x00, 0x00}, 0},
      // What a copy session asks for: 60 bytes of files and 40 MiB.
      {LxCalculateVeskerPartitionSize(60), {0x22, 0x00}, 1114112},
      {LxCalculateVeskerPartitionSize(40u << 20), {0xA0, 0x03}, 30408704},
      {0xFFFF * 32768u, {0xFF, 0xFF}, 0xFFFF * 32768u},
  };
  for (const SizeCase& c : cases) {
    transport.Reset();
    // Four requests are answered: bitmap, create, bitmap again, and information on the new
    // partition. The create request is therefore message 1.
    transport.script = {Bitmaps(0, 0x00), FakeAnswer{}, Bitmaps(0, 0x01), FakeAnswer{}};
    // A starting value that no case expects shows that CreateDropBox writes the result, even for
    // size 0.
    u32 granted = 7;
    EXPECT_EQ(v->CreateDropBox(dynDriveName, c.size, &granted), 1) << c.size;
    EXPECT_EQ(granted, c.granted) << c.size;
    const std::vector<std::uint8_t> create = transport.Message(1, 7);
    EXPECT_EQ(std::vector<std::uint8_t>(create.begin() + 5, create.end()), c.blocks) << c.size;
    EXPECT_EQ(veskerPartInfo[0].selector, SelectorOf(0));
  }
}

TEST_F(PartitionTest, SizesThe16BitFieldCannotCarryAreRefusedBeforeAnyCreate) {
  // 0xFFFF * 32768 is the largest size that fits. One byte more rounds up to 65536 blocks, which
  // needs 17 bits.
  for (u32 size : {0xFFFF * 32768u + 1, 2147483648u, 2147483649u}) {
    transport.Reset();
    u32 granted = 7;
    EXPECT_EQ(v->CreateDropBox(dynDriveName, size, &granted), 0) << size;
    EXPECT_EQ(v->getQLAYError(), QLAY_SIZEGT2GB);
    EXPECT_EQ(granted, 0u);
    EXPECT_EQ(Sent(CREATEDYNPART), 0u);
  }
}

// The dynamic bitmap is 0x01 both before and after the create, so no new partition can be told
// apart. The full static bitmap plays no part. The fourth request is the undo, compared as a whole
// record.
TEST_F(PartitionTest, AnUnchangedBitmapGives35AndACleanUndo) {
  transport.script = {Bitmaps(0xFF, 0x01), FakeAnswer{}, Bitmaps(0xFF, 0x01)};
  u32 granted = 7;
  EXPECT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_DYNPARTEXISTS);
  EXPECT_EQ(granted, 0u);
  ASSERT_EQ(transport.requests.size(), 4u);
  EXPECT_EQ(transport.requests[3], testing::ExpectedRecord({0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x00}, 11, 11));
}

TEST_F(PartitionTest, OnlyANewBitCountsAsTheDropBox) {
  // Bit 0 vanished meanwhile and bit 2 appeared: the drop box is bit 2.
  transport.script = {Bitmaps(0, 0x01), FakeAnswer{}, Bitmaps(0, 0x04), FakeAnswer{}};
  // The new bit is one set after but not before: 0x04 without 0x01 leaves 0x04, index 2. Taking
  // every changed bit would give 0x05 and wrongly pick index 0.
  u32 granted = 0;
  EXPECT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 1);
  EXPECT_EQ(transport.Message(3, 7)[6], 2);
  EXPECT_EQ(veskerPartInfo[0].selector, SelectorOf(2));
}

TEST_F(PartitionTest, DropBoxRefusals) {
  // The first bitmap query succeeds and the create itself is refused.
  transport.script = {Bitmaps(0, 0), FakeAnswer{1, 0, 1}};
  u32 granted = 7;
  EXPECT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_DYNPARTERR);

  transport.script = {FakeAnswer{1, 0, 1}};
  EXPECT_EQ(v->DeleteDropBox(), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_DELDYNPARTERR);

  v->session = {};
  EXPECT_EQ(v->DeleteDropBox(), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_NOVESKERSESS);
}

}  // namespace
}  // namespace rstx
