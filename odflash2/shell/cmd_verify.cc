// The strict positional pre-checks that a one-shot upgrade or restorenvram
// passes before anything is evaluated: they give the image kind and the
// file names the one-shot path needs to find the adapters a file fits.
#include <strings.h>
#include <sys/stat.h>

#include "common/result_codes.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/commands.h"

namespace od2 {

using namespace common::result;

namespace {

bool Is(const std::string& w, const char* option) { return strcasecmp(w.c_str(), option) == 0; }

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int Refuse(int code, const char* text) {
  gpToolHlp->Output(kError, "%s", text);
  return code;
}

int MissingFile() { return Refuse(kFileMissing, Cod2Helper::GetErrorString(kFileMissing).c_str()); }

}  // namespace

bool UpgradeKindWord(const std::string& word, eFwFileType* kind) {
  static const struct {
    const char* word;
    eFwFileType kind;
  } kWords[] = {{"-bc", kBootCode}, {"-nbx", kNBX},        {"-ipmi", kIPMI},         {"-ump", kUMP},
                {"-ncsi", kNCSI},   {"-ib", kISCSI},       {"-ib_ipv6", kISCSI},     {"-ib_ipv4n6", kISCSI},
                {"-m_pn", kMPN},    {"-l2t", kL2T}};
  for (const auto& k : kWords) {
    if (Is(word, k.word)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

int VfyUpgradeCmd(const std::vector<std::string>& words, eFwFileType* kind, std::string* newImage,
                  std::string* saveImage) {
  if (words.size() < 3) return Refuse(kUsage, "Not enough parameters.\r\n");
  std::size_t at = 1;
  if (Is(words[at], "-noreset")) ++at;
  if (at < words.size() && Is(words[at], "-F")) ++at;
  if (at >= words.size() || !UpgradeKindWord(words[at], kind)) {
    gpToolHlp->Output(kError, "Unrecognized parameter: %s.\r\n", at < words.size() ? words[at].c_str() : "");
    return kUsage;
  }
  ++at;
  if (at < words.size() && words[at] == "-c") ++at;
  if (at < words.size() && words[at] == "-p") ++at;
  if (newImage->empty()) {
    if (at >= words.size()) return Refuse(kUsage, "Missing file name parameter.\r\n");
    if (!FileExists(words[at])) return MissingFile();
    *newImage = words[at];
    if (at + 1 < words.size()) *saveImage = words[at + 1];
    at += 2;
  }
  if (at < words.size()) return Refuse(kUsage, "Too many parameter.\r\n");
  return 0;
}

int VfyRestoreCmd(const std::vector<std::string>& words, eFwFileType* kind, std::string* file, bool* mac) {
  if (words.size() < 2) return Refuse(kUsage, "Not enough parameters.\r\n");
  if (!FileExists(words[1])) return MissingFile();
  *file = words[1];
  *mac = false;
  // The optional words in their one order: idmatch, config, mac, then
  // force or verify (engineering mode only); mac only after config.
  const std::string usage = Cod2Helper::GetErrorString(kUsage);
  int stage = 0;  // the last stage seen: 1 idmatch, 2 config, 3 mac, 4 force/verify
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& w = words[i];
    int next = 0;
    if (Is(w, "idmatch")) next = 1;
    if (Is(w, "config")) next = 2;
    if (Is(w, "mac")) next = 3;
    if ((Is(w, "force") || Is(w, "verify")) && gpToolHlp->IsEngMode()) next = 4;
    if (stage == 4) return Refuse(kUsage, "Too many parameter.\r\n");
    const bool second = i == 2 && next != 1 && next != 2;
    if (next == 0 || next <= stage || second || (next == 3 && stage != 2)) return Refuse(kUsage, usage.c_str());
    if (next == 1) g_bIdMatchFlag = true;
    if (next == 3) *mac = true;
    stage = next;
  }
  *kind = kDump;
  return 0;
}

}  // namespace od2
