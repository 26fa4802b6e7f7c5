// odflash2 run as a program on simulated servers.
#include <gtest/gtest.h>

#include <fstream>

#include "odflash2/testing/od2_testing.h"

namespace {

using od2test::AddPart;
using od2test::PartSpec;

class Odflash2 : public testing::Test {
 protected:
  Odflash2() : server_(sim::Server::Create(tmp_ / "server")) {}

  odtest::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return od2test::RunOdflash2(server_, tmp_.path(), args, input);
  }

  odtest::TempDir tmp_;
  sim::Server server_;
};

TEST_F(Odflash2, Smoke) {
  AddPart(server_, {});
  auto r = Run({"version"});
  std::cout << r.out << r.err;
  EXPECT_EQ(r.exitCode, 0);
  r = Run({}, "dev\nhelp\nq\n");
  std::cout << r.out << r.err;
}

}  // namespace
