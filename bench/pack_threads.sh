#!/usr/bin/env bash
# Packing on every core: `zyr a` of a folder of shared libraries with one
# thread and with one per core (-m1 to -m5 and -mp non-solid, and -m3 and
# -m5 solid, which code one stream), and -m1 to -m5 next to gzip -1 of a tar of the
# same files, time and size. Goals: -m1 at least as fast as gzip -1 with
# output no larger; -m2..-m4 between -m1 and -m5.
#   bench/pack_threads.sh [path/to/bench_pack_threads]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prog="${1:-$here/build/bench/bench_pack_threads}"
case "$prog" in */bench_pack_threads) ;; *) prog=$here/build/bench/bench_pack_threads ;; esac
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")
[ -x "$prog" ] || { echo "pack_threads.sh: bench_pack_threads not built" >&2; exit 2; }
megabytes=${ZYR_BENCH_PACK_MB:-64}
cores=$(nproc 2>/dev/null || echo 1)

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/libs"
# Regular files only, in path order until the wanted size: real code and
# data, many files of a few kB to a few MB each.
find /usr/lib /usr/lib64 -xdev -type f -name '*.so*' -size -32M -printf '%s %p\n' 2>/dev/null |
  sort -k2 | awk -v max=$((megabytes * 1048576)) '{ if (t + $1 <= max) { t += $1; print $2 } }' |
  while read -r f; do cp "$f" "$tmp/libs/$(echo "$f" | tr / _)"; done
files=$(ls "$tmp/libs" | wc -l)
raw=$(du -sb "$tmp/libs" | cut -f1)
tar -cf "$tmp/libs.tar" -C "$tmp" libs
cat "$tmp/libs.tar" >/dev/null
echo "$files shared libraries, $raw bytes, $cores cores"

start=$(date +%s.%N)
gz=$(gzip -1 -c "$tmp/libs.tar" | wc -c)
gzt=$(echo "$(date +%s.%N) - $start" | bc)

run() { # level threads solid -> "seconds bytes"
  rm -f "$tmp/a.zyr"
  (cd "$tmp" && "$prog" "$1" "$2" "$3" a.zyr libs)
}
printf '%-26s %9s %12s %10s %10s\n' figure seconds bytes "time/gz-1" "size/gz-1"
printf '%-26s %9.2f %12d %10s %10s\n' "gzip -1 (tar, 1 thread)" "$gzt" "$gz" 1.000 1.000
for m in 1 2 3 4 5; do
  for t in 1 "$cores"; do
    read -r s b < <(run "$m" "$t" 0)
    awk -v l="-m$m, $t thread(s)" -v s="$s" -v b="$b" -v gt="$gzt" -v gz="$gz" \
      'BEGIN { printf "%-26s %9.2f %12d %10.3f %10.3f\n", l, s, b, s / gt, b / gz }'
  done
done
row() { # label level solid: one thread, then all
  for t in 1 "$cores"; do
    read -r s b < <(run "$2" "$t" "$3")
    awk -v l="$1, $t thread(s)" -v s="$s" -v b="$b" -v gt="$gzt" -v gz="$gz" \
      'BEGIN { printf "%-26s %9.2f %12d %10.3f %10.3f\n", l, s, b, s / gt, b / gz }'
  done
}
row -mp p 0
row "-m3 -s" 3 1
row "-m5 -s" 5 1
