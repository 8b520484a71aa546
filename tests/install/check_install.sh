#!/bin/sh
# The build installed under a DESTDIR, as a package build does, and the installed program
# run on a redirected horse.
set -eu
build=$1
version=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null
program="$stage/usr/bin/veskamorlin"
test -x "$program"
test -f "$stage/usr/share/man/man1/veskamorlin.1"
shown=$("$program" --version | head -n 1)
if [ "$shown" != "veskamorlin $version" ]; then
  echo "--version says '$shown'"
  exit 1
fi
transcript=$(printf ' A\r25\r88\ry\r114\r118\ry\r2\r8\rn\ry\rn\rn\rn\r' | "$program")
if ! printf '%s' "$transcript" | grep -q "VESKAMORLIN Rating for A:  119 "; then
  echo "no rating of 119 in the transcript:"
  printf '%s\n' "$transcript" | tail -5
  exit 1
fi
