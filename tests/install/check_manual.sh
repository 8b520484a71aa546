#!/bin/sh
# The manual page is clean roff: no warning from groff or mandoc, and man shows it.
set -eu
page=$1
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff -man -ww -z:"
  echo "$warnings"
  exit 1
fi
mandoc -Tlint -Wwarning "$page"
shown=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>&1)
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  if ! printf '%s\n' "$shown" | grep -q "^$heading"; then
    echo "man -l shows no $heading section"
    exit 1
  fi
done
long=$(printf '%s\n' "$shown" | LC_ALL=C.UTF-8 grep -E '^.{81}' | head -3 || true)
if [ -n "$long" ]; then
  echo "lines wider than 80 columns:"
  echo "$long"
  exit 1
fi
