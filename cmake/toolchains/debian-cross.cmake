# What Debian's cross toolchains share; the file for one target sets CMAKE_SYSTEM_PROCESSOR
# and includes this one. The compilers are g++-<processor>-linux-gnu, the target's C and C++
# libraries are under /usr/<processor>-linux-gnu, and qemu-user runs the target's programs:
# the tests, and GoogleTest's listing of them at build time.
set(CMAKE_SYSTEM_NAME Linux)
set(veskamorlin_triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${veskamorlin_triple}-gcc)
set(CMAKE_CXX_COMPILER ${veskamorlin_triple}-g++)

# Libraries, headers and packages only from the target's tree, so that nothing built for
# the host is linked in by mistake; programs (python3, sh) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${veskamorlin_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where qemu finds the target's dynamic loader and shared libraries.
find_program(VESKAMORLIN_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VESKAMORLIN_QEMU} -L /usr/${veskamorlin_triple})
