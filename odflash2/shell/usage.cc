// The usage texts of the user commands.
#include "odflash2/shell/usage.h"

#include "common/cfg_request.h"
#include "odflash2/shell/cod2helper.h"

namespace od2 {
namespace {

// Expands to bare string literals, so it must follow another literal with no comma between them;
// the compiler then joins them into one text. The log and dumpnvram entries end with it. The
// restorenvram entry words its path hint itself, so a change here does not reach it.
#define PATH_LINES                                                        \
  "    Use forwardslash instead of backslash when specifying 'filename'\r\n" \
  "    Alternatively you could also use double backslashes in the file path.\r\n" \
  "    Use file/directory paths without quotes/spaces.\r\n"

// The position in the table is the usage id, so the order must match UsageId. Slots 0 and 17 stay
// as empty strings to keep the later texts at their numbers, and slot 14 is empty because
// UsageText answers that id before it looks here. A comma lost between two entries would join them
// into one text, move the later ones down by one and leave a null pointer in slot 20, which
// PrintUsage would then read through.
constexpr const char* kTexts[21] = {
    "",
    // 1 q
    "\r\nUsage: q\r\n"
    "    exit the program.\r\n",
    // 2 dev
    "\r\nUsage: dev [<number>]\r\n"
    "    number      : Index of the adapter to be selected as target device\r\n",
    // 3 log
    "\r\nUsage: log [<filename>]\r\n"
    "\r\n"
    "    <filename> is the file to log all output to.\r\n"
    "    If no filename is supplied, the current log file will be closed.\r\n" PATH_LINES,
    // 4 dir
    "\r\nUsage: dir [-delete <entry>]\r\n"
    "    displays file directory in NVRAM.\r\n"
    "    delete firmware specified in <entry>.\r\n"
    "    <entry> is the Image string displayed by 'dir'.\r\n",
    // 5 crc
    "\r\nUsage: crc\r\n"
    "    Verifies the checksum of the firmware images.\r\n",
    // 6 upgrade
    "\r\nUsage: upgrade [-noreset] [-F] {-bc|-nbx|-ipmi|-ump|-ncsi|-m_pn|-ib|-ib_ipv6|-ib_ipv4n6|-l2t} [-c] [-p] "
    "{<new_image>} [<save_image>]\r\n"
    "\r\n"
    "    This command reads code from a file and program into specified firmware area.\r\n"
    "    The NVRAM content will not be saved if the <save_image> file is not specified.\r\n"
    "    -noreset    : No NIC reset after upgrade, this option is valid in Command Line Mode only.\r\n"
    "    -F          : Force upgrade without checking version.\r\n"
    "    -bc         : Upgrade bootcode.\r\n"
    "    -nbx        : Upgrade NBX(PXE) code.\r\n"
    "    -l2t        : Upgrade L2 firmware.\r\n"
    "    -ipmi       : Upgrade IPMI management firmware.\r\n"
    "    -ump        : Upgrade UMP management firmware.\r\n"
    "    -ncsi       : Upgrade NCSI management firmware.\r\n"
    "    -m_pn       : Upgrade I/O Module file.\r\n"
    "    -ib         : Upgrade iSCSI boot code to support IPv4.\r\n"
    "    -ib_ipv6    : Upgrade iSCSI boot code to support IPv6.\r\n"
    "    -ib_ipv4n6  : Upgrade iSCSI boot code to support IPv4 and IPv6.\r\n"
    "    The [-c], [-p] option is valid only when -ib, -ib_ipv6, or -ib_ipv4n6 option is specified.\r\n"
    "    -c          : Upgrade the iSCSI configuration along with iSCSI boot code.\r\n"
    "    -p          : Upgrade the iSCSI configuration program along with iSCSI boot code.\r\n"
    "    new_image   : Input firmware binary file.\r\n"
    "    save_image  : Backup file to save the current complete NVRAM image.\r\n",
    // 7 phy
    "\r\nUsage: phy {-ver | -upg <filename>}\r\n"
    "   This command can display version or upgrade PHY firmware.\r\n"
    "   -ver\t: display the current PHY firmware version.\r\n"
    "   -upg\t: upgrade the PHY firmware from <filename>.\r\n",
    // 8 dumpnvram
    "\r\nUsage: dumpnvram {<filename>}\r\n"
    "\r\n"
    "    Dumps the NVRAM contents to the specified file.\r\n" PATH_LINES,
    // 9 restorenvram
    "\r\nUsage: restorenvram {<filename>} [idmatch] [config [mac]]\r\n"
    "\r\n"
    "    This command restores the complete NVRAM image from a file.\r\n"
    "    Verifications are performed against the source NVRAM image\r\n"
    "    before it is written to the NVRAM of the selected device.\r\n"
    "    The source NVRAM image is not written\r\n"
    "    when any of these verifications fails.\r\n"
    "\r\n"
    "        filename : Input NVRAM image file name.\r\n"
    "                   Use forwardslash or double backslashes in the file path.\r\n"
    "        idmatch  : Match all 4 PCI IDs.\r\n"
    "        config   : The configuration area is copied from the source image except for the MAC address.\r\n"
    "                   The configuration area includes the MAC address and various other options.\r\n"
    "        mac      : Is applicable only when 'config' option is specified.\r\n"
    "                   All configurations are then copied including the MAC address.\r\n",
    // 10 show
    "\r\nUsage: show <begin_addr> [<nbytes>]\r\n"
    "    This command reads a DWORD or nBytes from NVRAM at the begin_addr offset.\r\n",
    // 11 write
    "\r\nUsage: write <addr> <value1> [<value2>...]>\r\n"
    "    This command writes NVRAM beginning at the offset addr \r\n"
    "    with the 32bit value 'value1' 'value2'...\r\n",
    // 12 version
    "\r\nUsage: version\r\n"
    "    display version of this program.\r\n",
    // 13 -w
    "The function enables or disables WOL setting.\r\n"
    "\r\n"
    "Usage: -w {<value>}\r\n"
    "    set <value> to '1' to enable WOL.\r\n"
    "    set <value> to '0' to disable WOL.\r\n",
    // 14 cfg: built from the option table shared with odflash
    "",
    // 15 xcfg
    "\r\nUsage: xcfg [<option=choice>]\r\n"
    "\r\n"
    "    Without options the command runs in interactive mode: the current NVRAM\r\n"
    "    configuration is listed and may be changed and saved.\r\n"
    "    With options it runs in scripted mode: only the given setting is changed.\r\n"
    "    See the NVRAM configuration application note of the controller family for the options.\r\n",
    // 16 verify
    "\r\nUsage: verify {<filename>}\r\n"
    "    This command does checksum verification on the input file.\r\n",
    "",
    // 18 _reset
    "\r\nUsage: reset \r\n"
    "    resets the currently selected/active device.\r\n",
    // 19 reset
    "\r\nUsage: reset \r\n"
    "    restart driver of the selected NIC.\r\n"
    "    This command is valid in Command Line Mode only.\r\n",
    // 20 prg
    "\r\nUsage: prg {-ib|-ib_ipv6|-ib_ipv4n6|-nbx} {<new_image>} [-c] [-p]\r\n"
    "\r\n"
    "    This command reads code from a file and program into specified firmware area.\r\n"
    "    -ib         : Program iSCSI boot code to support IPv4.\r\n"
    "    -ib_ipv6    : Program iSCSI boot code to support IPv6.\r\n"
    "    -ib_ipv4n6  : Program iSCSI boot code to support IPv4 and IPv6.\r\n"
    "    -nbx        : Program NBX firmware.\r\n"
    "    new_image   : Input firmware binary file.\r\n"
    "    -c          : Program iSCSI CFG, only valid when -ib, -ib_ipv6, or -ib_ipv4n6 is used.\r\n"
    "    -p          : Program iSCSI CFG program, only valid when -ib, -ib_ipv6, or -ib_ipv4n6 is used.\r\n",
};

#undef PATH_LINES

}  // namespace

// Apart from kUsageCfg, the result is a string literal that lives as long as the program, so
// callers must not free it. Id 5, for example, gives the crc text.
const char* UsageText(unsigned id) {
  // This test has to come before the table lookup: slot 14 holds an empty string, so without it
  // the cfg command would show no usage at all.
  if (id == kUsageCfg) return common::CfgUsageText(common::CfgFamily::kSecond);
  // The id is unsigned, so one comparison covers both ends: 20 is the last index read, 21 gives
  // the empty string, and -1 converted to unsigned is a huge number that gives it too. The 21 must
  // grow with the size of kTexts, or texts added at the end would not be reached.
  return id < 21 ? kTexts[id] : "";
}

// An id without a text prints nothing, and the caller gets no sign of it.
void Cod2Helper::PrintUsage(unsigned id) {
  const char* text = UsageText(id);
  // The first character is enough to spot the empty string. The text is passed as an argument for
  // %s and not as the format, so a percent sign in a usage text is printed as it stands instead of
  // being read as a conversion.
  if (*text != '\0') Output(kNormal, "%s", text);
}

}  // namespace od2
