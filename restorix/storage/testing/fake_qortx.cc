// A stand-in IPMI library for the binding tests: it answers every request
// with completion code 0 and storage type 0 (full).
extern "C" __attribute__((visibility("default"))) unsigned short QORTXCommand(void* req, void*) {
  auto* r = static_cast<unsigned char*>(req);
  r[32 + 2] = 0;
  r[32 + 3] = 0;
  return 1;
}
