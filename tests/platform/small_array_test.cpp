#include <gtest/gtest.h>

#include <cstdint>

#include "platform/small_array.h"

namespace {

// Contents survive every growth step; items a resize adds read as zero,
// also where earlier items were cleared away.
TEST(SmallArray, GrowsKeepingItemsAndZeroesWhatResizeAdds) {
  SmallArray<uint32_t> a;
  for (uint32_t i = 0; i < 5000; i++) a.push(i * 7);
  ASSERT_EQ(a.size(), 5000u);
  for (uint32_t i = 0; i < 5000; i++) ASSERT_EQ(a[i], i * 7) << i;

  const uint32_t more[3] = {1, 2, 3};
  a.append(more, 3);
  EXPECT_EQ(a[5002], 3u);

  a.clear();
  EXPECT_EQ(a.size(), 0u);
  a.resize(100);
  for (size_t i = 0; i < 100; i++) ASSERT_EQ(a[i], 0u) << i;

  a.release();
  EXPECT_EQ(a.data(), nullptr);
  a.push(9);
  EXPECT_EQ(a[0], 9u);
}

// A size no allocation can give ends the program through the out-of-memory
// path: its exit code, not a crash or a wrapped-around small block.
TEST(SmallArrayDeathTest, ASizeBeyondMemoryEndsWithTheOutOfMemoryCode) {
  EXPECT_EXIT(
      {
        SmallArray<uint64_t> a;
        a.reserve(SIZE_MAX / 4);
      },
      ::testing::ExitedWithCode(8), "");
}

}  // namespace
