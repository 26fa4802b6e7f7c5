// The library stand-in used by several processes at once, and the simulated
// power cut. Children report through their exit status and never return
// into the test framework.
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/tavi_fixture.h"

namespace tavitest {
namespace {

// Runs `body` in a child process; answers its pid. The child's exit status
// is what `body` returns.
template <typename Body>
pid_t Child(Body&& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

struct Status {
  bool exited = false;
  int code = -1;
};
Status Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A pipe the parent closes to let a child go on.
struct Gate {
  int fd[2];
  Gate() { EXPECT_EQ(::pipe(fd), 0); }
  ~Gate() {
    ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
  }
  void WaitOpen() {
    char c;
    ::close(fd[1]);
    while (::read(fd[0], &c, 1) > 0) {
    }
  }
  void Open() {
    ::close(fd[1]);
    fd[1] = -1;
  }
};

TEST_F(StandIn, OnlyOneProcessAtATimeHoldsDiagnosticAccess) {
  const std::string nic = Add({})[0];
  Open();
  const std::uint32_t h = Handle(nic);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Gate done;
  const pid_t holder = Child([&] {
    ::close(ready[0]);
    if (TaviInitDiag(h) != TV_OK) return 1;
    ::close(ready[1]);  // holding it now
    done.WaitOpen();
    return TaviUnInitDiag(h) == TV_OK ? 0 : 2;
  });
  ::close(ready[1]);
  char c;
  while (::read(ready[0], &c, 1) > 0) {
  }
  ::close(ready[0]);
  std::uint32_t w = 0;
  EXPECT_EQ(TaviInitDiag(h), TV_ERR_BUSY);
  EXPECT_EQ(TaviReadFirmware(h, 0, &w, 1, Id()), TV_ERR_ACCESS_DENIED) << "the holder's access is not ours";
  done.Open();
  const Status s = Wait(holder);
  EXPECT_TRUE(s.exited && s.code == 0) << s.code;
  EXPECT_EQ(TaviInitDiag(h), TV_OK) << "free once the holder closed it";
  EXPECT_EQ(TaviReadFirmware(h, 0, &w, 1, Id()), TV_OK);
}

TEST_F(StandIn, ConcurrentCallsLoseNoUpdate) {
  // Two ports of one part (one NVRAM file) and two parts of their own.
  std::vector<std::string> nics = Add({.ports = 2});
  for (int i = 0; i < 2; ++i) nics.push_back(Add({})[0]);
  constexpr std::uint32_t kRounds = 40;
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < nics.size(); ++i) {
    children.push_back(Child([&, i] {
      if (TaviInitializeEx(0) != TV_OK) return 1;
      std::uint32_t h = 0;
      for (std::uint32_t r = 0; r < kRounds; ++r) {
        if (TaviGetHandleByServiceName(nics[i].c_str(), &h) != TV_OK) return 2;
        if (r == 0 && TaviInitDiag(h) != TV_OK) return 3;
        std::uint32_t w = r;
        if (TaviWriteFirmware(h, 0x200 + 4 * static_cast<std::uint32_t>(i), &w, 1, Id()) != TV_OK) return 4;
      }
      TaviUninitialize();
      return 0;
    }));
  }
  for (pid_t c : children) {
    const Status s = Wait(c);
    EXPECT_TRUE(s.exited && s.code == 0) << "child status " << s.code;
  }
  const sim::Counters all = server.LoadCounters("");
  EXPECT_EQ(all.calls.at("GetHandleByServiceName"), kRounds * nics.size());
  EXPECT_EQ(all.calls.at("InitializeEx"), nics.size());
  for (std::size_t i = 0; i < nics.size(); ++i) {
    EXPECT_EQ(server.LoadCounters(nics[i]).calls.at("WriteFirmware"), kRounds) << nics[i];
    const std::vector<std::uint8_t> nv = Nvram(nics[i]);
    EXPECT_EQ(nv[0x200 + 4 * i], kRounds - 1) << nics[i];
  }
  const std::vector<std::uint8_t> shared = Nvram(nics[0]);
  EXPECT_EQ(shared[0x204], kRounds - 1) << "the twin's writes are in the shared NVRAM";
}

TEST_F(StandIn, APowerCutLeavesHalfTheWriteAndEndsTheProcess) {
  const std::string nic = Add({})[0];
  server.SaveFaults(nic, {{sim::FaultKind::kPowerCut, "WriteFirmware", 2, 0, 1, 0}});
  const pid_t writer = Child([&] {
    if (TaviInitializeEx(0) != TV_OK) return 1;
    std::uint32_t h = 0;
    if (TaviGetHandleByServiceName(nic.c_str(), &h) != TV_OK || TaviInitDiag(h) != TV_OK) return 2;
    std::vector<std::uint32_t> zeros(8, 0), ones(8, 0x11111111);
    if (TaviWriteFirmware(h, 0x00, zeros.data(), 8, Id()) != TV_OK) return 3;
    TaviWriteFirmware(h, 0x40, ones.data(), 8, Id());
    return 4;  // not reached: the power is gone
  });
  const Status s = Wait(writer);
  ASSERT_TRUE(s.exited);
  EXPECT_EQ(s.code, sim::kPowerCutExitStatus);

  std::vector<std::uint8_t> expected(4096, 0xFF);
  std::fill(expected.begin(), expected.begin() + 32, 0x00);
  std::fill(expected.begin() + 0x40, expected.begin() + 0x50, 0x11);  // first half of the cut write
  EXPECT_EQ(Nvram(nic), expected);
  const sim::Counters n = server.LoadCounters(nic);
  EXPECT_EQ(n.powerCuts, 1u);
  EXPECT_EQ(n.wordsWritten, 8u + 4u);
  EXPECT_EQ(n.bytesChanged, 32u + 16u);
  EXPECT_TRUE(server.LoadFaults(nic)[0].Exhausted());

  // The adapter survives: the dead writer's diagnostic access is free, and
  // the write can be done again.
  const std::uint32_t h = OpenDiag(nic);
  std::vector<std::uint32_t> ones(8, 0x11111111);
  ASSERT_EQ(TaviWriteFirmware(h, 0x40, ones.data(), 8, Id()), TV_OK);
  std::fill(expected.begin() + 0x40, expected.begin() + 0x60, 0x11);
  EXPECT_EQ(Nvram(nic), expected);
}

}  // namespace
}  // namespace tavitest
