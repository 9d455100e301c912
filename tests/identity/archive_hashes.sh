#!/usr/bin/env bash
# Prints the SHA-256 of the archives that ZYR writes for a fixed input set at
# every level, solid or not, with each filter, -mp and the -m5 mixing. Run it
# with the old and the new binary and diff the two lists: a change to the
# writer's structure must leave every line the same.
#
#   tests/identity/archive_hashes.sh ZYR [WORKDIR]
set -euo pipefail
zyr=$(realpath "$1")
work=${2:-$(mktemp -d)}
in=$work/in
mkdir -p "$in/text" "$in/bin" "$in/gen"

# Real files: headers (text), executables and libraries (ELF code), Wine's
# PE DLLs when they are installed.
[ -n "$(ls -A "$in/text")" ] || {
  find /usr/include -maxdepth 2 -name '*.h' -size +2k | sort | sed -n 1,300p | while read -r f; do
    cp "$f" "$in/text/$(echo "${f#/usr/include/}" | tr / _)"; done
  for f in /usr/bin/bash /usr/bin/perl /usr/lib/x86_64-linux-gnu/libc.so.6; do
    [ -f "$f" ] && cp -L "$f" "$in/bin/$(basename "$f")"; done
  for f in msvcr110.dll ucrtbase.dll; do
    p=$(find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine -name "$f" 2>/dev/null | sed -n 1p)
    [ -n "$p" ] && cp "$p" "$in/bin/$f"; done
  # Generated: runs, a long-period pattern past the 4 MB window, random bytes.
  python3 - "$in/gen" <<'PY'
import random, sys, os
d = sys.argv[1]
r = random.Random(1234)
open(os.path.join(d, 'zeros.bin'), 'wb').write(bytes(300000))
blk = bytes(r.getrandbits(8) for _ in range(70000))
open(os.path.join(d, 'period.bin'), 'wb').write(blk * 90)
open(os.path.join(d, 'random.bin'), 'wb').write(bytes(r.getrandbits(8) for _ in range(200000)))
words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta']
open(os.path.join(d, 'words.txt'), 'w').write(' '.join(r.choice(words) for _ in range(400000)))
open(os.path.join(d, 'empty'), 'wb').close()
PY
}

out=$work/out
rm -rf "$out"
mkdir -p "$out"
n=0
pack() { # options...
  n=$((n + 1))
  # archives store access times: put every time back before each run
  find "$in" -exec touch -d '2020-02-03 04:05:06' {} +
  "$zyr" a -q "$@" "$out/a$n.zyr" "$in/." >/dev/null
  # a volume set: every volume in name order
  printf '%s  %s\n' "$(cat "$out/a$n".* | sha256sum | cut -d' ' -f1)" "$*"
}

for m in -m0 -m1 -m2 -m3 -m4 -m5; do
  pack "$m"
  pack "$m" -s
done
for f in none x86 x86e9 delta:4 audio:2 rgb:300 byteescape; do
  pack -m3 --filter=$f
  pack -m5 -s --filter=$f
done
pack -mp
pack -mp -s
pack -mp6:8 -s
pack -mp22:32
pack -m5 -s --no-ext-times
pack -m3 -T1
pack -m3 -v 700k
pack -m5 -s -v 1m --volume-names=old
