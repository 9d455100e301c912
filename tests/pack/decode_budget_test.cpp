// The -m5 rule of what PPMd may cost at extraction: at 40 LZ bytes a PPMd
// byte and 16 KB a file, PPMd may code (LZ bytes + 16 KB a file) / 77.
#include <gtest/gtest.h>

#include "pack/decode_budget.h"

namespace {

TEST(DecodeBudget, PpmdOnlyWhileTheStreamStaysWithinOneAndAHalfOfLz) {
  struct Case {
    const char* what;
    uint64_t lz, ppmd, files, more;
    bool allowed;
  } cases[] = {
      {"nothing asked", 0, 0, 0, 0, true},
      {"nothing coded, no file", 0, 0, 0, 1, false},
      {"one small file", 0, 0, 1, 212, true},
      {"one file a byte too large", 0, 0, 1, 213, false},
      {"after LZ bytes", 7700000, 0, 0, 100000, true},
      {"after LZ bytes, one byte more", 7700000, 0, 0, 100001, false},
      {"PPMd already spent", 7700000, 50000, 0, 50000, true},
      {"PPMd already spent, one byte more", 7700000, 50000, 0, 50001, false},
      {"many files", 0, 0, 1000, 212779, true},
      {"many files, one byte more", 0, 0, 1000, 212780, false},
      {"126 MB of text, 15,000 files", 126000000, 0, 15000, 4000000, true},
      {"... 5 MB of it in PPMd", 121000000, 0, 15000, 5000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeBudget b;
    b.addLz(size_t(c.lz));
    b.addPpmd(size_t(c.ppmd));
    for (uint64_t i = 0; i < c.files; i++) b.addFile();
    EXPECT_EQ(b.allowsPpmd(size_t(c.more)), c.allowed);
    b.reset();
    EXPECT_EQ(b.allowsPpmd(1), false);
  }
}

}  // namespace
