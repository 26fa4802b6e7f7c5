// A storage object on a fake host and a scripted IPMI entry point: the
// object is constructed on a Red Hat 5 host with the fake library bound,
// then the scripted transport takes the library's place.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/testing.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/testing/fake_host.h"
#include "restorix/storage/testing/fake_transport.h"

namespace rstx::testing {

inline constexpr char kRedHat5[] = "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n";

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.libraries[kQortxLibraryName] = RSTX_FAKE_QORTX;
    host.WriteFile(RedHatRel, kRedHat5);
    v = std::make_unique<secureVesker>();
    transport.Reset();
    transport.Install();
    ForgetHostTraffic();
  }
  void TearDown() override {
    transport.Reset();
    v.reset();
  }

  // An open session with handle bytes 34 12.
  void OpenSession() {
    v->session.active = 1;
    v->session.handle = 0x1234;
  }
  void ForgetHostTraffic() {
    host.words.clear();
    host.commands.clear();
    host.sleeps.clear();
    host.slept = 0;
  }
  // Marks catalogue row `row` present with bitmap index `index`.
  static void MarkPresent(u16 row, unsigned index) {
    veskerPartInfo[row].present = 1;
    veskerPartInfo[row].selector = SelectorOf(index);
  }
  // blkid finds every label on /dev/sdb1 (static) or /dev/sdc (drop box).
  void DevicesAppear() {
    host.onCapture = [](const HostCommand& c) -> std::string {
      if (c.argv.empty() || c.argv[0] != "blkid") return {};
      const bool dropBox = c.words.find("SECUPD") != std::string::npos;
      return std::string(dropBox ? "/dev/sdc" : "/dev/sdb1") + ": LABEL=\"X\" TYPE=\"vfat\"\n";
    };
  }

  static constexpr const char* kQortxLibraryName = "libqortx.so.5";
  odtest::TempDir dir;
  FakeHost host{dir.path() / "root"};
  ScopedHost scoped{host};
  FakeTransport& transport = FakeTransport::Get();
  std::unique_ptr<secureVesker> v;
};

}  // namespace rstx::testing
