#include "pxl/pxl_tool.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <variant>

#include "generated/version.h"
#include "platform/posix/whole_file.h"
#include "pxl/art.h"
#include "pxl/image.h"
#include "pxl/picture_file_check.h"

namespace kesta::pxl {

namespace {

constexpr char kHelp[] =
    "Usage: kesta-pxl [options] INPUT OUTPUT\n"
    "       kesta-pxl --check FILE...\n"
    "Makes the pictures that LCD4 of kesta shows (FARM1.PXL to FARM4.PXL) from images or\n"
    "text art, and turns picture files back into images to look at. What a file is follows\n"
    "from its name:\n"
    "  NAME.png  an image: as INPUT any size, stretched to 80 x 64 and made one bit;\n"
    "            as OUTPUT the picture, dark pixels black\n"
    "  NAME.txt  text art: ';' header lines, then 64 rows of 80 '#' (dark) or '.' (light)\n"
    "  other     a picture file, read as LCD4 reads it; written as 64 CR LF lines of ten\n"
    "            items such as 0FFH\n"
    "A picture file that LCD4 would stop at, or with items the controller will not take, is\n"
    "reported with the number of the item, and nothing is written.\n"
    "OUTPUT is written under a private name beside it and then renamed, so that it is whole\n"
    "or untouched; an OUTPUT that is not a regular file (a device, a FIFO, a symbolic link)\n"
    "is refused, not written through. Images of more than 100 million pixels and text art\n"
    "of more than 1 MiB, or not in a regular file, are refused before they are read.\n"
    "\n"
    "Options:\n"
    "      --from png|art|pxl  what INPUT is, whatever its name\n"
    "      --to png|art|pxl    what OUTPUT is, whatever its name\n"
    "  -t, --threshold N       image pixels darker than N (0 to 255, default 128) are dark\n"
    "  -d, --dither            dither the image (Floyd-Steinberg) instead of a plain threshold\n"
    "  -i, --invert            swap dark and light\n"
    "  -s, --scale N           draw each pixel of an output image N x N (1 to 16, default 4)\n"
    "  -c, --check             check each FILE as LCD4 reads it; write nothing\n"
    "  -h, --help              show this text\n"
    "  -V, --version           show the version\n";

enum class Kind { kPng, kArt, kPxl };

struct Usage {
  std::string message;
};

// The values parse starts from are the defaults of the options. An empty from or to means that the
// kind follows from the file's name.
struct CommandLine {
  std::vector<std::string> files;
  std::optional<Kind> from, to;
  OneBit one_bit;
  bool invert = false;
  int scale = 4;
  bool check = false;
  bool help = false;
  bool version = false;
};

// Matches exactly, in lower case: --from PNG is refused, although a file named A.PNG is taken as
// an image by kind_of.
std::optional<Kind> kind_named(std::string_view s) {
  if (s == "png") return Kind::kPng;
  if (s == "art") return Kind::kArt;
  if (s == "pxl") return Kind::kPxl;
  return std::nullopt;
}

Kind kind_of(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  // tolower is undefined for negative values other than EOF, which a plain char above 0x7F may be;
  // hence the cast to unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return Kind::kPng;
  if (ext == ".txt") return Kind::kArt;
  return Kind::kPxl;
}

std::optional<int> number_in(const char* s, int low, int high) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // Refuses overflow (errno), text without digits (end == s), trailing characters such as 12x, and
  // values outside low to high. The range is tested on the long, before the cast to int could cut
  // it. strtol itself skips leading blanks and takes a sign, so +5 passes as 5.
  if (errno != 0 || end == s || *end != '\0' || v < low || v > high) return std::nullopt;
  return static_cast<int>(v);
}

std::variant<CommandLine, Usage> parse(const std::vector<std::string>& args) {
  std::vector<std::string> copy = {"kesta-pxl"};
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  enum { kFrom = 256, kTo };
  const option options[] = {
      {"from", required_argument, nullptr, kFrom},    {"to", required_argument, nullptr, kTo},
      {"threshold", required_argument, nullptr, 't'}, {"dither", no_argument, nullptr, 'd'},
      {"invert", no_argument, nullptr, 'i'},          {"scale", required_argument, nullptr, 's'},
      {"check", no_argument, nullptr, 'c'},           {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},         {nullptr, 0, nullptr, 0}};
  CommandLine cl;
  optind = 0;  // a fresh scan, so that the parser can run more than once in a process
  opterr = 0;
  const int argc = static_cast<int>(copy.size());
  for (;;) {
    const int o = getopt_long(argc, argv.data(), ":t:dis:chV", options, nullptr);
    if (o == -1) break;
    switch (o) {
      case kFrom:
      case kTo: {
        const auto k = kind_named(optarg);
        if (!k) return Usage{"'" + std::string(optarg) + "' is not png, art or pxl"};
        (o == kFrom ? cl.from : cl.to) = k;
        break;
      }
      case 't': {
        const auto n = number_in(optarg, 0, 255);
        if (!n)
          return Usage{"the threshold is a number from 0 to 255, not '" + std::string(optarg) +
                       "'"};
        cl.one_bit.threshold = *n;
        break;
      }
      case 'd':
        cl.one_bit.dither = true;
        break;
      case 'i':
        cl.invert = true;
        break;
      case 's': {
        const auto n = number_in(optarg, 1, 16);
        if (!n)
          return Usage{"the scale is a number from 1 to 16, not '" + std::string(optarg) + "'"};
        cl.scale = *n;
        break;
      }
      case 'c':
        cl.check = true;
        break;
      case 'h':
        cl.help = true;
        break;
      case 'V':
        cl.version = true;
        break;
      case ':':
        return Usage{"option '" + std::string(argv[optind - 1]) + "' needs a value"};
      default:
        return Usage{"unknown option '" + std::string(argv[optind - 1]) + "'"};
    }
  }
  if (cl.help || cl.version) return cl;
  for (int i = optind; i < argc; ++i) cl.files.push_back(argv[i]);
  if (cl.check) {
    if (cl.files.empty()) return Usage{"--check needs the picture files to check"};
    return cl;
  }
  if (cl.files.size() != 2) {
    return Usage{"expected INPUT and OUTPUT, got " + std::to_string(cl.files.size()) + " names"};
  }
  return cl;
}

// Text art is 64 rows of 80 and a few header lines: no file of it comes near this.
constexpr std::size_t kMaxArtBytes = 1 << 20;

// The whole of a regular file of up to kMaxArtBytes; else why not. Opened without waiting, so
// that a FIFO is refused rather than waited on.
std::optional<std::string> read_art_bytes(const std::string& path, std::string& bytes) {
  // The type is tested on the open descriptor rather than on the name, so the file tested is the
  // file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat s {};
  std::optional<std::string> why;
  if (fstat(fd, &s) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(s.st_mode)) {
    why = "not a regular file";
  } else {
    char buffer[4096];
    ssize_t n = 0;
    // Stops at the first block that passes the limit, so even an endless file costs at most one
    // buffer more than 1 MiB. At exactly 1048576 bytes the loop reads once more: 0 means the file
    // ends there and is accepted, anything more makes it too large. The text is appended, so bytes
    // has to be empty on entry.
    while (bytes.size() <= kMaxArtBytes && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (n < 0) why = std::strerror(errno);
    if (bytes.size() > kMaxArtBytes) why = "more than 1 MiB, far more than any text art";
  }
  ::close(fd);
  return why;
}

// Hands write_file_whole a function that fills the temporary file and tells whether that worked.
std::optional<std::string> write_bytes(const std::string& path, const std::string& bytes) {
  return write_file_whole(path, [&bytes](const std::string& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing pushes out what the stream still buffers, so a full disk may show only here. The
    // state is therefore tested after the close; a failed open or write has left its mark in it
    // too.
    out.close();
    return !out.fail();
  });
}

// Carries out one parsed command line. The command line, file system and streams are borrowed, so
// they have to outlive the Tool.
class Tool {
 public:
  Tool(const CommandLine& cl, FileSystem& files, std::FILE* out, std::FILE* err)
      : cl_(cl), files_(files), out_(out), err_(err) {}

  // Goes on after a bad file, so one run reports on every name; a single bad one is enough for
  // status 1. Good files are named on the output stream, problems and notes on the error stream.
  int check() {
    int status = 0;
    for (const std::string& name : cl_.files) {
      const PictureCheck c = check_picture_file(files_, name);
      if (!report(name, c)) {
        status = 1;
        continue;
      }
      std::fprintf(out_, "%s: a picture LCD4 takes\n", name.c_str());
    }
    return status;
  }

  // The input has become a complete Bitmap before the output is touched, so an input that fails
  // leaves OUTPUT as it was. Returns 0 or 1, with the reason already printed.
  int convert() {
    const std::string& input = cl_.files[0];
    const std::string& output = cl_.files[1];
    std::optional<Bitmap> bitmap = read(input, cl_.from.value_or(kind_of(input)));
    if (!bitmap) return 1;
    // Works on the finished one-bit picture, after threshold or dithering, and so applies to art
    // and picture files as well as images.
    if (cl_.invert) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) bitmap->set_dark(x, y, !bitmap->dark(x, y));
      }
    }
    std::optional<std::string> failed;
    switch (cl_.to.value_or(kind_of(output))) {
      case Kind::kPng: {
        // The function passed to write_file_whole can only return true or false, so the reason
        // write_png gives is kept out here and replaces the general one afterwards.
        std::optional<std::string> png_failed;
        failed = write_file_whole(output, [&](const std::string& temporary) {
          png_failed = write_png(*bitmap, temporary, cl_.scale);
          return !png_failed;
        });
        if (png_failed) failed = png_failed;
        break;
      }
      case Kind::kArt:
        failed = write_bytes(
            output, format_art(*bitmap, "made by kesta-pxl from " +
                                            std::filesystem::path(input).filename().string()));
        break;
      case Kind::kPxl:
        failed = write_bytes(output, format_picture_file(*bitmap));
        break;
    }
    if (failed) {
      std::fprintf(err_, "kesta-pxl: cannot write %s: %s\n", output.c_str(), failed->c_str());
      return 1;
    }
    return 0;
  }

 private:
  // Prints the reason itself before it returns nullopt, so convert adds no message of its own.
  std::optional<Bitmap> read(const std::string& name, Kind kind) {
    switch (kind) {
      case Kind::kPng: {
        auto image = read_png(name);
        if (const auto* why = std::get_if<std::string>(&image)) {
          std::fprintf(err_, "kesta-pxl: cannot read %s: %s\n", name.c_str(), why->c_str());
          return std::nullopt;
        }
        // The image is brought to 80 x 64 first and made one bit afterwards, so threshold and
        // dithering work on the grey values of the final pixels. Width and height are stretched
        // separately: 400 x 300 shrinks by 5 across and by 4.6875 down.
        return to_bitmap(scaled(std::get<GrayImage>(image), kWidth, kHeight), cl_.one_bit);
      }
      case Kind::kArt: {
        std::string text;
        if (auto why = read_art_bytes(name, text)) {
          std::fprintf(err_, "kesta-pxl: cannot open %s: %s\n", name.c_str(), why->c_str());
          return std::nullopt;
        }
        auto art = parse_art(text);
        if (const auto* bad = std::get_if<ArtError>(&art)) {
          std::fprintf(err_, "kesta-pxl: %s:%d: %s\n", name.c_str(), bad->line,
                       bad->message.c_str());
          return std::nullopt;
        }
        return std::get<Bitmap>(art);
      }
      case Kind::kPxl: {
        const PictureCheck c = check_picture_file(files_, name);
        if (!report(name, c)) return std::nullopt;
        return c.bitmap;
      }
    }
    return std::nullopt;
  }

  // Says what is wrong with a picture file; false when LCD4 cannot show it as it stands.
  bool report(const std::string& name, const PictureCheck& c) {
    // Item 0 marks a problem with the file as a whole, such as a missing file; items themselves
    // count from 1.
    if (c.problem && c.problem->item == 0) {
      std::fprintf(err_, "kesta-pxl: %s: %s\n", name.c_str(), c.problem->message.c_str());
    } else if (c.problem) {
      std::fprintf(err_, "kesta-pxl: %s: item %d: %s\n", name.c_str(), c.problem->item,
                   c.problem->message.c_str());
    } else if (c.items_after > 0) {
      // Surplus items are worth a note but are no problem: the function still returns true and the
      // file converts or checks as good.
      std::fprintf(err_,
                   "kesta-pxl: %s: note: LCD4 reads %d items; the %d after them are never read\n",
                   name.c_str(), kItems, c.items_after);
    }
    return !c.problem;
  }

  const CommandLine& cl_;
  FileSystem& files_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace

int pxl_main(const std::vector<std::string>& args, FileSystem& files, std::FILE* out,
             std::FILE* err) {
  auto parsed = parse(args);
  if (const auto* u = std::get_if<Usage>(&parsed)) {
    std::fprintf(err, "kesta-pxl: %s\nTry 'kesta-pxl --help' for more information.\n",
                 u->message.c_str());
    return 2;
  }
  // Refers into parsed, which has to stay alive and unchanged until the tool is done.
  const CommandLine& cl = std::get<CommandLine>(parsed);
  int status = 0;
  if (cl.help) {
    std::fputs(kHelp, out);
  } else if (cl.version) {
    std::fprintf(out, "kesta-pxl %s\n", KESTA_VERSION);
  } else {
    Tool tool(cl, files, out, err);
    status = cl.check ? tool.check() : tool.convert();
  }
  // A full disk or a closed pipe is a failure, not a help shown or a file found good.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    // Overrides the status found so far. ferror is asked as well because an earlier write may have
    // failed although the last flush has nothing left to do.
    std::fprintf(err, "kesta-pxl: cannot write to standard output\n");
    return 1;
  }
  return status;
}

}  // namespace kesta::pxl
