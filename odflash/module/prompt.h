// The questions, pauses and input lines of the command module's menus,
// through the service table. Command-line mode asks nothing: every question
// counts as answered yes.
#pragma once

#include <string>

namespace od1 {

bool CommandLineMode();
// One line typed by the user, at most 127 characters (a longer line comes
// back empty after a message). 0; 12 at the end of input or on a closing
// signal; 60 when the table has no input slot.
int ReadUserLine(std::string& line);
// A yes/no question: 0 with `yes` set (always yes in command-line mode), or
// the prompt's code; 55 without the slot.
int AskQuestion(unsigned short colour, bool& yes, const char* question);
// One key typed at a prompt (upper-cased), asked in every mode: 0 with
// `key`, or the prompt's code; 55 without the slot.
int AskKey(unsigned short colour, int& key, const char* prompt);
// A message and a pause for any key: 0 or the prompt's code (55 without the
// slot). Asked in command-line mode too, as the menus that use it read
// their input anyway.
int WaitDisplay(unsigned short colour, const char* message);

}  // namespace od1
