#!/bin/sh
# The layers stay apart: the console model, the dialogue, the command line and main
# include no header of the operating system, and the console and the dialogue nothing of
# the terminal layer; of src/terminal/ only the operating system's part talks to the
# system, and only src/web/ to the page's runtime. Usage: check_layers.sh SOURCE_DIR
set -eu
src=$1/src
failed=0
# Headers of the operating system (POSIX and Linux), as opposed to the C++ library's.
os='(<(unistd|fcntl|poll|signal|termios|pty|utmp|dirent|pthread|dlfcn)\.h>|<sys/|<linux/|<asm/)'
check() {
  what=$1
  shift
  found=$(grep -rnHE "$@" || true)
  if [ -n "$found" ]; then
    echo "$what:"
    echo "$found"
    failed=1
  fi
}
check "the console includes the terminal layer or the dialogue" \
  '#include "(terminal|handicap|app)/' "$src/console"
check "the console includes an operating system header" "#include $os" "$src/console"
check "the dialogue includes the terminal layer" '#include "(terminal|app)/' "$src/handicap"
check "the dialogue includes an operating system header" "#include $os" "$src/handicap"
check "the command line includes the terminal layer or an operating system header" \
  "#include (\"terminal/|$os)" "$src/app"
check "main includes an operating system header" "#include $os" "$src/main.cpp"
check "an emscripten header outside the page's devices" '#include <emscripten' --exclude-dir=web "$src"

# The terminal's protocols (the terminal_protocol library: every source the build names
# for it, and its headers) are pure byte work, shared with the page: no header of the
# operating system, and nothing of the operating system's part of the terminal layer.
protocol=$(sed -n '/^add_library(terminal_protocol/,/^)/s|^ *\(terminal/[A-Za-z]*\)\.cpp$|\1|p' \
  "$src/CMakeLists.txt")
if [ -z "$protocol" ]; then
  echo "no sources of terminal_protocol found in $src/CMakeLists.txt"
  failed=1
fi
system_part='#include "terminal/(Files|OutputFile|Poller|Streams|TerminalDevice|TtySession)\.h"'
for source in $protocol; do
  for file in "$src/$source.cpp" "$src/$source.h"; do
    [ -f "$file" ] || continue
    check "the terminal's protocols include an operating system header" "#include $os" "$file"
    check "the terminal's protocols include the operating system's part" "$system_part" "$file"
  done
done
exit $failed
