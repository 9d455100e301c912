#!/usr/bin/env bash
# The x86 filter on executables: archive size of `zyr a -m3 --filter=auto`
# against `--filter=none` on the same files, and the extraction throughput
# of `zyr x` on both archives, as ratios.
#   bench/filters.sh [path/to/zyr]
# Inputs: ELF files over 100 KB from /usr/bin, and Wine's x86-64 DLLs when
# they are installed, as they are and stripped; each set is cut off at about
# 60 MB. Goals: with the filter at least 5% smaller (size ratio <= 0.95);
# extraction with the filter at most 10% slower (time ratio <= 1.10); no
# entry larger with the filter; the stripped DLLs at -m5 -s with / without
# the filter <= 0.97.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/lib.bash"
zyr=$(find_zyr filters.sh "${1:-}")
limit=$(( ${ZYR_BENCH_FILTER_MB:-60} * 1048576 ))

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT


# Copies files named on stdin into $1 until the set holds `limit` bytes.
# Names are taken as they are (no two sources share a base name here).
gather() { # dest
  local dest="$1" total=0 f s
  mkdir -p "$dest"
  while IFS= read -r f; do
    s=$(stat -L -c %s "$f" 2>/dev/null) || continue
    [ $((total + s)) -le "$limit" ] || continue
    cp -L "$f" "$dest/" 2>/dev/null || continue
    total=$((total + s))
  done
}

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ]; }

find /usr/bin -maxdepth 1 -type f -size +100k 2>/dev/null | sort | while IFS= read -r f; do
  is_elf "$f" && echo "$f"
done | gather "$tmp/elf"
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
if ls "$dlls"/*.dll >/dev/null 2>&1; then
  ls "$dlls"/*.dll | gather "$tmp/dll"
fi

# The same DLLs stripped of their debug sections, as installers ship them.
strip=x86_64-w64-mingw32-strip
if [ -d "$tmp/dll" ] && command -v "$strip" >/dev/null; then
  mkdir -p "$tmp/sdll"
  ls "$dlls"/*.dll | while IFS= read -r f; do
    "$strip" -o "$tmp/sdll/$(basename "$f")" "$f" 2>/dev/null || rm -f "$tmp/sdll/$(basename "$f")"
  done
  ls "$tmp/sdll"/*.dll 2>/dev/null | gather "$tmp/sdll-set"
  rm -rf "$tmp/sdll"; mv "$tmp/sdll-set" "$tmp/sdll"
fi

sets=(elf)
[ -d "$tmp/dll" ] && sets+=(dll)
[ -d "$tmp/sdll" ] && sets+=(sdll)
label() {
  case "$1" in elf) echo "/usr/bin ELF > 100 KB" ;; dll) echo "Wine x64 DLLs" ;;
    sdll) echo "Wine x64 DLLs stripped" ;; esac
}

# The encoder takes one core: the archives are written side by side.
pids=()
for s in "${sets[@]}"; do
  for f in auto none; do
    (cd "$tmp" && "$zyr" a -m3 -q --filter=$f "$tmp/$s-$f.zyr" "$s" >"$tmp/$s-$f.log" 2>&1) &
    pids+=($!)
    if [ "$s" = sdll ]; then
      (cd "$tmp" && "$zyr" a -m5 -s -q --filter=$f "$tmp/$s-$f-m5s.zyr" "$s" \
        >"$tmp/$s-$f-m5s.log" 2>&1) &
      pids+=($!)
    fi
  done
done
for p in "${pids[@]}"; do
  wait "$p" || { echo "filters.sh: zyr a failed:" >&2; cat "$tmp"/*.log >&2; exit 1; }
done

printf "%-22s %7s %7s %11s %11s %6s %10s %10s %6s  %s\n" "" files MB "auto bytes" "none bytes" size \
  "x auto s" "x none s" time verdict
missed=0
for s in "${sets[@]}"; do
  n=$(ls "$tmp/$s" | wc -l)
  raw=$(du -sb "$tmp/$s" | cut -f1)
  sa=$(stat -c %s "$tmp/$s-auto.zyr"); sn=$(stat -c %s "$tmp/$s-none.zyr")
  for f in auto none; do
    rm -rf "$tmp/x"
    "$zyr" x -y "$tmp/$s-$f.zyr" "$tmp/x" >/dev/null
    diff -r -q "$tmp/x/$s" "$tmp/$s" >/dev/null ||
      { echo "filters.sh: $s, --filter=$f: extracted files differ" >&2; exit 1; }
  done
  ta=$(best "rm -rf '$tmp/x'; '$zyr' x -y '$tmp/$s-auto.zyr' '$tmp/x'")
  tn=$(best "rm -rf '$tmp/x'; '$zyr' x -y '$tmp/$s-none.zyr' '$tmp/x'")
  rm -rf "$tmp/x"
  verdict=$(awk -v a="$sa" -v b="$sn" -v ta="$ta" -v tn="$tn" 'BEGIN {
    v = ""; if (a / b > 0.95) v = v " size"; if (ta / tn > 1.10) v = v " time"
    print v == "" ? "ok" : "MISSED" v }')
  case "$verdict" in ok) ;; *) missed=1 ;; esac
  awk -v l="$(label "$s")" -v n="$n" -v raw="$raw" -v a="$sa" -v b="$sn" -v ta="$ta" -v tn="$tn" \
    -v v="$verdict" 'BEGIN {
    printf "%-22s %7d %7.1f %11d %11d %6.3f %10.3f %10.3f %6.2f  %s\n",
      l, n, raw / 1048576, a, b, a / b, ta, tn, ta / tn, v }'
  awk -v l="" -v raw="$raw" -v ta="$ta" -v tn="$tn" 'BEGIN {
    printf "%-22s extraction %.0f MB/s with the filter, %.0f MB/s without\n", l, raw / 1048576 / ta, raw / 1048576 / tn }'
done

# Per file (one entry each at -m3): the filter must never make an entry
# larger than it is without.
packed() { # archive -> "name packed" lines
  "$zyr" l "$1" | awk 'NR > 1 && $1 ~ /^[0-9]+$/ { print $NF, $2 }' | sort
}
echo
printf "%-22s %7s %9s %9s  %s\n" "" entries "worst" "larger" verdict
for s in "${sets[@]}"; do
  join <(packed "$tmp/$s-auto.zyr") <(packed "$tmp/$s-none.zyr") | awk -v l="$(label "$s")" '
    { n++; r = $3 > 0 ? $2 / $3 : 1; if (r > w) w = r; if ($2 > $3) k++ }
    END { v = w > 1.0 ? "MISSED" : "ok"
          printf "%-22s %7d %9.4f %9d  %s\n", l, n, w, k, v }' | tee -a "$tmp/perfile"
done
grep -q MISSED "$tmp/perfile" && missed=1

if [ -f "$tmp/sdll-auto-m5s.zyr" ]; then
  sa=$(stat -c %s "$tmp/sdll-auto-m5s.zyr"); sn=$(stat -c %s "$tmp/sdll-none-m5s.zyr")
  echo
  awk -v a="$sa" -v b="$sn" -v l="$(label sdll)" 'BEGIN {
    v = a / b <= 0.97 ? "ok" : "MISSED"
    printf "%-22s -m5 -s %11d with the filter %11d without %6.3f  %s\n", l, a, b, a / b, v }'
fi
echo "goals: size = auto / none <= 0.95; time = zyr x auto / zyr x none <= 1.10 (-m3, one entry per file);"
echo "       worst = the largest auto / none of one entry <= 1.0; stripped DLLs -m5 -s <= 0.97"
exit 0
