#include "judge/report_junit.h"

#include <gtest/gtest.h>

#include "support/junit_reader.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;

TEST(XmlTextTest, MarkupIsEscapedAndWhatXmlCannotHoldIsWrittenInHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {std::string("nul\0bel\x07", 8), "nul\\x00bel\\x07"},
      {"tab\tline\n", "tab\\x09line\\x0a"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 stays
      {"\xff\xc3", "\\xff\\xc3"},                  // not UTF-8, a sequence cut off
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate
      {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},         // U+FFFE, no character of XML
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},         // overlong
      {"\xf0\x9f\x99\x82 \x7f", "\xf0\x9f\x99\x82 \\x7f"},
  };
  for (const auto& [text, xml] : cases) EXPECT_EQ(xml_text(text), xml) << text;
}

TEST(ReportJunitTest, ASuitePerRunACasePerSectionAndAFailureWhereItCame) {
  Report report;
  report.program = "kesta";
  report.port = "/dev/ttyUSB0";
  RunRecord passed;
  passed.duration = milliseconds(80'000);
  passed.sections = {{"LCD1", milliseconds(1'000)},
                     {"LCD2", milliseconds(11'000)},
                     {"LCD3", milliseconds(21'000)},
                     {"LCD4", milliseconds(31'000)},
                     {"LCD5", milliseconds(41'000)},
                     {"LCD6", milliseconds(51'000)},
                     {"scroll and wrap test", milliseconds(61'000)},
                     {"end", milliseconds(71'000)}};
  RunRecord differed = passed;
  differed.status = 3;
  differed.differed = 1;
  differed.differences = {{"register 2", "0FF", "<080>", "LCD3", milliseconds(22'500), ""}};
  RunRecord lost;
  lost.duration = milliseconds(41'000);
  lost.sections = {{"LCD1", milliseconds(1'000)},
                   {"LCD2", milliseconds(11'000)},
                   {"LCD3", milliseconds(21'000)}};
  lost.fatal = "Device I/O error";
  lost.status = 1;
  report.runs = {passed, differed, lost};

  EXPECT_EQ(junit_text_as_read(report_junit(report)),
            "suite kesta run 1 8 0 0 80.0\n"
            "  LCD1 10.0 \n  LCD2 10.0 \n  LCD3 10.0 \n  LCD4 10.0 \n  LCD5 10.0 \n"
            "  LCD6 10.0 \n  scroll and wrap test 10.0 \n  end 9.0 \n"
            "suite kesta run 2 8 1 0 80.0\n"
            "  LCD1 10.0 \n  LCD2 10.0 \n"
            "  LCD3 10.0 Failure:register 2: the controller replied 0FF, the model <080> "
            "(LCD3, 22.500 s)\n"
            "  LCD4 10.0 \n  LCD5 10.0 \n  LCD6 10.0 \n  scroll and wrap test 10.0 \n"
            "  end 9.0 \n"
            "suite kesta run 3 8 1 5 41.0\n"
            "  LCD1 10.0 \n  LCD2 10.0 \n  LCD3 20.0 Failure:fatal error: Device I/O error\n"
            "  LCD4 0.0 Skipped:not reached\n  LCD5 0.0 Skipped:not reached\n"
            "  LCD6 0.0 Skipped:not reached\n  scroll and wrap test 0.0 Skipped:not reached\n"
            "  end 0.0 Skipped:not reached\n");
}

TEST(ReportJunitTest, ARunThatIsNoDemonstrationIsOneCaseOfReplies) {
  Report report;
  report.program = "pl790-sim check";
  RunRecord run;
  run.demonstration = false;
  run.duration = milliseconds(2'000);
  run.status = 3;
  run.differed = 2;
  run.differences = {{"register 15", "0FF", "0A5", "", milliseconds(1'000), "trace.txt:6"}};
  report.runs = {run};
  EXPECT_EQ(junit_text_as_read(report_junit(report)),
            "suite pl790-sim check run 1 1 1 0 2.0\n"
            "  replies 2.0 Failure:trace.txt:6: register 15: the controller replied 0FF, "
            "expected 0A5 (1.000 s)\n");
}

}  // namespace
}  // namespace kesta
