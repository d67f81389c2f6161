// What a command line does in the model, in a few words, for people reading a trace:
// "box outline from (10,60) to (230,5)". Whether the controller takes the line is not decided
// here: the model itself says so.
#pragma once

#include <string>

#include "sim/command.h"
#include "sim/controller.h"

namespace pl790 {

// `before` is the controller as it stood when the line arrived (for the graphics row's place).
std::string command_words(const Command& c, const Controller& before);

// The name of a byte that the controller takes as a control byte, or nullptr.
const char* control_name(std::uint8_t byte);

}  // namespace pl790
