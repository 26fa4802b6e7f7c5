// Fuzz target: outside bytes as the controller's answers to the storage
// requests. The input is cut into answers (a completion code, a length, then
// that many message bytes from byte 3 on) that a scripted entry point hands
// out in turn; the storage initialisation, the drop box, the state flag,
// the power-supply queries and the end of the session run over them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "restorix/storage/catalogue.h"
#include "restorix/storage/qlay.h"
#include "restorix/storage/testing/fake_host.h"
#include "restorix/storage/testing/fake_transport.h"

namespace {

using rstx::testing::FakeAnswer;

rstx::testing::FakeHost& Host() {
  static char dir[] = "/tmp/answers_fuzz.XXXXXX";
  static rstx::testing::FakeHost* host = [] {
    if (mkdtemp(dir) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    auto* h = new rstx::testing::FakeHost(dir);
    h->WriteFile(rstx::RedHatRel, "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    return h;
  }();
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rstx::testing::ScopedHost scoped(Host());
  rstx::testing::FakeTransport& t = rstx::testing::FakeTransport::Get();
  t.Reset();
  for (std::size_t at = 0; at + 2 <= size;) {
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    t.script.emplace_back(1, 0, data[at], std::vector<std::uint8_t>(data + at + 2, data + at + 2 + n));
    at += 2 + n;
  }
  // Past the script every request is refused, so no poll runs long.
  t.fallback = FakeAnswer(1, 0, 0xC1);
  rstx::InitPartCatalogue();
  auto v = std::make_unique<rstx::secureVesker>();
  t.Install();
  v->secureVeskerInit();
  v->session.active = 1;
  v->session.handle = 0x1234;
  std::uint32_t granted = 0;
  if (v->CreateDropBox(rstx::dynDriveName, 100000, &granted) == 1 && granted < 100000) std::abort();
  v->DeleteDropBox();
  v->setStateFlag(1);
  int count = 0;
  v->getPSCount(count);
  std::uint32_t value = 0, flag = 0;
  std::string text;
  if (v->getPSUVersion(1, value, text, flag) == 0 && text.size() > 64) std::abort();
  v->EndVeskerSession();
  v.reset();
  t.Reset();
  return 0;
}
