#!/usr/bin/env bash
# The module's extraction time under Wine next to `wine zyr.exe x` of the
# same installer: a one-file installer (the fixed start-up cost of each),
# one large solid installer (a tar of /usr/include, one file), the same tar
# twice over (twice the work, the same start-up) and one of 20,000 small
# files. Both run silently into an empty folder, from a warm page cache,
# taking turns; each figure is the median of ZYR_BENCH_MODULE_RUNS (3) runs.
# A run that fails (exit code, or files that differ) gives no figure: the
# script stops with an error.
#   bench/module.sh [path/to/zyr]
# For quick iteration ZYR_BENCH_MODULE_FILES (20000) sets the number of small
# files and ZYR_BENCH_MODULE_MB cuts the large file to that many megabytes;
# ZYR_WIN_BUILD names another Windows tree (sfx.exe, zyr.exe).
# Needs the Windows tree, Wine and Xvfb; skipped without them. Goal: the
# module at least 0.8x as fast as zyr.exe.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
zyr="${1:-$here/build/native/zyr}"
case "$(basename "$zyr")" in zyr) ;; *) zyr=$here/build/native/zyr ;; esac
win=${ZYR_WIN_BUILD:-$here/build/windows}
runs=${ZYR_BENCH_MODULE_RUNS:-3}
files=${ZYR_BENCH_MODULE_FILES:-20000}
cut_mb=${ZYR_BENCH_MODULE_MB:-}
for f in "$win/sfx.exe" "$win/zyr.exe"; do
  [ -f "$f" ] || { echo "module.sh: skipped ($f is not built)"; exit 0; }
done
for t in wine wineserver Xvfb python3; do
  command -v $t >/dev/null || { echo "module.sh: skipped ($t is not installed)"; exit 0; }
done
[ -x "$zyr" ] || { echo "module.sh: $zyr is not built" >&2; exit 2; }

tmp="$(mktemp -d)"
xvfb=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A prefix of its own, so that the runs see no other program's state.
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mshtml=d;ieframe=d"
if [ -z "${DISPLAY:-}" ]; then
  : >"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  [ -s "$tmp/display" ] || { echo "module.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$tmp/display")"
fi
wineboot -i >/dev/null 2>&1 && wineserver -w
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
# One persistent server: every timed start is warm.
wineserver -p >/dev/null 2>&1 </dev/null || true

now() { date +%s%N; }
# Wall microseconds of one run of the command in an empty folder; a run that
# fails ends the script.
timed_in() { # label dir command...
  local label=$1 dir=$2 s e rc=0; shift 2
  rm -rf "$dir"; mkdir -p "$dir"
  s=$(now); (cd "$dir" && "$@" </dev/null >"$tmp/out.log" 2>&1) || rc=$?; e=$(now)
  if [ "$rc" -ne 0 ]; then
    echo "module.sh: $label: $(basename "$2") failed (exit code $rc)" >&2
    tail -n 5 "$tmp/out.log" >&2
    exit 1
  fi
  echo $(( (e - s) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1e6 }'; }

one() { # label installer reference-tree
  local label=$1 exe=$2 ref=$3 tm tz i
  cat "$exe" >/dev/null
  : >"$tmp/m.times"; : >"$tmp/z.times"
  # The two take turns, so that a change in the machine's load meets both.
  for i in $(seq "$runs"); do
    timed_in "$label" "$tmp/m" wine "$exe" /s >>"$tmp/m.times"
    diff -r "$tmp/m" "$ref" >/dev/null || { echo "module.sh: $label: the module's files differ" >&2; exit 1; }
    timed_in "$label" "$tmp/z" wine "$win/zyr.exe" x -y "$exe" >>"$tmp/z.times"
    diff -r "$tmp/z" "$ref" >/dev/null || { echo "module.sh: $label: zyr.exe's files differ" >&2; exit 1; }
  done
  tm=$(median <"$tmp/m.times")
  tz=$(median <"$tmp/z.times")
  awk -v l="$label" -v m="$tm" -v z="$tz" 'BEGIN {
    r = z / m
    printf "%-40s  sfx /s %7.3f s  zyr.exe x %7.3f s  speed vs zyr.exe %.2fx (goal >= 0.8) %s\n",
      l, m, z, r, (r >= 0.8 ? "ok" : "MISSED") }'
  rm -rf "$tmp/m" "$tmp/z"
}

# The fixed cost: an installer of one small file.
mkdir -p "$tmp/tiny"
head -c 4096 /usr/include/stdio.h >"$tmp/tiny/one.h"
"$zyr" sfx -q -s --module "$win/sfx.exe" "$tmp/tiny.exe" "$tmp/tiny/." >/dev/null
one "start-up: installer of one 4 KB file" "$tmp/tiny.exe" "$tmp/tiny"
rm -rf "$tmp/tiny" "$tmp/tiny.exe"

# One large file in a solid installer.
mkdir -p "$tmp/large"
tar cf "$tmp/large/include.tar" -C /usr include 2>/dev/null || true
[ -n "$cut_mb" ] && truncate -s "${cut_mb}M" "$tmp/large/include.tar"
"$zyr" sfx -q -s --module "$win/sfx.exe" "$tmp/large.exe" "$tmp/large/." >/dev/null
mb=$(( $(stat -c %s "$tmp/large/include.tar") / 1048576 ))
one "solid installer, one file of $mb MB" "$tmp/large.exe" "$tmp/large"
rm -f "$tmp/large.exe"

# The same tar twice in one file: twice the data (the copy lies far beyond
# the decoder's window, so it costs what the first did), the same start-up.
cat "$tmp/large/include.tar" "$tmp/large/include.tar" >"$tmp/large/include2.tar"
mv "$tmp/large/include2.tar" "$tmp/large/include.tar"
"$zyr" sfx -q -s --module "$win/sfx.exe" "$tmp/large.exe" "$tmp/large/." >/dev/null
one "solid installer, one file of $((2 * mb)) MB" "$tmp/large.exe" "$tmp/large"
rm -f "$tmp/large.exe"
# The small files are slices of the first copy.
truncate -s "$(( $(stat -c %s "$tmp/large/include.tar") / 2 ))" "$tmp/large/include.tar"

# 20,000 small files (0.5..8 KB slices of the tar) in 100 folders.
python3 - "$tmp/large/include.tar" "$tmp/small" "$files" <<'PY'
import os, sys
data = open(sys.argv[1], 'rb').read()
root = sys.argv[2]
pos, seed = 0, 1
for i in range(int(sys.argv[3])):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    n = 512 + seed % 7680
    if pos + n > len(data):
        pos = 0
    d = os.path.join(root, 'd%02d' % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'f%05d.h' % i), 'wb') as f:
        f.write(data[pos:pos + n])
    pos += n
PY
rm -rf "$tmp/large"
"$zyr" sfx -q -s --module "$win/sfx.exe" "$tmp/small.exe" "$tmp/small/." >/dev/null
one "solid installer, $(printf "%'d" "$files") small files" "$tmp/small.exe" "$tmp/small"
