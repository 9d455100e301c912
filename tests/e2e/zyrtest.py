"""A small harness for the end-to-end tests of the zyr tool.

It runs the native `zyr` and `zyr.exe` under Wine with no terminal, makes file
trees with chosen bytes, times and read-only bits, compares trees, walks and
damages archives block by block, and builds small archives byte by byte where
a test needs one that the writer would never make.
"""
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ZYR_BUILD", os.path.join(ROOT, "build"))
NATIVE_ZYR = os.environ.get("ZYR_NATIVE", os.path.join(BUILD, "native", "zyr"))
WIN_ZYR = os.environ.get("ZYR_WIN", os.path.join(BUILD, "windows", "zyr.exe"))
TMP_BASE = os.path.join(BUILD, "e2e-tmp")
TIMEOUT = 120

# ---------------------------------------------------------------- running


class Result:
    """What one run of the tool gave: exit code and the two output streams."""

    def __init__(self, args, code, out, err):
        self.args = args
        self.code = code
        self.out = out
        self.err = err

    @property
    def out_lines(self):
        return [l for l in self.out.splitlines() if l.strip()]

    @property
    def err_lines(self):
        return [l for l in self.err.splitlines() if l.strip()]

    def __repr__(self):
        return (f"zyr {' '.join(self.args)}\n  exit code {self.code}\n"
                f"  stdout:\n{indent(self.out)}\n  stderr:\n{indent(self.err)}")


def indent(text):
    return "\n".join("    | " + l for l in text.splitlines()) or "    | (nothing)"


def decode(data):
    # zyr.exe writes narrow text in the ANSI code page (1252 here); the
    # native tool writes UTF-8.
    text = data.replace(b"\r\n", b"\n")
    try:
        return text.decode("utf-8")
    except UnicodeDecodeError:
        return text.decode("cp1252", errors="replace")


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(BUILD, "wineprefix"))
    env["WINEDEBUG"] = "-all"
    env.setdefault("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mshtml=d;ieframe=d")
    return env


class Tool:
    """One build of zyr: the native program, or zyr.exe run through wine."""

    def __init__(self, kind):
        self.kind = kind
        self.path = NATIVE_ZYR if kind == "native" else WIN_ZYR

    def available(self):
        if not os.path.isfile(self.path):
            return f"{self.path} is not built"
        if self.kind == "wine" and shutil.which("wine") is None:
            return "wine is not installed"
        return None

    def run(self, *args, cwd=None, stdin=None, timeout=TIMEOUT):
        """Runs the tool with `args` in `cwd`, with no terminal: standard input
        is empty (or the bytes `stdin`)."""
        args = [str(a) for a in args]
        if self.kind == "native":
            cmd, env = [self.path] + args, dict(os.environ)
        else:
            cmd, env = ["wine", self.path] + args, wine_env()
        # zyr.exe never ends with code 1 without a word: that is Wine failing
        # to start it (its own messages are off here), which a loaded machine
        # now and then sees. Such a run is tried again, up to three times.
        for attempt in range(3):
            p = subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout,
                               input=stdin if stdin is not None else b"",
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if self.kind == "native" or p.returncode != 1 or p.stdout or p.stderr:
                break
        return Result(args, p.returncode, decode(p.stdout), decode(p.stderr))


NATIVE = Tool("native")
WINE = Tool("wine")

# ---------------------------------------------------------------- trees


class File:
    """A file of a tree to make: bytes, modification time (ns), read-only."""

    def __init__(self, data=b"", mtime_ns=None, readonly=False):
        self.data = data.encode("utf-8") if isinstance(data, str) else data
        self.mtime_ns = mtime_ns
        self.readonly = readonly


class Dir:
    def __init__(self, mtime_ns=None):
        self.mtime_ns = mtime_ns


def ns(year, month, day, hour=12, minute=0, second=0, frac_100ns=0):
    """A local time as nanoseconds since the epoch, at 100 ns resolution."""
    t = time.mktime((year, month, day, hour, minute, second, 0, 0, -1))
    return int(t) * 1_000_000_000 + frac_100ns * 100


def make_tree(root, spec):
    """Creates `spec` (relative path with "/" -> File, Dir, bytes or str)
    under `root`. Folder times are set last, after their contents."""
    os.makedirs(root, exist_ok=True)
    dirs = []
    for rel in sorted(spec):
        item = spec[rel]
        path = os.path.join(root, rel)
        if isinstance(item, Dir):
            os.makedirs(path, exist_ok=True)
            dirs.append((path, item))
            continue
        if not isinstance(item, File):
            item = File(item)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(item.data)
        if item.mtime_ns is not None:
            os.utime(path, ns=(item.mtime_ns, item.mtime_ns))
        if item.readonly:
            os.chmod(path, os.stat(path).st_mode & ~0o222)
    for path, item in reversed(dirs):
        if item.mtime_ns is not None:
            os.utime(path, ns=(item.mtime_ns, item.mtime_ns))
    return root


def snapshot(root):
    """rel path -> (kind, bytes or None, mtime_ns, readonly) for a tree."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            st = os.lstat(path)
            readonly = not (st.st_mode & stat.S_IWUSR)
            if stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", None, st.st_mtime_ns, readonly)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    out[rel] = ("file", f.read(), st.st_mtime_ns, readonly)
            else:
                out[rel] = ("other", None, st.st_mtime_ns, readonly)
    return out


def tree_differences(expected, actual, times=True, dir_times=False, readonly=True):
    """Lists how tree `actual` differs from tree `expected` (two folders)."""
    a, b = snapshot(expected), snapshot(actual)
    diffs = []
    for rel in sorted(set(a) - set(b)):
        diffs.append(f"missing: {rel}")
    for rel in sorted(set(b) - set(a)):
        diffs.append(f"unexpected: {rel}")
    for rel in sorted(set(a) & set(b)):
        ka, da, ta, ra = a[rel]
        kb, db, tb, rb = b[rel]
        if ka != kb:
            diffs.append(f"{rel}: a {ka} became a {kb}")
            continue
        if da != db:
            diffs.append(f"{rel}: bytes differ ({len(da)} expected, {len(db)} found)")
        # The format keeps times in 100 ns units.
        if times and (ka == "file" or dir_times) and ta // 100 != tb // 100:
            diffs.append(f"{rel}: modification time {fmt_ns(tb)}, expected {fmt_ns(ta)}")
        if readonly and ka == "file" and ra != rb:
            diffs.append(f"{rel}: read-only {rb}, expected {ra}")
    return diffs


def fmt_ns(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t // 10**9)) + f".{t % 10**9:09d}"


# ---------------------------------------------------------------- archives

SIGNATURE = b"Zyr!\x1a\x07\x00"
MAIN_HEADER = bytes.fromhex("CF90730000 0D00 0000000000 00".replace(" ", ""))
END_BLOCK = bytes.fromhex("C43D7B00400700")


class Block:
    def __init__(self, offset, type_, flags, head_size, data_size, name):
        self.offset = offset          # start of the block header
        self.type = type_
        self.flags = flags
        self.head_size = head_size
        self.data_offset = offset + head_size
        self.data_size = data_size    # packed data area
        self.name = name              # entry or service name (bytes), else b""

    @property
    def end(self):
        return self.data_offset + self.data_size

    def __repr__(self):
        return (f"Block(0x{self.type:02X} at {self.offset}, flags 0x{self.flags:04X}, "
                f"head {self.head_size}, data {self.data_size}, {self.name!r})")


def walk_blocks(data):
    """Block headers of an unencrypted archive, in order; the archive header
    first. Stops at the end block or the end of the data."""
    start = data.find(SIGNATURE)
    if start < 0:
        raise ValueError("no archive signature")
    pos, blocks = start + len(SIGNATURE), []
    while pos + 7 <= len(data):
        _crc, type_, flags, head_size = struct.unpack_from("<HBHH", data, pos)
        size, name = 0, b""
        if type_ in (0x74, 0x7A):
            pack, _unp, _host, _crc32, _time, _ver, _meth, name_size, _attr = \
                struct.unpack_from("<IIBIIBBHI", data, pos + 7)
            fixed = 32
            if flags & 0x0100:
                pack += struct.unpack_from("<I", data, pos + 32)[0] << 32
                fixed = 40
            size, name = pack, data[pos + fixed:pos + fixed + name_size]
        elif type_ not in (0x73, 0x7B) and flags & 0x8000:
            size = struct.unpack_from("<I", data, pos + 7)[0]
        blocks.append(Block(pos, type_, flags, head_size, size, name))
        if type_ == 0x7B or head_size < 7:
            break
        pos += head_size + size
    return blocks


def header_checksum(header):
    return zlib.crc32(header[2:]) & 0xFFFF


def reseal(data, block):
    """Returns `data` with the checksum of `block`'s header recomputed."""
    hdr = data[block.offset:block.offset + block.head_size]
    return data[:block.offset] + struct.pack("<H", header_checksum(hdr)) + data[block.offset + 2:]


def dos_time(t_ns):
    tm = time.localtime(t_ns // 10**9)
    return ((tm.tm_year - 1980) << 25 | tm.tm_mon << 21 | tm.tm_mday << 16 |
            tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec // 2)


def stored_entry(name, data, attr=0x20, flags=0, mtime_ns=None, host=2):
    """A file entry block with stored data, laid out field by field."""
    if isinstance(name, str):
        name = name.encode("ascii")
    if isinstance(data, str):
        data = data.encode("utf-8")
    t = dos_time(mtime_ns if mtime_ns is not None else ns(2020, 1, 2, 3, 4, 6))
    body = struct.pack("<BHH", 0x74, flags, 32 + len(name))
    body += struct.pack("<IIBIIBBHI", len(data), len(data), host, zlib.crc32(data), t,
                        29, 0x30, len(name), attr) + name
    return struct.pack("<H", zlib.crc32(body) & 0xFFFF) + body + data


def build_archive(*blocks, end=True):
    return SIGNATURE + MAIN_HEADER + b"".join(blocks) + (END_BLOCK if end else b"")


# ---------------------------------------------------------------- test cases


class TempDirTest(unittest.TestCase):
    """A test with a scratch folder of its own, removed afterwards."""

    def setUp(self):
        os.makedirs(TMP_BASE, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix=self.id().split(".")[-1] + "-", dir=TMP_BASE)
        self.addCleanup(self.remove_tmp)

    def remove_tmp(self):
        if os.environ.get("ZYR_KEEP_TMP"):
            return
        for dirpath, dirnames, filenames in os.walk(self.tmp):
            for n in dirnames + filenames:
                try:
                    os.chmod(os.path.join(dirpath, n), 0o755, follow_symlinks=False)
                except (OSError, NotImplementedError):  # a symbolic link
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, rel, data):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def require(self, tool):
        why = tool.available()
        if why:
            self.skipTest(why)

    def assertCode(self, result, code):
        codes = code if isinstance(code, (tuple, list, set)) else (code,)
        self.assertIn(result.code, codes, f"exit code {result.code}, expected {code}\n{result!r}")

    def assertLine(self, lines, text, result):
        """One line of `lines` contains `text`; names may be shown with either
        separator (the native tool shows "/", zyr.exe "\\")."""
        t = text.replace("\\", "/")
        self.assertTrue(any(t in l.replace("\\", "/") for l in lines),
                        f"no line with {text!r}\n{result!r}")

    def assertNoLine(self, lines, text, result):
        t = text.replace("\\", "/")
        self.assertFalse(any(t in l.replace("\\", "/") for l in lines),
                         f"a line with {text!r}\n{result!r}")

    def assertSameTree(self, expected, actual, **kw):
        diffs = tree_differences(expected, actual, **kw)
        self.assertEqual(diffs, [], "trees differ:\n  " + "\n  ".join(diffs))


def for_tools(*tools):
    """Class decorator: makes one copy of the test class per tool (native,
    wine), named after it, and removes the template."""
    def deco(cls):
        import sys
        module = sys.modules[cls.__module__]
        for tool in tools:
            name = f"{cls.__name__}_{tool.kind}"
            setattr(module, name, type(name, (cls,), {"tool": tool, "__module__": cls.__module__}))
        return None
    return deco
