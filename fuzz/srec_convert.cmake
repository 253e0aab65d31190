tb_fuzz_target(srec_convert
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/srec_convert.cpp
  LIBS ZLIB::ZLIB)
