#!/bin/sh
# The Debian package made from a build directory: what it holds, its control fields,
# and lintian's verdict (no error).
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(ls "$work"/veskamorlin_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/veskamorlin ./usr/share/man/man1/veskamorlin.1.gz \
            ./usr/share/doc/veskamorlin/copyright ./usr/share/doc/veskamorlin/changelog.Debian.gz; do
  if ! printf '%s\n' "$contents" | grep -q " $path\$"; then
    echo "the package holds no $path:"
    echo "$contents"
    exit 1
  fi
done
if printf '%s\n' "$contents" | grep -q "man1/veskamorlin.1\$"; then
  echo "an uncompressed manual page in the package"
  exit 1
fi
info=$(dpkg-deb -I "$deb")
for field in "Package: veskamorlin" "Version: $version-1" "Section: utils" "Priority: optional" \
             "Architecture: $(dpkg --print-architecture)" "Maintainer: .*<.*@.*>" \
             "Depends: .*libc6" "Description: horse-race handicapping calculator"; do
  if ! printf '%s\n' "$info" | grep -q "^ $field"; then
    echo "no control field matching '$field':"
    echo "$info"
    exit 1
  fi
done
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$report"
if printf '%s\n' "$report" | grep -q "^E:"; then
  echo "lintian reports errors"
  exit 1
fi
