"""Hostile archives and hostile destinations through `zyr x`: links already
in the destination, damaged headers, overlong names, short data and entries
naming the destination itself, natively and under Wine."""
import os
import struct
import zlib

from zyrtest import NATIVE, WINE, TempDirTest, build_archive, for_tools, ns, stored_entry

LEADS_OUTSIDE = "Not extracted, its path leads outside the destination folder"


def entry_block(name, data, name_size=None, flags=0, unp_size=None, attr=0x20):
    """A stored file entry whose name size and unpacked size may lie."""
    name = name.encode("ascii") if isinstance(name, str) else name
    name_size = len(name) if name_size is None else name_size
    unp_size = len(data) if unp_size is None else unp_size
    body = struct.pack("<BHH", 0x74, flags, 32 + len(name))
    body += struct.pack("<IIBIIBBHI", len(data), unp_size, 2, zlib.crc32(data),
                        0x58B163D6, 29, 0x30, name_size, attr) + name
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body + data


@for_tools(NATIVE, WINE)
class HostileDestination(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        os.makedirs(self.path("dest"))

    def extract(self, *blocks):
        with open(self.path("h.zyr"), "wb") as f:
            f.write(build_archive(*blocks))
        return self.tool.run("x", "-y", "h.zyr", "dest", cwd=self.tmp)

    def test_a_file_link_is_never_written_through(self):
        self.write("victim.txt", b"untouched")
        os.symlink("../victim.txt", self.path("dest", "link.txt"))
        r = self.extract(stored_entry("link.txt", b"new"), stored_entry("after.txt", b"a"))
        self.assertEqual(self.read("victim.txt"), b"untouched", repr(r))
        self.assertEqual(self.read("dest/after.txt"), b"a")
        if self.tool is NATIVE:
            # The link itself is replaced by the file.
            self.assertCode(r, 0)
            self.assertFalse(os.path.islink(self.path("dest", "link.txt")))
            self.assertEqual(self.read("dest/link.txt"), b"new")
        else:
            # Wine shows the link as a plain file that resolves elsewhere and
            # deleting it by name would delete the target: it is left alone.
            self.assertCode(r, 9)
            self.assertLine(r.err_lines, "Cannot create link.txt", r)
            self.assertTrue(os.path.islink(self.path("dest", "link.txt")))

    def test_folder_links_leading_outside_are_refused(self):
        os.makedirs(self.path("outside"))
        os.makedirs(self.path("dest", "real"))
        os.symlink("../outside", self.path("dest", "out"))
        os.symlink("real", self.path("dest", "in"))
        r = self.extract(stored_entry("out\\x.txt", b"escaped"),
                         stored_entry("out\\new\\y.txt", b"escaped"),
                         stored_entry("in\\z.txt", b"inside"))
        self.assertEqual(os.listdir(self.path("outside")), [], repr(r))
        self.assertEqual(self.read("dest/real/z.txt"), b"inside")
        self.assertLine(r.err_lines, LEADS_OUTSIDE + ": out\\x.txt", r)
        self.assertLine(r.err_lines, LEADS_OUTSIDE + ": out\\new\\y.txt", r)
        self.assertCode(r, 1)

    def test_a_dangling_link_is_not_followed(self):
        if self.tool is WINE:
            self.skipTest("Wine shows a dangling Unix link to Windows programs as nothing at all")
        os.symlink("../created-outside.txt", self.path("dest", "dangling.txt"))
        r = self.extract(stored_entry("dangling.txt", b"d"))
        self.assertFalse(os.path.exists(self.path("created-outside.txt")), repr(r))
        self.assertEqual(self.read("dest/dangling.txt"), b"d")
        self.assertCode(r, 0)

    def test_damaged_header_loses_only_its_own_entry(self):
        r = self.extract(stored_entry("first.txt", b"1"),
                         entry_block("lost.txt", b"lost", name_size=100),
                         stored_entry("next.txt", b"2"))
        self.assertEqual(sorted(os.listdir(self.path("dest"))), ["first.txt", "next.txt"], repr(r))
        self.assertLine(r.err_lines, 'The file "???" header is corrupt', r)
        self.assertCode(r, 3)

    def test_an_overlong_name_is_not_extracted(self):
        name = "d\\" * 509 + "x.exe.txt"  # cut to 1023 bytes it would end in ".exe"
        r = self.extract(entry_block(name, b"payload"), stored_entry("after.txt", b"a"))
        self.assertEqual(os.listdir(self.path("dest")), ["after.txt"], repr(r))
        self.assertLine(r.err_lines, "Not extracted, its name is too long", r)
        self.assertCode(r, 1)

    def test_short_stored_data_ends_at_the_bytes_written(self):
        data = b"s" * 1000
        r = self.extract(entry_block("big.bin", data, unp_size=2000000))
        self.assertEqual(os.path.getsize(self.path("dest", "big.bin")), 1000, repr(r))
        self.assertLine(r.err_lines, "The data of big.bin ends before its recorded size", r)
        self.assertCode(r, 3)

    def test_entries_naming_the_destination_leave_it_alone(self):
        os.makedirs(self.path("dest", "sub"))
        t = ns(2001, 2, 3)
        os.utime(self.path("dest"), ns=(t, t))
        r = self.extract(entry_block(".", b"", flags=0x00E0, attr=0x17),
                         entry_block("sub\\..", b"", flags=0x00E0, attr=0x17))
        self.assertCode(r, 0)
        self.assertEqual(os.stat(self.path("dest")).st_mtime_ns, t, repr(r))
        self.assertTrue(os.access(self.path("dest"), os.W_OK))
