# Writes a 2048-byte PCI option ROM for PCI Express adapters to standard
# output (run with LC_ALL=C): one x86 image carrying the reference device id
# of the PCI Express build and the version given as major.minor.build
# (awk -v version=14.3.0). Offsets are decimal: not every awk reads hex.
BEGIN {
  split(version, v, ".");
  n = 2048;
  for (i = 0; i < n; i++) b[i] = 0;
  b[0] = 85; b[1] = 170; b[2] = n / 512;            # 0x55 0xAA, size in 512-byte units
  b[8] = 64; b[24] = 96;                            # vendor data at 0x40, PCI data structure at 0x60
  b[64] = 0; b[65] = 24;                            # flags 0x1800: bus type valid, PCI Express
  b[92] = v[3]; b[93] = v[2]; b[94] = v[1];         # version at vendor data + 0x1C, LSB first
  b[96] = 80; b[97] = 67; b[98] = 73; b[99] = 82;   # "PCIR"
  b[100] = 159; b[101] = 29; b[102] = 224; b[103] = 160;  # vendor 0x1D9F, device 0xA0E0
  b[112] = n / 512; b[115] = 1; b[117] = 128;       # image length, revision 0x0100, last image
  for (i = 128; i < n; i++) b[i] = (i * 13 + 5) % 256;
  s = 0;
  for (i = 0; i < n; i++) s += b[i];
  b[7] = (256 - s % 256) % 256;                     # the bytes add up to 0
  for (i = 0; i < n; i++) printf "%c", b[i];
}
