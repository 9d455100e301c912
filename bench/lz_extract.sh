#!/usr/bin/env bash
# Extraction throughput of `zyr x` on one large file next to gzip -d and
# zstd -d of the same file (every side writes one file), and the peak memory
# of the extraction.
#   bench/lz_extract.sh [path/to/zyr]
# Inputs: a tar of /usr/include and a tar of Wine's x86-64 DLLs (skipped when
# they are not installed). Goals: zyr x at least 1.5x as fast as gzip -d
# and at least as fast as zstd -d (of zstd -19); peak memory under 16 MB.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/lib.bash"
zyr=$(find_zyr lz_extract.sh "${1:-}")
need_tools lz_extract.sh gzip zstd tar

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT


one() { # label tarfile
  local label="$1" src="$2" mb
  mb=$(awk -v b="$(stat -c %s "$src")" 'BEGIN { printf "%.1f", b / 1048576 }')
  gzip -9 -c "$src" >"$tmp/in.gz"
  zstd -q -19 -T0 -c "$src" >"$tmp/in.zst"
  mkdir -p "$tmp/src"
  ln -f "$src" "$tmp/src/data.tar" 2>/dev/null || cp "$src" "$tmp/src/data.tar"
  "$zyr" a -m3 -q "$tmp/in.zyr" "$tmp/src/data.tar" >/dev/null
  local tz tg tzs mem
  tz=$(best "rm -rf '$tmp/x'; '$zyr' x -y '$tmp/in.zyr' '$tmp/x'")
  tg=$(best "gzip -d -c '$tmp/in.gz' >'$tmp/g.out'")
  tzs=$(best "zstd -q -d -c '$tmp/in.zst' >'$tmp/z.out'")
  cmp -s "$tmp/x/data.tar" "$src" || { echo "lz_extract.sh: $label: extracted file differs" >&2; exit 1; }
  mem="n/a"
  if [ -x /usr/bin/time ]; then
    rm -rf "$tmp/x"
    mem=$(/usr/bin/time -f %M "$zyr" x -y "$tmp/in.zyr" "$tmp/x" 2>&1 >/dev/null | tail -n1)
    mem=$(awk -v k="$mem" 'BEGIN { printf "%.1f MB", k / 1024 }')
  fi
  awk -v l="$label" -v mb="$mb" -v z="$tz" -v g="$tg" -v s="$tzs" -v m="$mem" 'BEGIN {
    split(m, mm, " ")
    printf "%-22s %7s MB  zyr x %6.3fs (%4.0f MB/s)  gzip -d %6.3fs  zstd -d %6.3fs  speed vs gzip -d %.2fx (goal >= 1.5) %s  vs zstd -d %.2fx (goal >= 1.0) %s  peak %s (goal < 16 MB) %s\n",
      l, mb, z, mb / z, g, s, g / z, (g / z >= 1.5 ? "ok" : "MISSED"), s / z, (s / z >= 1.0 ? "ok" : "MISSED"),
      m, (m == "n/a" ? "" : (mm[1] < 16 ? "ok" : "MISSED")) }'
  rm -f "$tmp"/in.* "$tmp"/*.out "$tmp/src/data.tar"
  rm -rf "$tmp/x"
}

tar cf "$tmp/include.tar" -C /usr include 2>/dev/null || true
one "tar of /usr/include" "$tmp/include.tar"
rm -f "$tmp/include.tar"

dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
if ls "$dlls"/*.dll >/dev/null 2>&1; then
  (cd "$dlls" && tar cf "$tmp/dlls.tar" ./*.dll)
  one "tar of Wine x64 DLLs" "$tmp/dlls.tar"
else
  echo "tar of Wine x64 DLLs: skipped ($dlls has no DLLs)"
fi
