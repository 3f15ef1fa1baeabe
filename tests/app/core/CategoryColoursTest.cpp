/*
 * Checks which colour neuefarbeist gives each category number and which palette role
 * SystemColourRole finds for a colour.
 */
#include <gtest/gtest.h>

#include "app/core/CategoryColours.h"

namespace {

// 32 and 33 repeat the colours of 1 and 2, and 62 repeats that of 31. However, 63, 1000, 8, 0 and
// -5 all give 8421376.
TEST(CategoryColoursTest, NumbersWrapOntoTheTable) {
  const std::pair<int, int> cases[] = {
      {1, 255},        {2, 16776960},  {6, -16777187}, {15, -16777190}, {31, 9125192},
      {32, 255},       {33, 16776960}, {62, 9125192},  {63, 8421376},   {1000, 8421376},
      {8, 8421376},    {0, 8421376},   {-5, 8421376},
  };
  for (const auto& [nr, colour] : cases) EXPECT_EQ(neuefarbeist(nr), colour) << nr;
}

TEST(CategoryColoursTest, SystemColoursHaveTheirPaletteRole) {
  EXPECT_EQ(SystemColourRole(neuefarbeist(6)), TSystemColourRole::Highlight);
  EXPECT_EQ(SystemColourRole(neuefarbeist(15)), TSystemColourRole::Link);
  EXPECT_EQ(SystemColourRole(255), std::nullopt);
  EXPECT_EQ(SystemColourRole(-16777201), std::nullopt);  // the button face, not used here
}

}  // namespace
