# Libraries the device-control library stands on (no GUI toolkit).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ACE   REQUIRED IMPORTED_TARGET ACE>=7.0)
pkg_check_modules(TIRPC REQUIRED IMPORTED_TARGET libtirpc)
pkg_check_modules(LIBMD REQUIRED IMPORTED_TARGET libmd)
find_package(pugixml 1.13 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
