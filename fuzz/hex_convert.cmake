tb_fuzz_target(hex_convert
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/hex_convert.cpp
  LIBS ZLIB::ZLIB)
