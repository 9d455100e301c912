#!/usr/bin/env bash
# PPMd: extraction throughput against bzip2 -d and xz -d of the same data,
# packed sizes against xz -9 and bzip2 -9, and the decoder's peak memory.
#   bench/ppmd.sh [path/to/bench_ppmd] [ORDER:MB ...]     default 6:16 10:16 16:64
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
shift || true
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(6:16 10:16 16:64)
tree="${ZYR_BENCH_TREE:-/usr/include}"
for t in bzip2 xz tar awk; do command -v $t >/dev/null || { echo "ppmd.sh: $t missing" >&2; exit 2; }; done
[ -x /usr/bin/time ] || { echo "ppmd.sh: /usr/bin/time missing" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tar cf "$tmp/in.tar" -C "$(dirname "$tree")" "$(basename "$tree")" 2>/dev/null || true
src="$tmp/in.tar"
bytes=$(stat -c %s "$src")

# best wall seconds of three runs, and the peak resident KB
measure() { # command...
  local best="" mem="" i line t
  for i in 1 2 3; do
    /usr/bin/time -o "$tmp/time" -f "%e %M" "$@" >/dev/null 2>&1
    line=$(tail -n1 "$tmp/time")
    t=${line% *}; mem=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best $mem"
}

bzip2 -9 -c "$src" >"$tmp/in.bz2"
xz -9 -T1 -c "$src" >"$tmp/in.xz"
read -r tb mb_b < <(measure bzip2 -d -c "$tmp/in.bz2")
read -r tx mb_x < <(measure xz -d -T1 -c "$tmp/in.xz")
sb=$(stat -c %s "$tmp/in.bz2"); sx=$(stat -c %s "$tmp/in.xz")

row() { # label seconds peakKB size [model MB]
  awk -v l="$1" -v n="$bytes" -v t="$2" -v m="$3" -v s="$4" -v model="${5:-}" -v tb="$tb" -v sx="$sx" -v sb="$sb" 'BEGIN {
    v = ""
    # Verdicts for our rows: speed, size, and peak memory against the model
    # plus the 4 MB window and 4 MB for the program (2.6 MB at rest) and its
    # buffers.
    if (model != "")
      v = sprintf("  speed %s size %s peak %s", (tb / t >= 1 ? "ok" : "MISSED"), (s / sx <= 1 ? "ok" : "MISSED"),
                  (m / 1024 <= model + 4 + 4 ? "ok" : "MISSED"))
    printf "%-30s %8.2f %8.1f %9.1f %10.2f %11.2fx %9.3f %9.3f%s\n", l, t, n / 1048576 / t, m / 1024, s / 1048576, tb / t, s / sx, s / sb, v }'
}
awk -v n="$bytes" 'BEGIN { printf "PPMd on a tar of the tree: %.1f MB\n", n / 1048576 }'
printf "%-30s %8s %8s %9s %10s %12s %9s %9s\n" "" seconds "MB/s" "peak MB" "size MB" "vs bzip2 -d" "vs xz -9" "vs bz2 -9"
row "bzip2 -d (of bzip2 -9)" "$tb" "$mb_b" "$sb"
row "xz -d (of xz -9)" "$tx" "$mb_x" "$sx"
for c in "${configs[@]}"; do
  order=${c%%:*}; mb=${c#*:}
  "$prog" encode "$src" "$tmp/in.ppmd" "$order" "$mb" 2>"$tmp/enc.log"
  "$prog" decode "$tmp/in.ppmd" "$tmp/out.tar"
  cmp -s "$tmp/out.tar" "$src" || { echo "ppmd.sh: order $order, $mb MB: decoded data differs" >&2; exit 1; }
  rm -f "$tmp/out.tar"
  read -r tp mp < <(measure "$prog" decode "$tmp/in.ppmd" /dev/null)
  row "PPMd decode, order $order, $mb MB" "$tp" "$mp" "$(stat -c %s "$tmp/in.ppmd")" "$mb"
done
echo "goals: decoding speed vs bzip2 -d >= 1.00x; size vs xz -9 <= 1.000; peak <= model memory + 4 MB window + 4 MB"
