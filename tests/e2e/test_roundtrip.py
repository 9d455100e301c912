"""`zyr a` then `zyr x` / `zyr l` / `zyr t`, natively and with zyr.exe under
Wine: every file lands with its bytes, modification time and read-only bit."""
import os
import random

from zyrtest import NATIVE, WINE, Dir, File, TempDirTest, for_tools, make_tree, ns, walk_blocks


def sample_tree():
    rnd = random.Random(7)
    return {
        "readme.txt": File("Read me first.\r\n", ns(2021, 3, 4, 5, 6, 7, 1234567)),
        "empty.bin": File(b"", ns(2019, 12, 31, 23, 59, 58)),
        # Several copy buffers' worth, with odd sub-second digits.
        "data/random.bin": File(bytes(rnd.getrandbits(8) for _ in range(200_003)),
                                ns(2022, 7, 1, 0, 0, 1, 9999999)),
        "data/nested/deeper/leaf.txt": File("leaf\n", ns(2000, 2, 29, 12, 30, 0, 5)),
        "data/empty-folder": Dir(ns(2015, 5, 5, 5, 5, 5, 5)),
        "data": Dir(ns(2016, 6, 6, 6, 6, 6, 600)),
        "locked.txt": File("do not change\n", ns(2018, 6, 15, 8, 0, 0), readonly=True),
        "Grüße/café.txt": File("non-ASCII names\n", ns(2023, 1, 1, 1, 1, 1, 1)),
        "names with spaces/a b.txt": File("x", ns(2010, 10, 10, 10, 10, 10)),
    }


@for_tools(NATIVE, WINE)
class RoundTrip(TempDirTest):
    """Archives made by the native writer, extracted by self.tool."""

    tool = None

    def setUp(self):
        super().setUp()
        self.require(NATIVE)
        self.require(self.tool)
        self.src = self.path("src", "tree")
        make_tree(self.src, sample_tree())

    def pack(self, *options):
        r = NATIVE.run("a", *options, self.path("t.zyr"), self.src)
        self.assertCode(r, 0)
        return self.path("t.zyr")

    def test_extract_restores_bytes_times_and_read_only(self):
        self.pack("-m0")
        r = self.tool.run("x", "t.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(r.err_lines, [], repr(r))
        self.assertLine(r.out_lines, "Extracting tree\\data\\random.bin", r)
        self.assertSameTree(self.src, self.path("out", "tree"), dir_times=True)

    def test_solid_archive_round_trips(self):
        self.pack("-m0", "-s")
        r = self.tool.run("x", "t.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertSameTree(self.src, self.path("out", "tree"))

    def test_thread_count_never_changes_the_archive(self):
        # The first run reads the inputs once: the archive records access times.
        self.pack("-m2", "-T", "1")
        first = None
        for threads in ("1", "3", "0"):
            with open(self.pack("-m2", "-T", threads), "rb") as f:
                data = f.read()
            first = first or data
            self.assertEqual(data, first, "-T " + threads)
        r = self.tool.run("x", "t.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertSameTree(self.src, self.path("out", "tree"))

    def test_destination_defaults_to_the_current_folder(self):
        self.pack("-m0")
        os.makedirs(self.path("here"))
        r = self.tool.run("x", "../t.zyr", cwd=self.path("here"))
        self.assertCode(r, 0)
        self.assertSameTree(self.src, self.path("here", "tree"))

    def test_list_names_every_entry(self):
        self.pack("-m0")
        r = self.tool.run("l", "t.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        for name in ("tree\\readme.txt", "tree\\data\\nested\\deeper\\leaf.txt",
                     "tree\\data\\empty-folder", "tree\\locked.txt"):
            self.assertLine(r.out_lines, name, r)

    def test_test_command_checks_everything_and_writes_nothing(self):
        self.pack("-m0")
        before = sorted(os.listdir(self.tmp))
        r = self.tool.run("t", "t.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(sorted(os.listdir(self.tmp)), before)
        # A damaged data byte is found without writing anything.
        data = bytearray(open(self.path("t.zyr"), "rb").read())
        blk = next(b for b in walk_blocks(bytes(data)) if b.name.endswith(b"random.bin"))
        data[blk.data_offset + 1000] ^= 0x40
        open(self.path("bad.zyr"), "wb").write(bytes(data))
        r = self.tool.run("t", "bad.zyr", cwd=self.tmp)
        self.assertCode(r, 3)
        self.assertLine(r.err_lines, "CRC failed in tree\\data\\random.bin", r)
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(before + ["bad.zyr"]))


class WindowsWriter(TempDirTest):
    """Archives made by zyr.exe under Wine, extracted natively: the writer's
    Windows side reads times and attributes through the Win32 calls."""

    def test_windows_writer_native_reader(self):
        self.require(NATIVE)
        self.require(WINE)
        src = make_tree(self.path("src", "tree"), sample_tree())
        r = WINE.run("a", "-m0", "w.zyr", "src\\tree", cwd=self.tmp)
        self.assertCode(r, 0)
        r = NATIVE.run("x", "w.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertSameTree(src, self.path("out", "tree"))
