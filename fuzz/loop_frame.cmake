tb_fuzz_target(loop_frame
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/loop_frame.cpp
  LIBS PkgConfig::ACE Threads::Threads)
