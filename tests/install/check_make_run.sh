#!/bin/sh
# make run is "build it and start it": a run that ends the program's own way (the normal
# end, a report, the break, a signal from outside) leaves make successful with the
# status said in words; a crash fails make. The Makefile is run in a scratch tree whose
# build/program holds the program under test, its build step taken as done.
set -eu
source_dir=$1
program=$(readlink -f "$2")
command -v make >/dev/null 2>&1 || exit 77
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir/Makefile" "$scratch/"
mkdir -p "$scratch/build/program/src"
ln -s "$program" "$scratch/build/program/src/veskamorlin"
failures=0

# expect <case> <make's status: 0 or failed> <text in make's output or ""> ; input on stdin
expect() {
  name=$1 want=$2 text=$3
  set +e
  make -s -C "$scratch" -o build run >"$scratch/out" 2>&1
  got=$?
  set -e
  if [ "$want" = 0 ] && [ "$got" != 0 ]; then
    echo "$name: make failed ($got)"; failures=$((failures + 1))
  elif [ "$want" = failed ] && [ "$got" = 0 ]; then
    echo "$name: make succeeded"; failures=$((failures + 1))
  fi
  if [ -n "$text" ] && ! grep -q "$text" "$scratch/out"; then
    echo "$name: no \"$text\" in make's output:"; tail -c 300 "$scratch/out"; echo
    failures=$((failures + 1))
  fi
  if [ -z "$text" ] && grep -q "ended with status" "$scratch/out"; then
    echo "$name: a status said after the normal end"; failures=$((failures + 1))
  fi
  if grep -q '\*\*\*' "$scratch/out" && [ "$want" = 0 ]; then
    echo "$name: make reports an error:"; grep '\*\*\*' "$scratch/out"
    failures=$((failures + 1))
  fi
}

expect "the normal end" 0 "" </dev/null
printf ' A\r25' | expect "a report" 0 "status 1 (a report)"
printf ' \003' | expect "the break" 0 "status 130 (the break)"

# A signal to the program itself: its input a pipe that stays open, so that it waits.
signal_run() {
  signal=$1
  mkfifo "$scratch/keys"
  (sleep 30 >"$scratch/keys") &
  holder=$!
  make -s -C "$scratch" -o build run <"$scratch/keys" >"$scratch/out" 2>&1 &
  make_pid=$!
  pid=""
  tries=0
  # The program is a child of the recipe's shell, itself make's child: only those are
  # looked at, however many processes the machine runs.
  while [ -z "$pid" ] && [ $tries -lt 500 ]; do
    for shell in $(pgrep -P "$make_pid" 2>/dev/null || true); do
      for candidate in $(pgrep -P "$shell" 2>/dev/null || true); do
        exe=$(readlink "/proc/$candidate/exe" 2>/dev/null || true)
        [ "$exe" = "$program" ] && pid=$candidate
      done
    done
    [ -n "$pid" ] || sleep 0.01
    tries=$((tries + 1))
  done
  [ -n "$pid" ] || { echo "the program did not start"; kill "$holder"; exit 1; }
  kill "-$signal" "$pid"
  set +e
  wait "$make_pid"
  got=$?
  set -e
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  rm -f "$scratch/keys"
  echo "$got"
}

got=$(signal_run TERM)
if [ "$got" != 0 ] || ! grep -q "status 143 (signal 15 from outside)" "$scratch/out"; then
  echo "SIGTERM: make ended $got:"; cat "$scratch/out"; failures=$((failures + 1))
fi
got=$(signal_run SEGV)
if [ "$got" = 0 ] || ! grep -q "status 139" "$scratch/out"; then
  echo "SIGSEGV: make ended $got:"; cat "$scratch/out"; failures=$((failures + 1))
fi
[ "$failures" = 0 ]
