/*
 * Splits text into numbered lines, reads whole files, and writes a file only where no data is held
 * yet. ParseTextFile feeds a file's content to a parser, while WriteTextOnce looks for existing
 * content, runs the formatter and then creates the file. The formatter therefore runs before the
 * target is opened, and its failure leaves the path untouched.
 */
#include "odflash2/tengig/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "common/user_file.h"

namespace od2::tengig {

// A final LF adds no empty line: "a\n" gives one line, "a\n\nb" three. On failure the lines before
// the long one stay in the vector.
bool SplitTextLines(std::string_view content, std::vector<TextLine>& lines, std::string& error) {
  lines.clear();
  std::size_t number = 0;
  while (!content.empty()) {
    ++number;
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    // The CR goes before the length test, so a CRLF line may hold the full 1023 characters.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxTextLine) {
      error = "Line " + std::to_string(number) + " is longer than " + std::to_string(kMaxTextLine) +
              " characters\n";
      return false;
    }
    lines.push_back({number, std::string(line)});
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string& content) {
  const int fd = common::OpenUserFileRead(path, nullptr);
  if (fd < 0) return false;
  content.clear();
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  // Zero means end of file, a negative count a read error; content then keeps what was read so
  // far.
  return n == 0;
}

bool WriteNewTextFile(const std::string& path, std::string_view text, bool* existed) {
  *existed = false;
  const int fd = common::OpenUserFileWrite(path, common::WriteMode::kAppend, 0644, nullptr);
  if (fd < 0) {
    // A name that exists as no regular file of its own (a link, a FIFO)
    // counts as taken.
    struct stat st {};
    *existed = ::lstat(path.c_str(), &st) == 0;
    return false;
  }
  struct stat st {};
  // The size is taken from the open descriptor, so the check concerns the very file that would be
  // written.
  if (::fstat(fd, &st) != 0 || st.st_size != 0) {
    *existed = true;
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A short write goes on from done; zero or an error ends the loop.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs after a failed write too, and its own failure counts.
  return ::close(fd) == 0 && ok;
}

bool ParseTextFile(const std::string& path, TextParser parse, std::vector<std::uint8_t>& image, std::string& error) {
  std::string content;
  if (!ReadTextFile(path, content)) {
    error = "Can't read file.\n";
    return false;
  }
  return parse(content, image, error);
}

int WriteTextOnce(const std::string& path, const char* exists,
                  const std::function<bool(std::string& text, std::string& error)>& format, std::string& error) {
  std::string content, text;
  // A file that cannot be read passes here like an empty one; WriteNewTextFile tests again once it
  // is open.
  if (ReadTextFile(path, content) && !content.empty()) {
    error = exists;
    return 1;
  }
  if (!format(text, error)) return 1;
  bool existed = false;
  if (!WriteNewTextFile(path, text, &existed)) {
    error = existed ? exists : "Can't write file " + path + "\n";
    return 1;
  }
  return 0;
}

std::string_view remove_white_spaces(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string strtoupr(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace od2::tengig
