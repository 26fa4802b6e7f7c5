// The 10-gigabit VPD codec over byte-built areas, and the VPD text file:
// round trip through a dumped image, and a table of refused files.
#include "odflash2/tengig/vpd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/testing/fixture_bytes.h"
#include "odflash2/testing/tengig_vpd_area.h"
#include "odflash2/tengig/vpd_text.h"

namespace tengigtest {
namespace {

using namespace od2::tengig;
using common::fixture::Buf;
using Fields = tgtest::VpdFields;

Buf Area(const std::string& name, const Fields& fields, bool rvFromRo = false) {
  return tgtest::VpdArea(name, fields, rvFromRo);
}

// Decodes into a zeroed record with reporting on. The status is dropped, so tests that check it
// call DecodeVpdArea themselves.
VPD_INFO Decode(const Buf& area, std::string* messages = nullptr) {
  VPD_INFO v{};
  std::string m;
  DecodeVpdArea(v, area, true, messages != nullptr ? messages : &m);
  return v;
}

// Takes the defaults through the encoder and back, checking the raw bytes in between.
TEST(TengigVpd, DefaultsEncodeAndDecodeWithoutMessages) {
  VPD_INFO v{};
  dg_vpd_set_defaults(v, 0xFF);
  // The 0xEE fill shows that the zeros expected from byte 128 on were written by the encoder.
  Buf a(256, 0xEE);
  ASSERT_EQ(dg_set_vpd_info(v, a), 0);
  EXPECT_EQ(a.at(0), 0x82);
  EXPECT_EQ(a.at(127), 0x78);
  EXPECT_EQ(common::fixture::Sum8(a, 0, 127), 0) << "bytes through the checksum sum to 0, the rest is zero";
  for (std::size_t i = 128; i < 256; ++i) ASSERT_EQ(a.at(i), 0) << i;
  std::string messages;
  const VPD_INFO back = Decode(a, &messages);
  EXPECT_EQ(messages, "");
  EXPECT_STREQ(back.name, "Corvane CVXQ57 Ondrix II 10 GigE");
  EXPECT_STREQ(back.pn, "CVX9Q57A1");
  EXPECT_STREQ(back.sn, "0123456789");
  EXPECT_STREQ(back.mn, "1d9f");
  EXPECT_STREQ(back.ec, v.ec);
  EXPECT_STREQ(back.v0, "");
}

// The areas come from the fixture builder and not from dg_set_vpd_info, so the decoder is checked
// apart from the encoder.
TEST(TengigVpd, DecodesByteBuiltAreas) {
  const Fields real = {{"PN", "PN-77"}, {"EC", "EC-1"}, {"SN", "SN-REAL-42"}, {"MN", "abcd"}, {"V0", "fam 7.1"}};
  VPD_INFO v = Decode(Area("Board", real));
  EXPECT_STREQ(v.name, "Board");
  EXPECT_STREQ(v.sn, "SN-REAL-42");
  EXPECT_STREQ(v.v0, "fam 7.1");
  // A checksum right only from the read-only tag is accepted.
  std::string messages;
  v = Decode(Area("Board", real, true), &messages);
  // Messages are appended, so this check also ensures that the string is empty for the exact
  // comparison further down.
  EXPECT_EQ(messages, "");
  EXPECT_STREQ(v.sn, "SN-REAL-42");
  // A wrong checksum gives the defaults with the message.
  Buf bad = Area("Board", real);
  // Flipping one data bit changes the byte sum but no tag or length, so the checksum alone is
  // wrong.
  bad.at(16) ^= 1;  // inside the PN data
  v = Decode(bad, &messages);
  EXPECT_EQ(messages, "** Error: Invalid checksum in RV field\n");
  // This is the default serial number, as in the first test, and not the one stored in the area.
  EXPECT_STREQ(v.sn, "0123456789");
  EXPECT_STREQ(v.name, "Board") << "the name stays as read";
}

TEST(TengigVpd, AnOverlongFieldIsCutAndTheWalkSkipsTheWholeField) {
  // EC holds 14 characters (maximum 10): the rest of it must not be read as
  // keywords, so the SN after it survives.
  std::string messages;
  // "SN" stands right where EC is cut. A walk that moved on by only 10 characters would take it
  // for a keyword, with 'x' (120) as its length, and lose the real SN.
  const Buf area = Area("B", {{"PN", "P1"}, {"EC", "0123456789SNxx"}, {"SN", "REALSN"}});
  const Buf before = area;
  VPD_INFO v{};
  EXPECT_EQ(DecodeVpdArea(v, area, true, &messages), common::VpdStatus::kOk);
  EXPECT_EQ(messages, "** Error: The max length for field EC is 10,\nbut found 14 instead. Truncated\n");
  EXPECT_STREQ(v.ec, "0123456789");
  EXPECT_STREQ(v.sn, "REALSN");
  EXPECT_EQ(area, before) << "the decoder leaves the area alone";
}

TEST(TengigVpd, BadHeadersAndUnknownKeywords) {
  std::string messages;
  // A zeroed area does not start with the identifier tag 0x82, so nothing is decoded and the name
  // stays empty.
  VPD_INFO v = Decode(Buf(256, 0), &messages);
  EXPECT_EQ(messages, "** Error: No valid VPD header found\n");
  EXPECT_STREQ(v.name, "");
  messages.clear();
  VPD_INFO quiet{};
  // Leaving out the report silences the text only: the status still tells the caller that no
  // header was found.
  EXPECT_EQ(DecodeVpdArea(quiet, Buf(256, 0xFF), false, &messages), common::VpdStatus::kNoHeader);
  EXPECT_EQ(messages, "") << "no report asked";
  // A read-only resource reaching past byte 128 keeps the name only.
  Buf longRo = Area("Name", {{"SN", "S"}});
  // The length field follows the 3-byte identifier header, "Name" with its NUL (5 bytes) and the
  // tag, so it lies at byte 9. A length of 200 from byte 11 ends at 211.
  common::fixture::Le16(longRo, 3 + 5 + 1, 200);
  v = Decode(longRo, &messages);
  EXPECT_STREQ(v.name, "Name");
  EXPECT_STREQ(v.sn, "");
  // Drops whatever the decode above appended, since the next check compares the whole text.
  messages.clear();
  v = Decode(Area("N", {{"SN", "KEEP"}, {"YA", "asset"}}), &messages);
  EXPECT_EQ(messages, "** Error: unknow field YA found\n");
}

// The same record is encoded twice, first too long for the area and then without V0, to show both
// sides of the limit.
TEST(TengigVpd, TheEncoderRefusesTextsThatDoNotFit) {
  VPD_INFO v{};
  std::memset(v.name, 'N', 48);
  std::memset(v.pn, 'P', 16);
  std::memset(v.ec, 'E', 10);
  std::memset(v.sn, 'S', 16);
  std::memset(v.mn, 'M', 4);
  std::memset(v.v0, 'V', 16);
  // The fill makes even a partial write by the refused call visible.
  Buf a(256, 0xAB);
  EXPECT_EQ(dg_set_vpd_info(v, a), -1);
  EXPECT_EQ(a, Buf(256, 0xAB)) << "the area is left unchanged";
  // V0 costs a 3-byte header and 16 characters. Added at byte 113 it would reach 132, past the end
  // tag's place at 127.
  v.v0[0] = 0;  // without V0 the fields end at byte 113
  ASSERT_EQ(dg_set_vpd_info(v, a), 0);
  const VPD_INFO back = Decode(a);
  EXPECT_EQ(std::string(back.name), std::string(47, 'N')) << "cut so that it decodes";
  EXPECT_STREQ(back.sn, v.sn);
  EXPECT_STREQ(back.mn, "MMMM");
}

TEST(TengigVpd, ShowPrintsTheAskedKeywordOfAnImage) {
  // Identifier, read-only resource with V0 twice (one empty), then RV.
  Buf img(600, 0);
  img.at(0) = 0x82;
  common::fixture::Le16(img, 1, 2);
  img.at(3) = 'X';
  img.at(5) = 0x90;
  // The resource covers bytes 8 to 47, so the fields and the RV that stops the walk lie inside it.
  common::fixture::Le16(img, 6, 40);
  common::fixture::Text(img, 8, "V0");
  img.at(10) = 3;
  common::fixture::Text(img, 11, "abc");
  common::fixture::Text(img, 14, "V0");
  // A zero length moves the walk on by just the 3 header bytes, to RV at 17.
  img.at(16) = 0;
  common::fixture::Text(img, 17, "RV");
  img.at(512) = 0x91;
  common::fixture::Text(img, 515, "V0");
  img.at(517) = 2;
  common::fixture::Text(img, 518, "rw");
  // Ends the walk of the writable resource as RV ends that of the read-only one.
  common::fixture::Text(img, 520, "RW");
  // The empty V0 gives no line, and only fields of the read-only resource are followed by a line
  // end.
  EXPECT_EQ(dg_show_vpd_info(img, "V0"), "VPD (V0): abc\nVPD (V0): rw");
  EXPECT_EQ(dg_show_vpd_info(img, "SN"), "");
  // The identifier's length of 2 puts the read-only tag at byte 5, beyond these 4 bytes.
  EXPECT_EQ(dg_show_vpd_info(Buf(img.begin(), img.begin() + 4), "V0"), "") << "a cut image reads nothing";
}

// ---- the VPD text file ----

std::string Path(const std::string& name) {
  // The process id keeps test processes running at the same time from sharing a file.
  return (std::filesystem::temp_directory_path() / ("xg2_vpd_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Mixes both comment signs, spaces around '=' and ',', and three spellings of the type, which the
// parser must accept alike. The offsets checked below are counted from these texts.
const char* const kFile =
    "# a comment\r\n"
    "; another\n"
    "Revision = 1\n"
    "\n"
    "[REGION=VPD-R, 128]\n"
    "Product Name=Text,\"Corvane Dual 10G\"\n"
    "PN=Text,\"CVX9Q57A1\"\n"
    "EC = text , \"100100-01\"\r\n"
    "SN=Text,\"SN0001\"\n"
    "v1=TEXT,\"fam 7.1\"";  // CRLF and no final line end

TEST(TengigVpdText, ReadsTheDeclaredImageByteByByte) {
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(ParseVpdText(kFile, image, error)) << error;
  // The 128 declared bytes follow a 4-byte revision word.
  ASSERT_EQ(image.size(), 132u);
  const Buf& b = image;
  EXPECT_EQ(common::fixture::GetLe32(b, 0), 1u);
  EXPECT_EQ(b.at(4), 0x82);
  // Sixteen letters and a NUL, so the name fills bytes 7 to 23 and the read-only tag comes at 24.
  EXPECT_EQ(common::fixture::GetLe16(b, 5), 17u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.at(7))), "Corvane Dual 10G");
  EXPECT_EQ(b.at(24), 0x90);
  // Of the 128 bytes, 20 go to the identifier with its header, 3 to the read-only header and 1 to
  // the end tag, which leaves 104.
  EXPECT_EQ(common::fixture::GetLe16(b, 25), 128u - 17 - 7);
  // The literal is split because a hex escape takes every hex digit after it, and the 'C' of the
  // data would join \x09.
  EXPECT_EQ(std::string(&b.at(27), &b.at(27) + 12), "PN\x09" "CVX9Q57A1");
  // The keyword as written ("v1"), then RV.
  std::size_t at = 27 + 12 + 12 + 9;
  // After byte 27, PN and EC take 12 bytes each and SN takes 9, so v1 starts at 60 and RV at 70.
  EXPECT_EQ(std::string(&b.at(at), &b.at(at) + 10), "v1\x07" "fam 7.1");
  at += 10;
  EXPECT_EQ(std::string(&b.at(at), &b.at(at) + 2), "RV");
  // RV data starts at 73 and runs up to the end tag at 131, which gives a length of 58.
  EXPECT_EQ(b.at(at + 2), 131 - (at + 3)) << "RV fills the read-only resource";
  // The sum ends with byte 73, the first byte of RV data, which holds the checksum.
  EXPECT_EQ(common::fixture::Sum8(b, 4, at + 4), 0) << "identifier tag through the checksum";
  EXPECT_EQ(b.at(131), 0x78);
}

// A programmed image as the extended directory holds it: the image and its
// CRC word.
Buf Dumped(const std::vector<std::uint8_t>& image) {
  Buf stored(image);
  // The filler is no computed CRC, so the round trip shows that the writer does not depend on the
  // value of this word.
  stored.resize(stored.size() + 4, 0x5A);
  return stored;
}

// Parses the text, dumps the image to a file and parses that file again. Equal images show that
// the writer loses nothing the parser needs.
TEST(TengigVpdText, RoundTripsThroughADumpedImage) {
  std::vector<std::uint8_t> image, again;
  std::string error, info;
  ASSERT_TRUE(ParseVpdText(kFile, image, error)) << error;
  const std::string out = Path("round.txt");
  // The writer refuses an existing output file, so one left by an earlier run would fail the test.
  std::filesystem::remove(out);
  ASSERT_EQ(WriteVpdTextFile(out, Dumped(image), error, info), 0) << error;
  EXPECT_EQ(info, "VPD image was parsed succesfully into " + out + "\n");
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The writer puts out one uniform form: comments are gone and the type is spelled "Text", but
  // keywords keep their case, as in "v1".
  EXPECT_NE(text.find("Revision = 1\n\n[REGION=VPD-R, 128]\nProduct Name=Text,\"Corvane Dual 10G\"\n"
                      "PN=Text,\"CVX9Q57A1\"\nEC=Text,\"100100-01\"\nSN=Text,\"SN0001\"\nv1=Text,\"fam 7.1\"\n"),
            std::string::npos)
      << text;
  ASSERT_TRUE(ReadVpdTextFile(out, again, error)) << error;
  EXPECT_EQ(again, image);
  // A second dump into the same file is refused and leaves it as it was.
  EXPECT_EQ(WriteVpdTextFile(out, Dumped(image), error, info), 1);
  EXPECT_EQ(error, "Dumping VPD image failed ! output file allready exists\n");
  std::ifstream in2(out);
  // The file is opened anew, so this sees what is on disk after the refused dump.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>()), text);
  // A read-only file is read all the same.
  std::filesystem::permissions(out, std::filesystem::perms::owner_read);
  EXPECT_TRUE(ReadVpdTextFile(out, again, error)) << error;
  std::filesystem::remove(out);
}

TEST(TengigVpdText, TheWriterRefusesBadDumpsAndWritesNothing) {
  std::vector<std::uint8_t> image;
  std::string error, info;
  ASSERT_TRUE(ParseVpdText(kFile, image, error));
  struct Case {
    const char* name;
    Buf raw;
    const char* error;
  };
  Buf noId = Dumped(image);
  // Byte 4 is the identifier tag, the first byte after the revision word.
  noId.at(4) = 0x11;
  Buf bigRo = Dumped(image);
  // The low byte is already 0x68 (104), so the length becomes 0x268. The message sets it against
  // 0x6c, the 108 bytes left after the 20 of the identifier.
  bigRo.at(26) = 0x02;  // high byte of the read-only length
  // The 524 bytes are 516 without the revision and CRC words, the first multiple of 4 above 512.
  const Case cases[] = {
      {"not whole words", Buf(10, 0), "VPD file dumping error: VPD-R size should be a multiple of 4\n"},
      {"over 512", Buf(524, 0), "VPD file dumping error: VPD-R size exceed maximum allowed size 512\n"},
      {"no identifier", noId, "VPD file dumping error: Expected ID TAG 0x82 is missing (read 0x11)\n"},
      {"read-only past the image", bigRo, "VPD file dumping error: VPD-R length (0x268) > image size (0x6c)\n"},
  };
  for (const Case& c : cases) {
    const std::string out = Path("bad.txt");
    // Clears any leftover, so that the check for a missing file below speaks for this call alone.
    std::filesystem::remove(out);
    EXPECT_EQ(WriteVpdTextFile(out, c.raw, error, info), 1) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

// The identifier and the keyword fields of an image as "name|KW=data|...".
std::string ImageFields(const Buf& b) {
  const std::size_t n = common::fixture::GetLe16(b, 5);
  // The stored length counts the NUL, which is left out of the result.
  std::string out(&b.at(7), &b.at(7) + n - 1);
  // Starts after the name and the 3-byte read-only header, then steps by header plus data length.
  for (std::size_t at = 7 + n + 3; !(b.at(at) == 'R' && b.at(at + 1) == 'V'); at += 3 + b.at(at + 2))
    out += "|" + std::string(&b.at(at), &b.at(at) + 2) + "=" + std::string(&b.at(at + 3), &b.at(at + 3) + b.at(at + 2));
  return out;
}

// What the reader passes over, and fields kept in file order as written.
TEST(TengigVpdText, KeepsFieldsInFileOrderAndSkipsTheRest) {
  const std::string title = "[REGION=VPD-R, 128]\n", name = "Product Name=Text,\"P\"\n";
  // A repeated keyword is kept as a second field, even in another case, while a later product name
  // replaces the first.
  const struct {
    const char* name;
    std::string text;
    const char* fields;
  } cases[] = {
      {"a line with neither = nor ,", title + name + "SN Text 1234\nSN=Text,\"1\"\n", "P|SN=1"},
      {"free text before the title", "An example file\n" + title + name + "SN=Text,\"1\"\n", "P|SN=1"},
      {"a field before the title", "SN=Text,\"0\"\n" + title + name + "SN=Text,\"1\"\n", "P|SN=1"},
      {"a repeated keyword", title + name + "SN=Text,\"1\"\nPN=Text,\"p\"\nsn=Text,\"2\"\n", "P|SN=1|PN=p|sn=2"},
      {"a later product name", title + name + "SN=Text,\"1\"\nProduct Name=Text,\"Q\"\n", "Q|SN=1"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(ParseVpdText(c.text, image, error)) << c.name << ": " << error;
    EXPECT_EQ(ImageFields(image), c.fields) << c.name;
    // The range is the whole VPD without the revision word. Everything through the checksum sums
    // to 0 and the rest of RV is zero, so only the end tag 0x78 remains.
    EXPECT_EQ(common::fixture::Sum8(image, 4, 132), 0x78) << c.name << ": the checksum covers the fields";
  }
}

TEST(TengigVpdText, RefusesWhatPeopleGetWrong) {
  const std::string head = "Revision = 1\n[REGION=VPD-R, 128]\nProduct Name=Text,\"P\"\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string e = "VPD file parsing error: ";
  // In "declared too small" the 17 bytes are 5 for the name, 3 for the read-only header, 4 for SN,
  // 4 for RV with its checksum and 1 for the end tag.
  const Case cases[] = {
      {"empty", "", e + "either empty or doesn't include [REGION=VPD-R] title\n"},
      {"no title", "Revision = 1\n# only comments\n", e + "either empty or doesn't include [REGION=VPD-R] title\n"},
      {"no product name", "[REGION=VPD-R, 128]\nSN=Text,\"1\"\n", e + "Missing Product Name\n"},
      {"size absent", "[REGION=VPD-R]\n", e + "VPD-R size invalid\n"},
      {"size not a number", "[REGION=VPD-R, 12x]\n", e + "VPD-R size invalid\n"},
      {"size negative", "[REGION=VPD-R, -4]\n", e + "VPD-R size invalid\n"},
      {"size not a multiple of 4", "[REGION=VPD-R, 130]\n", e + "VPD-R size should be a multiple of 4\n"},
      {"size over 512", "[REGION=VPD-R, 516]\n", e + "VPD-R size exceed maximum allowed size 512\n"},
      {"unknown region", "[REGION=VPD-X, 128]\n", e + "Unknown region title, should be either VPD-R or VPD-W\n"},
      {"writable fields", head + "SN=Text,\"1\"\n[REGION=VPD-W, 64]\nV1=Text,\"x\"\n", "VPD-W fields are not supported\n"},
      {"no quotes", head + "SN=Text,1234\n",
       "VPD file incorrect format: in line [SN=Text,1234]\nShould include field_name=field_type(Text/Binary), \"field_data\" \n"},
      {"no closing quote", head + "SN=Text,\"1234\n",
       "VPD file incorrect format: in line [SN=Text,\"1234]\nShould include field_name=field_type(Text/Binary), \"field_data\" \n"},
      {"name over 13", head + "ABCDEFGHIJKLMN=Text,\"1\"\n", e + "field name string length is longer than 13\n"},
      {"YA refused", head + "YA=Text,\"1\"\n",
       e + "field name YA is incorrect\n" + e + "field name should be PRODUCT NAME/PN/EC/MN/SN/Vx\n"},
      {"V alone", head + "V=Text,\"1\"\n",
       e + "field name V is incorrect\n" + e + "field name should be PRODUCT NAME/PN/EC/MN/SN/Vx\n"},
      {"keyword over 2", head + "V01=Text,\"1\"\n", e + "field name string length is longer than 2\n"},
      {"binary type", head + "SN=Binary,\"1\"\n", e + "field type Binary is incorrect\n" + e + "field type should be Text\n"},
      {"data over 120", head + "SN=Text,\"" + std::string(121, 'd') + "\"\n", e + "field data string length is longer than 120\n"},
      {"data empty", head + "SN=Text,\"\"\n", e + "field data is empty\n"},
      {"title twice", head + "SN=Text,\"1\"\n[REGION=VPD-R, 128]\n", e + "a second [REGION=VPD-R] title (line 5)\n"},
      {"revision twice", head + "Revision = 1\n", e + "a second revision line (line 4)\n"},
      {"revision not hex", "Revision = one\n", e + "the revision is not a hexadecimal number (line 1)\n"},
      {"declared too small", "[REGION=VPD-R, 16]\nProduct Name=Text,\"P\"\nSN=Text,\"1\"\n",
       "VPD image size required (17) is less than declared size in file (16)\n"},
      {"RV over 255", "[REGION=VPD-R, 512]\nProduct Name=Text,\"P\"\nSN=Text,\"1\"\n", e + "remaining length at RV TAG exceeds 255\n"},
      {"line over 1023", head + "V0=Text,\"" + std::string(1100, 'x') + "\"\n", e + "Line 4 is longer than 1023 characters\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_FALSE(ParseVpdText(c.text, image, error)) << c.name;
    // The whole text is compared, so a case also fails if the parser stops for a different reason.
    EXPECT_EQ(error, c.error) << c.name;
  }
  // 20 fields are the most; the 21st is refused at its line.
  std::string twenty = "[REGION=VPD-R, 512]\nProduct Name=Text,\"P\"\n";
  // Gives twenty different keywords, VA to VT, of 4 bytes each.
  for (int i = 0; i < 20; ++i) twenty += "V" + std::string(1, static_cast<char>('A' + i)) + "=Text,\"x\"\n";
  std::vector<std::uint8_t> image;
  std::string error;
  // 20 fields leave 512 - 2 - 7 - 80 - 3 = 420 bytes for RV: over 255.
  EXPECT_FALSE(ParseVpdText(twenty, image, error));
  EXPECT_EQ(error, e + "remaining length at RV TAG exceeds 255\n");
  // With 256 bytes declared, 256 - 2 - 7 - 80 - 3 = 164 are left for RV, which its one-byte length
  // can hold.
  twenty.replace(twenty.find("512"), 3, "256");
  EXPECT_TRUE(ParseVpdText(twenty, image, error)) << error;
  EXPECT_FALSE(ParseVpdText(twenty + "VZ=Text,\"x\"\n", image, error));
  EXPECT_EQ(error, e + "more than 20 fields (line 23)\n");
  EXPECT_FALSE(ReadVpdTextFile(Path("absent.txt"), image, error));
  EXPECT_EQ(error, "Can't read file.\n");
}

}  // namespace
}  // namespace tengigtest
