// Restorix run as a program on a simulated server: the rollback repository,
// the dependency check and the journal log, and failures driven through the
// controller's fault plan.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/testing/user_file_cases.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPackageXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<SoftwareComponent vendorVersion="2.1.0">
  <Name>
    <Display>Corvane NIC firmware, release 2</Display>
  </Name>
  <ComponentType value="FRMW"/>
  <SupportedDevices>
    <Device componentID="1234"/>
  </SupportedDevices>
  <versionCompatibilities>
    <verCompat type="firmware" componentType="FRMW" componentID="77" min_version="1.5">
      <versionSupportedSystems>
        <versionSystemID>0A1B</versionSystemID>
      </versionSupportedSystems>
    </verCompat>
    <verCompat type="firmware" componentType="FRMW" componentID="88" min_version="3.0">
      <versionSupportedSystems>
        <versionSystemID>0C0D</versionSystemID>
      </versionSupportedSystems>
    </verCompat>
  </versionCompatibilities>
</SoftwareComponent>
)";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class RestorixProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Fwlab({"create", server.string()}).exitCode, 0);
    WriteText(package / "package.xml", kPackageXml);
    WriteText(package / "10-ignore-secupd.fdi", "<deviceinfo/>\n");
    WriteText(package / "a.bin", "first image");
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    WriteText(package / "img/b.bin", big);
    WriteText(package / "Restorix.lst", "a.bin\nimg/b.bin");  // the last line without a line feed
    ClearRequests();
  }

  odtest::RunResult Restorix(const std::vector<std::string>& args) {
    odtest::RunOptions o;
    o.cwd = package;
    o.server = server;
    return odtest::Run(odtest::BuildPath("restorix/tool/sim/Restorix"), args, o);
  }
  odtest::RunResult Fwlab(const std::vector<std::string>& args) {
    return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), args);
  }
  void Bmc(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"bmc", server.string()};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = Fwlab(all);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void ClearRequests() { Bmc({"log", "--reset"}); }

  // The names of the requests the controller received, runs of status
  // polls counted as one.
  std::vector<std::string> Requests() {
    std::istringstream log(Fwlab({"bmc", server.string(), "log"}).out);
    std::vector<std::string> names;
    for (std::string line; std::getline(log, line);) {
      std::istringstream words(line);
      std::string ms, unit, name, arrow;
      if (!(words >> ms >> unit >> name >> arrow) || arrow != ">") continue;
      if (name == "GETVESKERSTATUS" && !names.empty() && names.back() == name) continue;
      names.push_back(name);
    }
    return names;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const std::string& r : Requests()) n += r == name ? 1 : 0;
    return n;
  }
  // What the drop box held at each hand-over, against its size (the
  // controller notes both).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> HeldAtHandOvers() {
    constexpr char kNote[] = "hand-over: the drop box holds ";
    std::istringstream log(Fwlab({"bmc", server.string(), "log"}).out);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
    for (std::string line; std::getline(log, line);) {
      const std::size_t at = line.find(kNote);
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(at + std::strlen(kNote)));
      std::uint64_t bytes = 0, size = 0;
      std::string of;
      if (words >> bytes >> of >> size) held.emplace_back(bytes, size);
    }
    return held;
  }
  std::string ToolLog() { return ReadText(package / "Restorix.log"); }
  fs::path Repository() { return server / "bmc/partitions/VES022/1234"; }
  // Nothing of a run is left: no drop box, nothing mounted, no device link.
  void ExpectCleanedUp() {
    EXPECT_FALSE(fs::exists(server / "bmc/dropbox"));
    const std::string host = Fwlab({"host", server.string(), "show"}).out;
    EXPECT_EQ(host.find("mount "), std::string::npos) << host;
    EXPECT_EQ(host.find("link "), std::string::npos) << host;
  }

  odtest::TempDir tmp;
  fs::path server = tmp / "server", package = tmp / "package";
};

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

TEST_F(RestorixProgram, CopiesTheListedFilesIntoTheRepository) {
  const auto r = Restorix({});
  ASSERT_EQ(r.exitCode, 0) << ToolLog();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadText(Repository() / "current/a.bin"), "first image");
  EXPECT_EQ(ReadText(Repository() / "current/b.bin"), ReadText(package / "img/b.bin"));
  EXPECT_EQ(ReadText(Repository() / "current/package.xml"), kPackageXml);
  EXPECT_FALSE(fs::exists(Repository() / "previous"));
  // Open and initialise, look at VES022, one drop-box batch with its
  // hand-over, delete, verify on VES022, end the session.
  EXPECT_EQ(Joined(Requests()),
            "GETVESKERTYPE GETVESKERTYPE GETVESKERACCESSSTATE BEGINVESKERSESS GETPARTINDEX GETPARTINFO GETPARTINFO "
            "GETPARTINFO GETPARTINFO GETPARTINFO GETPARTINFO GETPARTINFO GETPARTINFO DETACHPART "
            "ATTACHPART DETACHPART "
            "GETPARTINDEX CREATEDYNPART GETPARTINDEX GETPARTINFO ATTACHPART DETACHPART UPDATEHASHHDR "
            "SECVESKERUP_HASHDATA SECVESKERUP_HASHDATA SECVESKERUP_HASHDATA SECVESKERUP_HASHDATA GETVESKERSTATUS "
            "DELETEDYNPART ATTACHPART DETACHPART ENDVESKERSESS ");
  const std::string log = ToolLog();
  EXPECT_NE(log.find("no arguments entered \n"), std::string::npos);
  EXPECT_NE(log.find("main:AddNFile adding:img/b.bin\n"), std::string::npos);
  EXPECT_NE(log.find("main:Number of image files to copied:2\nmain:Restoryx no errors\n"), std::string::npos);
  const std::string commands = ReadText(server / "host/commands");
  EXPECT_NE(commands.find("/bin/cp img/b.bin /tmp/SECUPD/1234/current/b.bin\n"), std::string::npos);
  // The component's directories are made once (the manifest's dirmake
  // operations), not again for every file placed in them.
  EXPECT_NE(commands.find("/bin/mkdir -p /tmp/SECUPD/1234/current\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("\nmkdir /tmp/SECUPD/"), std::string::npos) << commands;
  ExpectCleanedUp();
}

TEST_F(RestorixProgram, ASecondRunMovesCurrentIntoPrevious) {
  ASSERT_EQ(Restorix({}).exitCode, 0);
  WriteText(package / "a.bin", "second image");
  WriteText(package / "Restorix.lst", "a.bin\n");
  ASSERT_EQ(Restorix({"Restorix.lst"}).exitCode, 0) << ToolLog();
  EXPECT_EQ(ReadText(Repository() / "current/a.bin"), "second image");
  EXPECT_FALSE(fs::exists(Repository() / "current/b.bin"));
  EXPECT_EQ(ReadText(Repository() / "previous/a.bin"), "first image");
  EXPECT_TRUE(fs::exists(Repository() / "previous/b.bin"));
  EXPECT_TRUE(fs::exists(Repository() / "previous/package.xml"));
  // The tool log keeps both runs.
  const std::string log = ToolLog();
  EXPECT_NE(log.find("Restorix main:argc = 1"), log.rfind("Restorix main:argc = "));
}

TEST_F(RestorixProgram, AFileLargerThanTheDropBoxGoesInPieces) {
  std::string big(30 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  WriteText(package / "big.bin", big);
  WriteText(package / "Restorix.lst", "a.bin\nbig.bin\n");
  ASSERT_EQ(Restorix({}).exitCode, 0) << ToolLog();
  EXPECT_TRUE(ReadText(Repository() / "current/big.bin") == big);
  EXPECT_EQ(Count("CREATEDYNPART"), 1);
  // a.bin, the rotation and the first piece share the first batch; the
  // rest of big.bin goes in the second.
  EXPECT_EQ(Count("UPDATEHASHHDR"), 2);
  ExpectCleanedUp();
}

// Sizes around the largest drop box (29 MiB granted) and its piece length
// (28 MiB). package.xml is the first file of every list.
TEST_F(RestorixProgram, BatchesAroundTheGrantAndThePieceLength) {
  constexpr std::uint64_t kMiB = 1 << 20, kGrant = 29 * kMiB, kPiece = 28 * kMiB;
  const std::uint64_t pkg = std::string(kPackageXml).size();
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    int batches;
  };
  const Case cases[] = {
      // The first piece of the large file takes what the mid-size one leaves.
      {"mid-size before large", {20 * kMiB, 30 * kMiB}, 2},
      // The first fills its batch to the byte; the second, a piece long, is
      // copied whole in a batch of its own.
      {"two exact fills", {kPiece - pkg, kPiece}, 2},
      {"a piece-length file after package.xml", {kPiece}, 2},
      {"piece + 1", {kPiece + 1}, 2},
      {"small, large, small", {11, 40 * kMiB, 11}, 2},
  };
  for (const Case& c : cases) {
    std::string list;
    std::vector<std::string> contents;
    for (std::size_t f = 0; f < c.sizes.size(); ++f) {
      std::string bytes(c.sizes[f], '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + f) % 251);
      const std::string name = "f" + std::to_string(f) + ".bin";
      WriteText(package / name, bytes);
      list += name + "\n";
      contents.push_back(std::move(bytes));
    }
    WriteText(package / "Restorix.lst", list);
    ClearRequests();
    EXPECT_EQ(Restorix({}).exitCode, 0) << c.name;
    for (std::size_t f = 0; f < contents.size(); ++f)
      EXPECT_TRUE(ReadText(Repository() / "current" / ("f" + std::to_string(f) + ".bin")) == contents[f])
          << c.name << " file " << f;
    const auto held = HeldAtHandOvers();
    EXPECT_EQ(held.size(), static_cast<std::size_t>(c.batches)) << c.name;
    for (const auto& [bytes, size] : held) {
      EXPECT_EQ(size, kGrant) << c.name;
      EXPECT_LE(bytes, size) << c.name;
    }
    ExpectCleanedUp();
    for (std::size_t f = 0; f < contents.size(); ++f) fs::remove(package / ("f" + std::to_string(f) + ".bin"));
  }
}

TEST_F(RestorixProgram, TwoImagesOfOneNameFail) {
  // Both are placed as 1234/current/a.bin in the drop box: the controller
  // finds that the first element's hash does not match and refuses.
  WriteText(package / "x/a.bin", "image x");
  WriteText(package / "y/a.bin", "image y");
  WriteText(package / "Restorix.lst", "x/a.bin\ny/a.bin\n");
  EXPECT_EQ(Restorix({}).exitCode, 24);
  EXPECT_NE(ToolLog().find("main:CompleteCopyFile failed rc:24\n"), std::string::npos);
  ExpectCleanedUp();
}

TEST_F(RestorixProgram, AFolderNamedAsAFileLeavesNoDropBox) {
  // A folder in the list is no file to queue: the run ends before any drop
  // box is made, and nothing is left on the controller.
  fs::create_directory(package / "d");
  WriteText(package / "Restorix.lst", "a.bin\nd\n");
  EXPECT_EQ(Restorix({}).exitCode, 8) << ToolLog();
  EXPECT_NE(ToolLog().find("main::AddNFile failed rc:8\n"), std::string::npos);
  ExpectCleanedUp();
  EXPECT_FALSE(fs::exists(Repository() / "current/d"));

  fs::remove(package / "package.xml");
  fs::create_directory(package / "package.xml");
  EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, 248) << ToolLog();
  ExpectCleanedUp();
  EXPECT_EQ(Restorix({"--WriteJRL--", "1234"}).exitCode, 250);
  ExpectCleanedUp();
}

TEST_F(RestorixProgram, ListLineEndsThroughDos2unix) {
  WriteText(package / "Restorix.lst", "a.bin\r\nimg/b.bin\r\n");
  EXPECT_EQ(Restorix({}).exitCode, 244);  // without dos2unix "a.bin\r" names no file
  const fs::path tool = server / "host/usr/bin/dos2unix";
  WriteText(tool, "#!/bin/sh\nsed -i 's/\\r$//' \"$1\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  EXPECT_EQ(Restorix({}).exitCode, 0) << ToolLog();
  EXPECT_EQ(ReadText(package / "Restorix.lst"), "a.bin\nimg/b.bin\n");
  EXPECT_NE(ReadText(server / "host/commands").find("dos2unix Restorix.lst\n"), std::string::npos);
}

TEST_F(RestorixProgram, ListFileProblems) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: no list file
    int code;
    bool contactsController;
  };
  const Case cases[] = {
      {"missing list", nullptr, 240, false},
      {"only empty lines", "\n\n\n", 247, true},
      {"trailing blank", "a.bin \n", 244, true},
      {"a path that does not exist", "a.bin\nnone.bin\n", 244, true},
  };
  for (const Case& c : cases) {
    fs::remove(package / "Restorix.lst");
    if (c.list != nullptr) WriteText(package / "Restorix.lst", c.list);
    ClearRequests();
    EXPECT_EQ(Restorix({}).exitCode, c.code) << c.name;
    EXPECT_EQ(Requests().empty(), !c.contactsController) << c.name;
    EXPECT_FALSE(fs::exists(Repository())) << c.name;
    ExpectCleanedUp();
  }
  EXPECT_NE(ToolLog().find("main:The lst file, Restorix.lst, does not exist rc=-1\n"), std::string::npos);
}

TEST_F(RestorixProgram, AComponentIdThatLeavesTheRepositoryIsRefused) {
  std::string xml = kPackageXml;
  xml.replace(xml.find("\"1234\""), 6, "\"../VES021\"");
  WriteText(package / "package.xml", xml);
  EXPECT_EQ(Restorix({}).exitCode, 53);
  EXPECT_TRUE(fs::is_empty(server / "bmc/partitions/VES022"));
  EXPECT_TRUE(fs::is_empty(server / "bmc/partitions/VES021"));
  ExpectCleanedUp();
}

TEST_F(RestorixProgram, StorageTypesAndDisabledStorage) {
  struct Case {
    const char* key;
    const char* value;
    int rollback, depCheck, writeJrl;
  };
  const Case cases[] = {
      {"storage_type", "lite", 242, 249, 0},
      {"storage_type", "none", 242, 0, 0},
      {"access", "disabled", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Bmc({"set", c.key, c.value});
    EXPECT_EQ(Restorix({}).exitCode, c.rollback) << c.value;
    EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, c.depCheck) << c.value;
    EXPECT_EQ(Restorix({"--WriteJRL--", "1234"}).exitCode, c.writeJrl) << c.value;
    EXPECT_FALSE(fs::exists(Repository())) << c.value;
    Bmc({"set", "storage_type", "full"});
    Bmc({"set", "access", "enabled"});
  }
  const std::string log = ToolLog();
  EXPECT_NE(log.find("main:System does not support system rollback\n"), std::string::npos);
  EXPECT_NE(log.find("Vesker Disabled. Bypasssing --rollback update--\n"), std::string::npos);
  EXPECT_NE(log.find("Vesker Disabled. Bypasssing --WriteJRL--\n"), std::string::npos);
}

TEST_F(RestorixProgram, AnUnansweredStorageTypeQueryIsAFailure) {
  Bmc({"fault", "noreturn", "GETVESKERTYPE", "1"});
  EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, 20);
}

TEST_F(RestorixProgram, ControllerFailuresEndWithTheirCode) {
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    int code;
  };
  const Case cases[] = {
      {"repository attach refused", {"refuse", "ATTACHPART", "1", "1"}, 37},
      {"drop-box attach refused", {"refuse", "ATTACHPART", "2", "1"}, 14},
      // Nothing was made, so nothing is cleaned up: 14 stays the cause.
      {"drop-box creation refused", {"refuse", "CREATEDYNPART", "1", "1"}, 14},
      {"hash delivery failure", {"delivery", "SECVESKERUP_HASHDATA", "4", "1"}, 24},
      {"manifest MD5 mismatch", {"refuse", "SECVESKERUP_HASHDATA", "4", "6"}, 24},
      {"poll that never finishes", {"neverdone", "SECVESKERUP_HASHDATA", "1"}, 24},
      {"drop-box delete refused", {"refuse", "DELETEDYNPART", "1", "1"}, 25},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fault"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    Bmc(args);
    EXPECT_EQ(Restorix({}).exitCode, c.code) << c.name;
    EXPECT_EQ(ToolLog().find("main:Restoryx no errors"), std::string::npos) << c.name;
    Bmc({"fault", "clear"});
    if (c.code != 25) ExpectCleanedUp();
  }
  const std::string log = ToolLog();
  EXPECT_NE(log.find("main:CompleteCopyFile failed rc:24\n"), std::string::npos);
  EXPECT_NE(log.find("main::AddNFile failed rc:37\n"), std::string::npos);
}

TEST_F(RestorixProgram, AFailedRunNeverBlocksTheNextOne) {
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    int code;  // -1: any failure
    int sessionEnds = 1;  // end-of-session requests of the failed run
  };
  const Case cases[] = {
      // The batch's detach: 23 stays the cause, no delete is tried.
      {"drop-box detach refused", {"refuse", "DETACHPART", "3", "1"}, 23},
      // The index query after the creation: asked again, the run goes on.
      {"index query refused once", {"refuse", "GETPARTINDEX", "3", "1"}, 0},
      // Refused every time: the drop box stays unidentified on the
      // controller until the next run removes it.
      {"index query refused three times", {"refuse", "GETPARTINDEX", "3", "1", "3"}, -1},
      // The end of the session: asked again; refused twice, the storage
      // error and not success, and never a third request.
      {"session end refused once", {"refuse", "ENDVESKERSESS", "1", "1"}, 0, 2},
      {"session end refused twice", {"refuse", "ENDVESKERSESS", "1", "1", "2"}, 30, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"fault"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    Bmc(args);
    ClearRequests();
    const int code = Restorix({}).exitCode;
    if (c.code < 0) {
      EXPECT_NE(code, 0) << c.name;
    } else {
      EXPECT_EQ(code, c.code) << c.name << ToolLog();
    }
    if (c.code == 23) {
      EXPECT_EQ(Count("DELETEDYNPART"), 0) << c.name;
    }
    EXPECT_EQ(Count("ENDVESKERSESS"), c.sessionEnds) << c.name;
    Bmc({"fault", "clear"});
    // A session refused twice lasts until the controller's timeout.
    if (c.code == 30) Bmc({"clock", "advance", "1201000"});
    EXPECT_EQ(Restorix({}).exitCode, 0) << c.name << ToolLog();
    ExpectCleanedUp();
  }
  EXPECT_NE(ToolLog().find("main:EndVeskerSession failed rc:30\n"), std::string::npos);
}

TEST_F(RestorixProgram, AJournalFileThatGivesNoRecordIsAFailure) {
  // A FIFO is passed over unopened (opening it would wait for a writer).
  ASSERT_EQ(mkfifo((package / "pipe.xml").c_str(), 0600), 0);
  EXPECT_EQ(Restorix({"--WriteJRL--", "5678", "-f", "pipe.xml"}).exitCode, 0);
  EXPECT_NE(ToolLog().find("File non-existent or already open:  pipe.xml\n"), std::string::npos);
  EXPECT_NE(Fwlab({"bmc", server.string(), "journal"}).out.find("componentID=\"5678\""), std::string::npos);
  for (const char* xml : {"<Records><Device componentID=\"9\"", "<Records><Other/></Records>"}) {
    WriteText(package / "bad.xml", xml);
    ClearRequests();
    EXPECT_EQ(Restorix({"--WriteJRL--", "9", "-f", "bad.xml"}).exitCode, 250) << xml;
    EXPECT_EQ(Count("CREATEDYNPART"), 0) << xml;
  }
  EXPECT_EQ(Fwlab({"bmc", server.string(), "journal"}).out.find("componentID=\"9\""), std::string::npos);
}

TEST_F(RestorixProgram, ARecordComposedFromNothingIsRefused) {
  ASSERT_EQ(Restorix({"--WriteJRL--", "4711"}).exitCode, 0) << ToolLog();
  const std::string good = Fwlab({"bmc", server.string(), "journal"}).out;
  ASSERT_NE(good.find("version=\"2.1.0\""), std::string::npos) << good;
  struct Case {
    const char* name;
    void (*make)(const fs::path& file);
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"not XML", [](const fs::path& f) { std::ofstream(f) << "not XML at all"; }},
      {"a directory", [](const fs::path& f) { fs::create_directory(f); }},
      {"nothing of the component", [](const fs::path& f) { std::ofstream(f) << "<SoftwareComponent/>"; }},
  };
  for (const Case& c : cases) {
    fs::remove_all(package / "package.xml");
    c.make(package / "package.xml");
    ClearRequests();
    EXPECT_EQ(Restorix({"--WriteJRL--", "4711"}).exitCode, 250) << c.name;
    EXPECT_EQ(Count("CREATEDYNPART"), 0) << c.name;
    EXPECT_EQ(Fwlab({"bmc", server.string(), "journal"}).out, good) << c.name;
  }
  EXPECT_NE(ToolLog().find("Restorix: WriteJRL call failed250\n"), std::string::npos);
}

TEST_F(RestorixProgram, DependencyCheck) {
  WriteText(package / "getSystemId", "#!/bin/sh\necho 'Server'\necho 'System ID: 0A1B'\n");
  fs::permissions(package / "getSystemId", fs::perms::owner_all);
  // No record of component 77 yet: the controller names the unmet entries.
  EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, 249);
  const std::string failed = ToolLog();
  EXPECT_NE(failed.find("<Failed"), std::string::npos) << failed;
  // Only the entries of this server's system id (0A1B) count.
  EXPECT_NE(failed.find("componentID=\"77\""), std::string::npos) << failed;
  EXPECT_EQ(failed.find("componentID=\"88\""), std::string::npos) << failed;
  EXPECT_NE(failed.find("</status>"), std::string::npos);
  EXPECT_NE(failed.find("One or more dependencies failed 249\n"), std::string::npos);
  EXPECT_EQ(failed.find("<?xml"), std::string::npos);  // the declaration is dropped
  ExpectCleanedUp();

  // Records for both components make the check pass.
  WriteText(package / "dev.xml",
            "<Records>\n  <Device componentID=\"77\" display=\"BMC\"><Application componentType=\"FRMW\" "
            "version=\"2.0\" display=\"BMC\"/></Device>\n  <Device componentID=\"88\" display=\"X\"><Application "
            "componentType=\"FRMW\" version=\"3.1\" display=\"X\"/></Device>\n</Records>\n");
  ASSERT_EQ(Restorix({"--WriteJRL--", "77", "-f", "dev.xml"}).exitCode, 0) << ToolLog();
  EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, 0) << ToolLog();

  // Firmware without the check: success without the drop box.
  Bmc({"set", "depcheck_supported", "0"});
  ClearRequests();
  EXPECT_EQ(Restorix({"--depCheck--"}).exitCode, 0);
  EXPECT_EQ(Count("CREATEDYNPART"), 0);
}

TEST_F(RestorixProgram, JournalLogRecords) {
  WriteText(package / "getSystemId", "#!/bin/sh\necho 'Server'\necho 'System ID: 0A1B'\n");
  fs::permissions(package / "getSystemId", fs::perms::owner_all);
  // A quote in the component id stays inside its attribute.
  ASSERT_EQ(Restorix({"--WriteJRL--", "12\"34"}).exitCode, 0) << ToolLog();
  const std::string journal = Fwlab({"bmc", server.string(), "journal"}).out;
  EXPECT_NE(journal.find("componentID=\"12&quot;34\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("display=\"Corvane NIC firmware\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("version=\"2.1.0\""), std::string::npos) << journal;
  // Only the compatibility entry of this server's system id.
  EXPECT_NE(journal.find("componentID=\"77\""), std::string::npos) << journal;
  EXPECT_EQ(journal.find("componentID=\"88\""), std::string::npos) << journal;
  ExpectCleanedUp();

  // A missing -f file: the record is built from the package description.
  ASSERT_EQ(Restorix({"--WriteJRL--", "5678", "-f", "missing.xml"}).exitCode, 0);
  EXPECT_NE(ToolLog().find("File non-existent or already open:  missing.xml\n"), std::string::npos);
  EXPECT_NE(Fwlab({"bmc", server.string(), "journal"}).out.find("componentID=\"5678\""), std::string::npos);

  ClearRequests();
  EXPECT_EQ(Restorix({"--WriteJRL--"}).exitCode, 250);
  EXPECT_TRUE(Requests().empty());
  EXPECT_NE(ToolLog().find("invalid # of  arguments entered for WriteJRL\n"), std::string::npos);
}

TEST_F(RestorixProgram, AJournalWriteThatFailsExits250) {
  Bmc({"fault", "refuse", "SECVESKERUP_HASHDATA", "4", "1"});
  EXPECT_EQ(Restorix({"--WriteJRL--", "1234"}).exitCode, 250);
  EXPECT_NE(ToolLog().find("Restorix: WriteJRL call failed250\n"), std::string::npos);
  ExpectCleanedUp();
}

}  // namespace

namespace {

// The shipped form (real host layer) on the paths that end before any
// storage is touched.
TEST(ShippedRestorix, ArgumentErrorsNeedNoController) {
  odtest::TempDir dir;
  odtest::RunOptions o;
  o.cwd = dir.path();
  const fs::path program = odtest::BuildPath("restorix/tool/Restorix");
  EXPECT_EQ(odtest::Run(program, {"none.lst"}, o).exitCode, 240);
  EXPECT_EQ(odtest::Run(program, {"--WriteJRL--"}, o).exitCode, 250);
  const std::string log = ReadText(dir / "Restorix.log");
  EXPECT_NE(log.find("main:The lst file, none.lst, does not exist rc=-1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("invalid # of  arguments entered for WriteJRL\n"), std::string::npos) << log;
}

// The two logs are appended or made only as files of their own: a link, a
// shared inode or a FIFO under either name is never written through.
TEST_F(RestorixProgram, LogsNeverReachAnotherFile) {
  using odtest::NameCase;
  odtest::UserFileCases names(package);
  WriteText(package / "qlaydebuglog", "");
  for (NameCase n : {NameCase::kLinkToOther, NameCase::kDanglingLink, NameCase::kHardLink, NameCase::kFifo,
                     NameCase::kDirectory}) {
    SCOPED_TRACE(odtest::NameCaseText(n));
    names.Make(n, "Restorix.log");
    auto r = Restorix({"none.lst"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 240);
    EXPECT_NE(r.out.find("Error opening debug log file."), std::string::npos) << r.out;
    EXPECT_TRUE(names.Untouched());
    fs::remove_all(package / "Restorix.log");
    // The library's debug log replaces its file whole each run.
    names.Make(n, "QLAY_DBG.log");
    r = Restorix({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << ToolLog();
    EXPECT_TRUE(names.Untouched());
    if (n != NameCase::kDirectory) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(package / "QLAY_DBG.log")));
    }
  }
}

// A list, payload or package description that is no regular file ends the
// run at once, before or with the session ended, so the next run works.
TEST_F(RestorixProgram, FifosAndFoldersEndTheRunAndFreeTheController) {
  const struct {
    const char* name;
    const char* file;
    bool directory;
    std::vector<std::string> args;
    int code;
    bool contactsController;
  } cases[] = {
      {"list FIFO", "Restorix.lst", false, {}, 243, false},
      {"list folder", "Restorix.lst", true, {}, 243, false},
      {"payload FIFO", "a.bin", false, {}, 8, true},
      {"payload folder", "a.bin", true, {}, 8, true},
      {"package description FIFO", "package.xml", false, {}, 53, true},
      {"dependency check, FIFO", "package.xml", false, {"--depCheck--"}, 248, true},
      {"dependency check, folder", "package.xml", true, {"--depCheck--"}, 248, true},
  };
  const std::string saved = ReadText(package / "package.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = package / c.file;
    const std::string bytes = ReadText(file);
    fs::remove(file);
    if (c.directory) {
      fs::create_directory(file);
    } else {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    }
    ClearRequests();
    const auto r = Restorix(c.args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.code) << ToolLog();
    EXPECT_EQ(Requests().empty(), !c.contactsController);
    ExpectCleanedUp();
    fs::remove_all(file);
    WriteText(file, bytes);
    EXPECT_EQ(Restorix({}).exitCode, 0) << ToolLog();
  }
  EXPECT_EQ(ReadText(package / "package.xml"), saved);
}

}  // namespace
