#!/usr/bin/env python3
"""Round trips of real files larger than the decoder's 4 MB window.

Each case packs real files with `zyr a` (one level -m1..-m5 or -mp, solid or
not, filters automatic or off), extracts them with `zyr x` into a fresh
folder and compares every file byte for byte. The inputs: Wine's 64-bit
DLLs above 4 MB one by one, concatenated in pairs into single files, as
solid sets of several entries, and a tar of /usr/include.

    real_files.py --sample    a bounded set for ./run test (about a minute on 2 cores)
    real_files.py --full      every input at every setting, for ./run fuzz
    options: --zyr PATH (default build/native/zyr), --jobs N, --work DIR,
             --summary FILE (one line of counts), --list (print the cases only)

Exit code 0 when every case extracts exactly, 1 otherwise."""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WINDOW = 4 * 1024 * 1024
DLL_FOLDERS = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
    "/usr/lib/wine/x86_64-windows",
    "/usr/lib64/wine/x86_64-windows",
]
# The settings of every full run: each level with filters automatic and off,
# and PPMd (which has no filter stage).
CRT_SET = ["msvcp100", "msvcp110", "msvcp120", "msvcp140", "msvcp60", "msvcp70", "msvcp71", "msvcp80",
           "msvcp90", "msvcr100", "msvcr110", "msvcr120", "msvcr70", "msvcr80", "msvcrt", "ucrtbase"]
SETTINGS = [(level, filt) for level in "12345" for filt in ("auto", "none")] + [("p", "auto")]


class Source:
    """One stored file: the concatenation of (path, byte limit) pieces."""

    def __init__(self, name, pieces):
        self.name = name
        self.pieces = pieces

    def size(self):
        total = 0
        for path, limit in self.pieces:
            n = os.path.getsize(path)
            total += n if limit is None else min(n, limit)
        return total

    def single_path(self):
        """The file itself when it is one whole file."""
        if len(self.pieces) == 1 and self.pieces[0][1] is None:
            return self.pieces[0][0]
        return None

    def write_to(self, path):
        with open(path, "wb") as out:
            for src, limit in self.pieces:
                with open(src, "rb") as f:
                    left = limit
                    while left is None or left > 0:
                        chunk = f.read(1 << 20 if left is None else min(1 << 20, left))
                        if not chunk:
                            break
                        out.write(chunk)
                        if left is not None:
                            left -= len(chunk)


class Case:
    def __init__(self, group, label, sources, level, filt, solid):
        self.group = group
        self.label = label
        self.sources = sources
        self.level = level
        self.filt = filt
        self.solid = solid
        self.bytes = sum(s.size() for s in sources)

    def title(self):
        mode = "-m%s%s%s" % (self.level, " -s" if self.solid else "",
                             " --filter=none" if self.filt == "none" else "")
        return "%-22s %-28s" % (mode, self.label)


def find_dlls():
    for folder in DLL_FOLDERS:
        if os.path.isdir(folder):
            names = sorted(n for n in os.listdir(folder) if n.endswith(".dll"))
            return folder, [os.path.join(folder, n) for n in names]
    return None, []


def make_include_tar(work):
    """The tar of /usr/include, made once per work folder (names sorted, so
    that its bytes do not depend on the folder order on disk)."""
    path = os.path.join(work, "usr-include.tar")
    if not os.path.exists(path):
        tmp = path + ".part"
        subprocess.run(["tar", "--sort=name", "-cf", tmp, "-C", "/usr", "include"],
                       check=True, stderr=subprocess.DEVNULL)
        os.replace(tmp, path)
    return path


def build_cases(full, work):
    folder, dlls = find_dlls()
    if not dlls:
        sys.exit("real_files: no Wine DLL folder (looked in %s); ./run deps installs Wine"
                 % ", ".join(DLL_FOLDERS))
    big = [p for p in dlls if os.path.getsize(p) > WINDOW]
    mid = [p for p in dlls if 3 * 1024 * 1024 <= os.path.getsize(p)]
    by_name = {os.path.basename(p): p for p in dlls}
    base = lambda p: os.path.basename(p)
    msvcr = by_name.get("msvcr110.dll", big[0])
    ucrt = by_name.get("ucrtbase.dll", big[1])
    tar = make_include_tar(work)

    # The file that first showed the decoder fault: a whole DLL followed by
    # the first 1,000,000 bytes of another, 5,139,986 bytes.
    recipe = Source("msvcr110+ucrtbase-1M.bin", [(msvcr, None), (ucrt, 1000000)])
    pair_solid = [Source(base(msvcr), [(msvcr, None)]), Source(base(ucrt), [(ucrt, None)])]
    # Sixteen C runtime DLLs (66 MB): similar code at every distance, the
    # solid set in which the fault was reported.
    crt = [by_name[n + ".dll"] for n in CRT_SET if n + ".dll" in by_name]
    if len(crt) < len(CRT_SET):
        crt = mid[:16]
    set16 = [Source(base(p), [(p, None)]) for p in crt]

    cases = []
    if full:
        for level, filt in SETTINGS:
            for p in big:
                cases.append(Case("single", base(p), [Source(base(p), [(p, None)])], level, filt, False))
            cases.append(Case("concat", recipe.name, [recipe], level, filt, False))
            for a, b in zip(big[0::2], big[1::2]):
                name = "%s+%s.bin" % (base(a)[:-4], base(b)[:-4])
                cases.append(Case("concat", name, [Source(name, [(a, None), (b, None)])], level, filt, False))
            for solid in (True, False):
                cases.append(Case("set", "2 DLLs", pair_solid, level, filt, solid))
                cases.append(Case("set", "%d DLLs" % len(set16), set16, level, filt, solid))
                rest = [Source(base(p), [(p, None)]) for p in big if p not in crt]
                if len(rest) > 1:
                    cases.append(Case("set", "%d more DLLs" % len(rest), rest, level, filt, solid))
            cases.append(Case("tar", "usr-include.tar", [Source("usr-include.tar", [(tar, None)])],
                              level, filt, False))
    else:
        # Every dimension at least once, the reported failures first.
        tar_head = Source("usr-include-8M.tar", [(tar, 8 * 1024 * 1024)])
        single = big[len(big) // 2]
        for level in "13":
            cases.append(Case("concat", recipe.name, [recipe], level, "auto", False))
        for level, filt in [("1", "auto"), ("2", "none"), ("3", "auto"), ("3", "none"),
                            ("4", "auto"), ("5", "none"), ("p", "auto")]:
            cases.append(Case("set", "2 DLLs", pair_solid, level, filt, True))
        cases.append(Case("set", "2 DLLs", pair_solid, "5", "auto", False))
        for filt in ("auto", "none"):
            cases.append(Case("set", "%d DLLs" % len(set16), set16, "3", filt, True))
        cases.append(Case("set", "%d DLLs" % len(set16), set16, "1", "auto", False))
        for level, filt in [("4", "none"), ("p", "auto")]:
            cases.append(Case("single", base(single), [Source(base(single), [(single, None)])], level, filt, False))
        for level, filt in [("2", "auto"), ("5", "none"), ("p", "auto")]:
            cases.append(Case("tar", tar_head.name, [tar_head], level, filt, False))
    return cases


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 20)
            y = fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def run_case(zyr, work, index, case):
    """Packs, extracts and compares one case in a folder of its own; returns
    (case, error text or None, seconds)."""
    t0 = time.monotonic()
    folder = os.path.join(work, "case%04d" % index)
    shutil.rmtree(folder, ignore_errors=True)
    inputs = os.path.join(folder, "in")
    os.makedirs(inputs)
    try:
        paths = []
        for s in case.sources:
            p = os.path.join(inputs, s.name)
            whole = s.single_path()
            if whole:
                os.symlink(whole, p)
            else:
                s.write_to(p)
            paths.append(p)
        archive = os.path.join(folder, "a.zyr")
        cmd = [zyr, "a", "-q", "-m" + case.level]
        if case.solid:
            cmd.append("-s")
        if case.filt == "none":
            cmd.append("--filter=none")
        r = subprocess.run(cmd + [archive] + paths, capture_output=True, text=True)
        if r.returncode != 0:
            return case, "zyr a exit %d: %s" % (r.returncode, (r.stderr or r.stdout).strip()), time.monotonic() - t0
        dest = os.path.join(folder, "out")
        r = subprocess.run([zyr, "x", "-y", archive, dest], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        if r.returncode != 0:
            return case, "zyr x exit %d: %s" % (r.returncode, (r.stderr or r.stdout).strip()), time.monotonic() - t0
        for s, p in zip(case.sources, paths):
            got = os.path.join(dest, s.name)
            if not os.path.exists(got):
                return case, "%s was not extracted" % s.name, time.monotonic() - t0
            if not same_file(p, got):
                return case, "%s differs from its source" % s.name, time.monotonic() - t0
        return case, None, time.monotonic() - t0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    which = ap.add_mutually_exclusive_group()
    which.add_argument("--sample", action="store_true")
    which.add_argument("--full", action="store_true")
    ap.add_argument("--zyr", default=os.path.join(ROOT, "build", "native", "zyr"))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "campaign"))
    ap.add_argument("--summary")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args(argv)
    if not os.access(args.zyr, os.X_OK):
        print("real_files: %s is missing (./run build makes it)" % args.zyr)
        return 1
    os.makedirs(args.work, exist_ok=True)
    cases = build_cases(args.full, args.work)
    if args.list:
        for c in cases:
            print("%s %12d bytes" % (c.title(), c.bytes))
        return 0
    t0 = time.monotonic()
    failures = []
    done = 0
    # Largest first, so that the last job to finish is a short one.
    order = sorted(range(len(cases)), key=lambda i: -cases[i].bytes * (3 if cases[i].level in "5p" else 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_case, args.zyr, args.work, i, cases[i]) for i in order]
        for f in concurrent.futures.as_completed(futures):
            case, error, secs = f.result()
            done += 1
            print("%s %s %11d bytes %5.1f s%s" % ("FAIL" if error else "ok  ", case.title(), case.bytes,
                                                  secs, ": " + error if error else ""), flush=True)
            if error:
                failures.append((case, error))
    files = sum(len(c.sources) for c in cases)
    total = sum(c.bytes for c in cases)
    distinct = {}
    for c in cases:
        for s in c.sources:
            distinct[(c.group, s.name)] = s.size()
    groups = {}
    for c in cases:
        g = groups.setdefault(c.group, [0, 0])
        g[0] += 1
        g[1] += c.bytes
    line = ("%d archives (%s), %d files, %.1f MB packed and extracted; %d distinct inputs of %.1f MB; "
            "%d failed; %.0f s" % (len(cases), ", ".join("%s %d" % (k, v[0]) for k, v in sorted(groups.items())),
                                   files, total / 1e6, len(distinct), sum(distinct.values()) / 1e6,
                                   len(failures), time.monotonic() - t0))
    print("real files: " + line)
    for case, error in failures:
        print("FAILED: %s: %s" % (case.title().strip(), error))
    if args.summary:
        with open(args.summary, "a", encoding="utf-8") as f:
            f.write("real files (%s): %s\n" % ("full" if args.full else "sample", line))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
