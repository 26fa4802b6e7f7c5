// fwlab: creates and inspects simulated servers for the management library
// stand-in.
#include <iostream>
#include <string_view>

#include "platform/fwlab/commands.h"
#include "platform/sim/kv_file.h"

namespace fwlab {
namespace {

// Turns the command line into a Command and gives it to the handler whose name equals the first
// word. Parse sorts the remaining words into plain words and options, and the handler does the
// work and writes to standard output. Failures arrive as exceptions, which Main maps to exit
// codes: 2 for wrong usage, 1 for other errors, 0 when the handler returns. The help text goes to
// standard output when asked for and to standard error after wrong usage.
constexpr std::string_view kUsage =
    "Usage: fwlab COMMAND ... [--json]\n"
    "  create DIR                        make the default simulated server in DIR\n"
    "  add DIR PROFILE [--mac HEX12] [--nvram FILE] [--if NAME[,NAME]]\n"
    "                  [--bootcode MAJOR.MINOR[.BUILD]] [--bootagent A.B.C]\n"
    "                                    add a part (one adapter per port)\n"
    "  profiles                          list the chip-line profiles\n"
    "  list DIR                          adapters with their identity and state\n"
    "  versions DIR                      firmware versions as the library reports them\n"
    "  counters DIR [ADAPTER] [--reset]  calls, words, changed bytes, restarts, device time\n"
    "  fault DIR ADAPTER set OP N CODE [TIMES]   fail the Nth call of OP with CODE\n"
    "  fault DIR ADAPTER powercut N [OP] cut power during the Nth NVRAM (or OP) write\n"
    "  fault DIR ADAPTER silent OP N     the Nth write reports success, writes nothing\n"
    "  fault DIR ADAPTER flip OP N       the Nth read returns bit 0 flipped\n"
    "  fault DIR ADAPTER clear|show\n"
    "  set DIR KEY VALUE                 library_version, handles_change_on_refresh,\n"
    "                                    ADAPTER.if_up, ADAPTER.driver_version, ADAPTER.reg.OFFSET, ...\n"
    "  nvram DIR ADAPTER [--out FILE]    dump the NVRAM (hex, or the bytes to FILE)\n"
    "  bmc DIR show|init                 the management controller: storage, session, partitions\n"
    "  bmc DIR set KEY VALUE             storage_type, access, session none, manifest_ms, create_ms,\n"
    "                                    dropbox_limit_blocks, monolithic, depcheck_level A.B, psu_count, ...\n"
    "  bmc DIR partition add LABEL [SLOT] | partition remove LABEL\n"
    "  bmc DIR files [LABEL|dropbox]     files of the partitions and the drop box\n"
    "  bmc DIR journal                   the journal log\n"
    "  bmc DIR log [--reset]             every request and answer, with the simulated time\n"
    "  bmc DIR clock [MS | advance MS]   the simulated time\n"
    "  bmc DIR fault KIND REQUEST N [CODE] [TIMES] | fault clear|show\n"
    "                                    KIND: refuse (CODE), delivery (CODE), noreturn, neverdone\n"
    "  host DIR show|init                the simulated host: system, root, HAL, mounts, device links\n"
    "  host DIR os NAME | root yes|no | hal none|running|stopped | arbitrator on|off | library PATH\n"
    "  host DIR commands [--reset]       every host command the storage library ran, in order\n"
    "ADAPTER is an interface name; \"server\" names the calls that name no adapter.\n"
    "OP is a library operation without its Tavi prefix, e.g. ReadFirmware.\n";

// Options that take a value; --json and --reset stand alone.
bool TakesValue(std::string_view name) {
  // Names come without their dashes. Parse refuses a name that is not listed here as unknown, so a
  // new option with a value has to be added.
  return name == "mac" || name == "nvram" || name == "if" || name == "bootcode" || name == "bootagent" ||
         name == "out";
}

// Options may stand anywhere after the command, as plain words keep their order without them:
// "list --json DIR" and "list DIR --json" give the same Command.
Command Parse(int argc, char** argv, int first) {
  Command c;
  for (int i = first; i < argc; ++i) {
    const std::string_view w = argv[i];
    if (!w.starts_with("--")) {
      c.words.emplace_back(w);
      continue;
    }
    const std::string name(w.substr(2));
    if (name == "json") {
      c.json = true;
    } else if (name == "reset") {
      // Stored with an empty value, since handlers ask whether Option("reset") is null and do not
      // read the text.
      c.options.emplace_back(name, "");
    } else if (TakesValue(name)) {
      if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
      // Stepping i here keeps the value from being read again as a plain word. The next word is
      // taken as it is, even if it starts with dashes.
      c.options.emplace_back(name, argv[++i]);
    } else {
      throw UsageError("unknown option " + std::string(w));
    }
  }
  return c;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    // Naming no command is wrong usage, so the help goes to standard error with 2, whereas "fwlab
    // help" prints it to standard output with 0.
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view name = argv[1];
  using Handler = void (*)(const Command&, std::ostream&);
  struct Entry {
    std::string_view name;
    Handler handler;
  };
  // A new command needs a row here and its lines in kUsage. Names must match in full.
  static constexpr Entry kCommands[] = {
      {"create", CmdCreate}, {"add", CmdAdd},           {"set", CmdSet},          {"fault", CmdFault},
      {"profiles", CmdProfiles}, {"list", CmdList},     {"versions", CmdVersions}, {"counters", CmdCounters},
      {"nvram", CmdNvram},
      {"bmc", CmdBmc},
      {"host", CmdHost},
  };
  try {
    for (const Entry& e : kCommands)
      if (e.name == name) {
        // Parse runs inside the try block, so a bad option is reported like any other usage error.
        // A handler has no return value and signals failure by throwing.
        e.handler(Parse(argc, argv, 2), std::cout);
        std::cout.flush();
        return 0;
      }
    // Help is recognized as the first word. After a command, as in "list --help", Parse refuses it
    // as an unknown option.
    if (name == "help" || name == "--help" || name == "-h") {
      std::cout << kUsage;
      return 0;
    }
    throw UsageError("unknown command " + std::string(name));
  } catch (const UsageError& e) {
    // Handlers are tried in order, and this one stands before the general one so that wrong usage
    // ends with 2 and the help text.
    std::cerr << "fwlab: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    // For example a directory that holds no server: the message stands alone, because the usage
    // text would not help.
    std::cerr << "fwlab: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace
}  // namespace fwlab

int main(int argc, char** argv) { return fwlab::Main(argc, argv); }
