tb_fuzz_target(edump_packet
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/edump_packet.cpp
  LIBS PkgConfig::TIRPC)
