#!/usr/bin/env bash
# Archive size of `zyr a -s -m3` and `-m5` of the /usr/include tree next to
# gzip -9 and xz -6 of its tar, as ratios. Goal: -m5 no larger than 0.9x
# gzip -9.
#   bench/lz_size.sh [path/to/zyr]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/lib.bash"
zyr=$(find_zyr lz_size.sh "${1:-}")

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
tree=/usr/include
# The writer follows symbolic links, so the tar does too and stores every
# file's bytes (-h --hard-dereference): both sides then hold the same data
# (here the links double some trees).
tar ch --hard-dereference -f "$tmp/t.tar" -C "$(dirname "$tree")" "$(basename "$tree")" 2>/dev/null || true
gz=$(gzip -9 -c "$tmp/t.tar" | wc -c)
xzs=$(xz -6 -T1 -c "$tmp/t.tar" | wc -c)
raw=$(stat -c %s "$tmp/t.tar")
line() { # label size seconds
  awk -v l="$1" -v s="$2" -v t="$3" -v gz="$gz" -v xz="$xzs" -v raw="$raw" 'BEGIN {
    printf "%-16s %11d bytes  %5.3f of the tar  vs gzip -9 %.3fx  vs xz -6 %.3fx  %s\n",
      l, s, s / raw, s / gz, s / xz, t }'
}
echo "/usr/include: tar with links followed $raw bytes, $(find -L "$tree" -type f 2>/dev/null | wc -l) files"
line "gzip -9 (tar)" "$gz" ""
line "xz -6 (tar)" "$xzs" ""
for m in 3 5; do
  s=$(date +%s%N)
  "$zyr" a -s -m$m -q "$tmp/m$m.zyr" "$tree" >/dev/null || true
  e=$(date +%s%N)
  t=$(awk -v ns=$((e - s)) 'BEGIN { printf "(%.1f s)", ns / 1e9 }')
  sz=$(stat -c %s "$tmp/m$m.zyr")
  goal=""
  [ "$m" = 5 ] && goal="goal <= 0.9x gzip -9"
  line "zyr a -s -m$m" "$sz" "$t $goal"
done
# The same bytes as one file: how much the per-entry headers and table
# decisions of the solid archive cost.
s=$(date +%s%N)
"$zyr" a -m3 -q "$tmp/tar3.zyr" "$tmp/t.tar" >/dev/null || true
e=$(date +%s%N)
t=$(awk -v ns=$((e - s)) 'BEGIN { printf "(%.1f s)", ns / 1e9 }')
line "zyr a -m3 (tar)" "$(stat -c %s "$tmp/tar3.zyr")" "$t"
