// kesta --script and --prompt: the user's own commands over the link that kesta opens for the
// demonstration, with its trace and the simulated display's end picture.
#pragma once

#include <optional>

#include "app/options.h"
#include "outputs/lcd_pictures.h"

namespace kesta {

// Returns the exit status: 0 at the script's end (or Ctrl+D at the prompt), 1 for a script
// that cannot be read or is wrong (nothing sent) and for a fatal error, 130 for a break.
int run_script(const Options& options, const std::optional<LcdPictureNames>& pictures);

}  // namespace kesta
