// Standard output and error for a program's main function run inside a test.
#pragma once

#include <cstdio>
#include <string>

namespace kesta {

// Two temporary streams to hand to the program; take() closes them and says what each holds.
class CapturedStreams {
 public:
  CapturedStreams() : out(std::tmpfile()), err(std::tmpfile()) {}
  ~CapturedStreams() { take(); }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  struct Texts {
    std::string out, err;
  };
  Texts take() {
    Texts t{drain(out), drain(err)};
    out = err = nullptr;
    return t;
  }

  std::FILE* out;
  std::FILE* err;

 private:
  static std::string drain(std::FILE* f) {
    if (f == nullptr) return {};
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
};

}  // namespace kesta
