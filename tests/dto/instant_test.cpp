/*
 * Checks that a default Instant is the zero instant, dated year 1 January 1, and that a default
 * record has no lead I.
 */
#include <gtest/gtest.h>

#include "dto/dto.hpp"

TEST(Instant, DefaultIsZeroInstant) {
  dto::Instant zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.utc, std::chrono::sys_days{std::chrono::year{1} / 1 / 1});
  dto::Record r;
  EXPECT_FALSE(r.Signal.I.has_value());
}
