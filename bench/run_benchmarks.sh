#!/usr/bin/env bash
# Runs every benchmark and prints the results as one Markdown document, ready to paste
# into bench/README.md; a copy goes to the results file. The bench_run target passes the
# built tools, the number rules' benchmarks last (one per double-extended type):
#   run_benchmarks.sh TERMINAL_BYTES RENDERER_BENCH PTY_RUN CARD_RUN CARD_ANCHOR PROGRAM RESULTS_FILE [ARITHMETIC_BENCH...]
set -euo pipefail
if [ $# -lt 7 ]; then
  echo "usage: $0 TERMINAL_BYTES RENDERER_BENCH PTY_RUN CARD_RUN CARD_ANCHOR PROGRAM RESULTS_FILE [ARITHMETIC_BENCH...]" >&2
  exit 2
fi
terminal_bytes=$1 renderer_bench=$2 pty_run=$3 card_run=$4 card_anchor=$5 program=$6 results=$7
shift 7
source_dir=$(cd "$(dirname "$0")/.." && pwd)

describe_source() {
  if ! git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
    echo "not a git checkout"
    return
  fi
  local subject changed
  subject=$(git -C "$source_dir" log -1 --format=%s)
  [ ${#subject} -gt 60 ] && subject="${subject:0:57}..."
  local commit
  commit="$(git -C "$source_dir" log -1 --format=%h) ($subject)"
  changed=$(git -C "$source_dir" status --short -- src | wc -l)
  if [ "$changed" -eq 0 ]; then
    echo "commit $commit; src/ as committed"
  else
    echo "commit $commit; src/ with $changed uncommitted change(s)"
  fi
}

{
  echo "**Terminal benchmarks, $(date -u "+%Y-%m-%d %H:%M UTC")**"
  echo
  echo "Program: $(describe_source)."
  echo
  echo '```'
  lscpu | head
  echo "Kernel: $(uname -sr)"
  echo "Compiler: $(c++ --version | head -1)"
  echo '```'
  echo
  "$terminal_bytes"
  echo
  "$renderer_bench"
  echo
  "$pty_run" "$program" "$(command -v strace || true)"
  echo
  "$card_run" "$program" "$card_anchor"
  for arithmetic_bench in "$@"; do
    echo
    "$arithmetic_bench"
  done
} | tee "$results"
echo
echo "(also written to $results)"
