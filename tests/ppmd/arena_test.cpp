// The model's memory: layout after a reset, size classes, the fallback to
// the text area, splitting and merging of free blocks.
#include <gtest/gtest.h>

#include "unpack/ppmd_arena.h"

namespace {

class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.startArena(1));
    a.resetArena();
  }
  int listLength(uint32_t cls) {
    int n = 0;
    for (uint32_t b = a.freeHeads[cls]; b != 0; b = *reinterpret_cast<uint32_t*>(a.at(b))) n++;
    return n;
  }
  int nonEmptyLists() {
    int n = 0;
    for (uint32_t c = 0; c < PpmdArena::classCount; c++) n += a.freeHeads[c] != 0;
    return n;
  }
  PpmdArena a;
};

TEST_F(ArenaTest, SizeClassesAndLayoutOfOneMegabyte) {
  const uint8_t sizes[12] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24};
  for (int c = 0; c < 12; c++) EXPECT_EQ(a.sizeOfClass[c], sizes[c]) << c;
  for (int c = 12; c < 38; c++) EXPECT_EQ(a.sizeOfClass[c], 28 + 4 * (c - 12)) << c;
  for (uint32_t n = 1; n <= 128; n++) {
    uint32_t c = a.classOfSize[n - 1];
    EXPECT_GE(a.sizeOfClass[c], n);
    if (c > 0) {
      EXPECT_LT(a.sizeOfClass[c - 1], n);
    }
  }
  // s2 = 917,448 bytes of units, s1 = 131,128 bytes of text.
  EXPECT_EQ(a.textLimit, 131128u);
  EXPECT_EQ(a.unitsLow, 131128u);
  EXPECT_EQ(a.unitsHigh, 131128u + 917448u);
  EXPECT_EQ(a.arenaEnd, 1048576u / 12 * 12);
  EXPECT_EQ(a.textTop, 0u);
}

TEST_F(ArenaTest, SameSizeKeepsTheMemoryAndStopFreesIt) {
  uint8_t* base = a.base;
  a.base[100] = 0x5A;
  EXPECT_TRUE(a.startArena(1));
  EXPECT_EQ(a.base, base);
  EXPECT_EQ(a.base[100], 0x5A);
  a.stopArena();
  EXPECT_EQ(a.heldSize(), 0u);
  EXPECT_EQ(a.base, nullptr);
}

TEST_F(ArenaTest, ContextsFromTheTopBlocksFromTheBottom) {
  uint32_t high = a.unitsHigh, low = a.unitsLow;
  EXPECT_EQ(a.allocContext(), high - 12);
  EXPECT_EQ(a.allocUnits(5), low);  // class of 6 units
  EXPECT_EQ(a.unitsLow, low + 6 * 12);
  // A freed block is reused for its class first.
  a.freeBlock(low, 5);
  EXPECT_EQ(a.allocUnits(6), low);
}

TEST_F(ArenaTest, AdjacentFreeBlocksMerge) {
  uint32_t b1 = a.allocUnits(100);
  uint32_t b2 = a.allocUnits(60);
  ASSERT_EQ(b2, b1 + 1200);
  a.freeBlock(b1, 100);
  a.freeBlock(b2, 60);
  a.mergeFreeBlocks();
  // 160 units: 128 on list 37 and 32 on list 13.
  EXPECT_EQ(a.freeHeads[37], b1);
  EXPECT_EQ(a.freeHeads[13], b1 + 128 * 12);
  EXPECT_EQ(listLength(37), 1);
  EXPECT_EQ(listLength(13), 1);
  EXPECT_EQ(nonEmptyLists(), 2);
}

TEST_F(ArenaTest, LiveBlocksAndTheGapStopAMerge) {
  uint32_t b1 = a.allocUnits(4);
  uint32_t live = a.allocContext();
  uint32_t b2 = a.allocUnits(4);
  a.at(live)[0] = 1;  // a context starts with numSymbols, never 0xFFFF
  a.at(live)[1] = 0;
  a.freeBlock(b1, 4);
  a.freeBlock(b2, 4);
  a.mergeFreeBlocks();
  // b1 and b2 are adjacent (the context came from the top), b2 ends at the gap.
  EXPECT_EQ(b2, b1 + 48);
  EXPECT_EQ(a.freeHeads[a.classOfSize[7]], b1);  // 8 units
  EXPECT_EQ(nonEmptyLists(), 1);
}

TEST_F(ArenaTest, FallbackSplitsALargerBlockThenUsesTheTextArea) {
  uint32_t big = a.allocUnits(128);
  a.unitsHigh = a.unitsLow;  // the never-used gap is gone
  a.freeBlock(big, 128);
  // Class of 6 units from the 128-unit block: 120 + 2 units go back.
  uint32_t got = a.allocUnits(5);
  EXPECT_EQ(got, big);
  EXPECT_EQ(a.freeHeads[a.classOfSize[119]], big + 6 * 12);
  EXPECT_EQ(a.freeHeads[1], big + (6 + 120) * 12);
  // Lists above class 37 are empty; 128 units now come from the text area.
  while (a.freeHeads[37] != 0) a.popFree(37);
  uint32_t limit = a.textLimit;
  uint32_t fromText = a.allocUnits(128);
  EXPECT_EQ(fromText, limit - 128 * 12);
  EXPECT_EQ(a.textLimit, fromText);
  // Until the text area is too small.
  a.textTop = a.textLimit - 128 * 12;
  EXPECT_EQ(a.allocUnits(128), 0u);
}

TEST_F(ArenaTest, GrowAndShrinkMoveOnlyAcrossClasses) {
  uint32_t b = a.allocUnits(5);  // a block of 6 units
  for (int i = 0; i < 60; i++) a.at(b)[i] = uint8_t(i + 1);
  EXPECT_EQ(a.growBlock(b, 5), b);  // 6 units hold 5 + 1
  uint32_t grown = a.growBlock(b, 6);  // 7 units: the class of 8
  ASSERT_NE(grown, 0u);
  EXPECT_NE(grown, b);
  for (int i = 0; i < 60; i++) EXPECT_EQ(a.at(grown)[i], i + 1);
  EXPECT_EQ(a.freeHeads[a.classOfSize[5]], b);
  // Shrinking 7 -> 2 units takes a free 2-unit block when there is one ...
  uint32_t two = a.allocUnits(2);
  a.freeBlock(two, 2);
  EXPECT_EQ(a.shrinkBlock(grown, 7, 2), two);
  for (int i = 0; i < 24; i++) EXPECT_EQ(a.at(two)[i], i + 1);
  EXPECT_EQ(a.freeHeads[a.classOfSize[6]], grown);
  // ... and splits in place otherwise: 8 -> 2 leaves 6 units on their list.
  uint32_t eight = a.allocUnits(8);
  EXPECT_EQ(eight, grown);
  EXPECT_EQ(a.shrinkBlock(eight, 8, 2), eight);
  EXPECT_EQ(a.freeHeads[a.classOfSize[5]], eight + 24);
}

}  // namespace
