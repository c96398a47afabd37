#include "Set.h"

#include <gtest/gtest.h>

TEST(SetSmoke, InsertKeepsOrder) {
  Set s(0);
  EXPECT_TRUE(s.insert(5));
  EXPECT_TRUE(s.insert(1));
  EXPECT_FALSE(s.insert(5));
  EXPECT_EQ(s.numItems, 2);
  EXPECT_EQ(s.items[0], 1);
  EXPECT_EQ(s.maxNumItems, 10);
}
