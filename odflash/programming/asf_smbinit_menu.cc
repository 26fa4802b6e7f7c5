// The SMBus initialisation sequence of the ASF table: 50 entries of
// address, index, AND mask and OR value; the sequence ends at the first
// entry with address 0.
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "common/user_number.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/module/result.h"
#include "odflash/programming/asf_menu_line.h"
#include "odflash/programming/asf_menus.h"
#include "odflash/store/utility.h"

namespace od1 {

using namespace asfmenu;  // NOLINT(google-build-using-namespace)

namespace {

constexpr unsigned kLast = kAsfSmbInitEntries - 1;

bool InUse(common::Bytes s, unsigned i) { return s[4 * i] != 0; }
// Prints a refusal; false, as nothing changed.
bool SmbError(const char* text) {
  Print(kColorError, "%s", text);
  return false;
}

// Reads the address, index, mask and value of an add or insert, each a
// whole hex byte: false when the text holds no number at all or a word that
// is no hex byte (refused; nothing changes).
bool SmbEntry(const char*& p, std::uint8_t (&entry)[4]) {
  std::string word;
  for (unsigned i = 0; i < 4; ++i) {
    if (!NextWord(p, word)) return i > 0;  // the missing places stay 0
    const std::optional<std::uint8_t> v = HexByteValue(word);
    if (!v) {
      RefuseNumber(word.c_str());
      return false;
    }
    entry[i] = *v;
  }
  return true;
}

// A decimal place at the start of `p`: false when there is none, or after
// refusing a word that is no number.
bool Place(const char*& p, unsigned& place) {
  std::string word;
  if (!NextWord(p, word)) return false;
  const auto v = common::ParseUnsigned(word, 10, 0xFFFFFFFFu);
  if (!v) {
    RefuseNumber(word.c_str());
    return false;
  }
  place = static_cast<unsigned>(*v);
  return true;
}

bool SmbAdd(common::MutBytes s, const char* p) {
  std::uint8_t e[4] = {};
  if (!SmbEntry(p, e)) return false;
  if (e[0] == 0) return SmbError("Invalid smbus address\r\n");
  if (InUse(s, kLast)) return SmbError("No more room to insert data\r\n");
  unsigned i = 0;
  while (InUse(s, i)) ++i;
  std::memcpy(&s[4 * i], e, 4);
  return true;
}

bool SmbInsert(common::MutBytes s, const char* p) {
  unsigned place = 0;
  if (!Place(p, place)) return false;
  std::uint8_t e[4] = {};
  if (!SmbEntry(p, e)) return false;
  if (e[0] == 0) return SmbError("Invalid smbus address\r\n");
  if (place > kLast || !InUse(s, place)) return SmbError("Invalid sequence\r\n");
  if (InUse(s, kLast)) return SmbError("No more room to insert data\r\n");
  std::memmove(&s[4 * (place + 1)], &s[4 * place], 4 * (kLast - place));
  std::memcpy(&s[4 * place], e, 4);
  return true;
}

bool SmbDelete(common::MutBytes s, const char* p) {
  unsigned place = 0;
  if (!Place(p, place)) return false;
  if (place > kLast || !InUse(s, place)) return SmbError("Invalid sequence\r\n");
  unsigned i = place;
  for (; i < kLast && InUse(s, i + 1); ++i) std::memcpy(&s[4 * i], &s[4 * (i + 1)], 4);
  std::fill_n(&s[4 * i], 4, 0);
  return true;
}

}  // namespace

int showSmbInitData(common::Bytes s) {
  Print(kColorPlain, "Seq Adr Idx And Or\r\n");
  Print(kColorPlain, "--- --- --- --- ---\r\n");
  unsigned n = 0;
  for (; n < kAsfSmbInitEntries && InUse(s, n); ++n) {
    if (n == 15 || n == 30 || n == 45)
      if (int rc = WaitDisplay(kColorPlain, "Press any key to continue...")) return rc;
    Print(kColorPlain, "%2d.  %02X  %02X  %02X  %02X\r\n", n, s[4 * n], s[4 * n + 1], s[4 * n + 2], s[4 * n + 3]);
  }
  if (n == 0) Print(kColorPlain, "** No entry defined **\r\n");
  return kOk;
}

int cfg_smbInitData(int& changed, common::MutBytes s) {
  int accepted = 0;
  for (;;) {
    if (int rc = showSmbInitData(s)) return rc;
    Print(kColorPlain, "\r\nr)eturn, a)dd (a=xx xx xx xx), i)nsert (i=dd xx xx xx xx), d)elete (d=dd)\r\n -> ");
    std::string text;
    if (int rc = ReadUserLine(text)) return rc;
    const std::size_t eq = text.find('=');
    const char command = text.empty() ? '\0' : text[0];
    if (eq == std::string::npos) {
      if (command == 'r') {
        changed = accepted;
        return kOk;
      }
      Trace("parameter is requred or invalid format\r\n");
      continue;
    }
    const char* value = text.c_str() + eq + 1;
    switch (command) {
      case 'a': accepted |= SmbAdd(s, value) ? 1 : 0; break;
      case 'i': accepted |= SmbInsert(s, value) ? 1 : 0; break;
      case 'd': accepted |= SmbDelete(s, value) ? 1 : 0; break;
      case 'r':
        changed = accepted;
        return kOk;
      default: Unknown(); break;
    }
  }
}

}  // namespace od1
