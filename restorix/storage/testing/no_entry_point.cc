// A library without the IPMI entry point, for the binding tests.
extern "C" __attribute__((visibility("default"))) int NotTheEntryPoint() { return 0; }
