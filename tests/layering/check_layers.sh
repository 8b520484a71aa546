#!/bin/sh
# The layers stay apart: the console model, the dialogue, the command line and main
# include no header of the operating system, and the console and the dialogue nothing of
# the terminal layer; the terminal's protocols (src/protocol/) nothing of the system,
# only src/terminal/ talks to it, and only src/web/ to the page's runtime.
# Usage: check_layers.sh SOURCE_DIR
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

# The terminal's protocols (src/protocol/, the terminal_protocol library) are pure byte
# work, shared with the page: no header of the operating system, and nothing of the
# terminal layer that talks to it.
check "the terminal's protocols include an operating system header" "#include $os" "$src/protocol"
check "the terminal's protocols include the terminal layer" '#include "(terminal|web|app|handicap)/' \
  "$src/protocol"
check "the console includes the terminal's protocols" '#include "protocol/' "$src/console"
check "the dialogue includes the terminal's protocols" '#include "protocol/' "$src/handicap"
exit $failed
