/*
 * Holds the built-in help of the command shell as a lookup from a numeric id to a ready-made text.
 * The lookup is one switch with no state: nothing is built, formatted or printed here, so the
 * caller gets a pointer and does the output. The texts are string literals in this file, except
 * for one id whose text comes from the shared configuration code. An id without a text gives a
 * null pointer, which the caller has to test before use.
 */
#include "odflash/shell/usage.h"

#include "common/cfg_request.h"

namespace od1 {

// The literals live for the whole run, so the caller may keep the pointer but must neither free
// nor change the text. As id is unsigned, a caller passing -1 ends up with a huge value and gets
// nullptr, not an out-of-range read.
const char* UsageText(unsigned id) {
  // Each case returns directly, so there is no break; a case added without a return would fall
  // through and show the next command's help. The ids are fixed by these labels, not by position,
  // so moving a case is harmless but renumbering one changes which help a caller gets.
  switch (id) {
    case 1:
      return "Usage: q\r\n"
             "    exit the program.\r\n";
    case 2:
      return "Usage: dev [<number>]\r\n"
             "    number      : Index of the adapter to be selected as target device\r\n";
    case 3:
      return "Usage: log [<filename>]\r\n"
             "    filename    : The file to log all the output to. \r\n"
             "                    If no filename is supplied, the currently open log \r\n"
             "                    file will be closed.\r\n";
    case 4:
      // The type keys are typed out here and not taken from a table, so a key added to or dropped
      // from the command needs a matching edit in this list.
      return "Usage: dir [-delete <type>]\r\n"
             "    display/delete file directory in NVRAM.\r\n"
             "    <type> can be one of the following keys:\r\n"
             "    NBX, ASFINIT, ASFCPUA, ASFCPUB, ASFCFG, ISCSICFG\r\n"
             "    ISCSIPRG, ISCSIBOOT, ISCSICFG1, APECFG, APECODE\r\n"
             "    APEUPDATE, APEDATA, APEWEBDATA, EXTVPD\r\n";
    case 5:
      return "Usage: crc\r\n"
             "    Verifies the checksum of the firmware images.\r\n";
    case 6:
      // The "\n" that opens the next piece follows a "\r\n" and so makes a blank line. Texts 8 and
      // 18 do the same, and turning these into "\r\n" would change the bytes that are output.
      return "Usage: upgrade [noreset] [-F] {-bc|-nbx|-asf|-ipmi|-ump|-mgmt|-ib|-ib_ipv6|-ib_ipv4n6} [-c] [-p] {<new_image>} [<save_image>]\r\n"
             "\n    This command reads code from a file and program into specified firmware area.\r\n"
             "    -noreset    : NIC is NOT reset after firmware upgrade, valid in Command Line Mode only.\r\n"
             "    -F          : Force upgrade without checking version.\r\n"
             "    -bc         : Upgrade bootcode.\r\n"
             "    -nbx        : Upgrade NBX(PXE) code.\r\n"
             "    -asf        : Upgrade ASF.\r\n"
             "    -ipmi       : Upgrade IPMI.\r\n"
             "    -ump        : Upgrade UMP.\r\n"
             "    -mgmt       : Upgrade DASH.\r\n"
             "    -ib         : Upgrade iSCSI boot code to support IPv4.\r\n"
             "    -ib_ipv6    : Upgrade iSCSI boot code to support IPv6.\r\n"
             "    -ib_ipv4n6  : Upgrade iSCSI boot code to support IPv4 and IPv6.\r\n"
             "    The [-c], [-p] option is valid only when -ib option is specified.\r\n"
             "    -c          : Upgrade the iSCSI configuration along with iSCSI boot code.\r\n"
             "    -p          : Upgrade the iSCSI configuration program along with iSCSI boot code.\r\n"
             "    new_image   : Input firmware binary file.\r\n"
             "    save_image  : Backup file to save the current complete NVRAM image.\r\n"
             "                  The NVRAM content will not be saved if save_image is not specified.\r\n"
             "\n";
    case 7:
      return "Usage: dumpnvram {<filename>}\r\n"
             "    This command reads the complete NVRAM contents and saves it to a file.\r\n";
    case 8:
      // The brackets nest: mac counts only after config. With "config" the source image's settings
      // are copied but not its MAC address; with "config mac" the address is copied too.
      return "Usage: restorenvram {<filename>} [idmatch] [config [mac]]\r\n"
             "\n    This command restores the complete NVRAM image from a file.\r\n"
             "    Before writing the NVRAM image to the adapter, verifications \r\n"
             "    will be performed against the source NVRAM image.\r\n"
             "    If there is a failure in the verification process, the image \r\n"
             "    will not be written to the adapter. \r\n"
             "\r\n"
             "        filename    : Input NVRAM image file name.\r\n"
             "        idmatch     : Match all 4 PCI IDs.\r\n"
             "        config      : Means configuration area will be copied from \r\n"
             "                        the source image except for the MAC address.\r\n"
             "                        Configuration area includes MAC address and \r\n"
             "                        various other options.\r\n"
             "        mac         : Is applicable only when 'config' option is specified.\r\n"
             "                        When 'mac' is specified, all configurations are copied \r\n"
             "                        including the MAC address.\r\n"
             "\n";
    case 9:
      // This text and that of id 17 open with a description, so code must not expect each text to
      // begin with "Usage:".
      return "The function reads data from file and program into nvram. The file name\r\n"
             "must be specified in the parameter.\r\n"
             "\nUsage: seprg option new_image [save_image]\r\n"
             "    'new_image' is the new ASF/IPMI image file.\r\n"
             "    'save_image' is the file to save current complete NVRAM image.\r\n"
             "    option:\r\n"
             "    -a     Program ASF Firmware\r\n";
    case 10:
      // The nested brackets make the file names positional: two names set the init and rx images,
      // and a tx image can be given only after both.
      return "Usage: asfprg [<init_img> [<rx_img> [<tx_img>]]]\r\n"
             "    The default files names are asfeinit.bin, asfecpua.bin, and asfecpub.bin,\r\n"
             "    which can be over written by parameters.\r\n"
             "    For Q18 based controller, the default files names are asfe5ini.bin, asfe5cpa.bin\r\n"
             "    and asfe5cpb.bin\r\n";
    case 11:
      return "Usage: secfg\r\n"
             "    Configure NVRAM.\r\n";
    case 12:
      return "Usage: asfcfg\r\n";
    case 13:
      return "Usage: erase {entry | all}\r\n"
             "    all   : will erase all entries in NVRAM directory.\r\n"
             "    entry : is the entry number of a NVRAM directory.\r\n";
    case 14:
      // Because numbers are read as hexadecimal, a start of 100 means byte 256; the same holds for
      // sewrite below.
      return "Usage: seread start[-end | len]\r\n"
             "    Read NVRAM content. All numbers are expected in hexadecimal format.\r\n";
    case 15:
      return "Usage: sewrite start[-end | len] data\r\n"
             "    Write NVRAM content. All numbers are expected in hexadecimal format.\r\n";
    case 16:
      return "Usage: version\r\n"
             "    display version of this program.\r\n";
    case 17:
      return "The function enables or disables WOL setting.\r\n"
             "\r\n"
             "Usage: -w {<value>}\r\n"
             "    set <value> to '1' to enable WOL.\r\n"
             "    set <value> to '0' to disable WOL.\r\n";
    case 18:
      // The tabs line the colons up at column 16 with 8-column stops: "    -ib" is 7 wide and
      // needs two tabs, "    -nbx" is 8 wide and needs one. A renamed option may need a different
      // number of tabs.
      return "Usage: prg {-ib|-nbx} {<new_image>} [-c] [-p]\r\n"
             "\n    This command programs NVRAM with the specified firmware image.\r\n"
             "    -ib\t\t: program iSCSI bootcode.\r\n"
             "    -nbx\t: program NBX firmware.\r\n"
             "    new_image\t: Input firmware binary file.\r\n"
             "    -c\t\t: program iSCSI CFG, only valid when -ib is used.\r\n"
             "    -p\t\t: program iSCSI CFG program, only valid when -ib is used.\r\n"
             "\n";
    case 19:
      // The wording for this id is kept in the common configuration code and chosen by the family
      // argument, so it has to be edited there. The pointer is passed on unchanged.
      return common::CfgUsageText(common::CfgFamily::kFirst);
    case 20:
      return "Usage: reset\r\n"
             "    restart driver of the selected NIC.\r\n"
             "    This command is valid in Command Line Mode only.\r\n";
    case 22:
      return "Usage: otpchk [-mac] {<filename>}\r\n"
             "    This command compare OTP content with the content of the specified file.\r\n";
    default:
      return nullptr;  // ids 0, 21 and above 22 have no text
  }
}

}  // namespace od1
