/*
 * Lets code written against the Library interface reach the management library's C functions. Each
 * override hands its arguments unchanged to the Tavi function of the same name and returns the
 * status as it came, so status codes, buffer rules and call order stay those of the C library.
 * TaviLibrary gives out the one shared forwarder, which holds no state of its own.
 */
#include "odflash2/library/library.h"

namespace od2 {
namespace {

// A further library call needs a virtual in Library as well as a forwarder here; override makes
// the compiler reject a signature that differs from the interface.
class Forwarder final : public Library {
 public:
  TV_STATUS GetVersion(uint32_t* a, uint32_t* b, uint32_t* c) override { return TaviGetVersion(a, b, c); }
  TV_STATUS InitializeEx(uint32_t f) override { return TaviInitializeEx(f); }
  TV_STATUS Uninitialize() override { return TaviUninitialize(); }
  TV_STATUS GetNumPhyNicEx(uint32_t* n) override { return TaviGetNumPhyNicEx(n); }
  TV_STATUS GetAllPhyNicHandles(uint32_t* h, uint32_t n) override { return TaviGetAllPhyNicHandles(h, n); }
  TV_STATUS GetPhyNic(uint32_t h, _TV_ADAPTER_INFO_EX* i) override { return TaviGetPhyNic(h, i); }
  TV_STATUS GetCRVNNicInfoEx(uint32_t h, _TV_CRVN_NIC_INFO_EX* i) override { return TaviGetCRVNNicInfoEx(h, i); }
  TV_STATUS GetHandleByServiceName(const char* n, uint32_t* h) override { return TaviGetHandleByServiceName(n, h); }
  TV_STATUS GetServiceName(uint32_t h, char* b, uint32_t l) override { return TaviGetServiceName(h, b, l); }
  TV_STATUS InitDiag(uint32_t h) override { return TaviInitDiag(h); }
  TV_STATUS UnInitDiag(uint32_t h) override { return TaviUnInitDiag(h); }
  TV_STATUS ReadFirmware(uint32_t h, uint32_t o, uint32_t* w, uint32_t n, const char* id) override {
    return TaviReadFirmware(h, o, w, n, id);
  }
  TV_STATUS WriteFirmware(uint32_t h, uint32_t o, uint32_t* w, uint32_t n, const char* id) override {
    return TaviWriteFirmware(h, o, w, n, id);
  }
  TV_STATUS ReadNicMem(uint32_t h, uint32_t s, uint32_t r, uint32_t* v, const char* id) override {
    return TaviReadNicMem(h, s, r, v, id);
  }
  TV_STATUS EnableDevice(uint32_t h, uint32_t m) override { return TaviEnableDevice(h, m); }
  TV_STATUS SuspendDriverEx(uint32_t h) override { return TaviSuspendDriverEx(h); }
  TV_STATUS ResumeDriverEx(uint32_t h) override { return TaviResumeDriverEx(h); }
  TV_STATUS GetQ57FwInfo(uint32_t h, _TV_Q57_FW_INFO* i) override { return TaviGetQ57FwInfo(h, i); }
  TV_STATUS WritePhyFirmware(uint32_t h, const uint8_t* img, uint32_t n, const char* id) override {
    return TaviWritePhyFirmware(h, img, n, id);
  }
};

}  // namespace

// The object is built on the first call, and only once even if several threads arrive together.
// Callers borrow the reference and must not delete it.
Library& TaviLibrary() {
  static Forwarder library;
  return library;
}

}  // namespace od2
