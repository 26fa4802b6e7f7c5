// The command table of odflash, its dispatcher, the interactive shell and
// the command-line path.
#pragma once

namespace od1 {

struct CMD_ENTRY {
  const char* name;  // compared exactly; null ends the table
  unsigned usage;    // id of the usage text
  int (*handler)(int argc, char** argv);
  const char* description;
  unsigned visibility;  // 0 always, 1 with -eng or -nseg, 2 with -nseg
};

extern const CMD_ENTRY cmd_list[];

int ExecuteCmd(int count, char** words);
int HandleInteractiveCmds();
int DoCmdFromParams(int argc, char** argv, unsigned first);
void PrintUsage(unsigned id);

// Host handlers: the module ones fill a fresh service table and call the
// command module.
int CmdHelp_Wrapper(int argc, char** argv);
int CmdVersion_Wrapper(int argc, char** argv);
int CmdLog_Wrapper(int argc, char** argv);
int CmdDev_Wrapper(int argc, char** argv);
int CmdQuit_Wrapper(int argc, char** argv);

// Splits a shell line into words: blanks, tabs, carriage returns and
// newlines separate words; a double-quoted group is one word without its
// quotes. False when a quote has no closing partner. At most `max` words.
bool SplitCommandLine(char* line, char** words, int max, int* count);

// Folds one adapter's result into the run's code under -all: 18 is sticky,
// a failure replaces 0 or 95, otherwise the first failure stays.
int FoldResult(int run, int result);

}  // namespace od1
