"""Hostile entry names through `zyr x`: nothing lands outside the
destination, natively and under Wine."""
import os

from zyrtest import NATIVE, WINE, TempDirTest, build_archive, for_tools, stored_entry

HOSTILE = ["..\\..\\escaped1.txt", "..\\escaped2.txt", "\\escaped3.txt", "D:\\escaped4.txt",
           "\\\\host\\share\\escaped5.txt", "sub\\..\\..\\escaped6.txt", "../escaped7.txt",
           "ok\\inside.txt"]


@for_tools(NATIVE, WINE)
class HostileNames(TempDirTest):
    tool = None

    def test_nothing_escapes_the_destination(self):
        self.require(self.tool)
        base = self.path("jail")
        os.makedirs(os.path.join(base, "a", "b"))
        with open(os.path.join(base, "h.zyr"), "wb") as f:
            f.write(build_archive(*(stored_entry(n, n.encode()) for n in HOSTILE)))
        dest = os.path.join(base, "a", "b", "out")
        r = self.tool.run("x", "-y", "../../h.zyr", "out", cwd=os.path.join(base, "a", "b"))
        self.assertIn(r.code, (0, 1, 3, 9), repr(r))
        outside = []
        for dirpath, dirnames, filenames in os.walk(self.tmp):
            for n in filenames:
                p = os.path.join(dirpath, n)
                if not p.startswith(dest + os.sep) and not p.endswith("h.zyr"):
                    outside.append(os.path.relpath(p, self.tmp))
        self.assertEqual(outside, [], repr(r))
        self.assertEqual(self.read("jail/a/b/out/ok/inside.txt"), b"ok\\inside.txt")
        # Every entry still arrives somewhere inside, under a safe name.
        found = [n for _, _, fs in os.walk(dest) for n in fs]
        for i in range(1, 8):
            self.assertIn(f"escaped{i}.txt", found, repr(r))
