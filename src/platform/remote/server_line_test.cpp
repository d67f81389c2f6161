#include "platform/remote/server_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kesta {
namespace {

struct LineCase {
  const char* name;
  std::string sent;
  std::string shown;
};

class ServerLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ServerLineTest, ShowsTheLastLineEscapedAndCut) {
  ServerLine line;
  for (char c : GetParam().sent) line.hear(static_cast<std::uint8_t>(c));
  EXPECT_EQ(line.shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ServerLineTest,
    testing::Values(
        LineCase{"Nothing", "", ""},
        LineCase{"Ser2netsRefusal", "\r\nPort's device already in use\r\n",
                 "Port's device already in use"},
        LineCase{"LineBeingSentBeforeTheLastEnded", "first\r\nsecond, cut off", "second, cut off"},
        LineCase{"EmptyLinesKeepTheOneBefore", "kept\n\r\n\r\r", "kept"},
        LineCase{"ControlBytesAndTheBackslashEscaped", "\x1b]0;owned\x07 a\\b\xff",
                 "\\x1b]0;owned\\x07 a\\x5cb\\xff"},
        LineCase{"ALongLineKeepsItsStart", std::string(ServerLine::kLongest, 'a') + "zzz",
                 std::string(ServerLine::kLongest, 'a')},
        LineCase{"AFloodWithoutLineEndsEndsAsItBegan",
                 "ok\r\n" + std::string(ServerLine::kLongest - 1, 'b') + std::string(1 << 20, 'c'),
                 std::string(ServerLine::kLongest - 1, 'b') + "c"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ServerLineClearTest, ANewConnectionStartsWithNothingHeard) {
  ServerLine line;
  for (char c : std::string("old\r\nand more")) line.hear(static_cast<std::uint8_t>(c));
  line.clear();
  EXPECT_EQ(line.shown(), "");
  line.hear('n');
  EXPECT_EQ(line.shown(), "n");
}

}  // namespace
}  // namespace kesta
