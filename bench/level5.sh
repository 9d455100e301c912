#!/usr/bin/env bash
# -m5 against its references, as ratios:
#  - size of one tar of /usr/include against xz -9 (64 MB dictionary) and
#    xz -9 with a 4 MB dictionary (the window of our LZ coder), and its
#    packing time against xz -9 -T1; -mp (PPMd alone, for the smallest
#    size) against xz -9 beside it, as -m5 now spends little on PPMd;
#  - on documentation (manual pages and package documentation, unpacked:
#    text as installers ship it), -m5 -s against -m3 -s: size, and zyr x
#    time (goal: at most 1.5x of -m3's, which the PPMd budget is for);
#  - on Wine's x86-64 DLLs (binaries) -m5 -s no larger than -m3 -s.
#   bench/level5.sh [path/to/zyr]
# ZYR_BENCH_LEVEL5_MB (110) is the size of the documentation set and the
# cut of the tar; the DLL set is a quarter of it. Smaller for quick runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/lib.bash"
zyr=$(find_zyr level5.sh "${1:-}")
need_tools level5.sh xz tar python3
mb=${ZYR_BENCH_LEVEL5_MB:-110}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

seconds_since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }'; }
size() { stat -c %s "$1"; }

# ---------------------------------------------------------------- inputs
mkdir -p "$tmp/tar" "$tmp/doc" "$tmp/dll"
tar cf "$tmp/tar/include.tar" -C /usr include 2>/dev/null || true
[ "$(size "$tmp/tar/include.tar")" -le $((mb * 1048576 * 12 / 10)) ] || truncate -s "$((mb * 12 / 10))M" "$tmp/tar/include.tar"
# Manual pages up to half the set, then package documentation, then
# headers if the machine has little of either; compressed files unpacked.
(find /usr/share/man -type f 2>/dev/null | sort; echo; find /usr/share/doc -type f 2>/dev/null | sort
  echo; find /usr/include -type f 2>/dev/null | sort) | python3 -c '
import gzip, os, sys
dest, limit = sys.argv[1], int(sys.argv[2]) << 20
total, part, cap = 0, 0, limit // 2
for p in sys.stdin.read().split("\n"):
    if not p:
        part += 1
        cap = limit
        continue
    try:
        data = gzip.open(p).read() if p.endswith(".gz") else open(p, "rb").read()
    except Exception:
        continue
    if total + len(data) > cap:
        continue
    name = dest + (p[:-3] if p.endswith(".gz") else p)
    os.makedirs(os.path.dirname(name), exist_ok=True)
    open(name, "wb").write(data)
    total += len(data)
' "$tmp/doc" "$mb"
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
if ls "$dlls"/*.dll >/dev/null 2>&1; then
  total=0
  for f in "$dlls"/*.dll; do
    s=$(size "$f"); [ $((total + s)) -le $((mb * 1048576 / 4)) ] || continue
    cp "$f" "$tmp/dll/"; total=$((total + s))
  done
fi
tarb=$(size "$tmp/tar/include.tar")
docb=$(du -sb "$tmp/doc" | cut -f1); docn=$(find "$tmp/doc" -type f | wc -l)

# ---------------------------------------------------------------- packing
# Each coder takes one core: everything is packed side by side, and the two
# timed runs (zyr -m5 and xz -9 -T1 of the tar) each have a core of their own.
pids=()
timed() { # name command... : seconds into $tmp/name.s
  local name=$1; shift
  ( s=$(now); "$@" >"$tmp/$name.out" 2>"$tmp/$name.log"; seconds_since "$s" >"$tmp/$name.s" ) &
  pids+=($!)
}
timed m5tar "$zyr" a -q -m5 "$tmp/tar.zyr" "$tmp/tar/include.tar"
timed xz9 xz -9 -T1 -k -c "$tmp/tar/include.tar"
timed mptar "$zyr" a -q -mp "$tmp/tarp.zyr" "$tmp/tar/include.tar"
timed xz4 xz -T1 -k -c --lzma2=preset=9,dict=4MiB "$tmp/tar/include.tar"
timed m3doc "$zyr" a -q -m3 -s "$tmp/doc3.zyr" "$tmp/doc/."
timed m5doc "$zyr" a -q -m5 -s "$tmp/doc5.zyr" "$tmp/doc/."
if [ -n "$(ls "$tmp/dll")" ]; then
  timed m3dll "$zyr" a -q -m3 -s "$tmp/dll3.zyr" "$tmp/dll/."
  timed m5dll "$zyr" a -q -m5 -s "$tmp/dll5.zyr" "$tmp/dll/."
fi
for p in "${pids[@]}"; do
  wait "$p" || { echo "level5.sh: packing failed:" >&2; cat "$tmp"/*.log >&2; exit 1; }
done

# ---------------------------------------------------------------- extraction
for a in doc3 doc5; do
  rm -rf "$tmp/x"; "$zyr" x -y -q "$tmp/$a.zyr" "$tmp/x" >/dev/null
  diff -r -q "$tmp/x" "$tmp/doc" >/dev/null || { echo "level5.sh: $a: extracted files differ" >&2; exit 1; }
done
t3=$(best "rm -rf '$tmp/x'; '$zyr' x -y -q '$tmp/doc3.zyr' '$tmp/x'")
t5=$(best "rm -rf '$tmp/x'; '$zyr' x -y -q '$tmp/doc5.zyr' '$tmp/x'")
rm -rf "$tmp/x"

# ---------------------------------------------------------------- the table
x9=$(size "$tmp/xz9.out"); x4=$(size "$tmp/xz4.out"); z5=$(size "$tmp/tar.zyr")
rows=$tmp/rows
: >"$rows"
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }
verdict() { awk -v r="$1" -v op="$2" -v g="$3" 'BEGIN {
  ok = (op == "<=") ? (r <= g) : (r >= g); print ok ? "ok" : "MISSED" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
mbs() { awk -v b="$1" 'BEGIN { printf "%.2f MB", b / 1e6 }'; }
tarmb=$(awk -v b="$tarb" 'BEGIN { printf "%.0f", b / 1048576 }')
# -m5 keeps extraction within 1.5x of LZ alone, so its size against xz -9
# is shown, not judged; the size goal is the -mp row below.
r=$(ratio "$z5" "$x9"); row "-m5 size, tar of /usr/include ($tarmb MB) vs xz -9" "$(mbs "$z5")" "$(mbs "$x9")" "$r" "info" "-"
r=$(ratio "$z5" "$x4"); row "  ... vs xz -9 with a 4 MB dictionary" "$(mbs "$z5")" "$(mbs "$x4")" "$r" "info" "-"
zp=$(size "$tmp/tarp.zyr")
r=$(ratio "$zp" "$x9"); row "-mp size of the tar vs xz -9" "$(mbs "$zp")" "$(mbs "$x9")" "$r" "<= 1.0" "$(verdict "$r" "<=" 1.0)"
r=$(ratio "$(cat "$tmp/xz9.s")" "$(cat "$tmp/m5tar.s")")
row "-m5 packing time of the tar vs xz -9 -T1 (speed)" "$(cat "$tmp/m5tar.s") s" "$(cat "$tmp/xz9.s") s" "$r" "info" "-"
docmb=$(awk -v b="$docb" 'BEGIN { printf "%.0f", b / 1048576 }')
d3=$(size "$tmp/doc3.zyr"); d5=$(size "$tmp/doc5.zyr")
r=$(ratio "$d5" "$d3"); row "-m5 -s size vs -m3 -s, documentation ($docn files, $docmb MB)" "$(mbs "$d5")" "$(mbs "$d3")" "$r" "< 1.0" "$(awk -v r="$r" 'BEGIN { print r < 1 ? "ok" : "MISSED" }')"
r=$(ratio "$t5" "$t3"); row "  ... zyr x time, -m5 -s vs -m3 -s" "$t5 s" "$t3 s" "$r" "<= 1.5" "$(verdict "$r" "<=" 1.5)"
if [ -f "$tmp/dll5.zyr" ]; then
  dllmb=$(awk -v b="$(du -sb "$tmp/dll" | cut -f1)" 'BEGIN { printf "%.0f", b / 1048576 }')
  s3=$(size "$tmp/dll3.zyr"); s5=$(size "$tmp/dll5.zyr")
  r=$(ratio "$s5" "$s3"); row "-m5 -s size vs -m3 -s, Wine x64 DLLs ($dllmb MB)" "$(mbs "$s5")" "$(mbs "$s3")" "$r" "<= 1.0" "$(verdict "$r" "<=" 1.0)"
fi
print_table "$rows"
echo "-m5 lets PPMd code only what keeps extraction within 1.5x of LZ alone (zyr a --help): its size"
echo "against xz -9 is traded for that; -mp is the option for the smallest size."
