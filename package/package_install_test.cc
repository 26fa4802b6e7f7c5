// The package folder as `cmake --install` lays it out: the files where the
// programs look for them, the run-time search path of every program, and
// the programs starting from there with the working directory elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrograms[] = {"odflash", "odflash2", "Restorix", "xpk_programmer", "xpk_inventory"};

// One install (it writes its manifest into the build tree), then the three
// looks at it.
TEST(InstalledPackage, LayoutSearchPathAndStart) {
  odtest::TempDir dir;
  const fs::path package = dir / "package";
  const odtest::RunResult installed =
      odtest::Run(OD_CMAKE, {"--install", OD_BUILD_DIR, "--prefix", package.string(), "--component", "package"});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

  // The files where the programs look for them.
  for (const char* f : kPrograms) {
    EXPECT_TRUE(fs::is_regular_file(package / f)) << f;
    EXPECT_NE(fs::status(package / f).permissions() & fs::perms::owner_exec, fs::perms::none) << f;
  }
  for (const char* f : {"lib/x86/libvivaror.so.6", "lib/x86/libqortx.so.5", "10-ignore-secupd.fdi",
                        "10-ignore-secupd-rhel4.fdi", "cvxodfw.cfg"})
    EXPECT_TRUE(fs::is_regular_file(package / f)) << f;
  // The simulated host's forms stay out of the shipped folder.
  EXPECT_FALSE(fs::exists(package / "vesker_probe"));

  // The search path: the package folder and /usr/lib, never "." or the
  // build tree.
  for (const char* f : kPrograms) {
    const odtest::RunResult r = odtest::Run("/usr/bin/readelf", {"-d", (package / f).string()});
    ASSERT_EQ(r.exitCode, 0) << f << r.err;
    EXPECT_NE(r.out.find("Library runpath: [$ORIGIN:$ORIGIN/lib/x86:/usr/lib]"), std::string::npos) << f << r.out;
    EXPECT_EQ(r.out.find("rpath: [."), std::string::npos) << f;
    EXPECT_EQ(r.out.find(OD_BUILD_DIR), std::string::npos) << f;
  }

  // Started from the folder with the working directory elsewhere.
  odtest::TempDir elsewhere;
  const fs::path server = elsewhere / "server";
  ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), {"create", server.string()}).exitCode, 0);
  odtest::RunOptions o;
  o.cwd = elsewhere.path();
  o.server = server;
  odtest::RunResult r = odtest::Run(package / "xpk_programmer", {"-ver"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Corvane LOM/NIC Programming Utility Version 3.5\n");
  r = odtest::Run(package / "xpk_inventory", {"-ver"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Corvane LOM/NIC Inventory Program Version 3.5\n");
  for (const char* tool : {"odflash", "odflash2"}) {
    r = odtest::Run(package / tool, {"version"}, o);
    EXPECT_EQ(r.exitCode, 0) << tool << r.out << r.err;
  }
  EXPECT_EQ(odtest::Run(package / "Restorix", {"none.lst"}, o).exitCode, 240);
}

}  // namespace
