#include "catalogue.h"

#include <gtest/gtest.h>

TEST(Catalogue, Builds) { EXPECT_EQ(RegionNames(8), QStringLiteral("東京")); }
