# The Debian package: `make package`, or `cpack -G DEB` in a build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veskamorlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VESKAMORLIN developers")
set(CPACK_PACKAGE_CONTACT "VESKAMORLIN developers <veskamorlin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "horse-race handicapping calculator for the text terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "VESKAMORLIN asks a fixed series of questions about a horse's Key Race
(the race picked as its most representative recent performance) and
about today's race: class, speed rating, jockey, weights, workout,
finish, distance, surface and layoff. It turns the answers into points,
adds them into the horse's rating, shows it, and offers the next horse.

It draws an 80 x 25 colour text screen with code page 437 box drawing
and blinking text on any ANSI terminal (an 80 x 24 window is enough).
With standard input and output redirected it reads the answers from a
script and writes a plain transcript.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first Debian revision of the upstream version: the package is not a native one.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's own conventions for what the staging tree holds: manual pages and the
# changelog compressed with gzip -9n.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianConventions.cmake)
set(CPACK_VESKAMORLIN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
include(CPack)
