"""Damaged archives through `zyr x`: the messages, exit codes and files left
behind, natively and under Wine."""
import os
import struct

from zyrtest import (NATIVE, WINE, TempDirTest, build_archive, for_tools, reseal,
                     stored_entry, walk_blocks)

FILES = [("first.txt", b"first file\n" * 100),
         ("second.bin", bytes(range(256)) * 300),
         ("third.txt", b"the last one\n")]


@for_tools(NATIVE, WINE)
class Damaged(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        self.good = build_archive(*(stored_entry(n, d) for n, d in FILES))

    def extract(self, data, name="d.zyr"):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.tool.run("x", name, "out", cwd=self.tmp)

    def entry(self, data, name):
        return next(b for b in walk_blocks(data) if b.name == name.encode())

    def assertExtracted(self, names):
        found = sorted(os.listdir(self.path("out"))) if os.path.isdir(self.path("out")) else []
        self.assertEqual(found, sorted(names))
        for n, d in FILES:
            if n in names:
                self.assertEqual(self.read(os.path.join("out", n)), d, n)

    def test_intact_fixture_extracts(self):
        r = self.extract(self.good)
        self.assertCode(r, 0)
        self.assertExtracted([n for n, _ in FILES])

    def test_entry_header_checksum_mismatch_warns_and_goes_on(self):
        data = bytearray(self.good)
        blk = self.entry(self.good, "second.bin")
        data[blk.offset + 28] ^= 0x01   # an attribute bit, covered by the checksum
        r = self.extract(bytes(data))
        self.assertCode(r, 1)
        self.assertLine(r.err_lines, 'The file "second.bin" header is corrupt', r)
        self.assertExtracted([n for n, _ in FILES])

    def test_header_shorter_than_its_prefix_ends_the_walk(self):
        data = bytearray(self.good)
        blk = self.entry(self.good, "second.bin")
        struct.pack_into("<H", data, blk.offset + 5, 6)
        r = self.extract(reseal(bytes(data), blk))
        self.assertCode(r, 3)
        self.assertLine(r.err_lines, 'The file "???" header is corrupt', r)
        self.assertExtracted(["first.txt"])

    def test_cut_inside_a_data_area(self):
        blk = self.entry(self.good, "second.bin")
        r = self.extract(self.good[:blk.data_offset + 1000])
        self.assertLine(r.err_lines, "Unexpected end of archive", r)
        # The cut entry fails its CRC and is removed.
        self.assertLine(r.err_lines, "CRC failed in second.bin", r)
        self.assertCode(r, 3)
        self.assertExtracted(["first.txt"])

    def test_cut_at_a_block_boundary_is_a_quiet_end(self):
        blk = self.entry(self.good, "third.txt")
        r = self.extract(self.good[:blk.offset])
        self.assertCode(r, 0)
        self.assertEqual(r.err_lines, [], repr(r))
        self.assertExtracted(["first.txt", "second.bin"])

    def test_crc_mismatch_deletes_the_file(self):
        data = bytearray(self.good)
        blk = self.entry(self.good, "second.bin")
        data[blk.data_offset + 5000] ^= 0xFF
        r = self.extract(bytes(data))
        self.assertCode(r, 3)
        self.assertLine(r.err_lines, "CRC failed in second.bin", r)
        self.assertExtracted(["first.txt", "third.txt"])

    def test_no_archive_signature(self):
        r = self.extract(b"just some text, not an archive\n" * 10, name="plain.zyr")
        self.assertCode(r, 2)
        self.assertLine(r.err_lines, "The archive is either in unknown format or damaged", r)
        self.assertFalse(os.path.exists(self.path("out", "first.txt")))

    def test_missing_archive_is_named(self):
        r = self.tool.run("x", "nowhere.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 6)
        # The tool's prefix, the name as given and the system's reason.
        self.assertTrue(any(l.startswith("zyr: cannot open nowhere.zyr: ") and
                            len(l) > len("zyr: cannot open nowhere.zyr: ") for l in r.err_lines),
                        repr(r))
