"""The zyr tool as a user meets it: outputs that would destroy an input are
refused, names Windows cannot take are warned about (errors with --strict),
the usual command-line conventions hold, and Ctrl-C leaves nothing behind.
Natively and, where Windows is concerned, with zyr.exe under Wine."""
import os
import pty
import random
import re
import select
import signal
import subprocess
import time

from zyrtest import (NATIVE, NATIVE_ZYR, ROOT, WIN_ZYR, WINE, TempDirTest, build_archive,
                     for_tools, stored_entry, wine_env)

HELLO = b"#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n"


def messages_are_prefixed(testcase, r):
    """Every line on stderr is one of the tool's messages: "zyr: " first (a
    usage error adds its usage line and where to read more)."""
    for line in r.err_lines:
        testcase.assertTrue(line.startswith(("zyr: ", "usage: zyr", "try 'zyr")),
                            f"{line!r} is not a zyr message\n{r!r}")


@for_tools(NATIVE, WINE)
class RefusedOutputs(TempDirTest):
    """Each row: the arguments, the exit code, and the files that must stay
    exactly as they were (and the outputs that must not appear)."""

    tool = None
    CASES = [
        # The archive named like its only input: never overwritten.
        (["a", "-q", "hello.c", "hello.c"], 64, [], ["the output hello.c is also the input"]),
        # -x is no alias of --exclude any more, so this is a usage error, not
        # an installer written over hello.c.
        (["sfx", "-q", "-x", "out.exe", "hello.c", "hello.c"], 64, ["out.exe"], ["'-x'"]),
        (["sfx", "-q", "hello.c", "hello.c"], 64, [], ["is also the input"]),
        # An output inside an input folder that would be read.
        (["a", "src/inside.zyr", "src"], 64, ["src/inside.zyr"], ["lies inside the input folder src"]),
        (["a", "src/deeper/x.zyr", "src/."], 64, ["src/deeper/x.zyr"], ["input folder src/."]),
        # A typo: an error, and nothing written (no empty installer).
        (["a", "out.zyr", "hello.c", "nosuchdir"], 2, ["out.zyr"], ["nosuchdir: ", "out.zyr was not written"]),
        (["sfx", "out.exe", "nosuchdir"], 2, ["out.exe"], ["nosuchdir: ", "out.exe was not written"]),
        (["a", "old.zyr", "nosuchdir"], 2, [], ["old.zyr was not written"]),
        # "-" is no file name.
        (["a", "-", "hello.c"], 64, ["-"], ["'-' is not a file name"]),
        (["x", "a.zyr", "-"], 64, ["-"], ["'-' is not a file name"]),
    ]

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        self.write("hello.c", HELLO)
        self.write("src/one.txt", b"one\n")
        self.write("src/deeper/two.txt", b"two\n")
        self.write("old.zyr", b"an older archive, kept as it was\n")
        with open(self.path("a.zyr"), "wb") as f:
            f.write(build_archive(stored_entry("a.txt", b"a\n")))

    def test_refused_outputs_leave_every_file_as_it_was(self):
        for args, code, absent, texts in self.CASES:
            with self.subTest(args=args):
                before = {n: self.read(n) for n in ("hello.c", "old.zyr", "src/one.txt", "a.zyr")}
                r = self.tool.run(*args, cwd=self.tmp)
                self.assertCode(r, code)
                for name, data in before.items():
                    self.assertEqual(self.read(name), data, f"{name} changed\n{r!r}")
                for name in absent:
                    self.assertFalse(os.path.exists(self.path(name)), f"{name} was written\n{r!r}")
                for t in texts:
                    self.assertLine(r.err_lines, t, r)
                messages_are_prefixed(self, r)
                leftovers = [n for n in os.listdir(self.tmp) if ".tmp" in n]
                self.assertEqual(leftovers, [], repr(r))

    def test_allowed_forms(self):
        # Left out with --exclude, the output may lie inside the input folder;
        # "./-" is a file named "-".
        r = self.tool.run("a", "-q", "--exclude", "*.zyr", "src/inside.zyr", "src", cwd=self.tmp)
        self.assertCode(r, 0)
        r = self.tool.run("l", "src/inside.zyr", cwd=self.tmp)
        self.assertNoLine(r.out_lines, "inside.zyr", r)
        r = self.tool.run("a", "-q", "./-", "hello.c", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertTrue(os.path.isfile(self.path("-")))


# Names that Windows cannot create, one file each (native file system).
WARNED_NAMES = [
    ("colon:name.txt", "< > :"),
    ("question?.txt", "< > :"),
    ("star*.txt", "< > :"),
    ("pipe|name", "< > :"),
    ("ctl\x01name.txt", "control character"),
    ("trailing dot.", "ends with a dot"),
    ("trailing blank ", "ends with a blank"),
    ("CON", "device name"),
    ("aux.txt", "device name"),
    ("com1.log", "device name"),
    ("Lpt9", "device name"),
    ("back\\slash.txt", "backslash"),
]


class WarnedNames_native(TempDirTest):
    def setUp(self):
        super().setUp()
        self.require(NATIVE)

    def test_each_name_is_warned_about_and_strict_refuses_it(self):
        for name, reason in WARNED_NAMES:
            with self.subTest(name=name):
                folder = self.path("t" + str(WARNED_NAMES.index((name, reason))))
                self.write(os.path.join(folder, "fine.txt"), b"fine\n")
                self.write(os.path.join(folder, name), b"x\n")
                r = NATIVE.run("a", "-q", "w.zyr", folder, cwd=self.tmp)
                self.assertCode(r, 1)
                warned = [l for l in r.err_lines if name in l]
                self.assertEqual(len(warned), 1, repr(r))
                self.assertIn(reason, warned[0], repr(r))
                self.assertTrue(warned[0].startswith("zyr: warning: "), repr(r))
                r = NATIVE.run("a", "-q", "--strict", "s.zyr", folder, cwd=self.tmp)
                self.assertCode(r, 2)
                self.assertLine(r.err_lines, name, r)
                self.assertFalse(os.path.exists(self.path("s.zyr")), repr(r))
                # An installer is strict about case only: these are warnings.
                r = NATIVE.run("sfx", "-q", "w.exe", folder, cwd=self.tmp)
                self.assertCode(r, 1)

    def test_fine_names_give_no_warning(self):
        for name in ("con_d", "icon.txt", "console.txt", "com10.txt", "a.b.c", ".hidden", "x y.txt"):
            self.write(os.path.join("ok", name), b"x\n")
        r = NATIVE.run("a", "-q", "--strict", "ok.zyr", "ok", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(r.err_lines, [], repr(r))


@for_tools(NATIVE, WINE)
class CaseOnlyNames(TempDirTest):
    """Index.html beside index.html: a warning for an archive, an error for an
    installer (a silent installer would stop at the replace question)."""

    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        self.write("doc/Index.html", b"<p>one</p>\n")
        self.write("doc/index.html", b"<p>two</p>\n")

    def test_archive_warns_installer_refuses(self):
        r = self.tool.run("a", "-q", "d.zyr", "doc", cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertLine(r.err_lines, "differ only in case", r)
        self.assertLine(r.err_lines, "Index.html", r)
        r = self.tool.run("a", "-q", "--strict", "s.zyr", "doc", cwd=self.tmp)
        self.assertCode(r, 2)
        self.assertFalse(os.path.exists(self.path("s.zyr")))
        r = self.tool.run("sfx", "-q", "setup.exe", "doc", cwd=self.tmp)
        self.assertCode(r, 2)
        self.assertLine(r.err_lines, "differ only in case", r)
        self.assertFalse(os.path.exists(self.path("setup.exe")))
        messages_are_prefixed(self, r)
        # Asked for, such an installer is made (its replace question is wanted).
        r = self.tool.run("sfx", "-q", "--no-strict-case", "setup.exe", "doc", cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertTrue(os.path.isfile(self.path("setup.exe")))


@for_tools(NATIVE, WINE)
class Conventions(TempDirTest):
    """Each row: arguments, exit code, texts expected on stdout and on stderr,
    and texts that must not appear anywhere."""

    tool = None
    CASES = [
        (["--version"], 0, [r"^zyr \d+\.\d+"], [], []),
        (["version"], 0, [r"^zyr \d+\.\d+"], [], []),
        # "--" on every command, so that names may begin with "-".
        (["l", "--", "-dash.zyr"], 0, ["note.txt", r"1 file\(s\)"], [], []),
        (["t", "--", "-dash.zyr"], 0, ["^All OK: 1 file, 17 bytes tested$"], [], []),
        (["x", "-y", "--", "-dash.zyr", "out-dash"], 0, ["^Done: 1 file, 17 bytes extracted, no errors$"], [], []),
        # -q: nothing on stdout when all went well.
        (["x", "-q", "-y", "a.zyr", "out-q"], 0, [], [], ["Extracting", "Done"]),
        (["t", "-q", "a.zyr"], 0, [], [], ["Testing", "All OK"]),
        # zyr t ends with a verdict; a damaged entry is counted.
        (["t", "bad.zyr"], 3, [], [r"^zyr: 1 failure; 0 files, 0 bytes tested \(exit code 3\)$"], ["All OK"]),
        # zyr l totals the packed sizes too; -v shows what the header holds.
        (["l", "a.zyr"], 0, [r"^ +22 +22 +100% +2 file\(s\), 0 folder\(s\)$"], [], []),
        (["l", "-v", "a.zyr"], 0, ["host +Windows", "attribs +0x00000020 A", "CRC-32 +[0-9A-F]{8}",
                                   "solid +no", "split +no", "modified +2020-01-02"], [], []),
        # Failed opens say why, in the system's words, and name the file.
        (["t", "nowhere.zyr"], 6, [], ["^zyr: cannot open nowhere.zyr: ."], ["Cannot open"]),
        (["x", "folder", "out"], 6, [], ["^zyr: cannot open folder: it is a folder"], []),
        (["l", "text.txt"], 2, [], ["^zyr: text.txt: The archive is either in unknown format or damaged$"], []),
        # Usage errors: one reason, the usage line, where to read more.
        (["t", "-k", "a.zyr"], 64, [], ["^zyr: unknown option '-k'$", "^usage: zyr t ", "^try 'zyr t --help'$"], []),
        (["l", "a.zyr", "b.zyr"], 64, [], ["unexpected argument 'b.zyr'"], []),
    ]

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        with open(self.path("-dash.zyr"), "wb") as f:
            f.write(build_archive(stored_entry("note.txt", b"from the archive\n")))
        with open(self.path("a.zyr"), "wb") as f:
            f.write(build_archive(stored_entry("a.txt", b"0123456789\n"),
                                  stored_entry("b.txt", b"abcdefghij\n")))
        good = stored_entry("c.txt", b"12345")
        with open(self.path("bad.zyr"), "wb") as f:
            f.write(build_archive(good[:-1] + b"X"))
        os.makedirs(self.path("folder"))
        self.write("text.txt", b"just some text, no archive\n" * 10)

    def test_conventions(self):
        for args, code, out, err, never in self.CASES:
            with self.subTest(args=args):
                r = self.tool.run(*args, cwd=self.tmp)
                self.assertCode(r, code)
                for pattern in out:
                    self.assertTrue(any(re.search(pattern, l) for l in r.out_lines),
                                    f"no stdout line matches {pattern!r}\n{r!r}")
                for pattern in err:
                    self.assertTrue(any(re.search(pattern, l) for l in r.err_lines),
                                    f"no stderr line matches {pattern!r}\n{r!r}")
                for text in never:
                    self.assertNotIn(text, r.out + r.err, repr(r))
                messages_are_prefixed(self, r)

    def test_kept_files_are_named_and_counted(self):
        # No terminal: the replace question is answered No, and that is said.
        self.write("dest/a.txt", b"edited by the user\n")
        r = self.tool.run("x", "a.zyr", "dest", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertEqual(self.read("dest/a.txt"), b"edited by the user\n")
        self.assertLine(r.err_lines, "zyr: a.txt: kept the existing file (not replaced)", r)
        self.assertLine(r.out_lines, "Done: 1 file, 11 bytes extracted, 1 existing file kept, no errors", r)
        # Nothing extracted at all is a warning (the installer's code 1).
        r = self.tool.run("x", "-n", "a.zyr", "dest", cwd=self.tmp)
        self.assertCode(r, 1)
        self.assertEqual(len([l for l in r.err_lines if "kept the existing file" in l]), 2, repr(r))
        self.assertLine(r.err_lines, "zyr: 0 errors; 0 files, 0 bytes extracted, 2 existing files kept", r)
        messages_are_prefixed(self, r)

    def test_failed_create_says_why(self):
        # A file where the entry needs a folder: the module's line, and the reason.
        with open(self.path("sub.zyr"), "wb") as f:
            f.write(build_archive(stored_entry("sub\\a.txt", b"a\n")))
        self.write("blocked/sub", b"a file, not a folder\n")
        r = self.tool.run("x", "sub.zyr", "blocked", cwd=self.tmp)
        self.assertCode(r, 9)
        self.assertTrue(any(re.match(r"^zyr: Cannot create sub[/\\]a\.txt: [a-z]", l)
                            for l in r.err_lines), repr(r))
        messages_are_prefixed(self, r)

    def test_encrypted_headers_without_password_say_so(self):
        self.write("secret.txt", b"secret\n")
        r = self.tool.run("a", "-q", "-hpsecret", "h.zyr", "secret.txt", cwd=self.tmp)
        self.assertCode(r, 0)
        for cmd in (["l", "h.zyr"], ["t", "h.zyr"], ["x", "h.zyr", "hout"]):
            with self.subTest(cmd=cmd):
                r = self.tool.run(*cmd, cwd=self.tmp)
                self.assertNotEqual(r.code, 0, repr(r))
                self.assertLine(r.err_lines, "a password is needed", r)
                self.assertNoLine(r.err_lines, "wrong password", r)
                self.assertEqual(len(r.err_lines), 1, repr(r))
        r = self.tool.run("l", "-psecret", "h.zyr", cwd=self.tmp)
        self.assertCode(r, 0)
        self.assertLine(r.out_lines, "secret.txt", r)


class Pipe_native(TempDirTest):
    """An archive on a pipe: a seekable file is needed, and that is said."""

    def test_pipe_input_asks_for_a_seekable_file(self):
        self.require(NATIVE)
        data = build_archive(stored_entry("a.txt", b"a\n"))
        for cmd in ("t", "l", "x"):
            with self.subTest(cmd=cmd):
                r = NATIVE.run(cmd, "/dev/stdin", cwd=self.tmp, stdin=data)
                self.assertCode(r, 6)
                self.assertLine(r.err_lines, "zyr: cannot read /dev/stdin: it is a pipe", r)
                self.assertLine(r.err_lines, "seekable file", r)
        self.assertFalse(os.path.exists(self.path("a.txt")))


@for_tools(NATIVE, WINE)
class EscapedNames(TempDirTest):
    """Entry names with control characters reach the terminal escaped."""

    tool = None
    NAME = b"evil\x1b[2Jname\x07.txt"

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        with open(self.path("e.zyr"), "wb") as f:
            f.write(build_archive(stored_entry(self.NAME, b"data\n")))

    def test_list_and_test_escape(self):
        for cmd in ("l", "t"):
            with self.subTest(cmd=cmd):
                r = self.tool.run(cmd, "e.zyr", cwd=self.tmp)
                self.assertNotIn("\x1b", r.out + r.err, repr(r))
                self.assertNotIn("\x07", r.out + r.err, repr(r))
                self.assertLine(r.out_lines, "evil\\x1B[2Jname\\x07.txt", r)

    def test_extract_escapes(self):
        if self.tool is WINE:
            self.skipTest("Windows refuses such names; the engine renames them")
        r = self.tool.run("x", "e.zyr", "out", cwd=self.tmp)
        self.assertNotIn("\x1b", r.out + r.err, repr(r))
        self.assertLine(r.out_lines, "Extracting evil\\x1B[2Jname\\x07.txt", r)


@for_tools(NATIVE, WINE)
class Interrupt(TempDirTest):
    """Ctrl-C while packing and while extracting: the temporary or partial
    file is removed and the exit code is the user-break code, 255. (Wine
    turns the signal into the console's Ctrl-C event.)"""

    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        # Text that the PPMd coder packs and unpacks slowly enough to be
        # interrupted in the middle.
        rnd = random.Random(18)
        words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9)))
                 for _ in range(5000)]
        self.write("big.txt", "\n".join(" ".join(rnd.choice(words) for _ in range(10))
                                        for _ in range(50000)).encode())

    def interrupt_when(self, args, appeared, cwd):
        if self.tool is WINE:
            cmd, env = ["wine", WIN_ZYR] + args, wine_env()
        else:
            cmd, env = [NATIVE_ZYR] + args, dict(os.environ)
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while time.time() < deadline and p.poll() is None and not appeared():
            time.sleep(0.002)
        if p.poll() is not None:
            self.skipTest("the run ended before it could be interrupted")
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        return p.returncode, err.decode()

    def test_interrupted_packing_leaves_no_temporary_file(self):
        code, err = self.interrupt_when(
            ["a", "-q", "-mp", "big.zyr", "big.txt"],
            lambda: any(".tmp" in n for n in os.listdir(self.tmp)), self.tmp)
        self.assertEqual(code, 255, err)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["big.txt"], err)
        self.assertIn("zyr: interrupted", err)

    def test_interrupted_extraction_leaves_no_partial_file(self):
        r = self.tool.run("a", "-q", "-mp", "big.zyr", "big.txt", cwd=self.tmp)
        self.assertCode(r, 0)
        dest = self.path("out")
        code, err = self.interrupt_when(["x", "big.zyr", "out"],
                                        lambda: os.path.exists(os.path.join(dest, "big.txt")),
                                        self.tmp)
        self.assertEqual(code, 255, err)
        self.assertEqual(os.listdir(dest), [], err)


class Terminal_native(TempDirTest):
    """At a terminal, encrypted headers make zyr ask for the password."""

    def test_header_password_asked_at_the_terminal(self):
        self.require(NATIVE)
        self.write("secret.txt", b"secret\n")
        self.assertCode(NATIVE.run("a", "-q", "-hpsecret", "h.zyr", "secret.txt", cwd=self.tmp), 0)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.tmp)
            os.execv(NATIVE_ZYR, [NATIVE_ZYR, "l", "h.zyr"])
        seen = b""
        deadline = time.time() + 30
        answered = False
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if not answered and b"Password for the archive" in seen:
                os.write(fd, b"secret\n")
                answered = True
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertTrue(answered, seen)
        self.assertIn(b"secret.txt", seen)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)


@for_tools(NATIVE, WINE)
class Installers(TempDirTest):
    tool = None

    def setUp(self):
        super().setUp()
        self.require(self.tool)
        self.write("app/one.txt", b"one " * 100)
        self.write("app/two.txt", b"two " * 100)

    def solid_flags(self, exe):
        r = self.tool.run("l", "-v", exe, cwd=self.tmp)
        self.assertCode(r, 0)
        return [l.split()[1] for l in r.out_lines if l.strip().startswith("solid")]

    def test_solid_by_default(self):
        self.assertCode(self.tool.run("sfx", "-q", "s.exe", "app", cwd=self.tmp), 0)
        self.assertIn("yes", self.solid_flags("s.exe"))
        self.assertCode(self.tool.run("sfx", "-q", "--no-solid", "n.exe", "app", cwd=self.tmp), 0)
        self.assertEqual(set(self.solid_flags("n.exe")), {"no"})

    def test_help_documents_the_installer(self):
        r = self.tool.run("sfx", "--help", cwd=self.tmp)
        self.assertCode(r, 0)
        for text in ("/s", "255 cancelled", "--no-solid", "KEY=\"TRANSLATION\"", "Example:",
                     "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
                     "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"):
            self.assertIn(text, r.out, text)


class Install_native(TempDirTest):
    """./run install PREFIX: zyr on the path, and zyr sfx finds the module."""

    def test_install_then_sfx_needs_no_module(self):
        self.require(NATIVE)
        if not os.path.isfile(os.path.join(os.path.dirname(NATIVE_ZYR), "..", "windows", "sfx.exe")):
            self.skipTest("no Windows build")
        prefix = self.path("prefix")
        p = subprocess.run([os.path.join(ROOT, "run"), "install", prefix], cwd=ROOT,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(p.returncode, 0, p.stdout.decode())
        zyr = os.path.join(prefix, "bin", "zyr")
        self.assertTrue(os.access(zyr, os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "brindle-sfx", "sfx.exe")))
        self.write("app/readme.txt", b"hello\n")
        r = subprocess.run([zyr, "sfx", "-q", "setup.exe", "app"], cwd=self.tmp,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(self.path("setup.exe"), "rb") as f:
            self.assertEqual(f.read(2), b"MZ")
