/*
 * Lets a user at the console view and change blocks of the ASF table in memory, one "option=value"
 * line at a time. An editor prints its block, reads and splits a line through Ask, converts the
 * value and writes it into the caller's span, then loops so that the next display shows the
 * result. An unknown option or an over-large count only leads to another round, whereas a
 * malformed number or failed input ends the editor with that code. The accepted flag is kept
 * locally and reaches the caller only through option 0. The two entry tables share one loop that
 * opens a second editor on a single entry, and the hex fields are driven by small offset tables.
 */
#include "odflash/programming/asf_menus.h"

#include "odflash/programming/asf_menu_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/user_number.h"
#include "odflash/module/print.h"
#include "odflash/module/prompt.h"
#include "odflash/module/result.h"
#include "odflash/module/service.h"
#include "odflash/store/utility.h"

namespace od1 {
namespace asfmenu {

// Only the first '=' splits the line, so "2=a=b" is option 2 with the value "a=b". Without an '=',
// find gives npos and substr takes the whole text as the option. Text that holds no number yields
// option 0, which the editors here take as the request to leave.
Line ParseLine(const std::string& text) {
  Line line;
  const std::size_t eq = text.find('=');
  line.option = AnyNumber(text.substr(0, eq));
  if (eq != std::string::npos) {
    // Tells "2=" from a bare "2", since the value is empty in both.
    line.hasValue = true;
    line.value = text.substr(eq + 1);
  }
  return line;
}

std::uint32_t AnyNumber(const std::string& text) {
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would turn a good number
  // into the overflow result.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 0);
  if (errno == ERANGE) return 0xFFFFFFFFu;
  // Keeps the low 32 bits: "-1" becomes 0xFFFFFFFF, and 4294967299 would become 3, which is why
  // Ask checks the option text before it gets here.
  return static_cast<std::uint32_t>(v);
}

// Refuses where AnyNumber would wrap: with a `max` of 0xFFFF, "0x10000" gives nullopt and not 0.
// The narrowing cast loses nothing, because `max` is itself a 32-bit value.
std::optional<std::uint32_t> NumberValue(const std::string& text, std::uint32_t max) {
  const auto v = common::ParseUnsigned(text, 0, max);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Leaves `p` on the blank or the terminator after the word, so repeated calls walk through the
// text. At the end `word` is empty and further calls keep returning false.
bool NextWord(const char*& p, std::string& word) {
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  word.assign(start, p);
  return !word.empty();
}

int HexList(common::MutBytes out, const std::string& text, unsigned& count) {
  const char* p = text.c_str();
  std::vector<std::uint8_t> bytes;
  std::string word;
  // The size test comes first, so words beyond the room in `out` are neither read nor checked: "1
  // 2 3" into two bytes gives 1 and 2.
  while (bytes.size() < out.size() && NextWord(p, word)) {
    const std::optional<std::uint8_t> v = HexByteValue(word);
    if (!v) return RefuseNumber(word.c_str());
    bytes.push_back(*v);
  }
  // Copying only after the loop makes the list all or nothing: "01 zz" is refused at the second
  // word with `out` and `count` untouched.
  std::copy(bytes.begin(), bytes.end(), out.begin());
  count = static_cast<unsigned>(bytes.size());
  return kOk;
}

int Ask(const char* prompt, Line& line) {
  Print(kColorPlain, "%s", prompt);
  std::string text;
  // On failed input `line` keeps its old content, as it is assigned only at the end.
  if (int rc = ReadUserLine(text)) return rc;
  // "4294967299=..." must not pick option 3.
  const std::string option = text.substr(0, text.find('='));
  // Only text that starts with a digit is held to the strict 32-bit parse. Anything else, such as
  // an empty option or "-1", goes on to ParseLine and becomes 0 or a number that no menu offers.
  if (!option.empty() && std::isdigit(static_cast<unsigned char>(option[0])) &&
      !common::ParseUnsigned(option, 0, 0xFFFFFFFFu))
    return RefuseNumber(option.c_str());
  line = ParseLine(text);
  return kOk;
}

// Reads base 16 without needing a prefix: "c8" is 0xC8, "10" is 16, and "1ff" is refused for
// exceeding 0xFF.
std::optional<std::uint8_t> HexByteValue(const std::string& text) {
  const auto v = common::ParseUnsigned(text, 16, 0xFF);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

void Unknown() { Trace("Invalid input\r\n"); }

// The text is passed as an argument and not as the format, so a '%' typed into a key or name is
// printed as it stands.
void PrintSecret(const std::string& line) { StdoutPrint("%s", line.c_str()); }

}  // namespace asfmenu

namespace {

using namespace asfmenu;  // NOLINT(google-build-using-namespace)

constexpr const char* kHexListPrompt = "\r\nEnter your choice (option=hexnum [hexnum...]) -> ";
constexpr const char* kChoicePrompt = "\r\nEnter your choice -> ";
// These limits follow from the block sizes. Eight 12-byte alerts after a 4-byte head fill the 100
// bytes, eight 4-byte controls after 2 bytes end at 34 of 36, and 14 addresses after 2 bytes fill
// the 16. Raising one would take the spans outside the block.
constexpr unsigned kMaxAlerts = 8, kMaxControls = 8, kMaxFixedAddresses = 14;

// The entries of the alert or control table that exist, at most `max`.
unsigned Entries(std::uint8_t count, unsigned max) { return std::min<unsigned>(count, max); }

// "2=n" of the alert and control editors: 0 with `ok` when entry n may be
// edited, after the refusal message otherwise.
bool EntryAllowed(unsigned count, std::uint32_t n, unsigned max, const char* none) {
  // Handled apart because the range message below would otherwise offer 0..-1.
  if (count == 0) {
    Print(kColorPlain, "%s", none);
    return false;
  }
  // The second test matters when the stored count is larger than the table can hold: with a count
  // of 200 and a `max` of 8, entry 8 must still be refused.
  if (n >= count || n > max - 1) {
    Print(kColorPlain, "Current max is %d. The valid value is 0..%d\r\n", static_cast<int>(count),
          static_cast<int>(count) - 1);
    return false;
  }
  return true;
}

}  // namespace

// Bytes 0 and 1 are single values, the system id is big-endian at 2 and the manufacturer id
// big-endian at 4, which together use all 8 bytes of the block.
int cfg_asfinfo(int& changed, common::MutBytes b) {
  int accepted = 0;
  for (;;) {
    Print(kColorPlain, "%s", kReturn);
    Print(kColorPlain, "1. MinWatchdogResetValue: %d\r\n", b[0]);
    Print(kColorPlain, "2. MinPollingInterval...: %d\r\n", b[1]);
    const unsigned id = common::LoadBe16(b, 2);
    Print(kColorPlain, "3. SystemID.............: 0x%04x (%d)\r\n", id, id);
    Print(kColorPlain, "4. IANAManufacturerID...: 0x%02x%02x%02x%02x\r\n", b[4], b[5], b[6], b[7]);
    Line line;
    // Assignments made in earlier rounds stay in the block when this returns, even though
    // `changed` is not set.
    if (int rc = Ask(kHexPrompt, line)) return rc;
    if (line.option == 0) {
      changed = accepted;
      return kOk;
    }
    // Each option's field width: two bytes, the 16-bit id, the 32-bit id.
    static constexpr std::uint32_t kWidths[] = {0xFF, 0xFF, 0xFFFF, 0xFFFFFFFFu};
    // Option 0 has already left the loop, so past this test the option is 1 to 4 and option - 1 is
    // a valid index into kWidths.
    if (line.option > std::size(kWidths)) {
      Unknown();
      continue;
    }
    const std::optional<std::uint32_t> v = NumberValue(line.value, kWidths[line.option - 1]);
    // The width check comes before the store, so the casts below drop no bits: "1=256" is refused
    // here and does not become 0.
    if (!v) return RefuseNumber(line.value.c_str());
    switch (line.option) {
      case 1: b[0] = Low(*v); break;
      case 2: b[1] = Low(*v); break;
      case 3: common::StoreBe16(b, 2, static_cast<std::uint16_t>(*v)); break;
      default: common::StoreBe32(b, 4, *v); break;
    }
    accepted = 1;
  }
}

namespace {

// The loop of the entry editors: `show` prints the entry, "k=v" sets its
// k-th byte.
int EditEntryBytes(int& changed, common::MutBytes e, const std::function<void()>& show) {
  // Works on one entry of whatever size the span has; that size is also the highest option number.
  // Option 12 of a 12-byte alert sets byte 11, and option 13 is unknown.
  int accepted = 0;
  for (;;) {
    show();
    Line line;
    if (int rc = Ask(kChoicePrompt, line)) return rc;
    if (line.option == 0) {
      changed = accepted;
      return kOk;
    }
    if (line.option > e.size()) {
      Unknown();
      continue;
    }
    const std::optional<std::uint32_t> v = NumberValue(line.value, 0xFF);
    if (!v) return RefuseNumber(line.value.c_str());
    e[line.option - 1] = Low(*v);
    accepted = 1;
  }
}

// The alert and the remote-control tables: a count, then entries of a fixed
// size, edited one by one.
struct EntryTable {
  // Offsets are relative to the block and not to the whole table. Entry n starts at firstAt +
  // entryBytes * n, and `max` entries must fit within the block.
  unsigned countAt, firstAt, entryBytes, max;
  const char* noneText;
  // Takes the flag to set, the span of the one entry and its number, which the entry editors use
  // for their heading.
  int (*editEntry)(int&, common::MutBytes, unsigned);
};

// Options 1 (the count) and 2 (one entry) of an entry table: 0, or the
// entry editor's input failure.
int EntryTableOption(const EntryTable& t, common::MutBytes b, const Line& line, int& accepted) {
  if (line.option != 1 && line.option != 2) {
    Unknown();
    return kOk;
  }
  // A count or an entry number above the table's is answered by the menu.
  const std::optional<std::uint32_t> number = NumberValue(line.value, 0xFFFFFFFFu);
  // The value is parsed before the two options part, so a missing or malformed number ends the
  // editor for either of them.
  if (!number) return RefuseNumber(line.value.c_str());
  const std::uint32_t v = *number;
  if (line.option == 1) {
    if (v > t.max) {
      Print(kColorPlain, "The max number is %d\r\n", t.max);
      return kOk;
    }
    // Only the count byte changes. Lowering it hides entries without clearing them, and raising it
    // again brings their old bytes back into view.
    b[t.countAt] = Low(v);
    accepted = 1;
    return kOk;
  }
  // Must come before the subspan below, whose offset is computed from `v`.
  if (!EntryAllowed(b[t.countAt], v, t.max, t.noneText)) return kOk;
  // The entry editor overwrites its flag on leaving, with 0 if nothing was set. A separate
  // variable joined with |= keeps an earlier accepted count from being lost.
  int entryChanged = 0;
  if (int rc = t.editEntry(entryChanged, b.subspan(t.firstAt + t.entryBytes * v, t.entryBytes), v)) return rc;
  accepted |= entryChanged;
  return kOk;
}

// The table editor's loop: `show` prints the menu for the block.
int EditEntryTable(int& changed, common::MutBytes b, const EntryTable& t, const std::function<void(unsigned)>& show) {
  int accepted = 0;
  for (;;) {
    Print(kColorPlain, "%s", kReturn);
    // The count is read again on each pass and capped, so a new count shows at once and an
    // oversized stored one cannot lead the row loops past the block.
    show(Entries(b[t.countAt], t.max));
    Line line;
    if (int rc = Ask(kChoicePrompt, line)) return rc;
    if (line.option == 0) {
      changed = accepted;
      return kOk;
    }
    if (int rc = EntryTableOption(t, b, line, accepted)) return rc;
  }
}

}  // namespace

// The names stand in byte order, so label k + 1 belongs to e[k]. The display reads all 12 bytes,
// which means `e` must be a whole alert entry.
int cfg_editAlertData(int& changed, common::MutBytes e, unsigned index) {
  static const char* const kNames[kAsfAlertElementBytes] = {
      " 1. DeviceAddress..", " 2. Command........", " 3. DataMask.......", " 4. CompareValue...",
      " 5. EventSensorType", " 6. EventType......", " 7. EventOffset....", " 8. EventSourceType",
      " 9. EventSeverity..", "10. SensorNumber...", "11. Entity.........", "12. EntityInstance."};
  return EditEntryBytes(changed, e, [&] {
    Print(kColorPlain, "\r\nASF Alert Data Element Entry %d\r\n", index);
    Print(kColorPlain, "\r\n 0. Return to previous menu\r\n");
    for (unsigned k = 0; k < kAsfAlertElementBytes; ++k) Print(kColorPlain, "%s: 0x%02x (%d)\r\n", kNames[k], e[k], e[k]);
  });
}

int cfg_asfalert(int& changed, common::MutBytes b) {
  // The block starts at table byte 16: the count is byte 18, the entries
  // follow at 20.
  static constexpr EntryTable kAlerts = {kAsfAlertCountAt - kAsfAlertAt, 4, kAsfAlertElementBytes, kMaxAlerts,
                                         "Please enter the number of alert first\r\n", cfg_editAlertData};
  // Captures the span by reference and runs once per round, so it prints the bytes as edited so
  // far.
  return EditEntryTable(changed, b, kAlerts, [&](unsigned count) {
    Print(kColorPlain, "1. Number of Alert: %d\r\n", b[kAlerts.countAt]);
    Print(kColorPlain, "2. Edit each Alert\r\n");
    if (count > 0) {
      Print(kColorPlain, "    # Addr Cmmd Mask CmpV EvSnsTp EvTp EvOfst EvSrcTp EvSev Sns# Ety EInst\r\n");
      Print(kColorPlain, "   -- ---- ---- ---- ---- ------- ---- ------ ------- ----- ---- --- -----\r\n");
    }
    for (unsigned n = 0; n < count; ++n) {
      // `count` is at most 8 here; the last row starts at 4 + 12 * 7 = 88 and ends at byte 99, the
      // last of the block.
      const std::uint8_t* a = &b[kAlerts.firstAt + kAsfAlertElementBytes * n];
      Print(kColorPlain,
            "  %2d.  %02X   %02X   %02X    %02X    %02X    %02X     %02X    %02X      %02X   %02X   %02X   %02X\r\n",
            n, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    }
  });
}

// The function byte can be set to any value up to 0xFF, so the bound is what keeps the lookup
// inside the four names.
const char* rctl_func_desc(unsigned function) {
  static const char* const kNames[] = {"Reset", "PowerDown", "PowerUp", "PowerReset"};
  return function < 4 ? kNames[function] : "??????????";
}

// `e` must hold the four bytes of a control entry. The function name follows from the current
// byte, so it changes with the next display after "1=n".
int cfg_editControlData(int& changed, common::MutBytes e, unsigned index) {
  return EditEntryBytes(changed, e, [&] {
    Print(kColorPlain, "\r\nASF Remote Control Data Element Entry %d\r\n", index);
    Print(kColorPlain, "\r\n 0. Return to previous menu\r\n");
    Print(kColorPlain, " 1. Function.....: 0x%02x (%s)\r\n", e[0], rctl_func_desc(e[0]));
    Print(kColorPlain, " 2. DeviceAddress: 0x%02x (%d)\r\n", e[1], e[1]);
    Print(kColorPlain, " 3. Command......: 0x%02x (%d)\r\n", e[2], e[2]);
    Print(kColorPlain, " 4. DataValue....: 0x%02x (%d)\r\n", e[3], e[3]);
  });
}

int cfg_asfrctl(int& changed, common::MutBytes b) {
  // The count at 116, the element length at 117, the entries from 118.
  static constexpr EntryTable kControls = {0, 2, kAsfRctlElementBytes, kMaxControls,
                                           "Please configure the total number of controls first\r\n",
                                           cfg_editControlData};
  return EditEntryTable(changed, b, kControls, [&](unsigned count) {
    Print(kColorPlain, "1. Number of Control: %d\r\n", b[0]);
    Print(kColorPlain, "2. Edit Each Control (e.g. '2=n', where 'n' is the entry number)\r\n");
    if (count > 0) {
      Print(kColorPlain, "\r\n");
      Print(kColorPlain, "   Entry  Function         DevAddr Command DataValue\r\n");
      Print(kColorPlain, "   -----  ---------------  ------- ------- ---------\r\n");
    }
    for (unsigned n = 0; n < count; ++n) {
      const std::uint8_t* c = &b[kControls.firstAt + kAsfRctlElementBytes * n];
      Print(kColorPlain, "    %2d.   %02X (%-10s)    %02X      %02X       %02X\r\n", n, c[0], rctl_func_desc(c[0]),
            c[1], c[2], c[3]);
    }
  });
}

namespace {

// One field of a hex-list or hex-number option: `at` and `count` within the
// block; a single byte takes a hex number.
struct HexField {
  // `count` also selects how the value is read: 1 means a single hex number, more means a
  // blank-separated list.
  unsigned option, at, count;
};

// The common loop of the RMCP and capability editors: 0 with `accepted` set
// when the field changed, or 2 after refusing a single-byte value that is no
// hex byte.
int StoreHexField(common::MutBytes b, const HexField* fields, std::size_t n, const Line& line, int& accepted) {
  for (std::size_t i = 0; i < n; ++i) {
    if (fields[i].option != line.option) continue;
    common::MutBytes place = b.subspan(fields[i].at, fields[i].count);
    if (fields[i].count == 1) {
      const std::optional<std::uint8_t> v = HexByteValue(line.value);
      if (!v) return RefuseNumber(line.value.c_str());
      place[0] = *v;
      accepted = 1;
      return kOk;
    }
    // A list shorter than the field changes just its first bytes, and an empty one changes nothing
    // and so leaves `accepted` alone.
    unsigned count = 0;
    if (int rc = HexList(place, line.value, count)) return rc;
    if (count > 0) accepted = 1;
    return kOk;
  }
  Unknown();
  return kOk;
}

}  // namespace

int cfg_asfrmcp(int& changed, common::MutBytes b) {
  // The seven fields lie back to back: 7 + 1 + 4 + 1 + 2 + 2 + 2 = 19 bytes, the size of the
  // block.
  static constexpr HexField kFields[] = {{1, 0, 7}, {2, 7, 1}, {3, 8, 4}, {4, 12, 1},
                                         {5, 13, 2}, {6, 15, 2}, {7, 17, 2}};
  int accepted = 0;
  for (;;) {
    Print(kColorPlain, "%s", kReturn);
    Print(kColorPlain, "1. RemoteControlCapabilities..: %02x %02x %02x %02x %02x %02x %02x\r\n", b[0], b[1], b[2],
          b[3], b[4], b[5], b[6]);
    Print(kColorPlain, "2. RMCPCompletionCode.........: 0x%02x (%d)\r\n", b[7], b[7]);
    Print(kColorPlain, "3. RMCPIANA...................: %02x %02x %02x %02x\r\n", b[8], b[9], b[10], b[11]);
    Print(kColorPlain, "4. RMCPSpecialCommand.........: 0x%02x (%d)\r\n", b[12], b[12]);
    Print(kColorPlain, "5. RMCPSpecialCommandParameter: %02x %02x\r\n", b[13], b[14]);
    Print(kColorPlain, "6. RMCPBootOptions............: %02x %02x\r\n", b[15], b[16]);
    Print(kColorPlain, "7. RMCPOEMParameters..........: %02x %02x\r\n", b[17], b[18]);
    Line line;
    if (int rc = Ask(kHexListPrompt, line)) return rc;
    if (line.option == 0) {
      changed = accepted;
      return kOk;
    }
    if (int rc = StoreHexField(b, kFields, std::size(kFields), line, accepted)) return rc;
  }
}

std::string asf_sys_caps(std::uint8_t& caps) {
  static const char* const kSecure[] = {"SecureReset ", "SecurePowerUp ", "SecurePowerDown ", "SecurePowerReset "};
  static const char* const kPlain[] = {"Reset ", "PowerUp ", "PowerDown ", "PowerReset"};
  std::string names;
  // First pass: each secure bit found in the low half adds its name and clears the bit four places
  // up. 0x88 has bit 3 set, so bit 7 is cleared and `caps` becomes 0x08.
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned secure = 3 - i;  // bits 3, 2, 1, 0
    if (caps & (1u << secure)) {
      names += kSecure[i];
      caps = static_cast<std::uint8_t>(caps & ~(1u << (secure + 4)));
    }
  }
  // Must run after the first pass, so that a plain name appears only where the secure form is
  // absent. From 0xFF only the four secure names result.
  for (unsigned i = 0; i < 4; ++i)
    if (caps & (1u << (7 - i))) names += kPlain[i];
  return names.empty() ? "none" : names;
}

int cfg_asfcaps(int& changed, common::MutBytes b) {
  // The menu order is the reverse of the byte order: option 1 is the last byte of the block and
  // option 3 the first four.
  static constexpr HexField kFields[] = {{1, 6, 1}, {2, 4, 2}, {3, 0, 4}};
  int accepted = 0;
  for (;;) {
    Print(kColorPlain, "%s", kReturn);
    Print(kColorPlain, "1. System Capabilities..: %02x\r\n", b[6]);
    // Passes the block's own byte by reference, so showing the menu can clear plain bits in the
    // table. The hex value above was printed before that, and `accepted` is not affected.
    if (b[6] != 0) Print(kColorPlain, "   %s\r\n", asf_sys_caps(b[6]).c_str());
    Print(kColorPlain, "2. Special Commands.....: %02x %02x\r\n", b[4], b[5]);
    Print(kColorPlain, "3. Firmware Capabilities: %02x %02x %02x %02x\r\n", b[0], b[1], b[2], b[3]);
    Line line;
    if (int rc = Ask(kHexListPrompt, line)) return rc;
    if (line.option == 0) {
      changed = accepted;
      return kOk;
    }
    if (int rc = StoreHexField(b, kFields, std::size(kFields), line, accepted)) return rc;
  }
}

int cfg_asfaddr(int& changed, common::MutBytes b) {
  int accepted = 0;
  for (;;) {
    Print(kColorPlain, "%s", kReturn);
    Print(kColorPlain, "1. SEEPROMAddress.....: 0x%02x (%d)\r\n", b[0], b[0]);
    Print(kColorPlain, "2. NumberOfDevices....: %d\r\n", b[1]);
    Print(kColorPlain, "3. FixedSMBusAddresses:");
    // The cap keeps the read within the 16-byte block even if the stored count is above 14.
    for (unsigned i = 0; i < std::min<unsigned>(b[1], kMaxFixedAddresses); ++i) Print(kColorPlain, "%02x ", b[2 + i]);
    Print(kColorPlain, "\r\n");
    Line line;
    if (int rc = Ask(kHexListPrompt, line)) return rc;
    switch (line.option) {
      case 0:
        changed = accepted;
        return kOk;
      case 1: {
        const std::optional<std::uint8_t> address = HexByteValue(line.value);
        if (!address) return RefuseNumber(line.value.c_str());
        b[0] = *address;
        accepted = 1;
        break;
      }
      case 2: {
        // The count is decimal while the addresses are hexadecimal: "2=10" means ten devices, but
        // "1=10" stores 0x10.
        const auto count = common::ParseUnsigned(line.value, 10, 0xFFFFFFFFu);
        if (!count) return RefuseNumber(line.value.c_str());
        const auto n = static_cast<std::uint32_t>(*count);
        // Compared at full width before narrowing to a byte; 257 would otherwise be stored as 1.
        if (n > kMaxFixedAddresses) {
          Print(kColorPlain, "The max number for fixed SMBus address devices is %d\r\n", kMaxFixedAddresses);
          break;
        }
        b[1] = Low(n);
        accepted = 1;
        break;
      }
      case 3: {
        unsigned count = 0;
        // Does not adjust the device count in b[1]. Three addresses stored with a count of 2 are
        // all in the block, but only two are displayed.
        if (int rc = HexList(b.subspan(2, kMaxFixedAddresses), line.value, count)) return rc;
        if (count > 0) accepted = 1;
        break;
      }
      default:
        Unknown();
    }
  }
}

}  // namespace od1
