# Helpers the bench scripts share (sourced; not a bench of its own).

# The zyr to measure: the path given, or the newest build/*/zyr. Ends the
# script when there is none. Prints the path.
find_zyr() { # script-name [path]
  local z=${2:-}
  [ -n "$z" ] || z="$(ls -t "$here"/build/*/zyr 2>/dev/null | head -n1 || true)"
  [ -x "$z" ] || { echo "$1: zyr not found; pass its path" >&2; exit 2; }
  printf '%s\n' "$z"
}

# Ends the script when one of the tools is missing.
need_tools() { # script-name tool...
  local s=$1 t; shift
  for t in "$@"; do command -v "$t" >/dev/null || { echo "$s: $t missing" >&2; exit 2; }; done
}

now() { date +%s%N; }

# best of three wall-clock seconds of a command (run through bash -c)
best() {
  local b="" s e t
  for _ in 1 2 3; do
    s=$(now); bash -c "$1" >/dev/null 2>&1; e=$(now)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  awk -v us="$b" 'BEGIN { printf "%.3f", us / 1e6 }'
}

# Prints a file of tab-separated rows (figure, ours, reference, ratio, goal,
# verdict) as an aligned table.
print_table() { # rows-file
  python3 - "$1" <<'PY'
import sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
head = ("figure", "ours", "reference", "ratio", "goal", "")
w = [max(len(r[i]) for r in rows + [head]) for i in range(6)]
fmt = "%-{}s  %{}s  %{}s  %{}s  %{}s  %s".format(*w[:5])
print(fmt % head)
for r in rows:
    print(fmt % tuple(r))
PY
}
