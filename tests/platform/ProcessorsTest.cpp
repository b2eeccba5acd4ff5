// Telling whether another processor is free.
#include "platform/Processors.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The count is the number before the slash in the fourth field. Nothing before the slash, or a
// non-digit there, gives nullopt, as does an empty text.
TEST(ProcessorsTest, RunnableTasksAreReadFromTheLoadAverage) {
  EXPECT_EQ(RunnableTasks("0.28 1.23 2.06 3/512 12345\n"), 3);
  EXPECT_EQ(RunnableTasks("4.00 3.10 2.00 17/1024 99"), 17);
  EXPECT_EQ(RunnableTasks(""), std::nullopt);
  EXPECT_EQ(RunnableTasks("0.28 1.23 2.06 /512 1"), std::nullopt);
  EXPECT_EQ(RunnableTasks("0.28 1.23 2.06 x/512 1"), std::nullopt);
}

}  // namespace
}  // namespace platform
