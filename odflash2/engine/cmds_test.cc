// The nvm command family over byte-built NVRAM.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/engine/upgrade.h"
#include "odflash2/engine/vnvm.h"
#include "odflash2/testing/engine_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;
namespace fs = std::filesystem;

// Runs the NVRAM commands and the functions beneath them over an in-memory device, checking return
// codes, the Tcl result, the printed text and the bytes left behind. Many tests start from
// Populate, whose boot code, UMP image and directory agree with each other, then change some bytes
// and seal the region again, so that the failure under test is met and not a CRC mismatch.
// Failures are injected by address for reads and by write number for writes, and the device's
// write count shows whether a refusal came before the first write.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Replaces an existing file. The stream is a temporary, closed at the end of the statement, so the
// bytes are on file before a command opens it.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class Cmds : public EngineTest {
 protected:
  // A small whole NVRAM: BC1 of 0x100 bytes at 0x600, NBX-less directory
  // with a UMP image of 0x40 bytes at 0x800, every region sealed.
  void Populate() {
    // Boot code 1 ends at 0x6FF and UMP starts at 0x800; UserBlock relies on the gap between them.
    PutImage(0x600, 0x100, 0x10);
    // The bootstrap counts words, so 0x40 here is the 0x100 bytes of the image above.
    PutBootstrap(0x08000000, 0x40, 0x600);
    PutImage(0x800, 0x40, 0x20);
    // The low bits of the second word are the length in bytes, 0x40; the top byte is the kind of
    // image.
    PutEntry(0, 0x08010000, 0x37000040, 0x800);
    // Has to come last, as the bootstrap and the directory entry written above lie inside the
    // regions it seals.
    SealFixedRegions();
  }
  odtest::TempDir tmp_;
};

// Covers the two forms of read: with a count it lists bytes from any address, and without one it
// gives the whole word that holds the address.
TEST_F(Cmds, ReadGivesBytesInNvramOrder) {
  PutBe32(device_.nvram, 0x100, 0x00112233);
  PutBe32(device_.nvram, 0x104, 0x44556677);
  // Starts in mid-word and crosses into the next, so both words are needed for three bytes. The
  // list opens with the address in decimal, 0x102 being 258.
  ASSERT_EQ(Run(toe_nvm_read_cmd, {"read", "0x102", "3"}), 0);
  EXPECT_EQ(Result(), "258: 34 51 68");  // 0x22 0x33 0x44
  // 0x105 is rounded down to 0x104.
  ASSERT_EQ(Run(toe_nvm_read_cmd, {"read", "0x105"}), 0);
  EXPECT_EQ(Result(), std::to_string(0x44556677));
  EXPECT_EQ(Run(toe_nvm_read_cmd, {"read"}), -1);
  // Only two bytes remain before 0x8000. A sum of address and count in 32 bits would wrap to
  // 0x7FFD, so the huge count also tests the cut.
  ASSERT_EQ(Run(toe_nvm_read_cmd, {"read", "0x7FFE", "0xFFFFFFFF"}), 0);
  EXPECT_EQ(Result(), "32766: 0 0") << "nothing past the NVRAM";
  // A word that cannot be read fails the command; it never shows as zeros.
  device_.failReadAddr = 0x104;
  EXPECT_EQ(Run(toe_nvm_read_cmd, {"read", "0x102", "3"}), -1);
  EXPECT_EQ(Result(), "Bad device or address");
}

TEST_F(Cmds, WriteValueAndByteLists) {
  PutBe32(device_.nvram, 0x100, 0xA0B0C0D0);
  // A list of bytes may start inside a word; the bytes around it, A0 and D0, must survive.
  ASSERT_EQ(Run(toe_nvm_write_cmd, {"write", "0x101", "0x11 0x22"}), 0);
  EXPECT_EQ(Word(0x100), 0xA01122D0u);
  // Read answers in this address-and-colon form, so its output can be given back to write.
  ASSERT_EQ(Run(toe_nvm_write_cmd, {"write", "0", "0: 0x11"}), 0);
  EXPECT_EQ(Word(0) >> 24, 0x11u) << "an element with a colon is passed over";
  // A single value is a whole word, stored at the address rounded down to 0x200.
  ASSERT_EQ(Run(toe_nvm_write_cmd, {"write", "0x203", "0xCAFEBABE"}), 0);
  EXPECT_EQ(Word(0x200), 0xCAFEBABEu);
  EXPECT_EQ(Run(toe_nvm_write_cmd, {"write", "0x200"}), 2);
  EXPECT_EQ(Run(toe_nvm_write_cmd, {"write", "0x200", "word"}), 2) << "one element that is no word";
  // Picks the next write by its number, counted from 0.
  device_.failWriteAt = static_cast<int>(device_.writes);
  EXPECT_EQ(Run(toe_nvm_write_cmd, {"write", "0x200", "1"}), 18);
}

TEST_F(Cmds, FillPatterns) {
  // The pattern counts words and not bytes, so the second word holds 1.
  ASSERT_EQ(Run(toe_nvm_fill_cmd, {"fill", "0x1000", "8", "inc"}), 0);
  EXPECT_EQ(Result(), "done");
  EXPECT_EQ(Word(0x1000), 0u);
  EXPECT_EQ(Word(0x1004), 1u);
  ASSERT_EQ(Run(toe_nvm_fill_cmd, {"fill", "0x1100", "6", "addr"}), 0);
  EXPECT_EQ(Word(0x1100), 0x1100u);
  EXPECT_EQ(Word(0x1104), 0x1104u) << "the count is rounded up to words";
  EXPECT_EQ(Run(toe_nvm_fill_cmd, {"fill", "0x1000", "8", "zz"}), -1);
  EXPECT_EQ(Result(), ": Bad value or pattern");
  // The range would end at 0x8004, four bytes past the end, and is refused as a whole.
  EXPECT_EQ(Run(toe_nvm_fill_cmd, {"fill", "0x7FFC", "8", "1"}), 27) << "nothing is written past the NVRAM";
}

TEST_F(Cmds, NumbersWiderThanAWordAreRefused) {
  Populate();
  const Bytes before = device_.nvram;
  // Cut to 32 bits, these numbers would turn into valid ones: 0x100000204 into 0x204, where the
  // write would then land. The comparison after the loop shows that none did.
  const std::vector<std::vector<std::string>> words = {
      {"write", "0x100000204", "0x11111111"}, {"write", "0x204", "0x111111111"}, {"read", "0x100000204"},
      {"read", "0x204", "0x100000004"},        {"show", "0x100000204", "4"},      {"prg", "0x100001000", "x"},
  };
  for (const auto& w : words) {
    int rc = 0;
    if (w[0] == "write") rc = Run(toe_nvm_write_cmd, w);
    if (w[0] == "read") rc = Run(toe_nvm_read_cmd, w);
    if (w[0] == "show") rc = Run(toe_nvm_show_cmd, w);
    if (w[0] == "prg") rc = Run(toe_nvm_prg_cmd, w);
    EXPECT_EQ(rc, 2) << w[0] << " " << w[1];
  }
  EXPECT_EQ(device_.nvram, before);
  // The minus sign is allowed for the value, which makes all 32 bits ones.
  EXPECT_EQ(Run(toe_nvm_write_cmd, {"write", "0x204", "-1"}), 0) << "a negative word is its two's complement";
  EXPECT_EQ(Word(0x204), 0xFFFFFFFFu);
}

TEST_F(Cmds, ShowContinuesAfterTheLastRange) {
  PutBe32(device_.nvram, 4, 0x41424344);
  // Without arguments the range here is the word at 4. Rows start on 16-byte bounds, so the four
  // bytes ahead of it appear as dots.
  ASSERT_EQ(Run(toe_nvm_show_cmd, {"show"}), 0);
  // Four placeholders, the word, padding for 8 missing bytes, the indent.
  EXPECT_EQ(device_.printed, "00000000: .. .. .. ..  41 42 43 44 " + std::string(26, ' ') + " " + std::string(4, ' ') +
                                 "ABCD\n");
  device_.printed.clear();
  ASSERT_EQ(Run(toe_nvm_show_cmd, {"show", "0", "0x2000"}), 0);
  // A search from position 0 that must match there is a test of how the text begins; the rows
  // after it are not compared.
  EXPECT_EQ(device_.printed.rfind("Bytecount exceeded, only 0xcc0 bytes will be displayed\n", 0), 0u);
  // Turns the byte display off. Words take less room, and the limit doubles from 0xcc0 to 0x1980
  // bytes.
  Tcl_SetVar2(interp_, "::sys", "DISP_BYTE", "0", TCL_GLOBAL_ONLY);
  device_.printed.clear();
  ASSERT_EQ(Run(toe_nvm_show_cmd, {"show", "0", "0x2000"}), 0);
  EXPECT_EQ(device_.printed.rfind("Bytecount exceeded, only 0x1980 bytes will be displayed\n00000000: 00000000 41424344 00000000 00000000\n", 0), 0u)
      << "the word display";
  device_.printed.clear();
  // The word display starts its rows at the address given and not on a 16-byte bound: 0x18 bytes
  // are six words, four from 4 and two from 0x14.
  ASSERT_EQ(Run(toe_nvm_show_cmd, {"show", "4", "0x18"}), 0);
  EXPECT_EQ(device_.printed, "00000004: 41424344 00000000 00000000 00000000\n00000014: 00000000 00000000\n");
}

TEST(HexDump, Rows) {
  // Letters stand among control codes so that the text column shows both a character and the dot
  // that replaces an unprintable byte.
  const std::uint8_t d[16] = {'a', 1, 2, 3, 'b', 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 'z'};
  EXPECT_EQ(Format8bitArray(d, 0x12, 4),
            "00000010: .. ..61 01  02 03 " + std::string(32, ' ') + " " + std::string(2, ' ') + "a...\n");
  EXPECT_EQ(Format8bitArray(d, 0x20, 16),
            "00000020: 61 01 02 03  62 05 06 07  08 09 0a 0b  0c 0d 0e 7a  a...b..........z\n");
  // Four bytes from 0x2E straddle a row: two fill the end of the row at 0x20 and two open the row
  // at 0x30, each row with its own padding and text.
  EXPECT_EQ(Format8bitArray(d, 0x2E, 4), "00000020: .. .. .. ..  .. .. .. ..  .. .. .. ..  .. ..61 01 " + std::string(1, ' ') +
                                             std::string(14, ' ') + "a.\n00000030: 02 03 " + std::string(42 + 3, ' ') +
                                             " ..\n");
}

TEST_F(Cmds, DumpWritesANewFileOnly) {
  Populate();
  const fs::path out = tmp_ / "dump.bin";
  ASSERT_EQ(Run(toe_nvm_dump_cmd, {"dump", out.string()}), 0);
  EXPECT_EQ(ReadFile(out), device_.nvram) << "raw form: bytes in NVRAM order";
  // The name is already taken by the dump above, which gives 11.
  EXPECT_EQ(Run(toe_nvm_dump_cmd, {"dump", out.string()}), 11);
  EXPECT_EQ(ReadFile(out), device_.nvram) << "an existing file is left as it was";
  const fs::path le = tmp_ / "le.bin";
  // Little-endian form reverses each word, so the first byte of the file is the one at 0x103.
  ASSERT_EQ(Run(toe_nvm_dump_cmd, {"dump", "-l", "0x100", "8", le.string()}), 0);
  const Bytes got = ReadFile(le);
  // An ASSERT, because the next check indexes the bytes.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], device_.nvram[0x103]);
  EXPECT_EQ(Run(toe_nvm_dump_cmd, {"dump", "-x", le.string()}), 2);
}

// The -a form rewrites the boot-code offset in the bootstrap as a physical one, and so has to
// renew the CRC of those 20 bytes as well.
TEST_F(Cmds, DumpLayoutOfTheBootstrapOffset) {
  Populate();
  const fs::path atmel = tmp_ / "atmel.bin", q21 = tmp_ / "q21.bin";
  ASSERT_EQ(Run(toe_nvm_dump_cmd, {"dump", "-a", atmel.string()}), 0);
  Bytes a = ReadFile(atmel);
  EXPECT_EQ(Be32(a, 12), LinearToPhysical(0x600));
  EXPECT_TRUE(RegionSealed(a, 0, 20));
  // The flag and the NVRAM stay the same; only the board changes, and with it the layout.
  SetToe("BOARD", "21");
  ASSERT_EQ(Run(toe_nvm_dump_cmd, {"dump", "-a", q21.string()}), 0);
  EXPECT_EQ(ReadFile(q21), device_.nvram) << "dual-function chips always dump the plain layout";
}

// Follows one directory through its listing, the query of a single image and the deletion of each
// image, from an empty NVRAM to a cleared one.
TEST_F(Cmds, DirListsQueriesAndDeletes) {
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir"}), 0);
  EXPECT_EQ(device_.printed.find("BC1"), std::string::npos) << "no boot code, no BC1 line";
  Populate();
  device_.printed.clear();
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir"}), 0);
  EXPECT_NE(device_.printed.find("       BC1  0x08000000  0x00000600  0x00000100     MCP"), std::string::npos)
      << device_.printed;
  EXPECT_NE(device_.printed.find("       UMP  0x08010000  0x00000800  0x00000040     MCP"), std::string::npos);
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir", "bc"}), 0);
  // The answer is in decimal: 134217728 is 0x08000000, 1536 is 0x600 and 256 is 0x100. Only its
  // start is compared, as more fields follow.
  EXPECT_EQ(Result().rfind("BC1 134217728 1536 256 MCP ", 0), 0u) << Result();
  EXPECT_EQ(Run(toe_nvm_dir_cmd, {"dir", "nbx"}), 28);
  // The same absent image gives 28 when asked for and 30 when it is to be deleted.
  EXPECT_EQ(Run(toe_nvm_dir_cmd, {"dir", "-delete", "nbx"}), 30);
  EXPECT_EQ(Run(toe_nvm_dir_cmd, {"dir", "-x", "nbx"}), 2);
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir", "-delete", "ump"}), 0);
  // The type and length word of entry 0; a zero there marks the entry as free.
  EXPECT_EQ(Word(0x18), 0u);
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir", "-delete", "bc1"}), 0);
  // Boot code 1 has no directory entry, so deleting it clears words of the bootstrap instead.
  EXPECT_EQ(Word(0), 0u);
  EXPECT_EQ(Word(8), 0u);
  // The two deletions change different regions, and each must be left with a CRC that matches.
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20));
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
}

TEST_F(Cmds, DirFailsWhenAnIscsiProtocolWordCannotBeRead) {
  Populate();
  PutImage(0xA00, 0x40, 0x30);
  PutEntry(1, 0, 0xD1000040, 0xA00);
  ASSERT_EQ(Run(toe_nvm_dir_cmd, {"dir"}), 0);
  EXPECT_NE(device_.printed.find("   ISCSI_B"), std::string::npos) << device_.printed;
  // This word lies inside the image at 0xA00 and is read to name its row. The listing must fail
  // with 4 instead of showing a name based on a word it did not get.
  device_.failReadAddr = 0xA0C;
  EXPECT_EQ(Run(toe_nvm_dir_cmd, {"dir"}), 4);
}

TEST_F(Cmds, CrcOfOneRangeAndRepair) {
  Populate();
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "hw"}), 0);
  EXPECT_EQ(Result().rfind("OK ", 0), 0u);
  device_.nvram[0x650] ^= 1;  // boot code 1 damaged
  // A mismatch is an answer and not an error: the command still returns 0, and only the text
  // tells.
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "bc1"}), 0);
  EXPECT_NE(Result().rfind("OK", 0), 0u);
  // The damaged boot code must stay as it is; a repair needs one named range, as in the next run.
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "-fix", "all"}), 0);
  EXPECT_FALSE(RegionSealed(device_.nvram, 0x600, 0x100)) << "-fix with all only reports";
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "-fix", "bc1"}), 0);
  EXPECT_EQ(Result().rfind("Fixed ", 0), 0u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x600, 0x100));
  EXPECT_EQ(Run(toe_nvm_crc_cmd, {"crc", "nbx"}), 30);
  EXPECT_EQ(Run(toe_nvm_crc_cmd, {"crc", "-fox", "hw"}), 21);
}

TEST_F(Cmds, CrcReport) {
  Populate();
  EXPECT_EQ(toe_nvm_crc_check(Record()), 0);
  EXPECT_NE(device_.printed.find("            BC1  0x00000600  0x00000100"), std::string::npos) << device_.printed;
  EXPECT_NE(device_.printed.find("            UMP  0x00000800  0x00000040"), std::string::npos);
  EXPECT_EQ(device_.printed.find("UKEY_INFO"), std::string::npos) << "key areas only when they mismatch";
  device_.nvram[0x180] ^= 0x80;
  // Record() comes with an error handler that throws, so the report ends at the first mismatch.
  EXPECT_THROW(toe_nvm_crc_check(Record()), EngineError);
  // Drops the output of the run that was cut short, so that the rows found below come from the
  // complete one.
  device_.printed.clear();
  EXPECT_EQ(toe_nvm_crc_check(Record(false)), 1) << "without a handler the report goes on";
  EXPECT_NE(device_.printed.find("HW_INFO  0x00000100  0x00000100"), std::string::npos);
  EXPECT_NE(device_.printed.find("Mismatch"), std::string::npos);
}

// SetRecordSource takes a function without arguments, which has no way to reach a fixture, so the
// record is handed over in a global.
od2::_NVM_INTERFACE_ g_published{};
od2::_NVM_INTERFACE_ Published() { return g_published; }

TEST_F(Cmds, VirtualNvramAndImageProgrammingWithoutARecord) {
  const fs::path file = tmp_.path() / "image.bin";
  // Five bytes are padded with zeros to whole words, which gives the size of 8 checked below.
  WriteFile(file, Bytes{1, 2, 3, 4, 5});
  ASSERT_EQ(read_from_vnvm_file(Record(), file.c_str()), 0);
  ASSERT_NE(g_buf, nullptr);
  EXPECT_EQ(g_file_size, 8u);
  EXPECT_EQ(g_buf[4], 5);
  EXPECT_EQ(g_buf[5], 0);
  // The buffer and its size must be cleared together, or the size would describe memory that is
  // gone.
  clear_gbuf();
  EXPECT_EQ(g_buf, nullptr);
  EXPECT_EQ(g_file_size, 0u);
  try {
    read_from_vnvm_file(Record(), toeGlobal.vnvm_file);
    // Reached only if the call returns; the expected way out is the exception.
    ADD_FAILURE() << "no name: error 13";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 13);
  }
  const Bytes nvram = device_.nvram;
  // Reports success although it only prints the notice; the NVRAM comparison shows that nothing
  // was written.
  EXPECT_EQ(write_to_vnvm_file(Record(), file.c_str()), 0);
  EXPECT_EQ(device_.printed, "NVM image file modification is not allowed\n");
  EXPECT_EQ(device_.nvram, nvram);

  Populate();
  const std::uint8_t block[8] = {9, 9, 9, 9, 8, 8, 8, 8};
  // Unlike the other calls this one is given no record and has to ask the published source, which
  // is not set yet.
  EXPECT_EQ(nvm_program_image(interp_, block, 8, 0xA0000000), 1) << "no record published";
  g_published = Record();
  SetRecordSource(Published);
  EXPECT_EQ(nvm_program_image(interp_, block, 8, 0xA0000000), 0);
  EXPECT_EQ(nvm_program_image(interp_, block, 8, 0x0F000000), 1) << "no row of that type";
  // The source outlives this test, and the record in it belongs to this fixture's device.
  SetRecordSource(nullptr);
  int index = -1;
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0xA0000000, &index), 0);
}

TEST_F(Cmds, UserBlock) {
  Populate();
  EXPECT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", "6"}), -1);
  EXPECT_EQ(Result(), "Byte count must be a multiple of four bytes.");
  // Asks for 64 bytes of data; the directory entry counts the CRC word too and says 68.
  ASSERT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", "64"}), 0);
  // Entry 0 is taken by UMP, so the block gets entry 1. Entries are 12 bytes long, hence the +12
  // in these addresses.
  const std::uint32_t type = Word(0x18 + 12);
  EXPECT_EQ(type & 0xF0000001u, 0xA0000000u);
  EXPECT_EQ(type & 0x00FFFFFCu, 68u) << "data and CRC word";
  EXPECT_EQ(Word(0x14 + 12), 0xFFFFFFFFu);
  const std::uint32_t at = Word(0x1C + 12);
  EXPECT_EQ(at, 0x700u) << "the gap between boot code 1 and UMP";
  EXPECT_TRUE(RegionSealed(device_.nvram, at, 68));
  // A block of the same size is refused as well, with the same text; only a larger request
  // replaces it.
  EXPECT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", "64"}), -1);
  EXPECT_EQ(Result(), "A bigger user block exists.");
  PutBe32(device_.nvram, at, 0x12345678);
  // The marker changed the block behind its CRC, so the old data has to be sealed again before it
  // is carried over.
  SealRegion(device_.nvram, at, 68);
  ASSERT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", "128"}), 0);
  // Read from the entry again, as the larger block may lie elsewhere.
  const std::uint32_t grown = Word(0x1C + 12);
  EXPECT_EQ(Word(0x18 + 12) & 0x00FFFFFCu, 132u);
  EXPECT_EQ(Word(grown), 0x12345678u) << "old data first";
}

// Every directory entry and the bootstrap describe data whose CRC checks.
testing::AssertionResult EveryImageSealed(const Bytes& nvram) {
  // Word 8 counts words, hence the factor of 4. A count of 0 means there is no boot code, and its
  // offset is then not looked at.
  if (Be32(nvram, 8) != 0 && !RegionSealed(nvram, Be32(nvram, 12), 4 * Be32(nvram, 8))) {
    return testing::AssertionFailure() << "boot code 1 at " << std::hex << Be32(nvram, 12);
  }
  for (unsigned i = 0; i < 16; ++i) {
    // The mask drops the kind in the top byte and the two low flag bits: 0x37000040 gives a length
    // of 0x40. Length 0 is a free entry.
    const std::uint32_t length = Be32(nvram, 0x18 + 12 * i) & 0x00FFFFFC, at = Be32(nvram, 0x1C + 12 * i);
    if (length != 0 && !RegionSealed(nvram, at, length)) {
      return testing::AssertionFailure() << "entry " << i << " at " << std::hex << at;
    }
  }
  return testing::AssertionSuccess();
}

// Growing the user block: a refusal for room changes nothing; a write that
// fails at any point leaves the old block or none, never an entry over
// other bytes.
TEST_F(Cmds, GrowingTheUserBlockKeepsTheOldOneOnFailure) {
  Populate();
  ASSERT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", "64"}), 0);
  const std::uint32_t at = Word(0x1C + 12);
  PutBe32(device_.nvram, at, 0x12345678);
  SealRegion(device_.nvram, at, 68);
  const Bytes before = device_.nvram;
  // 0x7C00 is a multiple of four, so it passes the size check and fails only for want of room.
  EXPECT_EQ(Run(toe_nvm_usrblk_cmd, {"usrblk", std::to_string(0x7C00)}), 27);
  EXPECT_EQ(device_.nvram, before) << "the old block stays when the new one can not fit";
  // Fails write 0, then write 1 and so on, until a run finishes without reaching the failing one.
  // That visits every point at which the operation can break off.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    device_.nvram = before;
    // The failing write is picked by this counter, so it has to start at 0 in each round.
    device_.writes = 0;
    device_.failWriteAt = n;
    const int rc = Run(toe_nvm_usrblk_cmd, {"usrblk", "128"});
    EXPECT_TRUE(EveryImageSealed(device_.nvram));
    int index = -1;
    // A broken run may leave no block at all, which is accepted. If an entry exists, it must lead
    // to the old data.
    if (nvm_find_dir_entry_internal(Record(), 0xA0000000, &index) == 0) {
      EXPECT_EQ(Word(Word(0x1C + 12 * static_cast<unsigned>(index))), 0x12345678u) << "old data first";
    }
    // The bound on n keeps a command that keeps failing from looping for ever.
    if (rc == 0 || n > 40) break;
  }
}

// Placing an image moves another onto the one it replaces: the replaced
// image's entry (or for boot code 1 the bootstrap) goes before the new one
// is programmed, so no failure leaves it describing the moved bytes.
TEST_F(Cmds, CompactionOverTheReplacedImageClearsItsEntryFirst) {
  struct Case {
    const char* name;
    std::uint32_t type;
    bool bootCode;
  };
  const Case cases[] = {{"directory image", 0xA0000000, false}, {"boot code 1", 0xF0000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram.assign(0x8000, 0);
    // The image replaced at 0x800, a 0x300-byte image at 0x1000 that moves
    // down over it, the free space before it too small for the new image.
    PutImage(0x800, 0x100, 0x30);
    if (c.bootCode) {
      PutBootstrap(0x08000000, 0x40, 0x800);
    } else {
      // Without boot code EveryImageSealed skips the bootstrap, and the replaced image is
      // described by entry 1 alone.
      PutBootstrap(0, 0, 0);
      PutEntry(1, 0xFFFFFFFF, c.type | 0x100, 0x800);
    }
    // Moves from 0x1000 to 0x600 and then fills 0x600-0x8FF, covering the replaced image at
    // 0x800-0x8FF. That overlap is the danger tested here.
    PutImage(0x1000, 0x300, 0x40);
    PutEntry(0, 0x08010000, 0x37000300, 0x1000);
    SealFixedRegions();
    const Bytes before = device_.nvram;
    for (int n = 0;; ++n) {
      SCOPED_TRACE(n);
      device_.nvram = before;
      device_.writes = 0;
      device_.failWriteAt = n;
      // Starts as a failure, so a run that throws is counted as one, like a run that returns an
      // error code.
      int rc = 1;
      try {
        rc = nvm_program_image_internal(Record(), Bytes(0xC00, 0x77), c.type);
      } catch (const EngineError&) {
      }
      // Checked after failed and finished runs alike: each description left in NVRAM must fit the
      // bytes it points at.
      EXPECT_TRUE(EveryImageSealed(device_.nvram));
      if (rc == 0) {
        EXPECT_EQ(Word(0x1C), 0x600u) << "the other image moved down";
        break;
      }
      ASSERT_LT(n, 40);
    }
  }
}

TEST_F(Cmds, PrgOfWholeImages) {
  Populate();
  // A file without boot code is refused at offset 0 and nothing is written.
  Bytes nobc = device_.nvram;
  PutBe32(nobc, 8, 0);
  // Sealed again so that the missing boot code is the reason for the refusal and not a bad CRC.
  SealRegion(nobc, 0, 20);
  WriteFile(tmp_ / "nobc.bin", nobc);
  const unsigned writes = device_.writes;
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "nobc.bin").string()}), 75);
  EXPECT_NE(device_.printed.find("boot trap indicates the file does not contain bc\n"), std::string::npos);
  EXPECT_EQ(device_.writes, writes);

  // Elsewhere a file is written as it stands.
  WriteFile(tmp_ / "part.bin", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  // Only offset 0 is treated as a whole image; these eight bytes would not pass its checks.
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0x1000", (tmp_ / "part.bin").string()}), 0);
  EXPECT_EQ(Word(0x1000), 0x01020304u);
  EXPECT_EQ(Word(0x1004), 0x05060708u);

  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-idmatch", "-noidmatch", "0", "x"}), 2);
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-noidmatch", "-idmatch", "0", "x"}), 2);
  EXPECT_EQ(Result(), "error: -no_chip_chk and -idmatch can't coexist\n");
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-bogus", "0", "x"}), 2);

  // A whole image of another size, or with a failing CRC, writes nothing.
  Bytes half = device_.nvram;
  half.resize(half.size() / 2);
  WriteFile(tmp_ / "half.bin", half);
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "half.bin").string()}), 19);
  // One offset for each checked part: the blocks at 0x100 and 0x200, boot code 1 and UMP. Each
  // round damages a fresh copy, so a single part is wrong at a time.
  for (std::size_t at : {0x180u, 0x280u, 0x610u, 0x810u}) {
    Bytes bad = device_.nvram;
    bad[at] ^= 1;
    WriteFile(tmp_ / "bad.bin", bad);
    EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "bad.bin").string()}), 20) << at;
  }
  EXPECT_EQ(device_.writes, writes + 1) << "only the part written at 0x1000";
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-mem", "0", "0x1234", "16"}), 60);
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "missing").string()}), 13);
}

TEST_F(Cmds, PrgKeepsTheAdaptersOwnData) {
  Populate();
  // The adapter's identity, MAC addresses, size field, SMBus address and keys.
  PutBe32(device_.nvram, 0x104, 0x1D9FB019);
  PutBe32(device_.nvram, 0x134, 0x0000021D);
  PutBe32(device_.nvram, 0x138, 0x9F000300);
  PutBe32(device_.nvram, 0x164, 0xFFFFFFFF);
  PutBe32(device_.nvram, 0x168, 0xFFFFFFFF);
  PutBe32(device_.nvram, 0x244, 0x000000C4);
  PutBe32(device_.nvram, 0x424, 0x4B455931);
  SealFixedRegions();
  // Starts as a copy of the adapter, so the fields changed below are the only ones where the
  // result shows which side won.
  Bytes file = device_.nvram;
  PutBe32(file, 0x134, 0x0000AAAA);
  PutBe32(file, 0x138, 0xBBBBBBBB);
  PutBe32(file, 0x164, 0x11111111);
  // Bits 23-12 are the size field: the file's 0x0FF there must give way to the adapter's 0x008,
  // while the bits around it come from the file.
  PutBe32(file, 0x128, 0xAB0FF123);
  PutBe32(file, 0x244, 0x123456FF);
  PutBe32(file, 0x424, 0);
  PutBe32(file, 0x1000, 0xFEEDF00D);  // new content
  SealFixedRegions();
  // Covers the three regions of the file that were changed. The bytes at 0x1000 belong to no image
  // and need no CRC.
  for (auto [at, len] : {std::pair{0x100, 0x100}, {0x200, 0x100}, {0x420, 0xE0}}) SealRegion(file, at, len);
  WriteFile(tmp_ / "img.bin", file);
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "img.bin").string()}), 0) << Result();
  EXPECT_EQ(Word(0x1000), 0xFEEDF00Du);
  EXPECT_EQ(Word(0x134), 0x0000021Du);
  EXPECT_EQ(Word(0x138), 0x9F000300u);
  EXPECT_EQ(Word(0x164), 0u) << "an erased third address becomes zero";
  EXPECT_EQ(Word(0x128), 0xAB008123u) << "size bits from the adapter";
  // Only the low byte, the SMBus address C4, is the adapter's; the upper 24 bits are the file's.
  EXPECT_EQ(Word(0x244), 0x123456C4u);
  EXPECT_EQ(Word(0x424), 0x4B455931u);
  // The result mixes two sources, so the CRC of neither would match and each region needs its own
  // new one.
  for (auto [at, len] : {std::pair{0x100, 0x100}, {0x200, 0x100}, {0x420, 0xE0}, {0x528, 0xD8}}) {
    EXPECT_TRUE(RegionSealed(device_.nvram, at, len)) << at;
  }
  // Another chip's image is refused before anything is written.
  PutBe32(file, 0x104, 0x1D9FB020);
  // With a good CRC the device id, B020 against B019, is the only thing left to refuse.
  SealRegion(file, 0x100, 0x100);
  WriteFile(tmp_ / "other.bin", file);
  const unsigned writes = device_.writes;
  EXPECT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "other.bin").string()}), 22);
  EXPECT_EQ(device_.writes, writes);
}

TEST_F(Cmds, PrgOfALittleEndianImage) {
  Populate();
  PutBe32(device_.nvram, 0x104, 0x1D9FB019);
  // Matches what the programming would fill in, so that the result can be compared with the image
  // byte for byte.
  PutBe32(device_.nvram, 0x128, 0x8000);  // the size field the adapter would give it
  SealFixedRegions();
  const Bytes image = device_.nvram;
  Bytes le = image;  // every word least significant byte first
  for (std::size_t i = 0; i < le.size(); i += 4) std::reverse(le.begin() + static_cast<std::ptrdiff_t>(i), le.begin() + static_cast<std::ptrdiff_t>(i + 4));
  WriteFile(tmp_ / "le.bin", le);
  // Clears the images only. The regions below 0x600 stay, because the adapter's ids and own data
  // are read from there.
  std::fill(device_.nvram.begin() + 0x600, device_.nvram.end(), 0);
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-l", "0", (tmp_ / "le.bin").string()}), 0) << Result();
  EXPECT_EQ(device_.nvram, image) << "ids and bootstrap read in the file's own form";
}

TEST_F(Cmds, PrgKeepsTheBootConfigurationBlocks) {
  SetToe("BOARD", "21");
  Populate();
  PutBe32(device_.nvram, 0x154, 0x1D9FB019);
  PutImage(0x1000, 0x40, 0x77);
  // The length is 0x40; the lowest bit of 0x41 belongs to the type and marks the port.
  PutEntry(1, 0, 0x11000041, 0x1000);  // FEB_CFG of the first port (type bit 0)
  SealFixedRegions();
  const Bytes own(device_.nvram.begin() + 0x1000, device_.nvram.begin() + 0x1040);
  Bytes file = device_.nvram;
  for (std::size_t i = 0x1000; i < 0x1040; ++i) file[i] = 0xEE;
  // The filled block gets a valid CRC, or the file would be refused before the question of keeping
  // the adapter's block came up.
  SealRegion(file, 0x1000, 0x40);
  WriteFile(tmp_ / "img.bin", file);
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "0", (tmp_ / "img.bin").string()}), 0) << Result();
  EXPECT_EQ(Bytes(device_.nvram.begin() + 0x1000, device_.nvram.begin() + 0x1040), own);
  // The message counts words: 0x10 words are the 0x40 bytes of the block.
  EXPECT_NE(Result().find("FCOE preserve 0x10 cfg words on dev 0.\n"), std::string::npos) << Result();
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-force_febcfg", "0", (tmp_ / "img.bin").string()}), 0) << Result();
  EXPECT_EQ(device_.nvram[0x1000], 0xEE) << "-force_febcfg takes the file's block";
}

TEST_F(Cmds, PrgOfAPageLayoutDumpOnPlainFlash) {
  Populate();
  // The dump of a buffered part: physical boot-code offset, fillers after
  // every 256 bytes.
  Bytes linear = device_.nvram;
  PutBe32(linear, 12, LinearToPhysical(0x600));
  SealRegion(linear, 0, 20);
  Bytes paged;
  // Turns each 256 bytes into 264, so the 32768 bytes of NVRAM become a file of 33792. The command
  // has to drop the fillers before the size can match.
  for (std::size_t at = 0; at < linear.size(); at += 256) {
    paged.insert(paged.end(), linear.begin() + static_cast<std::ptrdiff_t>(at),
                 linear.begin() + static_cast<std::ptrdiff_t>(at + 256));
    paged.insert(paged.end(), {0x1D, 0x6B, 0x1D, 0x6B, 0x1D, 0x6B, 0x1D, 0x6B});
  }
  WriteFile(tmp_ / "paged.bin", paged);
  // The file's identity and MAC are taken as they come, which leaves the layout as the thing under
  // test.
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-force_mac", "-noidmatch", "0", (tmp_ / "paged.bin").string()}), 0) << Result();
  EXPECT_EQ(Word(12), 0x600u) << "bootstrap offset in linear form";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20));
  // Boot code 1 fills one whole page, so a filler left anywhere before or inside it would shift
  // its bytes and break the CRC.
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x600, 0x100)) << "fillers removed";
}

}  // namespace
}  // namespace gbetest
