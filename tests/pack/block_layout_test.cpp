// Every block type and flag, checked against headers laid out by hand.
#include <gtest/gtest.h>

#include "pack/archive_builder.h"
#include "pack/block_layout.h"
#include "pack_test_util.h"

namespace {

Bytes serialized(const EntrySpec& s) {
  Bytes out;
  EXPECT_TRUE(serializeEntry(s, out));
  return out;
}

EntrySpec helloEntry() {
  EntrySpec s = fileEntry("a.txt", bytesOf("hello"));
  return s;
}

// The fixed fields of helloEntry() after the prefix: packSize 5, unpSize 5,
// host 2, CRC-32 of "hello", the builder's DOS time, unpVer 29, stored,
// nameSize 5, attributes 0x20.
const Bytes helloFixed = {0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02,
                            0x86, 0xA6, 0x10, 0x36, 0xD6, 0x63, 0xB1, 0x58, 0x1D,
                            0x30, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00};

}  // namespace

TEST(BlockLayout, ArchiveHeaderAndEndBlockMatchTheFormatsExamples) {
  Bytes h;
  ASSERT_TRUE(serializeArchiveHeader(ArchiveHeaderSpec(), h));
  EXPECT_EQ(hexOf(h), "CF 90 73 00 00 0D 00 00 00 00 00 00 00");
  EndSpec e;
  e.headFlags = 0x4000;
  Bytes end;
  ASSERT_TRUE(serializeEnd(e, end));
  EXPECT_EQ(hexOf(end), "C4 3D 7B 00 40 07 00");
}

TEST(BlockLayout, ArchiveHeaderFlags) {
  // Encryption version byte present: headSize 14.
  ArchiveHeaderSpec enc;
  enc.headFlags = 0x0080 | 0x0200;
  enc.encryptVersion = 36;
  Bytes a;
  ASSERT_TRUE(serializeArchiveHeader(enc, a));
  EXPECT_EQ(a, withChecksum({0, 0, 0x73, 0x80, 0x02, 0x0E, 0x00, 0, 0, 0, 0, 0, 0, 0x24}));

  // Old comment form: the comment block lies inside the archive header's
  // headSize, and the checksum covers only offsets 2..12.
  OldCommentSpec oc;
  oc.fields = {0x02, 0x00, 0x0F, 0x30, 0x11, 0x22};
  oc.text = bytesOf("hi");
  Bytes commentBlock;
  ASSERT_TRUE(serializeOldComment(oc, commentBlock));
  Bytes expectedComment = withChecksum(
      {0, 0, 0x75, 0x00, 0x00, 0x0F, 0x00, 0x02, 0x00, 0x0F, 0x30, 0x11, 0x22, 'h', 'i'}, 13);
  EXPECT_EQ(commentBlock, expectedComment);

  ArchiveHeaderSpec old;
  old.headFlags = 0x0002 | 0x0008;
  old.reserved1 = 0x1234;
  old.reserved2 = 0x89ABCDEF;
  old.trailing = commentBlock;
  Bytes b;
  ASSERT_TRUE(serializeArchiveHeader(old, b));
  Bytes expected = withChecksum(
      concat({{0, 0, 0x73, 0x0A, 0x00, 0x1C, 0x00, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89},
              expectedComment}),
      13);
  EXPECT_EQ(b, expected);
  // The builder puts the comment block at archive start + 20.
  ArchiveBuilder builder;
  builder.signature().archiveHeader(old);
  EXPECT_EQ(Bytes(builder.bytes().begin() + 20, builder.bytes().end()), expectedComment);
}

TEST(BlockLayout, FileEntry) {
  EXPECT_EQ(serialized(helloEntry()),
            withChecksum(concat({{0, 0, 0x74, 0x00, 0x00, 0x25, 0x00}, helloFixed, bytesOf("a.txt")})));
}

TEST(BlockLayout, EntryFlagsPlaceTheirFields) {
  struct Case {
    const char* what;
    EntrySpec spec;
    Bytes expected;
  };
  std::vector<Case> cases;

  {  // 64-bit sizes: 5 GiB packed and unpacked, high halves at 32..39, name at 40.
    EntrySpec s = helloEntry();
    s.headFlags = 0x0100;
    s.packSize = s.unpSize = 0x140000000ull;
    s.fileCrc = 0x11223344;
    cases.push_back({"0x0100", s,
                     withChecksum(concat({{0, 0, 0x74, 0x00, 0x01, 0x2D, 0x00},
                                          {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x02,
                                           0x44, 0x33, 0x22, 0x11, 0xD6, 0x63, 0xB1, 0x58, 0x1D,
                                           0x30, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00},
                                          {0x01, 0, 0, 0, 0x01, 0, 0, 0},
                                          bytesOf("a.txt")}))});
  }
  {  // Absent unpacked size.
    EntrySpec s = helloEntry();
    s.unpSize = 0xFFFFFFFF;
    Bytes fixed = helloFixed;
    fixed[4] = fixed[5] = fixed[6] = fixed[7] = 0xFF;
    cases.push_back({"absent size", s,
                     withChecksum(concat({{0, 0, 0x74, 0, 0, 0x25, 0}, fixed, bytesOf("a.txt")}))});
  }
  {  // Header bytes after the parsed fields: counted in headSize, not in the checksum.
    EntrySpec s = helloEntry();
    s.headFlags = 0x0008;
    s.trailing = {0xAA, 0xBB, 0xCC};
    Bytes h = concat({{0, 0, 0x74, 0x08, 0x00, 0x28, 0x00}, helloFixed, bytesOf("a.txt")});
    h = withChecksum(h);
    h.insert(h.end(), {0xAA, 0xBB, 0xCC});
    cases.push_back({"0x0008", s, h});
  }
  {  // Without 0x0008 trailing bytes are covered like any other.
    EntrySpec s = helloEntry();
    s.trailing = {0xAA};
    cases.push_back({"trailing", s,
                     withChecksum(concat({{0, 0, 0x74, 0, 0, 0x26, 0}, helloFixed, bytesOf("a.txt"),
                                          {0xAA}}))});
  }
  {  // Directory bits, solid, split and encrypted flags are plain flag bits.
    EntrySpec s = helloEntry();
    s.headFlags = 0x00E0 | 0x0010 | 0x0001 | 0x0002 | 0x0004;
    cases.push_back({"0x00F7", s,
                     withChecksum(concat({{0, 0, 0x74, 0xF7, 0x00, 0x25, 0}, helloFixed,
                                          bytesOf("a.txt")}))});
  }
  {  // File version: the name carries ";2".
    EntrySpec s = fileEntry("a.txt;2", bytesOf("hello"));
    s.headFlags = 0x0800;
    Bytes fixed = helloFixed;
    fixed[19] = 7;
    cases.push_back({"0x0800", s,
                     withChecksum(concat({{0, 0, 0x74, 0x00, 0x08, 0x27, 0}, fixed,
                                          bytesOf("a.txt;2")}))});
  }
  {  // Salt (0x0400) and extended times (0x1000) follow the name in this order.
    EntrySpec s = helloEntry();
    s.headFlags = 0x0400 | 0x1000 | 0x0004;
    s.salt = {1, 2, 3, 4, 5, 6, 7, 8};
    s.extTimes = {0x00, 0x80};
    cases.push_back({"0x1404", s,
                     withChecksum(concat({{0, 0, 0x74, 0x04, 0x14, 0x2F, 0}, helloFixed,
                                          bytesOf("a.txt"), {1, 2, 3, 4, 5, 6, 7, 8}, {0x00, 0x80}}))});
  }
  {  // Service block: tag, then extraData (an STM stream name), then the salt.
    EntrySpec s = streamEntry(u":s", bytesOf("hello"));
    s.headFlags = 0x0400;
    s.salt = {9, 9, 9, 9, 9, 9, 9, 9};
    Bytes fixed = helloFixed;
    fixed[19] = 3;
    fixed[21] = 0;
    cases.push_back({"STM", s,
                     withChecksum(concat({{0, 0, 0x7A, 0x00, 0x04, 0x2F, 0}, fixed, bytesOf("STM"),
                                          {0x3A, 0x00, 0x73, 0x00}, {9, 9, 9, 9, 9, 9, 9, 9}}))});
  }
  {  // Unknown method and unpack version are written as given.
    EntrySpec s = helloEntry();
    s.method = 0x3F;
    s.unpVer = 99;
    Bytes fixed = helloFixed;
    fixed[17] = 99;
    fixed[18] = 0x3F;
    cases.push_back({"method", s,
                     withChecksum(concat({{0, 0, 0x74, 0, 0, 0x25, 0}, fixed, bytesOf("a.txt")}))});
  }
  {  // Deliberately wrong values: checksum, headSize and nameSize as given.
    EntrySpec s = helloEntry();
    s.headCrc = 0xBEEF;
    s.headSize = 6;
    s.nameSize = 0x1000;
    Bytes fixed = helloFixed;
    fixed[19] = 0x00;
    fixed[20] = 0x10;
    cases.push_back({"overrides", s,
                     concat({{0xEF, 0xBE, 0x74, 0, 0, 0x06, 0}, fixed, bytesOf("a.txt")})});
  }
  for (const Case& c : cases) EXPECT_EQ(hexOf(serialized(c.spec)), hexOf(c.expected)) << c.what;
}

TEST(BlockLayout, CommentAndSecurityBlocks) {
  EntrySpec cmt = commentEntry({'h', 0, 'i', 0}, true);
  Bytes fixed = {0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x02};
  uint32_t crc = refCrc32(Bytes{'h', 0, 'i', 0}.data(), 4);
  for (int i = 0; i < 4; i++) fixed.push_back(uint8_t(crc >> (8 * i)));
  fixed.insert(fixed.end(), {0xD6, 0x63, 0xB1, 0x58, 0x1D, 0x30, 0x03, 0x00, 0x01, 0, 0, 0});
  EXPECT_EQ(serialized(cmt), withChecksum(concat({{0, 0, 0x7A, 0, 0, 0x23, 0}, fixed, bytesOf("CMT")})));
  EntrySpec acl = securityEntry({1, 2, 3});
  Bytes h = serialized(acl);
  EXPECT_EQ(h[2], 0x7A);
  EXPECT_EQ(le32(h, 28), 0u);
  EXPECT_EQ(Bytes(h.begin() + 32, h.end()), bytesOf("ACL"));
}

TEST(BlockLayout, EndBlockFlags) {
  struct Case {
    uint16_t flags;
    Bytes expected;
  } cases[] = {
      {0x0000, withChecksum({0, 0, 0x7B, 0x00, 0x00, 0x07, 0x00})},
      {0x0001, withChecksum({0, 0, 0x7B, 0x01, 0x00, 0x07, 0x00})},
      {0x0004, withChecksum({0, 0, 0x7B, 0x04, 0x00, 0x07, 0x00})},
      {0x0002, withChecksum({0, 0, 0x7B, 0x02, 0x00, 0x0B, 0x00, 0x78, 0x56, 0x34, 0x12})},
      {0x0008, withChecksum({0, 0, 0x7B, 0x08, 0x00, 0x09, 0x00, 0x03, 0x00})},
      {0x000B, withChecksum({0, 0, 0x7B, 0x0B, 0x00, 0x0D, 0x00, 0x78, 0x56, 0x34, 0x12, 0x03, 0x00})},
  };
  for (const Case& c : cases) {
    EndSpec e;
    e.headFlags = c.flags;
    e.endDataCrc = 0x12345678;
    e.volumeNumber = 3;
    Bytes out;
    ASSERT_TRUE(serializeEnd(e, out));
    EXPECT_EQ(hexOf(out), hexOf(c.expected)) << "flags " << c.flags;
  }
}

TEST(BlockLayout, GenericAndMarkerBlocks) {
  ArchiveBuilder b;
  GenericSpec g;
  g.headType = 0x77;
  g.headFlags = 0x8000;
  b.generic(g, {0xDE, 0xAD, 0x01});
  GenericSpec marker;
  marker.headType = 0x76;
  b.generic(marker);
  marker.headType = 0x79;
  b.generic(marker);
  GenericSpec declared;  // addSize larger than the data given: a truncated area
  declared.headType = 0x78;
  declared.headFlags = 0x8000;
  declared.addSize = 1000;
  b.generic(declared);
  EXPECT_EQ(hexOf(b.bytes()),
            hexOf(concat({withChecksum({0, 0, 0x77, 0x00, 0x80, 0x0B, 0x00, 0x03, 0, 0, 0}),
                          {0xDE, 0xAD, 0x01},
                          withChecksum({0, 0, 0x76, 0, 0, 0x07, 0}),
                          withChecksum({0, 0, 0x79, 0, 0, 0x07, 0}),
                          withChecksum({0, 0, 0x78, 0x00, 0x80, 0x0B, 0x00, 0xE8, 0x03, 0, 0})})));
}

TEST(BlockLayout, BuilderWholeArchive) {
  ArchiveBuilder b;
  b.raw(bytesOf("MZ-module")).start().file("a.txt", bytesOf("hello")).end();
  ASSERT_TRUE(b.ok());
  const Bytes& a = b.bytes();
  EXPECT_EQ(hexOf(Bytes(a.begin() + 9, a.begin() + 16)), "5A 79 72 21 1A 07 00");
  std::vector<WalkedBlock> blocks = walkArchive(a, 9);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].type, 0x74);
  EXPECT_EQ(blocks[1].data, bytesOf("hello"));
  EXPECT_EQ(blocks[2].type, 0x7B);
  // A header that cannot fit its 16-bit size is refused, not cut.
  EntrySpec huge = helloEntry();
  huge.trailing.assign(70000, 0);
  ArchiveBuilder bad;
  bad.entry(huge);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.size(), 0u);
}
