/*
 * Checks that a default display can be built and starts outside page mode.
 */
#include <gtest/gtest.h>
#include "support/TestDisplay.h"
TEST(Smoke, Builds) { whorls::testing::TestDisplay t; EXPECT_FALSE(t.display().inPageMode()); }
