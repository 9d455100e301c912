"""The zyr command line: replace answers, prompts with no terminal, passwords,
--help and usage errors, natively and under Wine."""
import os
import resource
import struct
import subprocess

from zyrtest import (NATIVE, NATIVE_ZYR, WINE, TempDirTest, build_archive, for_tools, reseal,
                     stored_entry, walk_blocks)


@for_tools(NATIVE, WINE)
class Replace(TempDirTest):
    """An existing file in the destination: -y replaces it, -n and a missing
    terminal keep it."""

    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        with open(self.path("a.zyr"), "wb") as f:
            f.write(build_archive(stored_entry("note.txt", b"from the archive\n")))
        self.write("out/note.txt", b"already here\n")

    def test_yes_to_all_replaces(self):
        r = self.tool.run("x", "-y", "a.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(self.read("out/note.txt"), b"from the archive\n")

    def test_no_to_all_keeps_and_warns_that_nothing_was_extracted(self):
        r = self.tool.run("x", "-n", "a.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertEqual(self.read("out/note.txt"), b"already here\n")

    def test_no_terminal_answers_no(self):
        r = self.tool.run("x", "a.zyr", "out", cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertEqual(self.read("out/note.txt"), b"already here\n")

    def test_new_files_need_no_answer(self):
        r = self.tool.run("x", "-n", "a.zyr", "fresh", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(self.read("fresh/note.txt"), b"from the archive\n")


@for_tools(NATIVE, WINE)
class Passwords(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        # An entry flagged as encrypted: with no password given the walk ends
        # before its data is looked at.
        good = build_archive(stored_entry("plain.txt", b"plain\n"),
                             stored_entry("secret.txt", b"0123456789abcdef"),
                             stored_entry("after.txt", b"after\n"))
        data = bytearray(good)
        blk = next(b for b in walk_blocks(good) if b.name == b"secret.txt")
        struct.pack_into("<H", data, blk.offset + 3, blk.flags | 0x0004)
        with open(self.path("enc.zyr"), "wb") as f:
            f.write(reseal(bytes(data), blk))

    def test_no_terminal_refuses_the_password(self):
        r = self.tool.run("x", "enc.zyr", "out", cwd=self.tmp)
        self.assertLine(r.err_lines, "Wrong password for secret.txt", r)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["plain.txt"])
        # Nothing raises a code for the refusal itself; the tool may warn.
        self.assertCode(r, (0, 1))

    def test_password_outside_code_page_1252_is_refused(self):
        r = self.tool.run("x", "-p", "пароль", "enc.zyr", "out", cwd=self.tmp)
        self.assertNotEqual(r.code, 0, repr(r))
        self.assertLine([l.lower() for l in r.err_lines], "password", r)
        self.assertFalse(os.path.exists(self.path("out", "plain.txt")))


@for_tools(NATIVE, WINE)
class Usage(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)

    def test_help_on_every_command(self):
        for cmd in ("x", "l", "t", "a", "sfx"):
            with self.subTest(cmd=cmd):
                r = self.tool.run(cmd, "--help", cwd=self.tmp)
                self.assertCode(r, 0)
                self.assertLine(r.out_lines, f"usage: zyr {cmd}", r)

    def test_usage_errors(self):
        # One reason, one usage line, where to read more; a code that no
        # extraction result uses.
        for args in (["x"], ["frobnicate"], ["x", "-k", "a.zyr"], ["a", "only.zyr"], []):
            with self.subTest(args=args):
                r = self.tool.run(*args, cwd=self.tmp)
                self.assertCode(r, 64)
                self.assertEqual(len(r.err_lines), 3, repr(r))
                self.assertTrue(r.err_lines[0].startswith("zyr: "), repr(r))
                self.assertTrue(r.err_lines[1].startswith("usage: zyr"), repr(r))
                self.assertIn("--help", r.err_lines[2], repr(r))


class LowMemory_native(TempDirTest):
    """With too little memory for the compressor, zyr a stores the data and
    says why."""

    def test_data_stored_and_the_reason_named(self):
        self.require(NATIVE)
        text = b"".join(b"line %d of a text file\n" % i for i in range(20000))
        self.write("t.txt", text)

        def little_memory():
            # Enough for the program, too little for the LZ coder's tables.
            limit = 16 << 20
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        for threads in ("-T1", "-T2"):
            name = "o%s.zyr" % threads
            p = subprocess.run([NATIVE_ZYR, "a", "-q", "-m3", threads, name, "t.txt"],
                               cwd=self.tmp, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=little_memory, timeout=60)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 0, err)
            self.assertIn("not enough memory for the compressor, so the data was stored", err)
            self.assertNotIn("not available in this build", err)
            r = NATIVE.run("x", name, "out" + threads, cwd=self.tmp)
            self.assertCode(r, 0)
            self.assertEqual(self.read("out%s/t.txt" % threads), text)
        # -m5 and -mp need more than that for their models: the run ends
        # with the out-of-memory code, and no archive or temporary file is left.
        before = sorted(os.listdir(self.tmp))
        for method in ("-m5", "-mp"):
            p = subprocess.run([NATIVE_ZYR, "a", "-q", method, "big.zyr", "t.txt"], cwd=self.tmp,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (30 << 20, 30 << 20)),
                               timeout=60)
            self.assertEqual(p.returncode, 8, p.stderr)
            self.assertIn("Not enough memory", p.stderr.decode())
            self.assertEqual(sorted(os.listdir(self.tmp)), before, method)
        # With the memory it needs, the same run compresses and says nothing.
        r = NATIVE.run("a", "-q", "-m3", "full.zyr", "t.txt", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(r.err, "")
        self.assertLess(os.path.getsize(self.path("full.zyr")), len(text) // 2)
