/*
 * Settles which directory the pictures are read from and words the message when one cannot be
 * opened. picture_search gathers the candidates from the command line, the working directory and
 * the place of the executable. choose_picture_directory takes the first that qualifies and records
 * why. PictureFiles keeps that choice, joins picture names to its path, and uses the recorded
 * reason to tell the user where it looked.
 */
#include "app/picture_directory.h"

#include <fstream>
#include <system_error>

#include "sections/lcd4_graphics.h"

namespace kesta {

namespace fs = std::filesystem;

namespace {

// The source tree a build directory was configured from, as its CMakeCache.txt records it.
std::optional<fs::path> source_tree_of_build(const fs::path& build_dir) {
  // Without a cache file the stream starts out failed, the loop does not run and the result is
  // nullopt, as for an installed program.
  std::ifstream cache(build_dir / "CMakeCache.txt");
  const std::string key = "kesta_SOURCE_DIR:STATIC=";
  for (std::string line; std::getline(cache, line);) {
    if (line.starts_with(key)) return fs::path(line.substr(key.size()));
  }
  return std::nullopt;
}

// The prefix an executable in `bin_dir` was installed under, if `bin_dir` ends in `bindir`.
std::optional<fs::path> install_prefix(fs::path bin_dir, const fs::path& bindir) {
  // An empty bindir would match every directory, and an absolute one says nothing about a prefix.
  if (bindir.empty() || bindir.is_absolute()) return std::nullopt;
  std::vector<fs::path> parts(bindir.begin(), bindir.end());
  // Compares from the last component back, dropping one from bin_dir at each match: with "x/bin",
  // "/p/x/bin" becomes "/p/x" and then "/p". The disk is not consulted.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (bin_dir.filename() != *part) return std::nullopt;
    bin_dir = bin_dir.parent_path();
  }
  return bin_dir;
}

}  // namespace

bool holds_pictures(const fs::path& dir) {
  std::error_code ignored;
  for (int p = 1; p <= kPictureFiles; ++p) {
    // Any file of the name (a FIFO, a link to a device too) is held there, and the open says
    // what is wrong with it; a folder of the name is no picture.
    const fs::file_type type = fs::symlink_status(dir / picture_file_name(p), ignored).type();
    if (type != fs::file_type::not_found && type != fs::file_type::directory) return true;
  }
  return false;
}

PictureDirectory choose_picture_directory(const PictureSearch& search) {
  // Taken without a look inside, so a wrong --pictures shows up as a failed open there and is not
  // replaced by another directory.
  if (search.given) return {*search.given, PictureDirectory::Reason::kGiven, {}};
  if (holds_pictures(search.current)) {
    return {search.current, PictureDirectory::Reason::kCurrent, {}};
  }
  for (const fs::path& dir : search.shipped) {
    if (holds_pictures(dir)) return {dir, PictureDirectory::Reason::kShipped, {}};
  }
  // The current directory is still the choice, so opens go on to fail there, and looked_in lists
  // it ahead of the shipped ones for the message.
  PictureDirectory none{search.current, PictureDirectory::Reason::kNoneFound, {search.current}};
  none.looked_in.insert(none.looked_in.end(), search.shipped.begin(), search.shipped.end());
  return none;
}

std::vector<fs::path> shipped_picture_directories(const fs::path& executable,
                                                  const InstallLayout& layout) {
  std::vector<fs::path> dirs;
  // Keeps the first of equal paths, so the order of the calls below is the order of the search.
  // Equality is by text after normalizing; two links to one directory remain two entries.
  const auto add = [&dirs](fs::path dir) {
    dir = dir.lexically_normal();
    for (const fs::path& d : dirs) {
      if (d == dir) return;
    }
    dirs.push_back(std::move(dir));
  };
  const fs::path bin_dir = executable.parent_path();
  if (auto source = source_tree_of_build(bin_dir)) add(*source / "data");
  // An absolute datadir would replace the prefix in this join, by the rule of path's operator/.
  if (auto prefix = install_prefix(bin_dir, layout.bindir)) add(*prefix / layout.datadir);
  if (!layout.full_datadir.empty()) add(layout.full_datadir);
  return dirs;
}

PictureSearch picture_search(const std::optional<std::string>& given) {
  PictureSearch search;
  if (given) search.given = fs::path(*given);
  std::error_code error;
  search.current = fs::current_path(error);
  // The link names the running file itself, however the program was started. The call also resets
  // error, so the test below is about this link and not about current_path.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    search.shipped = shipped_picture_directories(
        executable, {KESTA_INSTALL_BINDIR, KESTA_INSTALL_DATADIR, KESTA_INSTALL_FULL_DATADIR});
  }
  return search;
}

std::variant<std::unique_ptr<InputFile>, OpenFailure> PictureFiles::open(const std::string& name) {
  // The failure of the underlying file system is passed on as it is; open_failure_note adds the
  // place.
  return disk_.open((directory_.path / name).string());
}

std::string PictureFiles::open_failure_note(const std::string& name) const {
  const std::string where = "cannot open " + name + " in " + directory_.path.string();
  // The three reasons that found a directory return here; kNoneFound leaves the switch for the
  // longer message that lists the search.
  switch (directory_.reason) {
    case PictureDirectory::Reason::kGiven:
      return where + " (given with --pictures)";
    case PictureDirectory::Reason::kCurrent:
      return where + ", the current directory, which holds some of the pictures";
    case PictureDirectory::Reason::kShipped:
      return where + ", where kesta's own pictures are";
    case PictureDirectory::Reason::kNoneFound:
      break;
  }
  std::string looked;
  for (const fs::path& dir : directory_.looked_in) {
    looked += (looked.empty() ? "" : ", ") + dir.string();
  }
  return where + ": no directory holds the pictures (looked in " + looked +
         "); name one with --pictures DIR";
}

}  // namespace kesta
