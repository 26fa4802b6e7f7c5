// Console output, the log file and the prompts of odflash. Every text goes
// to standard output unchanged (texts carry their own "\r\n") and is copied
// to the log file when one is open. Colours have no effect.
#pragma once

namespace od1 {

int Output(unsigned short colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Stores `rc` through `code` and prints the message in the colour's low 16 bits.
int LogPrnt(int* code, int rc, int colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Writes `text` to the log file when one is open.
void LogToFile(const char* text);
void DebugPrint(const char* format, ...);
int SetCursorColor(unsigned short colour);

// Reads one line of at most 127 characters into `buffer` (at least 128
// bytes) without its newline and stores the buffer in `line`: 0. A longer
// line is discarded whole and read as an empty line. End of input, or a
// signal during the read: null and 12.
int GetUserInput(char* buffer, char** line);
// Prints the prompt and reads an answer; `key` gets the first character (0
// for an empty line). 12 when closing or at end of input.
int scrn_response(int* key, unsigned short colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
// scrn_response with the key turned to upper case.
int scrn_yes_no(int* key, unsigned short colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Prints the message and waits for a line.
int scrn_dispWait(unsigned short colour, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Result of reading one shell line.
enum class LineStatus { kLine, kEnd, kTooLong };
// Reads one line into `buffer` (at most size - 1 characters, without the
// newline; `newline` tells whether one ended it). A longer line is read to
// its end and reported as kTooLong.
LineStatus ReadLine(char* buffer, int size, bool* newline);

}  // namespace od1
