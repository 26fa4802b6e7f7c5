/*
 * Runs util_EthtoolSetWOL against a scripted port in place of the real socket and ioctl. Each
 * table row sets the errno of Open and the answers to successive SetWol calls, then gives the
 * expected return code, the names and masks that reached the port, and the number of Close calls.
 */
#include "odflash/store/ethtool_wol.h"

#include <gtest/gtest.h>
#include <linux/ethtool.h>

#include <cerrno>
#include <string>
#include <vector>

#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

// Answers each SetWol with the next scripted errno and records the calls.
struct ScriptedPort : EthtoolPort {
  int openError = 0;
  std::vector<int> answers;
  std::vector<std::string> names;
  std::vector<unsigned> opts;
  int closes = 0;
  int Open() override { return openError; }
  int SetWol(const char* name, unsigned wolopts) override {
    names.emplace_back(name);
    opts.push_back(wolopts);
    // An exhausted script answers 0, so an unplanned extra call succeeds but still shows up in
    // `names`.
    int a = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  void Close() override { ++closes; }
};

TEST(EthtoolSetWOL, RequestsRetryAndFailures) {
  struct Row {
    const char* name;
    const char* iface;
    unsigned enable;
    int openError;
    std::vector<int> answers;
    int rc;
    // Only names that reached the port: "p" plus 15 characters makes 16, over IFNAMSIZ - 1, so
    // that retry is refused before SetWol.
    std::vector<std::string> names;
    unsigned opts;
    // 0 when Open fails, because the function then returns before Close.
    int closes;
  } rows[] = {
      {"enable", "eth0", 1, 0, {0}, 0, {"eth0"}, WAKE_MAGIC, 1},
      {"disable", "eth0", 0, 0, {0}, 0, {"eth0"}, 0, 1},
      {"bridge: retry on the physical port", "br0", 1, 0, {EOPNOTSUPP, 0}, 0, {"br0", "pbr0"}, WAKE_MAGIC, 1},
      {"retry fails", "br0", 1, 0, {EOPNOTSUPP, ENODEV}, 99, {"br0", "pbr0"}, WAKE_MAGIC, 1},
      {"other failure is not retried", "eth0", 1, 0, {EPERM}, 99, {"eth0"}, WAKE_MAGIC, 1},
      {"socket fails", "eth0", 1, EMFILE, {}, 99, {}, 0, 0},
      {"15-character name has no room for the prefix", "abcdefghijklmno", 1, 0, {EOPNOTSUPP}, 99,
       {"abcdefghijklmno"}, WAKE_MAGIC, 1},
      {"16-character name is refused", "abcdefghijklmnop", 1, 0, {}, 99, {}, 0, 1},
  };
  for (const Row& r : rows) {
    testing::FakeService fake;
    testing::ScopedTable t(fake);
    ScriptedPort port;
    port.openError = r.openError;
    port.answers = r.answers;
    EthtoolPort* old = SetEthtoolPort(&port);
    EXPECT_EQ(util_EthtoolSetWOL(r.iface, r.enable), r.rc) << r.name;
    // `port` ends with this iteration, so the former port is put back before the global pointer
    // would dangle.
    SetEthtoolPort(old);
    EXPECT_EQ(port.names, r.names) << r.name;
    // Compares nothing when no call reached the port.
    for (unsigned o : port.opts) EXPECT_EQ(o, r.opts) << r.name;
    EXPECT_EQ(port.closes, r.closes) << r.name;
    EXPECT_EQ(fake.output, "") << r.name << ": traces only";
  }
}

}  // namespace
}  // namespace od1
