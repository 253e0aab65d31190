tb_fuzz_target(rpc_call
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/rpc_call.cpp
  LIBS PkgConfig::ACE PkgConfig::TIRPC)
