#include "link/trace.h"

#include <gtest/gtest.h>

#include "link/commands.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

TEST(TraceTest, EscapesEverythingButPrintableAsciiAndDoublesTheBackslash) {
  EXPECT_EQ(trace_bytes("I 0\r"), "I 0\\x0d");
  EXPECT_EQ(trace_bytes("a\\b"), "a\\\\b");
  EXPECT_EQ(trace_bytes("\x03\x7f\xa0~"), "\\x03\\x7f\\xa0~");
}

TEST(TraceTest, StampsSendsWhenCalledAndReceivedBytesWhenTheyArrive) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  TraceWriter trace(file);
  VirtualWorld world;
  world.clock.advance(std::chrono::seconds(7));  // the origin is the opening of the link
  world.link.add_observer(&trace);
  world.wire.reply_to_requests({"0BF\r"});
  world.open(true);
  world.link.send_line(ETX);
  world.link.send_number_line("?", 1);
  world.link.read_item();
  world.waits.pause_long();
  world.link.send_line("I 0");
  std::fclose(file);
  EXPECT_EQ(std::string(text, size),
            "0.000 TX \\x03\\x0d\n"
            "0.000 TX ? 1 \\x0d\n"
            "0.008 RX 0\n"
            "0.009 RX B\n"
            "0.010 RX F\n"
            "0.011 RX \\x0d\n"
            "2.071 TX I 0\\x0d\n");
  std::free(text);
}

}  // namespace
}  // namespace kesta
