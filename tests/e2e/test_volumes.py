"""Sets of volumes: `zyr a -v` / `zyr sfx -v` write them in both naming
schemes, `zyr x` / `zyr t` / `zyr l` read them as one archive, natively and
with zyr.exe under Wine; damaged, missing and foreign volumes give their
messages and exit codes."""
import glob
import os
import pty
import random
import shutil
import struct

from zyrtest import NATIVE, WINE, TempDirTest, for_tools, make_tree, walk_blocks

MSG_ABSENT = "The required volume is absent"
# The tool's form of the module's line.
LINE_ABSENT = "zyr: " + MSG_ABSENT
MSG_NOT_ARCHIVE = "The archive is either in unknown format or damaged"
MSG_PACKED_CRC = "Packed data CRC failed in "


def noise(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(n))


def volume_tree():
    text = b"".join(b"line %d of a text that compresses well\r\n" % i for i in range(4000))
    return {
        "first.txt": b"before the big one\n",
        "big/noise.bin": noise(120_000, 1),   # spans many 1k volumes
        "big/text.txt": text,
        "z-last.txt": b"after the big one\n",
    }


class VolumeCase(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        self.src = self.path("src")
        make_tree(self.src, volume_tree())

    def pack(self, name, *options, tool=None):
        r = (tool or self.tool).run("a", "-q", *options, name, "src/.", cwd=self.tmp)
        self.assertCode(r, 0)
        return r

    def volumes(self, pattern):
        return sorted(os.path.basename(p) for p in glob.glob(self.path(pattern)))

    def extract(self, first, *options, code=0, tool=None):
        r = (tool or self.tool).run("x", *options, first, "out", cwd=self.tmp)
        self.assertCode(r, code)
        return r

    def assertExtracted(self, *missing):
        expected = {k: v for k, v in volume_tree().items() if k not in missing}
        got = {}
        for folder, _, names in os.walk(self.path("out")):
            for n in names:
                p = os.path.join(folder, n)
                with open(p, "rb") as f:
                    got[os.path.relpath(p, self.path("out")).replace(os.sep, "/")] = f.read()
        self.assertEqual(sorted(got), sorted(expected))
        for k in expected:
            self.assertEqual(got[k], expected[k], k)


@for_tools(NATIVE, WINE)
class Schemes(VolumeCase):
    """Many volumes in both schemes, with every carry of the names."""

    def test_part_numbers_padded_and_rolled_over(self):
        r = self.tool.run("a", "-m0", "-v", "1k", "set.zyr", "src/.", cwd=self.tmp)
        self.assertCode(r, 0)
        names = self.volumes("set.part*.zyr")
        self.assertGreater(len(names), 101)
        self.assertEqual(names[0], "set.part001.zyr")
        self.assertIn("%d volumes: set.part001.zyr .. %s" % (len(names), names[-1]), r.out)
        self.assertLessEqual(max(os.path.getsize(self.path(n)) for n in names), 1024)
        r = self.extract("set.part001.zyr")
        self.assertIn("Extracting from set.part100.zyr", r.out)
        self.assertExtracted()
        # Unpadded numbers: part9 -> part10 and part99 -> part100 by the
        # reader's own carries.
        for n in names:
            os.rename(self.path(n), self.path("set.part%d.zyr" % int(n[8:11])))
        shutil.rmtree(self.path("out"))
        r = self.extract("set.part1.zyr")
        self.assertIn("Extracting from set.part10.zyr", r.out)
        self.assertIn("Extracting from set.part99.zyr", r.out)
        self.assertIn("Extracting from set.part100.zyr", r.out)
        self.assertExtracted()

    def test_old_scheme_past_z99(self):
        # (Some 150 volumes: past .{99 the next character, "|", is no
        # Windows name.)
        self.pack("set.zyr", "-m0", "-v", "2k", "--volume-names=old")
        names = self.volumes("set.*")
        self.assertIn("set.z99", names)
        # After .z99 the extension's first character is counted up.
        self.assertIn("set.{00", names)
        self.assertNotIn("set.part1.zyr", names)
        r = self.extract("set.zyr")
        self.assertIn("Extracting from set.{00", r.out)
        self.assertExtracted()

    def test_names_the_code_page_cannot_hold(self):
        for scheme, second in (("part", "日本語.part2.zyr"), ("old", "日本語.z00")):
            shutil.rmtree(self.path("out"), ignore_errors=True)
            self.pack("日本語.zyr", "-m0", "-v", "40k", "--volume-names=" + scheme)
            first = "日本語.part1.zyr" if scheme == "part" else "日本語.zyr"
            self.assertTrue(os.path.exists(self.path(second)), os.listdir(self.tmp))
            self.extract(first)
            self.assertExtracted()

    def test_list_and_test_see_one_archive(self):
        self.pack("set.zyr", "-v", "20k")
        self.assertGreaterEqual(len(self.volumes("set.part*.zyr")), 3)
        r = self.tool.run("l", "set.part1.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        rows = [l for l in r.out_lines if "noise.bin" in l]
        self.assertEqual(len(rows), 1, r)
        size, packed = rows[0].split()[:2]
        self.assertEqual(size, "120000")
        self.assertGreaterEqual(int(packed), 120000)
        self.assertNotIn("<", rows[0].split()[3])
        self.assertIn("4 file(s)", r.out)
        self.assertNoLine(r.out_lines, "Extracting from", r)
        # From the second volume on: what began before is marked.
        r = self.tool.run("l", "set.part2.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual([l.split()[3] for l in r.out_lines if "noise.bin" in l], ["<"])
        r = self.tool.run("t", "set.part1.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(r.err_lines, [], r)


@for_tools(NATIVE, WINE)
class Kinds(VolumeCase):
    """Solid and encrypted archives across volumes: the decoder's state and
    the cipher's chain carry over."""

    def test_solid(self):
        self.pack("set.zyr", "-s", "-m3", "-v", "8k")
        self.assertGreaterEqual(len(self.volumes("set.part*.zyr")), 3)
        self.extract("set.part01.zyr")
        self.assertExtracted()

    def test_encrypted_entries_and_headers(self):
        for option in ("-p", "-hp"):
            for f in glob.glob(self.path("set.*")):
                os.remove(f)
            shutil.rmtree(self.path("out"), ignore_errors=True)
            self.pack("set.zyr", "-s", option, "secret", "-v", "16k")
            names = self.volumes("set.part*.zyr")
            self.assertGreaterEqual(len(names), 3)
            if option == "-hp":
                with open(self.path(names[1]), "rb") as f:
                    self.assertNotIn(b"noise.bin", f.read())
            self.extract(names[0], "-psecret")
            self.assertExtracted()

    def test_written_by_the_other_tool(self):
        other = WINE if self.tool is NATIVE else NATIVE
        self.require(other)
        self.pack("set.zyr", "-m5", "-v", "10k", "--volume-names=old", tool=other)
        self.extract("set.zyr")
        self.assertExtracted()


@for_tools(NATIVE, WINE)
class Failures(VolumeCase):
    """Damaged, missing and foreign volumes; no prompt without a terminal."""

    def setUp(self):
        super().setUp()
        self.pack("set.zyr", "-m0", "-v", "30k")
        self.names = self.volumes("set.part*.zyr")
        self.assertGreaterEqual(len(self.names), 5)

    def test_damaged_part_is_reported_and_the_rest_extracts(self):
        vol = self.path(self.names[1])
        with open(vol, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x55
        with open(vol, "wb") as f:
            f.write(bytes(data))
        r = self.extract(self.names[0], code=3)
        self.assertLine(r.err_lines, MSG_PACKED_CRC + "big\\noise.bin", r)
        self.assertLine(r.err_lines, "CRC failed in big\\noise.bin", r)
        self.assertExtracted("big/noise.bin")

    def test_missing_volume_inside_a_split_entry(self):
        os.rename(self.path(self.names[2]), self.path("elsewhere.zyr"))
        r = self.extract(self.names[0], code=3)
        self.assertEqual([l for l in r.err_lines if MSG_ABSENT in l], [LINE_ABSENT], r)
        after = r.err_lines[r.err_lines.index(LINE_ABSENT):]
        self.assertLine(after, "CRC failed in big\\noise.bin", r)
        # The partial file is removed; the walk ends there.
        self.assertFalse(os.path.exists(self.path("out", "big", "noise.bin")))
        self.assertFalse(os.path.exists(self.path("out", "first.txt")))

    def test_list_up_to_a_missing_volume(self):
        os.remove(self.path(self.names[2]))
        r = self.tool.run("l", self.names[0], cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertEqual(r.err_lines, [LINE_ABSENT], r)
        rows = [l.split() for l in r.out_lines if "noise.bin" in l]
        self.assertEqual([row[3] for row in rows], [">"], r)

    def test_next_volume_that_is_not_an_archive(self):
        with open(self.path(self.names[2]), "wb") as f:
            f.write(b"not an archive at all\n" * 100)
        r = self.extract(self.names[0], code=2)
        self.assertLine(r.err_lines, MSG_NOT_ARCHIVE, r)
        self.assertFalse(os.path.exists(self.path("out", "big", "noise.bin")))

    def test_missing_volume_at_an_end_block(self):
        # One-byte files never split: every volume ends at an end block.
        tiny = self.path("tiny")
        make_tree(tiny, {"f%03d.txt" % i: b"%d" % (i % 10) for i in range(120)})
        r = self.tool.run("a", "-q", "-m0", "-v", "1k", "--no-ext-times", "tiny.zyr", "tiny/.",
                          cwd=self.tmp)
        self.assertCode(r, 0)
        names = self.volumes("tiny.part*.zyr")
        self.assertGreaterEqual(len(names), 3)
        with open(self.path(names[0]), "rb") as f:
            blocks = walk_blocks(f.read())
        self.assertEqual(blocks[-1].type, 0x7B)
        self.assertEqual(blocks[-1].flags & 0x0001, 0x0001)
        self.assertFalse(any(b.flags & 0x0003 for b in blocks if b.type == 0x74))
        os.remove(self.path(names[1]))
        r = self.tool.run("x", names[0], "out", cwd=self.tmp)
        self.assertCode(r, 1)
        # The one failure, then the closing line that counts it.
        self.assertEqual(r.err_lines[0], LINE_ABSENT, r)
        self.assertEqual(len(r.err_lines), 2, r)
        self.assertTrue(r.err_lines[1].startswith("zyr: 1 error; "), r)
        first = [b.name.decode() for b in blocks if b.type == 0x74]
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(first))


class Writer(VolumeCase):
    """What the writer puts into the volumes, and that a failure leaves no
    partial set behind."""

    tool = NATIVE

    def test_parts_and_end_blocks(self):
        self.pack("set.zyr", "-m0", "-v", "40k")
        names = self.volumes("set.part*.zyr")
        parts = []
        for i, n in enumerate(names):
            with open(self.path(n), "rb") as f:
                data = f.read()
            blocks = walk_blocks(data)
            arc = blocks[0]
            self.assertEqual(arc.flags & 0x0111, 0x0011 if i else 0x0111)  # volume, part names, first
            end = blocks[-1]
            self.assertEqual(end.type, 0x7B)
            self.assertEqual(end.flags & 0x0009, 0x0009 if i + 1 < len(names) else 0x0008)
            self.assertEqual(struct.unpack_from("<H", data, end.offset + 7)[0], i)
            for b in blocks:
                if b.name == b"big\\noise.bin":
                    crc = struct.unpack_from("<I", data, b.offset + 16)[0]
                    parts.append((b.flags & 3, crc, data[b.data_offset:b.end]))
        self.assertGreaterEqual(len(parts), 3)
        self.assertEqual([p[0] for p in parts], [2] + [3] * (len(parts) - 2) + [1])
        import zlib
        for flags, crc, packed in parts[:-1]:
            self.assertEqual(crc, zlib.crc32(packed))
        self.assertEqual(b"".join(p[2] for p in parts), volume_tree()["big/noise.bin"])

    def test_failure_leaves_no_volume_behind(self):
        # The second volume's name is taken by a folder: the set cannot be
        # named, and nothing of it stays.
        os.makedirs(self.path("set.part2.zyr"))
        r = NATIVE.run("a", "-q", "-m0", "-v", "50k", "set.zyr", "src/.", cwd=self.tmp)
        self.assertCode(r, 2)
        self.assertIn("set.part2.zyr", r.err)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["set.part2.zyr", "src"])

    def test_bad_sizes_are_refused(self):
        for size in ("0", "100", "1x", "k"):
            r = NATIVE.run("a", "-v", size, "set.zyr", "src/.", cwd=self.tmp)
            self.assertCode(r, 64)
            self.assertIn("-v takes a volume size", r.err)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])

    def test_prompt_at_the_terminal_takes_another_name(self):
        self.pack("set.zyr", "-m0", "-v", "30k")
        names = self.volumes("set.part*.zyr")
        # The last one: the name after a volume follows from that volume's
        # own name, so a moved volume in the middle would be asked for again.
        os.rename(self.path(names[-1]), self.path("moved.zyr"))
        master, slave = pty.openpty()
        try:
            # The extraction runs inside DEST: the answer is a full name.
            os.write(master, self.path("moved.zyr").encode() + b"\n")
            import subprocess
            p = subprocess.run([NATIVE.path, "x", names[0], "out"], cwd=self.tmp,
                               stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(b"Next volume [", p.stderr)
        self.assertIn(names[-1].encode() + b"]", p.stderr)
        self.assertIn(b"Extracting from moved.zyr", p.stdout)
        self.assertExtracted()


@for_tools(NATIVE, WINE)
class Installers(VolumeCase):
    """zyr sfx -v: the first volume is the installer."""

    def test_installer_set_in_both_schemes(self):
        module = os.path.join(os.path.dirname(WINE.path), "sfx.exe")
        if not os.path.isfile(module):
            self.skipTest("no sfx.exe")
        size = os.path.getsize(module) + 40_000
        for scheme, first, second in (("part", "setup.part1.exe", "setup.part2.zyr"),
                                      ("old", "setup.exe", "setup.z00")):
            shutil.rmtree(self.path("out"), ignore_errors=True)
            r = self.tool.run("sfx", "-q", "--module", module, "-m0", "-v", str(size),
                              "--volume-names=" + scheme, "setup.exe", "src/.", cwd=self.tmp)
            self.assertCode(r, 0)
            self.assertTrue(os.path.exists(self.path(first)), os.listdir(self.tmp))
            self.assertTrue(os.path.exists(self.path(second)), os.listdir(self.tmp))
            with open(self.path(first), "rb") as f:
                self.assertEqual(f.read(2), b"MZ")
            r = self.extract(first)
            self.assertIn("Extracting from " + second, r.out)
            self.assertExtracted()

    def test_volume_smaller_than_the_module_is_refused(self):
        module = os.path.join(os.path.dirname(WINE.path), "sfx.exe")
        if not os.path.isfile(module):
            self.skipTest("no sfx.exe")
        r = self.tool.run("sfx", "--module", module, "-v", "20k", "setup.exe", "src/.", cwd=self.tmp)
        self.assertCode(r, 2)
        self.assertIn("too small", r.err)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["src"])
