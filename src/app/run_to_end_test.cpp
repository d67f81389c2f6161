#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "app/demo_session.h"

namespace kesta {
namespace {

TEST(RunToEndTest, TheProgramsOwnEndingPassesThrough) {
  const ProgramEnd end = run_to_end([] { throw ProgramEnd{130, "a note"}; });
  EXPECT_EQ(end.status, 130);
  EXPECT_EQ(end.note, "a note");
}

TEST(RunToEndTest, AnyOtherExceptionEndsWithStatusOneAndItsMessage) {
  const ProgramEnd end = run_to_end([] { throw std::runtime_error("ring index out of range"); });
  EXPECT_EQ(end.status, kExitFatal);
  EXPECT_EQ(end.note, "internal error: ring index out of range");
  const ProgramEnd no_memory = run_to_end([] { throw std::bad_alloc(); });
  EXPECT_EQ(no_memory.status, kExitFatal);
  EXPECT_EQ(no_memory.note, "out of memory");
}

}  // namespace
}  // namespace kesta
