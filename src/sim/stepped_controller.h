// The model fed one byte at a time, each carried out (and its reply made) before the next
// comes, so that its state after a byte is what that byte did, whatever the timing. For
// asking the model what a line means or whether it takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/controller.h"

namespace pl790 {

class SteppedController {
 public:
  void feed(std::uint8_t byte);
  void feed(std::string_view bytes);
  const Controller& controller() const { return c_; }
  // The replies made since the last call.
  std::string take_replies();

 private:
  Controller c_;
  Nanos t_ = 0;
  std::string replies_;
};

}  // namespace pl790
