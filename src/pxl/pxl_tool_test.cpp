/*
 * Calls pxl_main within the test process and compares its exit status, its two streams and the
 * files it leaves. The fixture supplies a scratch directory, a real file system and the text of
 * the latest run. Expected pictures come from the same scaling, threshold and format functions the
 * tool uses, so those comparisons test how the tool joins them, while a few fixed pixels and exact
 * messages pin down the result itself. Shipped pictures from the data directory serve as known
 * good input.
 */
#include "pxl/pxl_tool.h"

#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/posix/posix_file_system.h"
#include "pxl/art.h"
#include "pxl/image.h"
#include "pxl/picture_file_check.h"
#include "support/captured_streams.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta::pxl {
namespace {

const std::filesystem::path kData = std::filesystem::path(KESTA_SOURCE_DIR) / "data";

class PxlToolTest : public testing::Test {
 protected:
  // Without a scratch directory the paths below would point elsewhere, so a fatal assertion here
  // keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Runs the tool; standard output and error end up in out_ and err_.
  int run(const std::vector<std::string>& args) {
    // New streams for each run, so out_ and err_ hold the text of the latest run alone and a test
    // has to look at them before it runs the tool again.
    CapturedStreams streams;
    const int status = pxl_main(args, files_, streams.out, streams.err);
    auto [out, err] = streams.take();
    out_ = std::move(out);
    err_ = std::move(err);
    return status;
  }
  // The picture in a picture file, as LCD4 would show it.
  std::optional<Bitmap> picture(const std::string& name) {
    // Uses the checker directly instead of the tool's own output, so a written file is judged by
    // reading it back.
    const PictureCheck c = check_picture_file(files_, path(name));
    return c.bitmap;
  }

  const ScratchDirectory dir_{"kesta_pxl"};
  PosixFileSystem files_;
  std::string out_, err_;
};

// A dark disc in the middle of a light 400 x 300 image, its edge grey.
GrayImage disc() {
  // Pixels are appended row by row from the top, which is the order the PNG writer below takes
  // them in.
  GrayImage g{400, 300, {}};
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      const double d = std::hypot(x - 200.0, y - 150.0);
      // Black within 90 of the centre, grey 160 from there to 110, white beyond. The pixel at x
      // 200, y 50 lies 100 away and is grey. 160 is lighter than the default threshold of 128 but
      // darker than 200, which the threshold test relies on.
      g.pixels.push_back(d < 90 ? 0 : d < 110 ? 160 : 255);
    }
  }
  return g;
}

void write_gray_png(const GrayImage& g, const std::string& path) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(g.width);
  out.height = static_cast<png_uint_32>(g.height);
  out.format = PNG_FORMAT_GRAY;
  // The row stride of 0 lets libpng derive it from the width, as the rows are stored without
  // padding. A failed ASSERT leaves this helper only; the calling test goes on and fails at its
  // next step.
  ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, g.pixels.data(), 0, nullptr));
}

TEST_F(PxlToolTest, AnImageOfAnySizeBecomesAPictureFileThatLcd4Takes) {
  write_gray_png(disc(), path("disc.png"));
  // Built without the tool, from default options, to compare with what the tool makes of the same
  // image.
  const Bitmap expected = to_bitmap(scaled(disc(), kWidth, kHeight), OneBit{});
  ASSERT_EQ(run({path("disc.png"), path("MINE.PXL")}), 0) << err_;
  EXPECT_EQ(err_, "");
  const std::optional<Bitmap> made = picture("MINE.PXL");
  ASSERT_TRUE(made);
  EXPECT_TRUE(*made == expected);
  // Pixel 40, 32 comes from about 40 x 5 = 200 and 32 x 4.6875 = 150, the middle of the disc; 0, 0
  // is the white corner. These two would catch a mistake that the expected picture shares, such as
  // dark and light swapped.
  EXPECT_TRUE(made->dark(40, 32));
  EXPECT_FALSE(made->dark(0, 0));
  EXPECT_EQ(read_file_bytes(path("MINE.PXL")), format_picture_file(expected));

  // Inverted: the light parts dark.
  ASSERT_EQ(run({"--invert", path("disc.png"), path("INV.PXL")}), 0) << err_;
  const std::optional<Bitmap> inverted = picture("INV.PXL");
  ASSERT_TRUE(inverted);
  EXPECT_TRUE(inverted->dark(0, 0));
  EXPECT_FALSE(inverted->dark(40, 32));
}

TEST_F(PxlToolTest, ThresholdAndDitherDecideTheGreyParts) {
  write_gray_png(disc(), path("disc.png"));
  const GrayImage small = scaled(disc(), kWidth, kHeight);
  struct Case {
    std::vector<std::string> options;
    OneBit how;
  };
  // Pairs the options with the threshold and dither setting they should lead to. The first case
  // gives no options and so pins the defaults: 128, no dithering.
  const Case cases[] = {{{}, {128, false}},
                        {{"--threshold", "200"}, {200, false}},
                        {{"-t", "10"}, {10, false}},
                        {{"--dither"}, {128, true}}};
  std::vector<Bitmap> made;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(path("disc.png"));
    args.push_back(path("OUT.PXL"));
    ASSERT_EQ(run(args), 0) << err_;
    const std::optional<Bitmap> b = picture("OUT.PXL");
    ASSERT_TRUE(b);
    EXPECT_TRUE(*b == to_bitmap(small, c.how)) << (c.options.empty() ? "" : c.options[0]);
    made.push_back(*b);
  }
  // The grey ring is light at 128, dark at 200; at 10 only the black disc is left.
  EXPECT_FALSE(made[0] == made[1]);
  // Cases 0 and 3 share the threshold of 128, so a difference between them can come from dithering
  // alone.
  EXPECT_FALSE(made[0] == made[3]);
}

TEST_F(PxlToolTest, PictureFilesGoBackToImagesAndArtAndTheShippedOnesComeFromTheirArt) {
  const std::string farm1 = (kData / "FARM1.PXL").string();
  // Scale 2 makes a 160 x 128 image. Reading it back shrinks it to 80 x 64, and the result has to
  // equal the shipped file byte for byte, so neither the enlarging nor the line format may change
  // anything.
  ASSERT_EQ(run({"--scale", "2", farm1, path("farm1.png")}), 0) << err_;
  ASSERT_EQ(run({path("farm1.png"), path("FARM1.PXL")}), 0) << err_;
  EXPECT_TRUE(read_file_bytes(path("FARM1.PXL")) == read_file_bytes(farm1));
  ASSERT_EQ(run({farm1, path("farm1.txt")}), 0) << err_;
  const auto art = parse_art(read_file_bytes(path("farm1.txt")));
  const auto shipped = parse_art(read_file_bytes(kData / "art" / "farm1.txt"));
  ASSERT_TRUE(std::holds_alternative<Bitmap>(art));
  // The two art files are compared as bitmaps because their header lines may differ; the line the
  // tool puts first is checked on its own below.
  EXPECT_TRUE(std::get<Bitmap>(art) == std::get<Bitmap>(shipped));
  EXPECT_TRUE(
      read_file_bytes(path("farm1.txt")).starts_with("; made by kesta-pxl from FARM1.PXL\n"));
  // --from and --to instead of the names' endings.
  ASSERT_EQ(run({"--from", "art", "--to", "pxl", path("farm1.txt"), path("farm1.out")}), 0) << err_;
  EXPECT_TRUE(read_file_bytes(path("farm1.out")) == read_file_bytes(farm1));
  // The name ends in neither .png nor .txt and would give a picture file, so the PNG signature at
  // its start shows that --to was followed.
  ASSERT_EQ(run({"--to=png", farm1, path("farm1.picture")}), 0) << err_;
  EXPECT_TRUE(read_file_bytes(path("farm1.picture")).starts_with("\x89PNG"));
}

TEST_F(PxlToolTest, CheckNamesTheItemOfEachFileThatLcd4WouldStopAtOrMisdraw) {
  std::string short_file = format_picture_file(Bitmap{});
  // The six bytes are an item of four characters and CR LF. 639 items are left, and the message
  // names item 640, the first one missing.
  short_file.resize(short_file.size() - 6);  // the last item gone, with its line end
  write("SHORT.PXL", short_file);
  std::string bad = format_picture_file(Bitmap{});
  // A line is ten items of 4 characters, 9 commas and CR LF: 40 + 9 + 2 = 51 bytes. Three lines
  // and six items with their commas come to 153 + 30 = 183, where item 3 x 10 + 7 = 37 begins.
  bad.replace(3 * 51 + 6 * 5, 4, "0G0H");  // item 37: row 4 (51 bytes a line), item 7
  write("BAD.PXL", bad);
  write("MORE.PXL", format_picture_file(Bitmap{}) + "0FFH,0FFH\r\n");
  const std::string farm2 = (kData / "FARM2.PXL").string();
  // Good and bad files are mixed to show that a bad one does not end the run: MORE.PXL is still
  // checked after two failures, and NONE.PXL after that.
  EXPECT_EQ(run({"--check", farm2, path("SHORT.PXL"), path("BAD.PXL"), path("MORE.PXL"),
                 path("NONE.PXL")}),
            1);
  EXPECT_EQ(out_,
            farm2 + ": a picture LCD4 takes\n" + path("MORE.PXL") + ": a picture LCD4 takes\n");
  EXPECT_EQ(err_,
            "kesta-pxl: " + path("SHORT.PXL") +
                ": item 640: Input past end of file: LCD4 reads 640 items, the file holds 639\n"
                "kesta-pxl: " +
                path("BAD.PXL") + ": item 37: '0G0H' (row 4) is not a byte the controller takes\n" +
                "kesta-pxl: " + path("MORE.PXL") +
                ": note: LCD4 reads 640 items; the 2 after them are never read\n" +
                "kesta-pxl: " + path("NONE.PXL") + ": File not found\n");
  EXPECT_EQ(run({"--check", farm2}), 0);
  // A picture file that LCD4 cannot show is not converted either.
  EXPECT_EQ(run({path("BAD.PXL"), path("bad.png")}), 1);
  EXPECT_NE(err_.find("item 37"), std::string::npos) << err_;
  EXPECT_FALSE(std::filesystem::exists(path("bad.png")));
}

TEST_F(PxlToolTest, UnreadableInputsAndUnwritableOutputsFailWithStatusOneAndWriteNothing) {
  write("art.txt", "; too short\n" + std::string(80, '.') + "\n");
  EXPECT_EQ(run({path("art.txt"), path("out.PXL")}), 1);
  EXPECT_EQ(err_, "kesta-pxl: " + path("art.txt") + ":3: the art ends after 1 rows, expected 64\n");
  write("fake.png", "not a picture");
  EXPECT_EQ(run({path("fake.png"), path("out.PXL")}), 1);
  // Compares the beginning only, as the reason after it comes from the PNG reader.
  EXPECT_TRUE(err_.starts_with("kesta-pxl: cannot read " + path("fake.png") + ": ")) << err_;
  EXPECT_FALSE(std::filesystem::exists(path("out.PXL")));
  const std::string farm3 = (kData / "FARM3.PXL").string();
  // The two names take the two ways of writing, plain bytes and write_png, which both have to pass
  // a failure on.
  for (const char* out : {"no/such/dir/out.PXL", "no/such/dir/out.png"}) {
    EXPECT_EQ(run({farm3, path(out)}), 1) << out;
    EXPECT_TRUE(err_.starts_with("kesta-pxl: cannot write " + path(out) + ": ")) << err_;
  }
}

// What stands in the scratch directory, each name with what it is.
std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // symlink_status looks at the entry itself; status would follow a link and report what it
    // points to.
    const auto type = e.symlink_status().type();
    out.push_back(e.path().filename().string() +
                  (type == std::filesystem::file_type::fifo      ? " fifo"
                   : type == std::filesystem::file_type::symlink ? " link"
                                                                 : ""));
  }
  // directory_iterator promises no order, so the names are sorted to be comparable with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// A link planted where a temporary file of a fixed name would go is never followed, whatever
// the output is.
TEST_F(PxlToolTest, AnOutputIsWrittenBesideItUnderANameOfItsOwnAndNeverThroughALink) {
  const std::string farm2 = (kData / "FARM2.PXL").string();
  write("precious", "keep me");
  for (const char* out : {"out.png", "out.txt", "OUT.PXL"}) {
    // A tool that wrote to the output's name plus .tmp would follow this link and overwrite the
    // file precious.
    std::filesystem::create_symlink(path("precious"), path(std::string(out) + ".tmp"));
    EXPECT_EQ(run({farm2, path(out)}), 0) << out << ": " << err_;
    EXPECT_TRUE(read_file_bytes(path("precious")) == "keep me") << out;
    EXPECT_TRUE(std::filesystem::is_regular_file(path(out))) << out;
    std::filesystem::remove(path(std::string(out) + ".tmp"));
  }
  // The planted links are gone by now, so a temporary file left behind by the tool would show up
  // as an extra name. Upper case sorts before lower case, hence OUT.PXL first.
  EXPECT_EQ(listing(dir_.path()),
            (std::vector<std::string>{"OUT.PXL", "out.png", "out.txt", "precious"}));
}

// A FIFO, a device or a link given as OUTPUT would be replaced by a file of its name: refused.
TEST_F(PxlToolTest, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  const std::string farm2 = (kData / "FARM2.PXL").string();
  write("precious", "keep me");
  ASSERT_EQ(mkfifo(path("fifo.PXL").c_str(), 0600), 0);
  std::filesystem::create_symlink(path("precious"), path("link.png"));
  std::filesystem::create_directory(path("dir.txt"));
  const std::pair<const char*, const char*> refused[] = {
      {"fifo.PXL", "it is not a regular file"},
      {"link.png", "it is a symbolic link"},
      {"dir.txt", "it is a directory"},
  };
  for (const auto& [out, why] : refused) {
    EXPECT_EQ(run({farm2, path(out)}), 1) << out;
    EXPECT_EQ(err_, "kesta-pxl: cannot write " + path(out) + ": " + why + "\n");
  }
  EXPECT_EQ(read_file_bytes(path("precious")), "keep me");
  // The FIFO and the link still carry their marks, so neither was replaced by a regular file, and
  // no temporary file was left beside them.
  EXPECT_EQ(listing(dir_.path()),
            (std::vector<std::string>{"dir.txt", "fifo.PXL fifo", "link.png link", "precious"}));
}

// Text art is read whole: only from a regular file, and never more than art can be.
TEST_F(PxlToolTest, ArtIsReadOnlyFromARegularFileOfTheSizeArtCanBe) {
  ASSERT_EQ(mkfifo(path("fifo.txt").c_str(), 0600), 0);
  // 2 << 20 is 2 MiB, twice the limit.
  write("huge.txt", std::string(2 << 20, '.'));
  const std::pair<std::string, std::string> refused[] = {
      {"/dev/zero", "not a regular file"},
      {path("fifo.txt"), "not a regular file"},
      {path("huge.txt"), "more than 1 MiB, far more than any text art"},
  };
  for (const auto& [in, why] : refused) {
    // --from art is needed for /dev/zero, whose name would make it a picture file. /dev/zero never
    // ends and the FIFO has no writer, so a tool that read or waited on them would hang here
    // instead of failing.
    EXPECT_EQ(run({"--from", "art", in, path("out.PXL")}), 1) << in;
    EXPECT_EQ(err_, "kesta-pxl: cannot open " + in + ": " + why + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(path("out.PXL")));
}

// What --check finds is its output: lost, it is no answer.
TEST_F(PxlToolTest, ACheckWhoseAnswerCannotBeWrittenFails) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  CapturedStreams streams;
  // Writes to /dev/full fail for want of space. The short answer can sit in the stream's buffer
  // until pxl_main flushes it, so the good result of the check alone would give status 0.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(pxl_main({"--check", (kData / "FARM1.PXL").string()}, files_, full, streams.err), 1);
  std::fclose(full);
  EXPECT_EQ(streams.take().err, "kesta-pxl: cannot write to standard output\n");
}

TEST_F(PxlToolTest, UsageErrorsExitTwoWithAPointerToTheHelp) {
  // Covers wrong numbers of names, values just outside their ranges (256 and 0), a value that is
  // no number, an unknown kind, an option without its value and an unknown option. None of the
  // files exist, so status 2 instead of 1 also shows that the command line is judged before files
  // are opened.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"one.png"},
      {"a", "b", "c"},
      {"--check"},
      {"--threshold", "256", "a.png", "b.PXL"},
      {"--threshold=dark", "a.png", "b.PXL"},
      {"--scale", "0", "a.PXL", "b.png"},
      {"--from", "jpeg", "a", "b"},
      {"--to"},
      {"--no-such-option", "a", "b"},
  };
  for (const auto& args : wrong) {
    EXPECT_EQ(run(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(err_.starts_with("kesta-pxl: ")) << err_;
    EXPECT_TRUE(err_.ends_with("\nTry 'kesta-pxl --help' for more information.\n")) << err_;
    EXPECT_EQ(out_, "");
  }
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_TRUE(out_.starts_with("Usage: kesta-pxl [options] INPUT OUTPUT\n")) << out_;
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_TRUE(out_.starts_with("kesta-pxl ")) << out_;
  // Short options cluster, long ones abbreviate.
  EXPECT_EQ(run({"-di", "-t", "100", "--sca=2", (kData / "FARM4.PXL").string(), path("f.png")}), 0)
      << err_;
}

}  // namespace
}  // namespace kesta::pxl
