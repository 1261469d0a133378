#include "ieee.hpp"
#include "quorvant/equity.hpp"
TEST(Smoke, Cap) { EXPECT_TRUE(quorvant::testing::SameDouble(20.0, quorvant::equity::market_cap(10, 2))); }
