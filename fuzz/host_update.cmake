tb_fuzz_target(host_update
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/host_update.cpp
  LIBS PkgConfig::TIRPC)
