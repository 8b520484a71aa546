#!/bin/sh
# The layers stay apart. Each folder of src/ is one library and includes only itself and
# the folders below it, as the build links them; only src/terminal/ includes a header of
# the operating system, and only src/web/ the page's runtime.
# Usage: check_layers.sh SOURCE_DIR
set -eu
src=$1/src
failed=0

# A folder, and the folders its sources may include besides their own.
layers='
cp437
numbers  cp437
console  numbers cp437
rules    numbers cp437
handicap console rules numbers cp437
app      handicap console rules numbers cp437
protocol console numbers cp437
terminal protocol console rules numbers cp437
web      app protocol handicap console rules numbers cp437
'
# Headers of the operating system (POSIX and Linux), as opposed to the C++ library's.
os='(<(unistd|fcntl|poll|signal|termios|pty|utmp|dirent|pthread|dlfcn|sched|pwd|grp)\.h>|<sys/|<linux/|<asm/)'

report() {
  echo "$1:"
  echo "$2"
  failed=1
}

known=$(echo "$layers" | awk 'NF { print $1 }')
for folder in $(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | sort); do
  if ! echo "$known" | grep -qx "$folder"; then
    report "a folder the layers do not name" "$src/$folder"
  fi
done

while read -r folder below; do
  [ -n "$folder" ] || continue
  allowed=$(echo "$folder $below" | tr ' ' '|')
  found=$(grep -rnHE '^#include "[a-z0-9_]+/' "$src/$folder" | grep -vE "#include \"($allowed)/" || true)
  [ -z "$found" ] || report "$folder includes a folder above it or beside it" "$found"
  if [ "$folder" != terminal ]; then
    found=$(grep -rnHE "#include $os" "$src/$folder" || true)
    [ -z "$found" ] || report "$folder includes an operating system header" "$found"
  fi
  if [ "$folder" != web ]; then
    found=$(grep -rnHE '#include <emscripten' "$src/$folder" || true)
    [ -z "$found" ] || report "$folder includes the page's runtime" "$found"
  fi
done <<EOF
$layers
EOF

# main starts the program on the real devices: it may include any library but the page's,
# and no operating system header itself.
found=$(grep -nHE "#include (\"web/|$os|<emscripten)" "$src/main.cpp" || true)
[ -z "$found" ] || report "main includes the page's devices or an operating system header" "$found"
exit $failed
