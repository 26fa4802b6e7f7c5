// The command handlers of the odflash command module. Each takes the word
// count and the words (the command word first) and returns a result code; 2
// makes the dispatcher print the usage text.
#pragma once

#include <cstdint>

namespace od1 {

int CmdDev(int argc, char** argv);
int CmdQuit(int argc, char** argv);
int CmdLog(int argc, char** argv);
int CmdDir(int argc, char** argv);
int CmdUpgfrm(int argc, char** argv);
int CmdDumpNvram(int argc, char** argv);
int CmdSeChkSum(int argc, char** argv);
int CmdRestoreNvram(int argc, char** argv);
int CmdAsfPrg(int argc, char** argv);
int CmdErase(int argc, char** argv);
int CmdSeRead(int argc, char** argv);
int CmdSeWrite(int argc, char** argv);
int CmdSeCfg(int argc, char** argv);
int CmdAsfCfg(int argc, char** argv);
int CmdSePrg(int argc, char** argv);
int CmdWol(int argc, char** argv);
int CmdNvmPrg(int argc, char** argv);
int CmdNvmCfg(int argc, char** argv);
int CmdNicReset(int argc, char** argv);
int CmdOtpChk(int argc, char** argv);

// Parses the range of show and write from word `index`: a start, then an
// inclusive end after "-" or a length (hexadecimal). Widens both to whole
// 32-bit words covering every byte asked for. A word with characters after
// its number, or an end before the start, gives length 0. Returns the index
// of the first word not used.
unsigned checkRange(unsigned index, int count, char** words, std::uint64_t& start, std::uint64_t& length);

// Opens `path` as the log file, a new file under the name (owner rw, group
// r). The previous log is closed first; on failure "Failed to create file
// %s\n" is printed and 10 returned, else 0.
int OpenLogFile(int* descriptor, const char* path);
void CloseLogFile(int* descriptor);

}  // namespace od1
