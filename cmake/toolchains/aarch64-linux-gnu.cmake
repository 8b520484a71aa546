# arm64: little-endian like the host, but char is unsigned and long double is IEEE quad.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
