// Where kesta reads FARM1.PXL to FARM4.PXL from, so that it runs from any directory: the
// directory given with --pictures; else the current one when it holds any of the pictures (the
// demonstration's own rule); else the copies that came with the program.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_system.h"

namespace kesta {

struct PictureSearch {
  std::optional<std::filesystem::path> given;  // --pictures DIR
  std::filesystem::path current;               // the current directory
  std::vector<std::filesystem::path> shipped;  // where the program's own copies may be, in order
};

struct PictureDirectory {
  enum class Reason { kGiven, kCurrent, kShipped, kNoneFound };
  std::filesystem::path path;
  Reason reason = Reason::kNoneFound;
  // With kNoneFound: every directory looked in (the choice is then the current one).
  std::vector<std::filesystem::path> looked_in;
};

// True when `dir` holds any of FARM1.PXL to FARM4.PXL.
bool holds_pictures(const std::filesystem::path& dir);

PictureDirectory choose_picture_directory(const PictureSearch& search);

// How an installation lays itself out, relative to its prefix (GNUInstallDirs), and the
// data directory it was configured with.
struct InstallLayout {
  std::filesystem::path bindir;        // "bin"
  std::filesystem::path datadir;       // "share/kesta"
  std::filesystem::path full_datadir;  // "/usr/local/share/kesta"
};

// Where the pictures that came with a program at `executable` may be, in order: for a program
// in its build tree, the source tree's data/ (found through the CMakeCache.txt beside it);
// the data directory of the prefix the program is installed in, wherever that prefix was put;
// the data directory it was configured with.
std::vector<std::filesystem::path> shipped_picture_directories(
    const std::filesystem::path& executable, const InstallLayout& layout);

// The search for this program: --pictures, the current directory, this executable's copies.
PictureSearch picture_search(const std::optional<std::string>& given);

// The disk, with picture names taken relative to the chosen directory, and a failure to open
// one explained on standard error.
class PictureFiles final : public FileSystem {
 public:
  PictureFiles(FileSystem& disk, PictureDirectory directory)
      : disk_(disk), directory_(std::move(directory)) {}

  std::variant<std::unique_ptr<InputFile>, OpenFailure> open(const std::string& name) override;
  std::string open_failure_note(const std::string& name) const override;

 private:
  FileSystem& disk_;
  PictureDirectory directory_;
};

}  // namespace kesta
