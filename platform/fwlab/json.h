// A small JSON writer for fwlab's --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fwlab {

// Builds one JSON text by appending to a string and places the commas itself. An opening bracket
// pushes an entry that tells whether the next element is the first at that level, and a key sets a
// flag so that its value gets no comma. The writing calls return the writer, so they chain.
// Callers must pair Begin with End and put a key before a value in an object, as nothing here
// checks it.
class Json {
 public:
  Json& BeginObject() { return Open('{'); }
  Json& EndObject() { return Close('}'); }
  Json& BeginArray() { return Open('['); }
  Json& EndArray() { return Close(']'); }
  Json& Key(std::string_view k) {
    Separate();
    Quote(k);
    out_ += ':';
    after_key_ = true;
    return *this;
  }
  Json& Str(std::string_view v) {
    Separate();
    Quote(v);
    return *this;
  }
  Json& Num(std::uint64_t v) {
    Separate();
    out_ += std::to_string(v);
    return *this;
  }
  Json& Int(std::int64_t v) {
    Separate();
    out_ += std::to_string(v);
    return *this;
  }
  Json& Bool(bool v) {
    Separate();
    out_ += v ? "true" : "false";
    return *this;
  }
  Json& Field(std::string_view k, std::string_view v) { return Key(k).Str(v); }
  Json& Field(std::string_view k, const char* v) { return Key(k).Str(v); }
  Json& Field(std::string_view k, std::uint64_t v) { return Key(k).Num(v); }
  Json& Flag(std::string_view k, bool v) { return Key(k).Bool(v); }
  std::string Text() const { return out_ + "\n"; }

 private:
  Json& Open(char c) {
    // Runs before the push, so the comma is decided by the enclosing level and not by the new one.
    Separate();
    out_ += c;
    first_.push_back(true);
    return *this;
  }
  Json& Close(char c) {
    out_ += c;
    first_.pop_back();
    return *this;
  }
  // For {"a":1,"b":2}: key a is first and gets no comma, 1 just clears after_key_, and key b finds
  // the level used and writes the comma.
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  void Quote(std::string_view s) {
    out_ += '"';
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass for control
    // characters below 0x20.
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        static const char* hex = "0123456789abcdef";
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }

  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace fwlab
