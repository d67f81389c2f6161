// pl790-sim's own terminal: the display drawn live where the terminal has room for it, and the
// line that says how to connect always last, so that it stays in view in any terminal.
#pragma once

#include <string>
#include <vector>

namespace pl790 {

class SimScreen {
 public:
  // `header` stands above the display; `connect` is the last line, there from the start.
  // Drawn live only when `live` and standard output is a terminal.
  SimScreen(bool live, std::string header, std::string connect);
  ~SimScreen();
  SimScreen(const SimScreen&) = delete;
  SimScreen& operator=(const SimScreen&) = delete;

  // The display's lines (and its status line), drawn when they fit; a resize is followed.
  void draw(const std::vector<std::string>& lines);

 private:
  bool fits(const std::vector<std::string>& lines) const;
  void say_no_room(const std::vector<std::string>& lines);

  bool live_;
  std::string header_;
  std::string connect_;
  bool drawing_ = false;  // the display stands on the terminal
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace pl790
