// Files written whole or not at all (kesta's pictures of the display, kesta-pxl's output): a
// reader never sees half a file, and an earlier one stays until the new one is whole.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kesta {

// A file of its own made in `dir` (".STEM.XXXXXX", created exclusively, so that nothing planted
// there is followed) and open for writing in `fd`; "" when it cannot be made, with errno set.
std::string make_private_temporary(const std::filesystem::path& dir, const std::string& stem,
                                   int& fd);

// `fill` writes the content to a private temporary file beside `path` (its name given; false
// when it fails), which then takes `path`'s place with the mode the umask allows. A `path` that
// exists and is not a regular file (a device, a FIFO, a symbolic link, a directory) is refused
// rather than replaced. Nullopt when done; else the reason, and nothing is left behind.
std::optional<std::string> write_file_whole(
    const std::string& path, const std::function<bool(const std::string& temporary)>& fill);

// `text` written whole to `path`, as write_file_whole does: nullopt when done, else the reason.
std::optional<std::string> write_text_whole(const std::string& path, const std::string& text);

}  // namespace kesta
