#!/bin/sh
# The layers stay apart: the console model and the dialogue include nothing of the
# terminal layer and no header of the operating system; only src/terminal/ (and main)
# may. Usage: check_layers.sh SOURCE_DIR
set -eu
src=$1/src
failed=0
# Headers of the operating system (POSIX and Linux), as opposed to the C++ library's.
os='(<(unistd|fcntl|poll|signal|termios|pty|utmp|dirent|pthread|dlfcn)\.h>|<sys/|<linux/|<asm/)'
check() {
  what=$1
  shift
  found=$(grep -rnE "$@" || true)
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
exit $failed
