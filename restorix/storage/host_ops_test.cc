// The host services: OS recognition over release-file fixtures, the HAL
// policy, and the safe mount directories.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "restorix/storage/device_search.h"
#include "restorix/storage/testing/storage_fixture.h"

namespace rstx {
namespace {

using testing::WordsStartingWith;

// Runs the storage object against the simulated host of the fixture, whose recorded command words
// the tests compare.
class HostOpsTest : public testing::StorageTest {
 protected:
  // Takes away the release files and resets the recognised system and the last error. Without the
  // reset of osId the next recognition would answer from the earlier result and read no file.
  void Fresh() {
    std::filesystem::remove_all(host.Local("/etc"));
    std::filesystem::remove(host.Local(QPKRel));
    std::filesystem::remove(host.Local(WRURel));
    std::filesystem::remove(host.Local(NewWRURel));
    v->osId = kNoOs;
    v->lastError = 0;
  }
};

// One set of release files, path to content, and the id expected from them; kNoOs means the system
// must be refused.
struct OsCase {
  const char* name;
  std::map<std::string, std::string> files;
  int osId;
};

// The rows also fix the order and reach of the search. An ESX file wins over a Red Hat file, but
// unknown VMware text lets the Red Hat file decide. Release 7 is refused although a valid SuSE
// file is present, and an unknown SuSE stops the search before the QPK file, whereas the Red Hat
// text "Embedded" lets it go on to the embedded image files.
TEST_F(HostOpsTest, ReleaseFilesNameTheSystem) {
  const OsCase cases[] = {
      {"RHEL 4", {{RedHatRel, "Red Hat Enterprise Linux AS release 4 (Nahant Update 8)\n"}}, REDHAT4},
      {"RHEL 5", {{RedHatRel, testing::kRedHat5}}, REDHAT5},
      {"RHEL 6", {{RedHatRel, "Red Hat Enterprise Linux Server release 6.2 (Santiago)\n"}}, REDHAT6},
      {"RHEL 7 is refused", {{RedHatRel, "Red Hat Enterprise Linux Server release 7.0 (Maipo)\n"},
                             {SuseRel, "SUSE Linux Enterprise Server 10 (x86_64)\n"}}, kNoOs},
      {"XenServer", {{RedHatRel, "XenServer release 5.6.0-31188p (xenenterprise)\n"}}, XENSERVER},
      {"ESX 3 wins over its Red Hat file", {{ESXRel, "VMware ESX Server 3 (Dali)\n"}, {RedHatRel, testing::kRedHat5}}, ESX},
      {"ESX 4", {{ESXRel, "VMware ESX 4.1 (Kandinsky)\n"}}, ESX4},
      {"unknown VMware falls through", {{ESXRel, "VMware ESXi 5\n"}, {RedHatRel, testing::kRedHat5}}, REDHAT5},
      {"SLES 9", {{SuseRel, "SUSE LINUX Enterprise Server 9 (i586)\n"}}, SUSE9},
      {"SLES 10", {{SuseRel, "SUSE Linux Enterprise Server 10 (x86_64)\n"}}, SUSE10},
      {"SLES 11", {{SuseRel, "SUSE Linux Enterprise Server 11 (x86_64)\n"}}, SUSE11},
      {"a 9 anywhere is SLES 9", {{SuseRel, "SUSE Linux Enterprise Server 11 (i686) build 9\n"}}, SUSE9},
      {"unknown SuSE stops the search", {{SuseRel, "openSUSE 42\n"}, {QPKRel, "QPK_MAJOR_VERSION=1\n"}}, kNoOs},
      {"newer embedded image", {{RedHatRel, "Embedded\n"}, {NewWRURel, "x\nQPK_MAJOR_VERSION=3\n"}}, KBE_NEW},
      {"older embedded image", {{QPKRel, "a\nQPK_MAJOR_VERSION=2\n"}}, KBE},
      {"older embedded image, second kind", {{WRURel, "WRU_MAJOR_VERSION=2\n"}}, KBE},
      {"marker file without its marker", {{QPKRel, "nothing\n"}}, kNoOs},
      {"no release file", {}, kNoOs},
  };
  for (const OsCase& c : cases) {
    Fresh();
    for (const auto& [path, text] : c.files) host.WriteFile(path, text);
    // Return value, id and error must agree: a recognised system leaves error 0, a refused one
    // gives false, kNoOs and QLAY_UNSUPPORTEDOS.
    EXPECT_EQ(v->getLinuxOSVer(), c.osId != kNoOs) << c.name;
    EXPECT_EQ(v->osId, c.osId) << c.name;
    EXPECT_EQ(v->getQLAYError(), c.osId == kNoOs ? QLAY_UNSUPPORTEDOS : 0) << c.name;
  }
}

TEST_F(HostOpsTest, AKnownSystemIsNotReadAgainAndNotRootGives52) {
  Fresh();
  host.WriteFile(SuseRel, "SUSE Linux Enterprise Server 10\n");
  // An assertion that ends the test, since the next steps mean something only once the system is
  // known.
  ASSERT_TRUE(v->getLinuxOSVer());
  std::filesystem::remove(host.Local(SuseRel));
  // The file is gone by now, so success can only come from the id kept in osId.
  EXPECT_TRUE(v->getLinuxOSVer());
  EXPECT_EQ(v->osId, SUSE10);

  // The known id has to be cleared here, or the call without root could be answered from it.
  Fresh();
  host.WriteFile(RedHatRel, testing::kRedHat5);
  host.root_user = false;
  EXPECT_FALSE(v->getLinuxOSVer());
  EXPECT_EQ(v->getQLAYError(), QLAY_UNSUPPORTEDOS);
}

// The expected command words are complete and in order, so an extra, missing or swapped command
// fails the row.
struct HalCase {
  const char* name;
  int osId;
  bool installed;
  std::vector<std::string> install;    // words of the install
  std::vector<std::string> uninstall;  // words of the uninstall
};

// The odd spacing and slashes belong to the expected words. The RHEL 4 directory already ends in a
// slash and CopyFile adds another, so its chmod shows "95userpolicy//10-ignore-secupd-rhel4.fdi",
// while the rm has a single slash. Of these rows only RHEL 5 also removes the device links. A
// system without a policy fails the install but passes the uninstall, and neither runs a command.
TEST_F(HostOpsTest, PolicyInstallAndUninstallPerSystem) {
  const std::string policy = "/usr/share/hal/fdi/policy/20thirdparty";
  const std::string user = "/usr/share/hal/fdi/95userpolicy/";
  const HalCase cases[] = {
      {"RHEL 5", REDHAT5, true,
       {"cp -fH 10-ignore-secupd.fdi " + policy + " &> /dev/null",
        "chmod 755 " + policy + "/10-ignore-secupd.fdi  &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null",
        "/etc/init.d/haldaemon start &> /dev/null"},
       {"rm -rf " + policy + "/10-ignore-secupd.fdi &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null",
        "rm -f /dev/secvesupd-* &> /dev/null"}},
      {"RHEL 4", REDHAT4, true,
       {"cp -fH 10-ignore-secupd-rhel4.fdi " + user + " &> /dev/null",
        "chmod 755 " + user + "/10-ignore-secupd-rhel4.fdi  &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null",
        "/etc/init.d/haldaemon start &> /dev/null"},
       {"rm -rf " + user + "10-ignore-secupd-rhel4.fdi &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null"}},
      {"SLES 11", SUSE11, true,
       {"cp -fH 10-ignore-secupd.fdi " + policy + " &> /dev/null",
        "chmod 755 " + policy + "/10-ignore-secupd.fdi  &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null",
        "/etc/init.d/haldaemon start &> /dev/null"},
       {"rm -rf " + policy + "/10-ignore-secupd.fdi &> /dev/null", "/etc/init.d/haldaemon stop &> /dev/null"}},
      {"ESX 3 has no policy", ESX, false, {}, {}},
      {"SLES 9 has no policy", SUSE9, false, {}, {}},
  };
  // CopyFile checks the target directory before it copies, so both must exist on the simulated
  // host.
  std::filesystem::create_directories(host.Local(policy));
  std::filesystem::create_directories(host.Local(user));
  for (const HalCase& c : cases) {
    v->osId = c.osId;
    // With 0 the uninstall stops the daemon and leaves it stopped, which is why no uninstall list
    // holds a start.
    v->halWasRunning = 0;
    ForgetHostTraffic();
    EXPECT_EQ(v->udevhalInstall(), c.installed) << c.name;
    EXPECT_EQ(host.words, c.install) << c.name;
    // Clears the recorded install commands, so that the next comparison sees the uninstall alone.
    ForgetHostTraffic();
    EXPECT_TRUE(v->udevhalUninstall()) << c.name;
    EXPECT_EQ(host.words, c.uninstall) << c.name;
  }
}

// The uninstall does not look for the policy directory, so it runs its commands here although none
// was created. The install does look, and its failed copy also skips the stop and start.
TEST_F(HostOpsTest, HalIsRestartedAtTheEndOnlyWhenItRanAtTheStart) {
  v->osId = REDHAT6;
  v->halWasRunning = 1;
  EXPECT_TRUE(v->udevhalUninstall());
  EXPECT_EQ(WordsStartingWith(host.words, "/etc/init.d/haldaemon start").size(), 1u);

  // A missing policy directory: nothing copied, HAL untouched.
  ForgetHostTraffic();
  EXPECT_FALSE(v->udevhalInstall());
  EXPECT_TRUE(host.words.empty());
}

TEST_F(HostOpsTest, HalRunningIsReadFromTheStatusOutput) {
  EXPECT_FALSE(v->IsHalDaemonRunning());  // no script
  host.WriteFile(HalDaemon, "#!/bin/sh\n");
  // The check asks for an executable script, and a file written by WriteFile is not made
  // executable by itself.
  chmod(host.Local(HalDaemon).c_str(), 0755);
  host.onCapture = [](const HostCommand&) { return std::string("hald (pid 1) is running...\n"); };
  EXPECT_TRUE(v->IsHalDaemonRunning());
  EXPECT_EQ(host.words.back(), "/etc/init.d/haldaemon status");
  // The answer depends on the word "running" in the output, which this text lacks; the script
  // itself is still there and executable.
  host.onCapture = [](const HostCommand&) { return std::string("hald is stopped\n"); };
  EXPECT_FALSE(v->IsHalDaemonRunning());
}

// The same mount is tried against three states of /tmp/SECUPD: a link, a directory open to others,
// and nothing at all. Only the last succeeds, and as the device setup is the same throughout, the
// refusals come from the directory.
TEST_F(HostOpsTest, APlantedLinkOrAForeignDirectoryIsNoMountPoint) {
  DevicesAppear();
  std::filesystem::create_directories(host.Local("/tmp"));
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_symlink(dir / "elsewhere", host.Local("/tmp/SECUPD"));
  EXPECT_FALSE(v->mountDynPartition());
  // The refusal has to come before any mount or device link is made, so neither command may be
  // recorded.
  EXPECT_TRUE(WordsStartingWith(host.words, "mount").empty());
  EXPECT_TRUE(WordsStartingWith(host.words, "ln").empty());

  // A directory others can write to is refused as well.
  std::filesystem::remove(host.Local("/tmp/SECUPD"));
  std::filesystem::create_directory(host.Local("/tmp/SECUPD"));
  // The mode is set explicitly because the umask would normally take write permission away from a
  // directory just created.
  chmod(host.Local("/tmp/SECUPD").c_str(), 0777);
  EXPECT_FALSE(v->mountDynPartition());

  // A new one is made for this user alone.
  std::filesystem::remove(host.Local("/tmp/SECUPD"));
  EXPECT_TRUE(v->mountDynPartition());
  struct stat st {};
  // lstat does not follow links, so the mode checked next is that of the path itself.
  ASSERT_EQ(lstat(host.Local("/tmp/SECUPD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Removing a directory that is still mounted would delete the files of the partition itself. The
// unmount therefore reports success in both halves, but runs rm -rf only once the mount is gone.
TEST_F(HostOpsTest, AMountPointThatStaysMountedIsNeverRemoved) {
  std::filesystem::create_directories(host.Local("/tmp/SECUPD"));
  host.WriteFile("/tmp/SECUPD/update.xml", "payload");
  host.mounted.insert("/tmp/SECUPD");  // umount fails: still busy
  EXPECT_TRUE(v->unmountDynPartition());
  EXPECT_TRUE(WordsStartingWith(host.words, "rm -rf").empty());
  EXPECT_TRUE(std::filesystem::exists(host.Local("/tmp/SECUPD/update.xml")));

  host.mounted.clear();
  EXPECT_TRUE(v->unmountDynPartition());
  // Comparing the whole list also proves that the removal ran exactly once.
  EXPECT_EQ(WordsStartingWith(host.words, "rm -rf"), (std::vector<std::string>{"rm -rf '/tmp/SECUPD' &> /dev/null"}));
}

TEST_F(HostOpsTest, FailedMountStepsCleanUp) {
  // Sixty failed mounts: caches flushed again, directory and link removed.
  DevicesAppear();
  // Only mount fails; other commands return 0, so the steps before it go through and the retries
  // are reached.
  host.onRun = [](const HostCommand& c) { return !c.argv.empty() && c.argv[0] == "mount" ? 32 : 0; };
  EXPECT_FALSE(v->mountStatPartition("VES022"));
  // The blank after mount keeps out longer command names that begin the same way.
  EXPECT_EQ(WordsStartingWith(host.words, "mount ").size(), 60u);
  // The last four commands are compared in order: the caches are flushed first, then the directory
  // goes, then the link.
  const std::vector<std::string> tail(host.words.end() - 4, host.words.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"sync", "echo 0 >> /proc/sys/vm/drop_caches", "rm -rf '/tmp/VES022'",
                                           "rm -f '/dev/secvesupd-VES022'"}));

  // A failed link removes the directory made for it.
  ForgetHostTraffic();
  // Now the link command fails instead, so the directory is the only thing left to remove and its
  // rm must be the last command.
  host.onRun = [](const HostCommand& c) { return !c.argv.empty() && c.argv[0] == "ln" ? 1 : 0; };
  EXPECT_FALSE(v->mountStatPartition("VES022"));
  EXPECT_EQ(host.words.back(), "rm -rf '/tmp/VES022'");

  // No device at all: 60 searches, nothing made.
  ForgetHostTraffic();
  host.onCapture = nullptr;
  EXPECT_FALSE(v->mountStatPartition("VES022"));
  // 60 attempts of 5 seconds each make 300, as the search waits before each attempt, the first
  // included.
  EXPECT_EQ(host.slept, 300u);
  EXPECT_TRUE(WordsStartingWith(host.words, "mkdir").empty());
}

TEST_F(HostOpsTest, DeviceSearchParsesBlkidAndSysfsLines) {
  // blkid and model are the texts the two searches return, first asks for partition 1, and an
  // empty device means that no candidate may be confirmed.
  struct Case {
    const char* name;
    std::string blkid, model;
    bool first;
    std::string device;
  };
  // The lone colon in the second row is blkid output without a device, so the search moves on to
  // the model line and adds 1 to sdc. The third row asks for the whole disk and gets no digit. In
  // the last row the probe refuses the path each time, and after the final attempt it comes back
  // unconfirmed as the last candidate.
  const Case cases[] = {
      {"blkid", "/dev/sdb1: LABEL=\"VES022\" TYPE=\"vfat\"\n", "", true, "/dev/sdb1"},
      {"sysfs, static", ":", "/sys/block/sdc/device/model:JRDRIVE\n", true, "/dev/sdc1"},
      {"sysfs, drop box", "", "/sys/block/sdc/device/model:JRDRIVE\n", false, "/dev/sdc"},
      {"a path with /. is never confirmed", "/dev/../etc/x: LABEL", "", true, ""},
  };
  for (const Case& c : cases) {
    ForgetHostTraffic();
    host.onCapture = [&c](const HostCommand& cmd) -> std::string {
      // Model searches must be answered first: they carry no argument vector, and the last line of
      // this function reads its final element.
      if (cmd.kind == HostCommand::Kind::kModelSearch) return c.model;
      // The lookup by label has -t as its fourth argument, while the probe of a device has
      // LABEL=VES022 there and the device last.
      if (cmd.argv.size() > 3 && cmd.argv[3] == "-t") return c.blkid;
      // The probe of a candidate device confirms what the test offers.
      return cmd.argv.back() == c.device ? "found\n" : "";
    };
    EXPECT_EQ(getDevicePath("VES022", c.first), c.device.empty() ? "/dev/../etc/x" : c.device) << c.name;
  }
}

}  // namespace
}  // namespace rstx
