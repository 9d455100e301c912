#!/usr/bin/env bash
# The benchmark table of ./run bench: our figures next to the usual tools on
# the same input, measured in the same run, as ratios.
#   bench/run_bench.sh [BENCH_BUILD [NATIVE_BUILD]]
# BENCH_BUILD holds the Google Benchmark programs (-DZYR_BENCH=ON, Release),
# NATIVE_BUILD the zyr tool. Every other bench/<name>.sh is run afterwards
# with bench_<name> from BENCH_BUILD when that exists, else with zyr, and
# prints its own table.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.bash"
bench_build=${1:-$here/build/bench}
native_build=${2:-$here/build/native}
zyr=$native_build/zyr
work=${ZYR_BENCH_WORK:-$here/build/bench-work}
tree=${ZYR_BENCH_TREE:-/usr/include}
runs=${ZYR_BENCH_RUNS:-5}

[ -x "$zyr" ] || { echo "run_bench.sh: $zyr is not built" >&2; exit 2; }
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

rows=$work/rows.tsv
: >"$rows"
row() { # figure ours reference ratio goal verdict
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"
}

# ---------------------------------------------------------------- extraction
# zyr x of a stored archive of the tree against tar -xf of a tar of it; both
# write the whole tree into an empty folder, from a warm page cache.
echo "== preparing: a stored archive and a tar of $tree"
src_parent=$(dirname "$tree"); src_name=$(basename "$tree")
# Exit code 1 is a warning (/usr/include holds names that differ only in case).
rc=0
(cd "$src_parent" && "$zyr" a -m0 "$work/tree.zyr" "$src_name") >"$work/pack.log" 2>&1 || rc=$?
[ "$rc" -le 1 ] || { echo "run_bench.sh: zyr a failed:"; tail -n 20 "$work/pack.log"; exit 1; }
# zyr a follows symbolic links, so the tar follows them too (-h): both then
# write the same files.
tar -chf "$work/tree.tar" -C "$src_parent" "$src_name" 2>/dev/null
cat "$work/tree.zyr" "$work/tree.tar" >/dev/null
files=$(find -L "$tree" -type f | wc -l)
mb=$(( $(stat -c %s "$work/tree.tar") / 1048576 ))
echo "   $files files, $mb MB"

mean_seconds() { # hyperfine json, command index
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"
}

out=$work/out
if command -v hyperfine >/dev/null; then
  echo "== timing with hyperfine ($runs runs each)"
  hyperfine -N --warmup 1 --runs "$runs" --style basic \
    --prepare "sh -c 'rm -rf $out && mkdir $out'" \
    --command-name "zyr x" "$zyr x $work/tree.zyr $out" \
    --command-name "tar -xf" "tar -xf $work/tree.tar -C $out" \
    --export-json "$work/extract.json" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log"; exit 1; }
  zyr_s=$(mean_seconds "$work/extract.json" 0)
  tar_s=$(mean_seconds "$work/extract.json" 1)
else
  echo "== timing: best of $runs runs each (hyperfine is not installed)"
  best_of() { # command...
    local best="" s e t i
    for i in $(seq "$runs"); do
      rm -rf "$out"; mkdir "$out"
      s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N)
      t=$((e - s)); if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
  }
  zyr_s=$(best_of "$zyr" x "$work/tree.zyr" "$out")
  tar_s=$(best_of tar -xf "$work/tree.tar" -C "$out")
fi
rm -rf "$out"
ratio=$(awk -v a="$zyr_s" -v b="$tar_s" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "ok" : "MISSED" }')
row "zyr x stored ($files files, $mb MB) vs tar -xf" \
  "$(awk -v s="$zyr_s" 'BEGIN { printf "%.3f s", s }')" \
  "$(awk -v s="$tar_s" 'BEGIN { printf "%.3f s", s }')" "$ratio" "<= 1.2" "$verdict"

# ---------------------------------------------------------------- CRC-32
# Google Benchmark: our CRC-32 against zlib's crc32 on the same buffers.
if [ -x "$bench_build/bench_crc32" ]; then
  echo "== CRC-32 (Google Benchmark)"
  "$bench_build/bench_crc32" --benchmark_format=json --benchmark_min_time=0.5 \
    >"$work/crc32.json" 2>"$work/crc32.log" || { cat "$work/crc32.log"; exit 1; }
  python3 - "$work/crc32.json" >>"$rows" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def rates(kind):
    # BM_Crc32_<kind>/<bytes> -> bytes per second
    return {b["name"].split("/", 1)[1]: b["bytes_per_second"] for b in runs
            if b["name"].startswith("BM_Crc32_" + kind + "/") and "bytes_per_second" in b}
ours, zlib = rates("Ours"), rates("Zlib")
for size in sorted(set(ours) & set(zlib), key=int, reverse=True):
    r = ours[size] / zlib[size]
    print("CRC-32, %s-byte buffer (throughput)\t%.0f MB/s\t%.0f MB/s\t%.2f\t>= 1.0\t%s"
          % (size, ours[size] / 1e6, zlib[size] / 1e6, r, "ok" if r >= 1.0 else "MISSED"))
PY
else
  row "CRC-32 vs zlib crc32" "-" "-" "-" ">= 1.0" "not built"
fi

# ---------------------------------------------------------------- module size
# Hook for the module's figure: the size of the self-extracting module.
sfx=$here/build/windows/sfx.exe
if [ -f "$sfx" ]; then
  kb=$(( $(stat -c %s "$sfx") / 1024 ))
  verdict=ok; [ "$kb" -lt 160 ] || verdict=MISSED
  row "module size (sfx.exe, stripped)" "$kb KB" "-" "-" "< 160 KB" "$verdict"
fi

# ---------------------------------------------------------------- the table
echo
echo "== figures (ratio = ours / reference for times, reference-relative rates otherwise)"
print_table "$rows"

# ---------------------------------------------------------------- the others
# Later figures (LZ extraction vs gzip/zstd, sizes vs gzip -9 / xz -6, -m5
# vs xz -9 and -m3, key derivation and AES): each bench/<name>.sh prints its
# own table, and how long it took.
status=0
for script in "$here"/bench/*.sh; do
  name=$(basename "$script" .sh)
  [ "$name" = run_bench ] && continue
  arg=$zyr
  [ -x "$bench_build/bench_$name" ] && arg=$bench_build/bench_$name
  echo
  echo "== bench/$name.sh"
  started=$(date +%s)
  bash "$script" "$arg" || { echo "   bench/$name.sh failed (exit code $?)"; status=1; }
  echo "   ($(( $(date +%s) - started )) s)"
done
exit $status
