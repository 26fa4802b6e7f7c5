// odflash2's NVRAM commands on second-family gigabit parts of a simulated
// server: dir, crc and dumpnvram against the NVRAM as the server holds it,
// and every writing command cut off or failed at each of its writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/values.h"
#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

// nvram.bin holds every layout word least significant byte first; the
// programs' raw dumps hold them in layout order.
Image LayoutOrder(Image b) {
  // Reverses each group of four bytes, so 44 33 22 11 becomes 11 22 33 44. Applying it twice gives
  // back the input; a tail shorter than a word stays as it is.
  for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
    std::swap(b[i], b[i + 3]);
    std::swap(b[i + 1], b[i + 2]);
  }
  return b;
}

using od2test::Contains;
using od2test::Succeeded;

// These tests run the NVRAM commands on simulated adapters and compare what the program prints,
// saves and leaves with the NVRAM read straight from the server. Nvram and PutNvram work on the
// stored byte order here, so an image goes through LayoutOrder before it is compared with a dump
// file. Most writing tests follow one path: keep the factory image, save it with dumpnvram, change
// or damage the adapter, then restore and compare in full. A planned fault stays with the server
// until SaveFaults clears it, so it has to be cleared before the restoring run.
class Od2Nvram : public testing::Test {
 protected:
  Od2Nvram() : server_(sim::Server::Create(tmp_ / "server")) { fs::create_directory(cwd()); }
  fs::path cwd() const { return tmp_ / "work"; }
  std::string Add(std::string_view profile) {
    sim::AddOptions o;
    // The boot code version 1.9.6 that the dir listing is checked for.
    o.bootCodeMajor = 1;
    o.bootCodeMinor = 9;
    o.bootCodeBuild = 6;
    o.bootAgent = std::array<std::uint8_t, 3>{12, 4, 6};
    return sim::AddAdapter(server_, *profiles::FindProfile(profile), o).front();
  }
  odtest::RunResult Run(const std::string& eth, std::vector<std::string> words) {
    words.insert(words.begin(), {"-eng", eth});
    return od2test::RunOdflash2(server_, cwd(), words);
  }
  Image Nvram(const std::string& eth) { return odtest::AdapterNvram(server_, eth); }
  void PutNvram(const std::string& eth, const Image& bytes) {
    server_.OpenNvram(server_.LoadIdentity(eth)).Write(0, bytes);
  }
  void Plan(const std::string& eth, sim::FaultKind kind, std::uint32_t nth) {
    od2test::PlanWriteFault(server_, eth, kind, nth);
  }

  // Has to come before server_, whose initializer builds its path from it.
  odtest::TempDir tmp_;
  sim::Server server_;
};

TEST_F(Od2Nvram, FactoryPartsListCheckAndDump) {
  for (const char* profile : {"q19", "q20", "q20s", "q21", "q21s", "q28", "q28s", "q60"}) {
    SCOPED_TRACE(profile);
    const std::string eth = Add(profile);
    auto r = Run(eth, {"dir"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "       BC1  0x"));
    EXPECT_TRUE(Contains(r.out, "BC1 1.9.6"));
    EXPECT_TRUE(Contains(r.out, "       NBX  0x"));
    r = Run(eth, {"crc"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "      BOOTSTRAP  0x00000000  0x00000014"));
    EXPECT_TRUE(Contains(r.out, "            BC1  0x"));
    EXPECT_FALSE(Contains(r.out, "Mismatch"));
    const fs::path dump = cwd() / (std::string(profile) + ".bin");
    r = Run(eth, {"dumpnvram", dump.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The dump is in layout order and the server's file is not, so the server's bytes are turned
    // round before the comparison.
    const Image file = odtest::ReadFileBytes(dump), nvram = LayoutOrder(Nvram(eth));
    ASSERT_EQ(file.size(), nvram.size());
    if (std::string_view(profile) == "q19") {
      // 264-byte-page flash: the plain dump gives boot code 1's offset in
      // linear form, with the bootstrap CRC renewed.
      const std::uint32_t physical = nvram[12] << 24 | nvram[13] << 16 | nvram[14] << 8 | nvram[15];
      // The physical form has the page number from bit 9 up and the offset within the page in the
      // low nine bits. For example, 0x600 is page 3, offset 0, and gives 3 * 264 = 792 in linear
      // form.
      const std::uint32_t linear = (physical >> 9) * 264 + (physical & 0x1FF);
      EXPECT_EQ(std::uint32_t(file[12] << 24 | file[13] << 16 | file[14] << 8 | file[15]), linear);
      // The first 20 bytes are the bootstrap region, where the offset and the checksum differ by
      // design; from there on the dump must equal the NVRAM.
      EXPECT_TRUE(std::equal(file.begin() + 20, file.end(), nvram.begin() + 20));
    } else {
      EXPECT_EQ(file, nvram);
    }
    // The dump just written must verify against its own adapter, also on q19, where the bootstrap
    // bytes in the file differ from those in flash.
    r = Run(eth, {"verify", dump.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

TEST_F(Od2Nvram, DamageIsReported) {
  const std::string eth = Add("q21");
  Image n = Nvram(eth);
  // One flipped bit without a renewed checksum. The index counts in stored order, but the swap
  // stays within a word, so the byte is in the region at 0x100 either way.
  n[0x180] ^= 0x10;  // inside HW_INFO
  PutNvram(eth, n);
  auto r = Run(eth, {"crc"});
  EXPECT_EQ(r.exitCode, 21) << r.out;
  EXPECT_TRUE(Contains(r.out, "        HW_INFO  0x00000100  0x00000100"));
  EXPECT_TRUE(Contains(r.out, "Mismatch"));
  const fs::path dump = cwd() / "bad.bin";
  // Dumping does not refuse damaged contents; the damage shows only when the file is verified,
  // with the same code 21 that crc gives.
  ASSERT_EQ(Run(eth, {"dumpnvram", dump.string()}).exitCode, 0);
  EXPECT_EQ(Run(eth, {"verify", dump.string()}).exitCode, 21);
  EXPECT_EQ(Run(eth, {"verify", (cwd() / "missing.bin").string()}).exitCode, 26);
}

TEST_F(Od2Nvram, DumpReplacesAnOldFileAndRefusesEngineOptions) {
  const std::string eth = Add("q20");
  const fs::path dump = cwd() / "old.bin";
  { std::ofstream(dump) << "old"; }
  // Read-only, so the dump has to put a new file in the old one's place and cannot count on
  // opening it for writing. The braces above close the stream first.
  fs::permissions(dump, fs::perms::owner_read);
  auto r = Run(eth, {"dumpnvram", dump.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(odtest::ReadFileBytes(dump), LayoutOrder(Nvram(eth)));
  r = Run(eth, {"dumpnvram", "-A", dump.string()});
  EXPECT_EQ(r.exitCode, 2);
  r = Run(eth, {"dumpnvram"});
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Od2Nvram, DirDeleteAndShow) {
  const std::string eth = Add("q19");
  auto r = Run(eth, {"dir", "-delete"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Contains(r.out, "Missing parameter.\r\n"));
  r = Run(eth, {"dir", "-delete", "nbx"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = Run(eth, {"dir"});
  EXPECT_FALSE(Contains(r.out, "       NBX  0x"));
  // Deleting an entry changes the directory, so a clean crc run shows that its checksum was
  // renewed too.
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
  // The entry is gone by now, and deleting it again is an error rather than a silent success.
  EXPECT_EQ(Run(eth, {"dir", "-delete", "nbx"}).exitCode, 30);
  // The plain crc command does not take -fix; the repair is reached through _crc, as the fault
  // test at the end does.
  EXPECT_EQ(Run(eth, {"crc", "-fix"}).exitCode, 2);

  r = Run(eth, {"write", "0x1004", "0x11223344"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const Image n = LayoutOrder(Nvram(eth));
  // The word's most significant byte is at its lowest layout address: 0x11 at 0x1004 and 0x44 at
  // 0x1007.
  EXPECT_EQ(n[0x1004], 0x11);
  EXPECT_EQ(n[0x1007], 0x44);
  // show prints the words it read.
  r = Run(eth, {"show", "0x1004", "4"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, "00001004: 11223344\n"));
  EXPECT_EQ(Run(eth, {"show", "0x7FFFFFF0", "4"}).exitCode, 4);
}

void Le32(Image& b, std::size_t at, std::uint32_t v) {
  // Low byte first: at `at` 12, the value 0x00020100 is stored as 00 01 02 00. The caller keeps
  // `at` + 3 inside the image.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void WriteImage(const fs::path& path, const Image& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the next program run opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Od2Nvram, UpgradeBootCode) {
  const std::string eth = Add("q21");
  const Image factory = Nvram(eth);
  // The version word holds one part to a byte: 1.9.7 is 01 09 07 and a zero byte.
  WriteImage(cwd() / "bc.bin", od2test::BootCodeFile("BC1 1.9.7", 0x01090700, 0x1000));
  // The adapter is named by its MAC here instead of -eng, and the file names are relative to the
  // program's working directory.
  auto r = od2test::RunOdflash2(server_, cwd(), {od2test::MacOf(server_, eth), "upgrade", "-noreset", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_TRUE(Contains(r.out, "BC Version: BC1 1.9.7 (0x01090700)"));
  EXPECT_EQ(odtest::ReadFileBytes(cwd() / "temp.tmp"), LayoutOrder(factory)) << "the save holds the NVRAM before";
  r = Run(eth, {"dir"});
  // The length in the row is 0x1004, four bytes more than the 0x1000 asked of BootCodeFile.
  EXPECT_TRUE(Contains(r.out, "       BC1  0x08000000  0x00000600  0x00001004     MCP           BC1 1.9.7")) << r.out;
  EXPECT_TRUE(Contains(r.out, "       NBX  0x"));
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
  // Files the adapter must not take.
  Image q20 = od2test::BootCodeFile("BC1 1.9.8", 0x01090800, 0x100);
  // Rewrites the word at byte 12 so that the file no longer fits this adapter; apart from its
  // version and size it is built like the file accepted above.
  Le32(q20, 12, 0x00020100);
  WriteImage(cwd() / "q20.bin", q20);
  // Taken after the successful upgrade, so the refused files are checked against the upgraded
  // NVRAM.
  const Image now = Nvram(eth);
  EXPECT_FALSE(Succeeded(Run(eth, {"upgrade", "-bc", "q20.bin"}).exitCode));
  EXPECT_EQ(Run(eth, {"upgrade", "-ib", "bc.bin"}).exitCode == 0, false);
  EXPECT_EQ(Run(eth, {"upgrade", "-bc", "missing.bin"}).exitCode, 63);
  EXPECT_EQ(Nvram(eth), now) << "refused files change nothing";
}

// -all runs the pre-check once, then the command on every adapter the file
// fits: both functions of a dual-function part, none of a part of another
// chip or line.
TEST_F(Od2Nvram, AllOverBothFunctionsOfAMixedServer) {
  sim::AddOptions o;
  o.bootCodeMajor = 1, o.bootCodeMinor = 9, o.bootCodeBuild = 6;
  const std::vector<std::string> q21 = sim::AddAdapter(server_, *profiles::FindProfile("q21"), o);
  // The rest of the test depends on two functions: two saves, and later two adapters that would
  // get one MAC.
  ASSERT_EQ(q21.size(), 2u);
  const std::string q20 = Add("q20");
  sim::AddAdapter(server_, *profiles::FindProfile("q57"), o);
  const Image q20Before = Nvram(q20), factory = Nvram(q21[0]);
  WriteImage(cwd() / "bc.bin", od2test::BootCodeFile("BC1 1.9.7", 0x01090700, 0x1000));
  auto r = od2test::RunOdflash2(server_, cwd(), {"-all", "upgrade", "-noreset", "-bc", "bc.bin", "save.tmp"});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  for (const std::string& eth : q21) {
    // With -all the given name gets a dot and the adapter's MAC added, so one function's save does
    // not overwrite the other's.
    const fs::path save = cwd() / ("save.tmp." + od2test::MacOf(server_, eth));
    EXPECT_TRUE(fs::exists(save)) << "each function's save carries its MAC: " << save;
    EXPECT_TRUE(Contains(Run(eth, {"dir"}).out, "BC1 1.9.7"));
  }
  EXPECT_EQ(odtest::ReadFileBytes(cwd() / ("save.tmp." + od2test::MacOf(server_, q21[0]))), LayoutOrder(factory));
  EXPECT_EQ(Nvram(q20), q20Before) << "a boot code for another chip is not installed";
  // Equal bytes alone would also pass if the same contents had been written again; the call count
  // shows that no write was made.
  EXPECT_EQ(od2test::Calls(server_, q20, "WriteFirmware"), 0u);

  const std::string save = (cwd() / ("save.tmp." + od2test::MacOf(server_, q21[0]))).string();
  r = od2test::RunOdflash2(server_, cwd(), {"-all", "restorenvram", save});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Nvram(q21[0]), factory) << "the restore undoes the upgrade";
  // Taking the MAC from the file is fine for one adapter but not for all of them, so the command
  // is refused under -all.
  r = od2test::RunOdflash2(server_, cwd(), {"-all", "restorenvram", save, "config", "mac"});
  EXPECT_EQ(r.exitCode, 74) << "one MAC for two adapters";
  WriteImage(cwd() / "tengig.bin", od2test::BootCodeFile("BC1 1.9.8", 0x01090800, 0x100, 0x00100000));
  r = od2test::RunOdflash2(server_, cwd(), {"-all", "upgrade", "-bc", "tengig.bin"});
  EXPECT_EQ(r.exitCode, 16) << r.out;
  // The same words are accepted above without -F in front of -noreset; the pre-check goes by
  // order, not only by which words are there.
  r = od2test::RunOdflash2(server_, cwd(), {"-all", "upgrade", "-F", "-noreset", "-bc", "bc.bin"});
  EXPECT_EQ(r.exitCode, 2) << "the pre-check's one order";
  EXPECT_TRUE(Contains(r.out, "Unrecognized parameter: -noreset."));
}

// The package's iSCSI forms on an adapter of the iSCSI list that has no
// iSCSI image yet: upgrade gives 30, prg -c -p installs; a later IPv6
// upgrade migrates the configuration block; prg is cut off at each write.
TEST_F(Od2Nvram, IscsiAsThePackageInstallsIt) {
  // The part is put together by hand because the test needs these subsystem numbers; its contents
  // still come from the q20 factory image, without a boot agent.
  od2test::PartSpec spec;
  spec.chip = common::values::second::chip::kQ20;
  spec.deviceId = 0xB020;
  spec.subVendorId = 0x1734;
  spec.subDeviceId = 0x2006;
  spec.nvramSize = 256 * 1024;
  spec.nvram = profiles::BuildFactoryNvram(*profiles::FindProfile("q20"), {.bootCodeMajor = 1, .bootCodeMinor = 9});
  const std::string eth = od2test::AddPart(server_, spec).front();
  const Image factory = Nvram(eth);
  const std::string mac = od2test::MacOf(server_, eth);
  auto block = [](std::uint16_t version, std::size_t bytes) {
    Image b(bytes, 0x11);
    // The version goes in low byte first: 0x0100 is stored as 00 01 at bytes 2 and 3, and dir
    // later prints it as v1.0.
    b[0] = 0x69, b[1] = 0x62, b[2] = static_cast<std::uint8_t>(version), b[3] = static_cast<std::uint8_t>(version >> 8);
    b[4] = b[5] = b[6] = b[7] = 0;
    return b;
  };
  Image boot4(256, 0x42), boot6(256, 0x62);
  // These two bytes are 0x86DD, the EtherType of IPv6, low byte first.
  boot6[12] = 0xDD, boot6[13] = 0x86;  // a version-2 configuration
  Image file = od2test::Record2("\0\0ib", 0, boot4);
  // The records are simply joined one after another, so a single file carries the boot image, the
  // configuration block and the configuration program.
  for (const Image& r : {od2test::Record2("\0ibc", 0, block(0x0100, 1020)), od2test::Record2("ibcp", 0, Image(64, 0x33))}) {
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteImage(cwd() / "ib.bin", file);
  auto r = od2test::RunOdflash2(server_, cwd(), {mac, "upgrade", "-noreset", "-ib", "ib.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 30) << r.out;
  EXPECT_EQ(Nvram(eth), factory);
  // This dump is the save that the fault loop below restores from, so it has to be taken while the
  // NVRAM is still the factory one.
  ASSERT_EQ(Run(eth, {"dumpnvram", (cwd() / "temp.tmp").string()}).exitCode, 0);
  // prg cut off, then failed, at each of its writes: never a success on a
  // broken NVRAM, and the save brings it back.
  for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
    for (std::uint32_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::to_string(nth));
      Plan(eth, kind, nth);
      r = od2test::RunOdflash2(server_, cwd(), {mac, "prg", "-ib", "ib.bin", "-c", "-p"});
      // Counts whether the planned write was reached. It is read before the plan is cleared, and
      // the clearing lets the restore below run without a fault.
      const bool fired = server_.LoadFaults(eth).front().seen >= nth;
      server_.SaveFaults(eth, {});
      // A plan that did not fire means the command made fewer than nth writes and every one of
      // them has been tried, so the next kind of fault can start.
      if (!fired) break;
      EXPECT_FALSE(Succeeded(r.exitCode)) << r.out;
      EXPECT_TRUE(Succeeded(Run(eth, {"_prg", "0", (cwd() / "temp.tmp").string()}).exitCode));
      ASSERT_EQ(Nvram(eth), factory) << "the save restores the NVRAM";
      ASSERT_LT(nth, 40u);
    }
    // The last pass ran to its end and installed the images, so the factory contents are put back
    // for the next round and for the install after the loop.
    PutNvram(eth, factory);
  }
  r = od2test::RunOdflash2(server_, cwd(), {mac, "prg", "-ib", "ib.bin", "-c", "-p"});
  ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
  r = Run(eth, {"dir"});
  for (const char* row : {"ISCSI_B", "ISB_CFG", "ISB_CPRG"}) EXPECT_TRUE(Contains(r.out, row)) << row;
  EXPECT_TRUE(Contains(r.out, "v1.0")) << "a version-1 block";
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
  // The IPv6 image takes the adapter's block to version 2.
  Image v6 = od2test::Record2("\0ib6", 0, boot6);
  // The version-2 block is larger, 2044 bytes against 1020, so the upgrade has to move the
  // adapter's block to a new size as well as a new version.
  const Image cfg6 = od2test::Record2("ibc6", 0, block(0x0200, 2044));
  v6.insert(v6.end(), cfg6.begin(), cfg6.end());
  WriteImage(cwd() / "ib6.bin", v6);
  r = od2test::RunOdflash2(server_, cwd(), {mac, "upgrade", "-noreset", "-F", "-ib_ipv6", "ib6.bin", "temp6.tmp"});
  ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
  r = Run(eth, {"dir"});
  EXPECT_TRUE(Contains(r.out, "v2.0")) << r.out;
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
}

TEST_F(Od2Nvram, RestoreChecksTheFileFirst) {
  const std::string eth = Add("q20");
  const Image factory = Nvram(eth);
  const fs::path save = cwd() / "save.bin";
  ASSERT_EQ(Run(eth, {"dumpnvram", save.string()}).exitCode, 0);
  Image damaged = factory;
  damaged[0x700] ^= 0xFF;  // inside boot code 1
  PutNvram(eth, damaged);
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 21);
  auto r = Run(eth, {"restorenvram", save.string()});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Nvram(eth), factory);

  Image bad = odtest::ReadFileBytes(save);
  // One bit changed in the file without renewing its checksum, which is enough to have the whole
  // file refused.
  bad[0x180] ^= 1;
  WriteImage(cwd() / "bad.bin", bad);
  // The adapter is damaged again first, so that even a partly written file would show as a
  // difference from `damaged`.
  PutNvram(eth, damaged);
  // A file whose CRCs fail is the restore's own refusal, 20.
  EXPECT_EQ(Run(eth, {"restorenvram", (cwd() / "bad.bin").string()}).exitCode, 20);
  // The same bad file gives 21 from verify, where the file itself is under test, and 20 from the
  // commands that would have written it.
  EXPECT_EQ(Run(eth, {"verify", (cwd() / "bad.bin").string()}).exitCode, 21);
  EXPECT_EQ(Nvram(eth), damaged) << "a file with a bad CRC writes nothing";
  Image half = odtest::ReadFileBytes(save);
  half.resize(half.size() / 2);
  WriteImage(cwd() / "half.bin", half);
  EXPECT_EQ(Run(eth, {"verify", (cwd() / "half.bin").string()}).exitCode, 19) << "a dump of half the NVRAM";
  EXPECT_EQ(Run(eth, {"_prg", "0", (cwd() / "bad.bin").string()}).exitCode, 20);
  EXPECT_EQ(Nvram(eth), damaged);
  // The one-shot pre-check takes the words in their one order; the command
  // itself names a repeated word.
  r = Run(eth, {"restorenvram", save.string(), "CONFIG", "config"});
  EXPECT_EQ(r.exitCode, 2);
  // At the prompt the line goes to the command itself, which finds the repeated word whatever its
  // letter case.
  r = od2test::RunOdflash2(server_, cwd(), {"-eng"}, "restorenvram " + save.string() + " CONFIG config\nq\n");
  EXPECT_TRUE(Contains(r.out, "** DuplicateParam = config\n"));
  EXPECT_EQ(Run(eth, {"restorenvram", save.string(), "mac"}).exitCode, 2);
  EXPECT_EQ(Run(eth, {"restorenvram", (cwd() / "none.bin").string()}).exitCode, 63);
  EXPECT_EQ(Run(eth, {"restorenvram", "config", save.string()}).exitCode, 63) << "one-shot: the file comes first";
  const std::string q21 = Add("q21");
  // The save comes from a q20 part and this adapter is a q21, so a file that is good in itself
  // must still be refused.
  EXPECT_FALSE(Succeeded(Run(q21, {"restorenvram", save.string()}).exitCode)) << "another chip's image";
  EXPECT_EQ(Nvram(eth), damaged);
}

TEST_F(Od2Nvram, DumpAndRestoreOnPageFlash) {
  // The dump of a 264-byte-page part holds boot code 1's offset in linear
  // form; restoring it gives back the physical form.
  const std::string eth = Add("q19");
  const Image factory = Nvram(eth);
  const fs::path save = cwd() / "q19.bin";
  ASSERT_EQ(Run(eth, {"dumpnvram", save.string()}).exitCode, 0);
  Image damaged = factory;
  damaged[0x700] ^= 1;  // inside boot code 1 (a restore keeps the adapter's configuration)
  PutNvram(eth, damaged);
  auto r = Run(eth, {"restorenvram", save.string()});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  // Comparing the full image also covers the bootstrap, where the linear offset from the file must
  // be back in physical form with a matching checksum.
  EXPECT_EQ(Nvram(eth), factory);
}

// A whole-image restore cut off at sampled writes: its first two, a middle
// one and the last (the region CRCs are renewed in the image itself).
TEST_F(Od2Nvram, RestoreCutOffAtSampledWrites) {
  const std::string eth = Add("q20");
  const Image factory = Nvram(eth);
  const fs::path save = cwd() / "save.bin";
  ASSERT_EQ(Run(eth, {"dumpnvram", save.string()}).exitCode, 0);
  for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
    // The image is 0x40000 bytes and takes 256 writes, so each write carries 1024 bytes; 128 is
    // the middle and 256 the last.
    for (std::uint32_t nth : {1u, 2u, 128u, 256u}) {
      SCOPED_TRACE(std::to_string(nth));
      Image other = factory;
      // Starts at 0x600, which leaves the bootstrap and the configuration regions below it valid;
      // the step of 64 changes several bytes in every 1024 from there on.
      for (std::size_t i = 0x600; i < 0x40000; i += 64) other[i] ^= 0x5A;  // every chunk differs
      PutNvram(eth, other);
      Plan(eth, kind, nth);
      auto r = Run(eth, {"restorenvram", save.string()});
      server_.SaveFaults(eth, {});
      EXPECT_FALSE(Succeeded(r.exitCode)) << r.out;
      // The second restore starts from whatever the broken one left, so it must not depend on the
      // adapter's contents being whole.
      r = Run(eth, {"restorenvram", save.string()});
      EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
      EXPECT_EQ(Nvram(eth), factory);
    }
  }
  // Together with the fault that fired at write 256, this shows the count is exact: a fault set
  // for a 257th write is not reached.
  Plan(eth, sim::FaultKind::kFail, 257);
  EXPECT_TRUE(Succeeded(Run(eth, {"restorenvram", save.string()}).exitCode)) << "256 writes in all";
}

// Each writing command is cut off by a power cut, then failed, at each of
// its writes in turn: it never ends in 0 on a broken NVRAM, and the save
// taken before brings the NVRAM back.
TEST_F(Od2Nvram, WritesCutOffOrFailedAtEachWrite) {
  const std::string eth = Add("q21");
  const Image factory = Nvram(eth);
  const fs::path save = cwd() / "save.bin";
  ASSERT_EQ(Run(eth, {"dumpnvram", save.string()}).exitCode, 0);
  const fs::path part = cwd() / "part.bin";
  {
    // The length is deliberately not a multiple of 1024, and the contents follow a pattern so that
    // misplaced bytes would differ.
    Image p(3000);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 13);
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  WriteImage(cwd() / "bc.bin", od2test::BootCodeFile("BC1 1.9.7", 0x01090700, 0x1000));
  WriteImage(cwd() / "rom.bin", od2test::OptionRomFile(0xB021, 4));
  struct Command {
    const char* name;
    std::vector<std::string> words;
  };
  // Each row must change something when started from the factory image, or there would be no write
  // to fault. The _crc row is the exception and gets its damage inside the loop.
  const Command commands[] = {
      {"dir -delete", {"dir", "-delete", "nbx"}},
      {"write", {"write", "0x204", "0x12345678"}},
      {"_crc -fix", {"_crc", "-fix", "feat"}},
      {"_prg of a part", {"_prg", "0x40000", part.string()}},
      {"_dir -delete bc1", {"_dir", "-delete", "bc1"}},
      {"upgrade -bc", {"upgrade", "-bc", (cwd() / "bc.bin").string(), (cwd() / "temp.tmp").string()}},
      // An image that takes a directory entry (and the ROM-size option).
      {"upgrade -nbx", {"upgrade", "-F", "-nbx", (cwd() / "rom.bin").string(), (cwd() / "temp.tmp").string()}},
  };
  for (const Command& c : commands) {
    for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
      for (std::uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(c.name) + (kind == sim::FaultKind::kPowerCut ? " power cut at write " : " failed write ") +
                     std::to_string(nth));
        if (c.words[0] == "_crc") {
          // Something for -fix to repair.
          Image n = factory;
          // The damage is in the region at 0x200, the one "feat" repairs. It is planted on each
          // pass because the restore at the end of a pass removes it.
          n[0x2F0] ^= 1;
          PutNvram(eth, n);
        }
        Plan(eth, kind, nth);
        auto r = Run(eth, c.words);
        // The loop stops by this flag: once nth is above the number of writes the command makes,
        // the fault does not fire and the command has to succeed.
        const bool fired = server_.LoadFaults(eth).front().seen >= nth;
        server_.SaveFaults(eth, {});
        if (!fired) {
          EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;  // more writes than the command makes
          // The completed command has changed the adapter, so the next kind of fault or the next
          // command needs the factory contents back.
          PutNvram(eth, factory);
          break;
        }
        EXPECT_FALSE(Succeeded(r.exitCode)) << r.out;
        if (kind == sim::FaultKind::kPowerCut) {
          // A power cut ends the process with the simulator's own status, while a failed write is
          // reported by the program as 18.
          EXPECT_EQ(r.exitCode, sim::kPowerCutExitStatus);
        } else {
          EXPECT_EQ(r.exitCode, 18) << r.out;
        }
        // Writes the whole save from address 0. It has to work on any half-written state the
        // command left, including one with boot code 1 deleted.
        r = Run(eth, {"_prg", "0", save.string()});
        EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
        EXPECT_EQ(Nvram(eth), factory) << "the save restores the NVRAM";
        // Seven faulted writes are the most a command here may need; the limit also ends the loop
        // if the faults never stop firing.
        ASSERT_LT(nth, 8u);
      }
    }
  }
}

}  // namespace
