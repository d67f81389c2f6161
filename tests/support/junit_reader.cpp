#include "support/junit_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/run_program.h"
#include "support/scratch.h"

namespace kesta {

std::string junit_as_read(const std::string& path) {
  const ProgramRun run = run_program(
      {"/usr/bin/python3", "-c",
       "import sys, junitparser\n"
       "for suite in junitparser.JUnitXml.fromfile(sys.argv[1]):\n"
       "  print('suite', suite.name, suite.tests, suite.failures, suite.skipped, suite.time)\n"
       "  for case in suite:\n"
       "    kinds = ','.join(type(r).__name__ + ':' + (r.message or '') for r in case.result)\n"
       "    print(' ', case.name, round(case.time, 3), kinds)\n",
       path});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

std::string junit_text_as_read(const std::string& xml) {
  const ScratchDirectory dir("junit");
  const std::string path = (dir.path() / "report.xml").string();
  std::ofstream(path) << xml;
  return junit_as_read(path);
}

}  // namespace kesta
