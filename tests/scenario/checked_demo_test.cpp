// The whole demonstration judged in the virtual world: against the software PL790 it agrees,
// and against a far end whose replies differ the judge names each difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app/controller_peer.h"
#include "app/run_check.h"
#include "sections/sections.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// The software PL790 with one reply changed on its way to the PC: the first digit of the
// `nth` reply (from 1) turned into 'F'.
class ChangedReply final : public Peer, private LineEnd {
 public:
  explicit ChangedReply(int nth) : nth_(nth) {}
  void attach(LineEnd& line) override {
    line_ = &line;
    inner_.attach(*this);
  }
  void on_byte(std::uint8_t byte, Instant at) override { inner_.on_byte(byte, at); }
  void advance(Instant now) override { inner_.advance(now); }
  Instant next_event() override { return inner_.next_event(); }
  const ControllerPeer& controller() const { return inner_; }

 private:
  void transmit(std::uint8_t byte, bool line_error) override { line_->transmit(byte, line_error); }
  void transmit_from(Instant ready, std::uint8_t byte) override {
    if (at_start_ && ++replies_ == nth_) byte = 'F';
    at_start_ = byte == '\r';
    line_->transmit_from(ready, byte);
  }
  void set_cts(bool high) override { line_->set_cts(high); }
  void hang_up() override { line_->hang_up(); }
  bool dtr() const override { return line_->dtr(); }
  bool rts() const override { return line_->rts(); }

  ControllerPeer inner_;
  LineEnd* line_ = nullptr;
  int nth_;
  int replies_ = 0;
  bool at_start_ = true;
};

// A whole run with Enter at every prompt and F2 after ten seconds of the scroll and wrap test,
// judged; returns the status the run ends with.
int judged_run(VirtualWorld& world, bool cts_used, RunCheck& check,
               const pl790::Controller* simulated) {
  add_shipped_pictures(world.files, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 8; ++i) world.terminal.answer("");
  press_f2_in_scroll_test(world, std::chrono::seconds(10));
  const auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  return check.finish(end ? end->status : -1, simulated);
}

class CheckedDemoTest : public testing::TestWithParam<bool> {};

TEST_P(CheckedDemoTest, AgainstTheSoftwarePl790EveryReplyAgrees) {
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  RunCheck check(world.console, world.link, world.clock.now(), true);
  EXPECT_EQ(judged_run(world, GetParam(), check, nullptr), 0);
  // LCD3 reads each of the 20 registers twice.
  EXPECT_EQ(check.record().checked(), 40u);
  EXPECT_EQ(check.record().differed(), 0u) << difference_text(check.record().differences().at(0));
  std::vector<std::string> labels;
  for (const SectionReached& s : check.sections().reached()) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"LCD1", "LCD2", "LCD3", "LCD4", "LCD5", "LCD6",
                                              "scroll and wrap test", "end"}));
}

TEST_P(CheckedDemoTest, AReplyThatDiffersFailsTheCheckAndIsNamed) {
  ChangedReply controller(3);
  VirtualWorld world;
  world.wire.forward_to(&controller);
  RunCheck check(world.console, world.link, world.clock.now(), true);
  EXPECT_EQ(judged_run(world, GetParam(), check, nullptr), kExitCheckFailed);
  EXPECT_EQ(check.record().checked(), 40u);
  ASSERT_EQ(check.record().differed(), 1u);
  const Difference& d = check.record().differences()[0];
  EXPECT_EQ(d.what, "register 2");
  EXPECT_EQ(d.section, "LCD3");
  EXPECT_EQ(d.reply.at(0), 'F');
  EXPECT_EQ(d.reply.substr(1), d.expected.substr(1));
  EXPECT_GT(d.at, Duration{0});
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, CheckedDemoTest, testing::Bool(), cts_case_name);

TEST(RunCheckTest, AFailedRunKeepsItsOwnStatus) {
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  RunCheck check(world.console, world.link, world.clock.now(), true);
  check.record().add(Difference{"register 1", "0FF", "080", "LCD3", Duration{0}, ""});
  EXPECT_EQ(check.finish(kExitFatal, nullptr), kExitFatal);
  EXPECT_EQ(check.finish(0, nullptr), kExitCheckFailed);
  RunCheck unchecked(world.console, world.link, world.clock.now(), false);
  EXPECT_EQ(unchecked.finish(0, nullptr), 0);
}

TEST(RunCheckTest, BytesTheSimulatedDisplayRefusedFailTheCheck) {
  VirtualWorld world;
  RunCheck check(world.console, world.link, world.clock.now(), true);
  pl790::Controller display;
  pl790::Nanos t = 0;
  for (char c : std::string("\x03\rZ 99\r"))
    display.receive(static_cast<std::uint8_t>(c), t += pl790::kByteTime);
  display.advance(std::numeric_limits<pl790::Nanos>::max());
  ASSERT_GT(display.stats().malformed, 0u);
  EXPECT_EQ(check.finish(0, &display), kExitCheckFailed);
  ASSERT_EQ(check.record().differences().size(), 1u);
  EXPECT_EQ(check.record().differences()[0].what, "simulated display");
  EXPECT_EQ(check.record().differences()[0].reply, "0 bytes lost, 1 malformed");
}

}  // namespace
}  // namespace kesta
