#!/usr/bin/env bash
# Key derivation and AES-128-CBC decryption next to openssl on this machine.
#   bench/crypto.sh [path/to/bench_crypto]
# Goals: derivation within 1.5x of openssl's time for the same number of
# SHA-1 compressions (its per-block rate from `openssl speed -evp sha1
# -bytes 64`); decryption at least half of `openssl enc -d -aes-128-cbc
# -nopad` on 100 MB.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-}"
if [ -z "$bin" ]; then
  bin="$(ls -t "$here"/build/*/bench_crypto 2>/dev/null | head -n1 || true)"
fi
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "crypto.sh: bench_crypto not found; build with -DZYR_BENCH=ON or pass its path" >&2
  exit 2
fi
command -v openssl >/dev/null || { echo "crypto.sh: openssl is not installed" >&2; exit 2; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Our figures: derivation of a 10-character password with salt, and
# decryption of 100 MB in memory.
"$bin" --benchmark_filter='BM_KeyDerivation/chars:10/v36:1/shani:1$|BM_AesCbcDecrypt/aesni:1$' \
  --benchmark_format=json --benchmark_min_time=1 >"$tmp/ours.json" 2>/dev/null

# openssl's SHA-1: 64-byte messages (the per-block rate) and 16 KB ones
# (bare compression speed, shown for reference).
sha64="$(openssl speed -evp sha1 -bytes 64 -seconds 3 2>/dev/null | awk '/^sha1/ {print $2}')"
sha16k="$(openssl speed -evp sha1 -bytes 16384 -seconds 2 2>/dev/null | awk '/^sha1/ {print $2}')"

# openssl's decryption of 100 MB.
head -c 104857600 /dev/urandom >"$tmp/data"
cat "$tmp/data" >/dev/null
key=000102030405060708090a0b0c0d0e0f
best=""
for _ in 1 2 3; do
  start=$(date +%s%N)
  openssl enc -d -aes-128-cbc -nopad -K $key -iv $key -in "$tmp/data" -out /dev/null
  t=$(( $(date +%s%N) - start ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done

python3 - "$tmp/ours.json" "$sha64" "$sha16k" "$best" <<'PY'
import json, sys
ours = {b['name']: b for b in json.load(open(sys.argv[1]))['benchmarks']}
def rate(text):  # openssl prints 1000s of bytes per second, e.g. 284394.61k
    return float(text.rstrip('k')) * 1000.0
sha64, sha16k, enc_seconds = rate(sys.argv[2]), rate(sys.argv[3]), float(sys.argv[4]) * 1e-9
d = next(b for n, b in ours.items() if n.startswith('BM_KeyDerivation'))
a = next(b for n, b in ours.items() if n.startswith('BM_AesCbcDecrypt'))
scale = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}
derive_s = d['real_time'] * scale[d['time_unit']]
blocks = d['compressions']
openssl_block_s = blocks * 64 / sha64
openssl_bulk_s = blocks * 64 / sha16k
ours_bps = a['bytes_per_second']
openssl_bps = 104857600 / enc_seconds
rows = [
    ('key derivation, 10 chars + salt', '%.2f ms' % (derive_s * 1e3), '%.2f ms' % (openssl_block_s * 1e3),
     derive_s / openssl_block_s, '<= 1.5', derive_s / openssl_block_s <= 1.5),
    ('  same vs openssl bulk SHA-1', '%.2f ms' % (derive_s * 1e3), '%.2f ms' % (openssl_bulk_s * 1e3),
     derive_s / openssl_bulk_s, 'info', None),
    ('AES-128-CBC decrypt, 100 MB', '%.0f MB/s' % (ours_bps / 1e6), '%.0f MB/s' % (openssl_bps / 1e6),
     ours_bps / openssl_bps, '>= 0.5', ours_bps / openssl_bps >= 0.5),
]
print('%-34s %12s %12s %7s %8s' % ('figure', 'zyr', 'openssl', 'ratio', 'goal'))
for name, o, r, ratio, goal, ok in rows:
    mark = '' if ok is None else (' ok' if ok else ' MISSED')
    print('%-34s %12s %12s %7.2f %8s%s' % (name, o, r, ratio, goal, mark))
print('(%d SHA-1 compressions per derivation)' % blocks)
PY
