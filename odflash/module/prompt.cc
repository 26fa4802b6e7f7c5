/*
 * Asks the user for lines, keys and yes or no answers through the host's screen slots. Callers
 * must check the result before using the answer.
 */
#include "odflash/module/prompt.h"

#include "odflash/module/access.h"
#include "odflash/module/result.h"
#include "odflash/module/service.h"

namespace od1 {

bool CommandLineMode() { return (nvm::Flags() & kFlagCommandLine) != 0; }

int ReadUserLine(std::string& line) {
  line.clear();
  if (gpNvm == nullptr || gpNvm->GetUserInput == nullptr) return kNotSupported;
  char buffer[128] = {};  // the slot reads at most 127 characters
  char* text = nullptr;
  if (int rc = gpNvm->GetUserInput(buffer, &text); rc != kOk) return rc;
  // A close during the wait discards the input.
  if (nvm::Closing()) return kClosing;
  if (text != nullptr) line = text;
  // A terminal may end lines with "\r\n".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return kOk;
}

int AskQuestion(unsigned short colour, bool& yes, const char* question) {
  // Yes is the answer in command line mode, where nobody is asked. It also remains set when the
  // call fails, so test the result first.
  yes = true;
  if (CommandLineMode()) return kOk;
  if (gpNvm == nullptr || gpNvm->scrn_yes_no == nullptr) return kBadChipRevision;
  int key = 0;
  if (int rc = gpNvm->scrn_yes_no(&key, colour, "%s", question); rc != kOk) return rc;
  // Only a capital Y counts as yes; other keys mean no.
  yes = key == 'Y';
  return kOk;
}

// Unlike AskQuestion, this asks in command line mode too and returns the key itself.
int AskKey(unsigned short colour, int& key, const char* prompt) {
  key = 0;
  if (gpNvm == nullptr || gpNvm->scrn_yes_no == nullptr) return kBadChipRevision;
  return gpNvm->scrn_yes_no(&key, colour, "%s", prompt);
}

int WaitDisplay(unsigned short colour, const char* message) {
  if (gpNvm == nullptr || gpNvm->scrn_dispWait == nullptr) return kBadChipRevision;
  return gpNvm->scrn_dispWait(colour, "%s", message);
}

}  // namespace od1
