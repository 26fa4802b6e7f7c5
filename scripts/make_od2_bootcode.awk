# Writes a second-family gigabit boot-code file to standard output (run with
# LC_ALL=C): one format-2 record "\0bc1" for the dual-function chips
# (copper) holding a CPU firmware image of one 4096-byte section, named
# "BC1 <version>" and carrying the version given as major.minor.build
# (awk -v version=1.9.7). All words little-endian; offsets decimal.
function le32(at, v) { b[at] = v % 256; b[at + 1] = int(v / 256) % 256; b[at + 2] = int(v / 65536) % 256; b[at + 3] = int(v / 16777216) % 256 }
BEGIN {
  split(version, v, ".");
  loaded = 4096; head = 20; fw = 76;
  n = head + fw + loaded;
  for (i = 0; i < n; i++) b[i] = 0;
  le32(0, 1721324970);                  # record magic 0x669955AA
  le32(4, 2);                           # format version 2
  b[9] = 98; b[10] = 99; b[11] = 49;    # tag NUL "bc1"
  le32(12, 262400);                     # chip field 0x04 (dual-function chips), copper 0x01
  le32(16, fw + loaded);
  le32(head, 1167069201);               # CPU firmware magic 0x45901011
  le32(head + 16, fw); le32(head + 20, 134217728); le32(head + 24, loaded);  # one section at SRAM 0x08000000
  base = head + fw;
  name = "BC1 " version;
  for (c = 32; c < 127; c++) ord[sprintf("%c", c)] = c;
  for (i = 0; i < length(name) && i < 12; i++) b[base + 16 + i - i % 4 + 3 - i % 4] = ord[substr(name, i + 1, 1)];  # text in NVRAM word order
  le32(base + 28, v[1] * 16777216 + v[2] * 65536 + v[3] * 256);
  for (i = 32; i < loaded; i++) b[base + i] = (i * 29) % 256;
  for (i = 0; i < n; i++) printf "%c", b[i];
}
