#!/usr/bin/env bash
# PPMd: extraction throughput against bzip2 -d and xz -d of the same data,
# packed sizes against xz -9 and bzip2 -9, and the decoder's peak memory.
#   bench/ppmd.sh [path/to/bench_ppmd] [ORDER [MB]]
# Input: a tar of /usr/include (ZYR_BENCH_TREE overrides). The PPMd side runs
# the writer's encoder and the Decompressor through bench_ppmd (one entry,
# streaming, no archive around it). Goals: decoding at least as fast as
# bzip2 -d; size no larger than xz -9.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prog="${1:-}"
[ -n "$prog" ] || prog="$(ls -t "$here"/build/*/bench_ppmd 2>/dev/null | head -n1 || true)"
[ -x "$prog" ] || { echo "ppmd.sh: bench_ppmd not found; pass its path (build with -DZYR_BENCH=ON)" >&2; exit 2; }
case "$(basename "$prog")" in bench_ppmd) ;; *) echo "ppmd.sh: needs bench_ppmd, got $prog" >&2; exit 2 ;; esac
order="${2:-8}"
mb="${3:-32}"
tree="${ZYR_BENCH_TREE:-/usr/include}"
for t in bzip2 xz tar; do command -v $t >/dev/null || { echo "ppmd.sh: $t missing" >&2; exit 2; }; done
[ -x /usr/bin/time ] || { echo "ppmd.sh: /usr/bin/time missing" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tar cf "$tmp/in.tar" -C "$(dirname "$tree")" "$(basename "$tree")" 2>/dev/null || true
src="$tmp/in.tar"
bytes=$(stat -c %s "$src")

# seconds and peak KB of a command: best wall time of three runs
measure() { # out-var-prefix command...
  local best="" mem="" i line t m
  for i in 1 2 3; do
    /usr/bin/time -o "$tmp/time" -f "%e %M" "$@" >/dev/null 2>&1
    line=$(tail -n1 "$tmp/time")
    t=${line% *}; m=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    mem=$m
  done
  echo "$best $mem"
}

"$prog" encode "$src" "$tmp/in.ppmd" "$order" "$mb" 2>"$tmp/enc.log"
bzip2 -9 -c "$src" >"$tmp/in.bz2"
xz -9 -T1 -c "$src" >"$tmp/in.xz"
"$prog" decode "$tmp/in.ppmd" "$tmp/out.tar"
cmp -s "$tmp/out.tar" "$src" || { echo "ppmd.sh: decoded data differs" >&2; exit 1; }
rm -f "$tmp/out.tar"

read -r tp mp < <(measure "$prog" decode "$tmp/in.ppmd" /dev/null)
read -r tb mb2 < <(measure bzip2 -d -c "$tmp/in.bz2")
read -r tx mx < <(measure xz -d -T1 -c "$tmp/in.xz")
sp=$(stat -c %s "$tmp/in.ppmd"); sb=$(stat -c %s "$tmp/in.bz2"); sx=$(stat -c %s "$tmp/in.xz")

awk -v n="$bytes" -v o="$order" -v m="$mb" -v tp="$tp" -v tb="$tb" -v tx="$tx" \
    -v sp="$sp" -v sb="$sb" -v sx="$sx" -v mp="$mp" -v mb2="$mb2" -v mx="$mx" -v elog="$(cat "$tmp/enc.log")" 'BEGIN {
  mbs = n / 1048576
  printf "PPMd order %d, %d MB model, tar of the tree: %.1f MB (%s)\n", o, m, mbs, elog
  printf "%-28s %10s %9s %10s %10s\n", "", "seconds", "MB/s", "peak MB", "size MB"
  printf "%-28s %10.2f %9.1f %10.1f %10.2f\n", "PPMd decode (bench_ppmd)", tp, mbs / tp, mp / 1024, sp / 1048576
  printf "%-28s %10.2f %9.1f %10.1f %10.2f\n", "bzip2 -d  (of bzip2 -9)", tb, mbs / tb, mb2 / 1024, sb / 1048576
  printf "%-28s %10.2f %9.1f %10.1f %10.2f\n", "xz -d     (of xz -9)", tx, mbs / tx, mx / 1024, sx / 1048576
  printf "speed vs bzip2 -d %.2fx (goal >= 1)   vs xz -d %.2fx   size vs xz -9 %.3f (goal <= 1)   vs bzip2 -9 %.3f\n",
    tb / tp, tx / tp, sp / sx, sp / sb
}'
