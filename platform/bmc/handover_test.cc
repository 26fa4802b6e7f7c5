// The hand-over of a drop box and what the controller does with its
// manifest. Manifests are written here as the program writes them.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/bmc/digest.h"
#include "platform/bmc/journal.h"
#include "platform/bmc/state.h"
#include "platform/sim/kv_file.h"
#include "platform/testing/bmc_records.h"

namespace bmc {
namespace {

namespace fs = std::filesystem;
using testing::Bench;
using Poll = std::pair<std::uint8_t, std::uint8_t>;

// Hashes with OpenSSL directly, not through Md5Hex, so that expected values do not come from the
// code under test.
std::string Md5Of(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // High half of the byte first, in lower case: 0xD4 becomes "d4". The controller compares the
  // manifest's hash as plain text, so the case of the digits matters.
  for (unsigned i = 0; i < n; ++i) hex += {kDigits[out[i] >> 4], kDigits[out[i] & 15]};
  return hex;
}

// Makes the parent folders and replaces an existing file. Binary mode keeps the bytes equal to the
// text that was hashed, and the temporary stream closes at the end of the statement, so the
// content is on disk before a hand-over reads it.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The elements go in as they are, without escaping; a caller who wants an ampersand in a path must
// write the entity.
std::string Manifest(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESKER_Update>\n" + elements + "</VESKER_Update>\n\n";
}
// The hash is that of the source file in the drop box, and the destination starts with a partition
// label. Passing "fileappend" as the mode adds to an existing file instead.
std::string FileCopy(int order, const std::string& hash, const std::string& source, const std::string& dest,
                     const char* mode = "filecopy") {
  return "\t<File order=\"" + std::to_string(order) + "\"><Hash>" + hash + "</Hash><Source>" + source +
         "</Source><Destination>" + dest + "</Destination><Mode>" + mode + "</Mode><Algorithm>MD5</Algorithm>\n</File>\n";
}
// Both ends lie on partitions, so the origin goes in SourceVESKER rather than Source, and the hash
// stays empty because no payload comes from the drop box.
std::string FileMove(int order, const std::string& from, const std::string& to) {
  return "\t<File order=\"" + std::to_string(order) + "\"><Hash></Hash><SourceVESKER>" + from +
         "</SourceVESKER>\n<Destination>" + to + "</Destination>\n<Mode>filemove</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n";
}
std::string FileDelete(int order, const std::string& target) {
  return "\t<File order=\"" + std::to_string(order) + "\"><Hash></Hash><Destination>" + target +
         "</Destination>\n<Mode>filedelete</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n";
}
std::string DirMake(int order, const std::string& target) {
  return "\t<File order=\"" + std::to_string(order) + "\"><Hash></Hash><Destination>" + target +
         "</Destination><Mode>dirmake</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n";
}
// The body supplies Mode and, where the operation needs them, Source and Hash.
std::string Journal(int order, const std::string& body) {
  return "\t<File order=\"" + std::to_string(order) + "\">\n" + body + "\t\t<Algorithm>MD5</Algorithm>\n\t</File>\n";
}

// Starts each test with an open session and an empty drop box of 34 blocks. Hand-overs take no
// simulated time, so HandOver gives the manifest's own completion code instead of 0xFF for "in
// process".
class HandOverTest : public ::testing::Test {
 protected:
  HandOverTest() {
    b_.Edit([](State& s) { s.manifestMs = 0; });
    b_.Begin();
    EXPECT_EQ(b_.Create(34), 0);
  }
  fs::path Box() const { return DropBoxDir(b_.server()); }
  // The folder name is in upper case while the manifests write "ves022", so these tests also cover
  // matching labels without regard to case.
  fs::path Repo() const { return PartitionDir(b_.server(), "VES022"); }
  // Writes the manifest into the drop box and hands it over.
  std::uint8_t Run(const std::string& elements) {
    const std::string text = Manifest(elements);
    WriteFile(Box() / "update.xml", text);
    return b_.HandOver(Md5Of(text));
  }
  std::string LastNote() const { return ReadLog(b_.server()).back().text; }

  Bench b_;
};

TEST_F(HandOverTest, RepositoryRotationOnPartitionFolders) {
  WriteFile(Repo() / "77/current/old.bin", "old");
  WriteFile(Repo() / "77/current/package.xml", "<old/>");
  WriteFile(Repo() / "77/previous/older.bin", "older");
  WriteFile(Box() / "package.xml", "<new/>");
  WriteFile(Box() / "77/current/fw.bin", "firmware");
  // The order carries the result: previous is emptied, current moves into previous, and only then
  // does the new package.xml take the path the old one has left. Copying first would make the move
  // carry the new file into previous.
  EXPECT_EQ(Run(FileDelete(1, "ves022/77/previous/older.bin") + FileMove(2, "ves022/77/current/old.bin", "ves022/77/previous/old.bin") +
                FileMove(3, "ves022/77/current/package.xml", "ves022/77/previous/package.xml") +
                FileCopy(4, Md5Of("<new/>"), "package.xml", "ves022/77/current/package.xml") +
                FileCopy(5, Md5Of("firmware"), "77/current/fw.bin", "ves022/77/current/fw.bin")),
            0);
  EXPECT_EQ(sim::ReadTextFile(Repo() / "77/previous/old.bin"), "old");
  EXPECT_EQ(sim::ReadTextFile(Repo() / "77/previous/package.xml"), "<old/>");
  EXPECT_FALSE(fs::exists(Repo() / "77/previous/older.bin"));
  EXPECT_FALSE(fs::exists(Repo() / "77/current/old.bin"));
  EXPECT_EQ(sim::ReadTextFile(Repo() / "77/current/package.xml"), "<new/>");
  EXPECT_EQ(sim::ReadTextFile(Repo() / "77/current/fw.bin"), "firmware");
}

TEST_F(HandOverTest, NewComponentAndAPieceWiseFile) {
  WriteFile(Box() / "FileChunk0", "first half,");
  EXPECT_EQ(Run(DirMake(1, "ves022/42") + DirMake(2, "ves022/42/current") +
                FileCopy(2, Md5Of("first half,"), "FileChunk0", "ves022/42/current/big.bin")),
            0);
  // Each piece is handed over by itself, with only that piece in the box.
  fs::remove(Box() / "FileChunk0");
  WriteFile(Box() / "FileChunk1", "second half");
  // The hash covers the appended piece, not the whole file that results.
  EXPECT_EQ(Run(FileCopy(2, Md5Of("second half"), "FileChunk1", "ves022/42/current/big.bin", "fileappend")), 0);
  EXPECT_EQ(sim::ReadTextFile(Repo() / "42/current/big.bin"), "first half,second half");
  // Character entities in paths stand for their characters.
  EXPECT_EQ(Run(DirMake(1, "ves022/42/a&amp;b")), 0);
  EXPECT_TRUE(fs::is_directory(Repo() / "42/a&b"));
}

TEST_F(HandOverTest, ManifestMustMatchTheHashHandedOver) {
  const std::string text = Manifest(DirMake(1, "ves022/x"));
  // The extra space changes the file's MD5 but not its meaning as XML, so the refusal can only
  // come from the hash comparison.
  WriteFile(Box() / "update.xml", text + " ");
  EXPECT_EQ(b_.HandOver(Md5Of(text)), 6);
  EXPECT_FALSE(fs::exists(Repo() / "x"));
  fs::remove(Box() / "update.xml");
  EXPECT_EQ(b_.HandOver(Md5Of(text)), 6);  // no manifest at all
  // Data parts without a header are refused.
  EXPECT_EQ(b_.Code({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x01, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}, 7), 3);
}

TEST_F(HandOverTest, OperationsStopAtTheFirstFailure) {
  WriteFile(Box() / "a.bin", "a");
  struct Case {
    const char* name;
    std::string elements;
    std::uint8_t code;
  } cases[] = {
      {"payload hash differs", FileCopy(1, Md5Of("b"), "a.bin", "ves022/a.bin"), 1},
      {"no folder for the copy", FileCopy(1, Md5Of("a"), "a.bin", "ves022/none/a.bin"), 1},
      {"append to nothing", FileCopy(1, Md5Of("a"), "a.bin", "ves022/a.bin", "fileappend"), 1},
      {"move of nothing", FileMove(1, "ves022/none", "ves022/other"), 1},
      {"unknown partition", DirMake(1, "ves099/x"), 1},
      {"unknown mode", DirMake(1, "ves022/x").replace(DirMake(1, "ves022/x").find("dirmake"), 7, "dirzap"), 1},
      {"delete of nothing succeeds", FileDelete(1, "ves022/none"), 0},
      {"first fails, second never runs", FileMove(1, "ves022/none", "ves022/b") + DirMake(2, "ves022/made"), 1},
  };
  // The cases share one fixture and build on each other: "append to nothing" needs ves022/a.bin to
  // be missing, which holds because the two copies before it failed without leaving a file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.elements), c.code);
  }
  EXPECT_FALSE(fs::exists(Repo() / "a.bin"));
  // The second operation would have succeeded by itself, so the missing folder proves that the run
  // stopped at the failed move.
  EXPECT_FALSE(fs::exists(Repo() / "made"));
}

TEST_F(HandOverTest, PathsNeverLeaveThePartitionFolders) {
  WriteFile(Box() / "a.bin", "a");
  // Lies in the server folder but outside both the partition folders and the drop box, so any
  // change here means that a path got out.
  const fs::path outside = b_.server() / "outside";
  fs::create_directories(outside);
  // Paths through these links contain no "..", so a check of the path's text alone would let them
  // pass.
  fs::create_directory_symlink(outside, Repo() / "link");
  fs::create_directory_symlink(outside, Box() / "boxlink");
  WriteFile(outside / "secret", "s");
  // Covers parent steps, an absolute path, an empty component, links on either side, and deletion
  // of a link or of the partition itself. The hashes given are the right ones, so the code 1
  // cannot stem from a payload mismatch.
  for (const std::string& elements : {
           FileCopy(1, Md5Of("a"), "a.bin", "ves022/../escaped.bin"),
           FileCopy(1, Md5Of("a"), "a.bin", "ves022/x/../../escaped.bin"),
           FileCopy(1, Md5Of("a"), "a.bin", "/ves022/a.bin"),
           FileCopy(1, Md5Of("a"), "a.bin", "ves022//a.bin"),
           FileCopy(1, Md5Of("a"), "a.bin", "ves022/link/a.bin"),
           FileCopy(1, Md5Of("s"), "boxlink/secret", "ves022/a.bin"),
           FileCopy(1, Md5Of("s"), "../outside/secret", "ves022/a.bin"),
           FileDelete(1, "ves022/link"),
           FileDelete(1, "ves022"),
           FileMove(1, "ves022/link/secret", "ves022/taken"),
       }) {
    SCOPED_TRACE(elements);
    EXPECT_EQ(Run(elements), 1);
  }
  EXPECT_EQ(sim::ReadTextFile(outside / "secret"), "s");
  // This is where "ves022/../escaped.bin" would end up if the parent step were followed.
  EXPECT_FALSE(fs::exists(b_.server() / "bmc/partitions/escaped.bin"));
  EXPECT_FALSE(fs::exists(Repo() / "a.bin"));
  EXPECT_TRUE(fs::is_symlink(Repo() / "link"));
}

TEST_F(HandOverTest, AttachedPartitionIsNotWritten) {
  // Static partition 6 is VES022, the one the manifest then tries to write.
  ASSERT_EQ(b_.AttachStatic(6), 0);
  // The header and hash parts are accepted, since the drop box itself is not attached; the 8 comes
  // from running the manifest.
  EXPECT_EQ(Run(DirMake(1, "ves022/x")), 8);
  EXPECT_FALSE(fs::exists(Repo() / "x"));
  // Nor is the drop box handed over while the host holds it.
  ASSERT_EQ(b_.AttachDropBox(), 0);
  // Byte 5 is 0 for the header, and bytes 6 and 7 hold the selector, high byte first: 0x0001 is 1
  // << 0, the drop box at index 0. The selector is checked before the attachment, so it has to
  // match for the answer to be 8 rather than 3.
  EXPECT_EQ(b_.Code({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0}, 7), 8);
}

TEST_F(HandOverTest, DropBoxHoldingMoreThanItsSizeIsRefused) {
  // 34 * 32768 is 1,114,112 bytes, the full size of the box. Exactly that much would still be
  // accepted; update.xml on top takes it over.
  WriteFile(Box() / "big", std::string(34 * 32768, 'x'));
  EXPECT_EQ(Run(DirMake(1, "ves022/x")), 4);
}

// Uses a plain bench instead of the fixture because it needs the default manifest time, which the
// fixture sets to 0.
TEST(HandOverPolling, InProcessThenPendingUntilTheWorkIsDone) {
  Bench b;
  b.SetClock(5000);
  b.Begin();
  ASSERT_EQ(b.Create(34), 0);
  const std::string text = Manifest(DirMake(1, "ves022/x"));
  WriteFile(DropBoxDir(b.server()) / "update.xml", text);
  // The manifest has already been carried out when this answer is given; only the report of its
  // status waits for the clock.
  EXPECT_EQ(b.HandOver(Md5Of(text)), 0xFF);
  EXPECT_EQ(b.Poll(0x09), (Poll{0, 2}));
  // The work ends at 5000 + kDefaultManifestMs. One millisecond earlier it is still pending, and
  // at that very time it counts as done.
  b.SetClock(5000 + kDefaultManifestMs - 1);
  EXPECT_EQ(b.Poll(0x09), (Poll{0, 2}));
  b.SetClock(5000 + kDefaultManifestMs);
  EXPECT_EQ(b.Poll(0x09), (Poll{0, 0}));
  EXPECT_EQ(b.Poll(0x07).first, 3);  // nothing of another subcommand
  // A failed manifest is reported by the poll once done.
  const std::string bad = Manifest(DirMake(1, "ves099/x"));
  WriteFile(DropBoxDir(b.server()) / "update.xml", bad);
  EXPECT_EQ(b.HandOver(Md5Of(bad)), 0xFF);
  // The second hand-over began at 5000 + kDefaultManifestMs and ends one manifest time later, so
  // three times the default is well past it.
  b.SetClock(5000 + 3 * kDefaultManifestMs);
  // The poll itself succeeds with 0; the failure of the manifest is in the second value.
  EXPECT_EQ(b.Poll(0x09), (Poll{0, 1}));
}

TEST_F(HandOverTest, JournalRecordsAndQueries) {
  const std::string records =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Records><Device AgentID=\"3\" componentID=\"77\" display=\"NIC\" >"
      "<Application componentType=\"FRMW\" version=\"2.1.4\" display=\"NIC\" /></Device></Records>";
  WriteFile(Box() / "input.xml", records);
  // The journal stamps its events with the simulated clock, which makes the time attribute below
  // predictable.
  b_.SetClock(1234);
  EXPECT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_update_records</Mode>\n\t\t\t\t<Source>input.xml</Source>\n")), 0);
  EXPECT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_query_current_records</Mode>\n")), 0);
  const std::string current = sim::ReadTextFile(Box() / "output.xml");
  EXPECT_NE(current.find("<Records>"), std::string::npos);
  EXPECT_NE(current.find("componentID=\"77\""), std::string::npos);
  EXPECT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_query_event_records</Mode>\n")), 0);
  EXPECT_NE(sim::ReadTextFile(Box() / "output.xml").find("<Event time=\"1234\" action=\"jrl_update_records\" componentID=\"77\"/>"),
            std::string::npos);
  // A second record of the component replaces it in the current records
  // and adds to the history.
  WriteFile(Box() / "input.xml", records.substr(0, records.find("2.1.4")) + "2.2.0" + records.substr(records.find("2.1.4") + 5));
  EXPECT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_update_records</Mode>\n\t\t\t\t<Source>input.xml</Source>\n")), 0);
  const std::string journal = JournalText(b_.server());
  // Searching from the front and from the back gives the same place when the text occurs once.
  EXPECT_EQ(journal.find("2.1.4"), journal.rfind("2.1.4"));  // in the history only
  // The sections stand in the order Current, History, Events, so a position after the History tag
  // rules out the current records.
  EXPECT_GT(journal.find("2.1.4"), journal.find("<History>"));
  EXPECT_NE(journal.find("2.2.0"), journal.rfind("2.2.0"));  // current and history
  // A record set that is not XML is refused.
  WriteFile(Box() / "input.xml", "<Records>");
  // The unclosed root element makes the parse fail, and the manifest reports 1.
  EXPECT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_update_records</Mode>\n\t\t\t\t<Source>input.xml</Source>\n")), 1);
}

TEST_F(HandOverTest, DependencyQueryJudgesTheCurrentRecords) {
  WriteFile(Box() / "input.xml",
            "<Records><Device componentID=\"77\"><Application version=\"2.10.0\"/></Device></Records>");
  ASSERT_EQ(Run(Journal(1, "\t\t\t\t<Mode>jrl_update_records</Mode>\n\t\t\t\t<Source>input.xml</Source>\n")), 0);
  // Hands over a package with the given compatibility entries and returns the answer document. The
  // expected code is 0 even when a dependency is not met, because that verdict stands only in the
  // answer's status element.
  const auto check = [&](const std::string& compat) {
    const std::string package = "<SoftwareComponent vendorVersion=\"1\"><versionCompatibilities>" + compat +
                                "</versionCompatibilities></SoftwareComponent>";
    WriteFile(Box() / "package.xml", package);
    EXPECT_EQ(Run(Journal(1, "\t\t<Source>package.xml</Source>\n\t\t<Hash>" + Md5Of(package) +
                                 "</Hash>\n\t\t<Mode>jrl_query_dependency</Mode>\n")),
              0);
    return sim::ReadTextFile(Box() / "output.xml");
  };
  // Met because 10 is greater than 9 as a number; compared as text, "2.10.0" would come before
  // "2.9".
  EXPECT_NE(check("<verCompat componentID=\"77\" min_version=\"2.9\"/>").find("<status>0</status>"), std::string::npos);
  // Component 77 is installed but too old, while 88 has no record at all and so reports an empty
  // installed version.
  const std::string failed = check("<verCompat componentID=\"77\" min_version=\"2.10.1\"/><verCompat componentID=\"88\" min_version=\"1\"/>");
  EXPECT_NE(failed.find("<status>1</status>"), std::string::npos);
  EXPECT_NE(failed.find("<Failed componentID=\"77\" min_version=\"2.10.1\" installed=\"2.10.0\"/>"), std::string::npos);
  EXPECT_NE(failed.find("<Failed componentID=\"88\" min_version=\"1\" installed=\"\"/>"), std::string::npos);
  // Entries for other systems are passed over; the default system id is 0A1B.
  const auto forSystems = [](const char* component, const std::string& ids) {
    std::string list;
    for (std::size_t at = 0; at < ids.size(); at += 5)
      list += "<versionSystemID>" + ids.substr(at, 4) + "</versionSystemID>";
    return std::string("<verCompat componentID=\"") + component + "\" min_version=\"9\"><versionSupportedSystems>" +
           list + "</versionSupportedSystems></verCompat>";
  };
  // The entry for 77 lists "0a1b", which differs from 0A1B in case and so does not apply; the one
  // for 88 matches exactly in second place.
  const std::string other = check(forSystems("77", "0C0D 0a1b") + forSystems("88", "0C0D 0A1B"));
  EXPECT_EQ(other.find("componentID=\"77\""), std::string::npos) << other;
  EXPECT_NE(other.find("<Failed componentID=\"88\""), std::string::npos) << other;
}

TEST(Versions, CompareNumbersAsNumbers) {
  EXPECT_LT(CompareVersions("2.9", "2.10"), 0);
  // Leading zeros do not count, so 010 equals 10.
  EXPECT_EQ(CompareVersions("2.010", "2.10"), 0);
  EXPECT_GT(CompareVersions("2.10.1", "2.10"), 0);
  // "0a" and "0b" are not numbers and are compared as text.
  EXPECT_LT(CompareVersions("1.0a", "1.0b"), 0);
}

TEST(Digest, Md5TextAndFolderDigest) {
  // This and the next value are the well-known MD5 results for the empty string and "abc".
  EXPECT_EQ(Md5Hex({}), "d41d8cd98f00b204e9800998ecf8427e");
  const std::string abc = "abc";
  EXPECT_EQ(Md5Hex(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
            "900150983cd24fb0d6963f7d28e17f72");
  odtest::TempDir dir;
  const std::string empty = TreeDigest(dir.path());
  WriteFile(dir / "a", "1");
  const std::string one = TreeDigest(dir.path());
  EXPECT_NE(one, empty);
  // The content stays "1", so only the name can make the digest differ.
  fs::rename(dir / "a", dir / "b");
  EXPECT_NE(TreeDigest(dir.path()), one);  // a rename is a change
}

}  // namespace
}  // namespace bmc
